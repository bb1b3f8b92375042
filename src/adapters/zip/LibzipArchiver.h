#pragma once
#include "services/Archiver.h"

class LibzipArchiver : public IArchiver {
public:
    void setProgressHandler(std::function<void(double)> handler) override { progress_ = std::move(handler); }
    void archive(const QString& archivePath, const QString& sourceFile, const QString& password = {}) override;
    void verify(const QString& archivePath, const QString& password = {}) override;
    QString extractBackup(const QString& archivePath, const QString& password, const QString& directory) override;

private:
    std::function<void(double)> progress_;
};
