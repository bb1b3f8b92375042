/*
 * Declares the zip version of the archiver interface, in which one deflated stream serves all
 * requested containers. A progress handler has to be set before archiving starts to see the whole
 * job.
 */
#pragma once
#include "services/Archiver.h"

// A declaration is enough, as the type appears here only in signatures.
struct DeflateResult;

class LibzipArchiver : public IArchiver {
public:
    void setProgressHandler(std::function<void(double)> handler) override { progress_ = std::move(handler); }
    std::function<void(double)> progressHandler() const override { return progress_; }
    using IArchiver::archive;
    void archive(const QString& sourceFile, const QList<ArchiveOutput>& outputs) override;
    ArchivedEntry archiveWhileWritten(const std::shared_ptr<GrowingFile>& source,
                                      const QList<ArchiveOutput>& outputs) override;
    ArchivedEntry entryOf(const QString& file) const override;
    void verify(const QString& archivePath, const QString& password = {}) override;
    QString extractEntry(const QString& archivePath, const QString& password, const QString& directory,
                         const QStringList& suffixes) override;

private:
    // Deflates once (deflate writes the raw stream into the descriptor it
    // gets), then writes every container around it.
    DeflateResult write(const QString& sourceFile, const QList<ArchiveOutput>& outputs,
                        const std::function<DeflateResult(int, const std::function<void(double)>&)>& deflate);
    void writeZip(const ArchiveOutput& output, const QString& sourceFile, const QByteArray& deflatedPath,
                  const DeflateResult& deflated, double progressFrom, double progressShare);
    // Receives 0 to 1 over the whole job, on the thread that called for the archive: up to 0.9
    // while deflating, the rest while writing containers. Empty means no reporting.
    std::function<void(double)> progress_;
};
