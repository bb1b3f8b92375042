#pragma once
#include "services/Archiver.h"

struct DeflateResult;

class LibzipArchiver : public IArchiver {
public:
    void setProgressHandler(std::function<void(double)> handler) override { progress_ = std::move(handler); }
    std::function<void(double)> progressHandler() const override { return progress_; }
    using IArchiver::archive;
    void archive(const QString& sourceFile, const QList<ArchiveOutput>& outputs) override;
    void verify(const QString& archivePath, const QString& password = {}) override;
    QString extractEntry(const QString& archivePath, const QString& password, const QString& directory,
                         const QStringList& suffixes) override;

private:
    void writeZip(const ArchiveOutput& output, const QString& sourceFile, const QByteArray& deflatedPath,
                  const DeflateResult& deflated, double progressFrom, double progressShare);
    std::function<void(double)> progress_;
};
