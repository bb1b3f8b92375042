/*
 * Puts one source file per call into an archive; an empty password, the default, means no
 * encryption.
 */
#pragma once
#include "services/Archiver.h"

class LibzipArchiver : public IArchiver {
public:
    void setProgressHandler(std::function<void(double)> handler) override { progress_ = std::move(handler); }
    void archive(const QString& archivePath, const QString& sourceFile, const QString& password = {}) override;

private:
    std::function<void(double)> progress_;
};
