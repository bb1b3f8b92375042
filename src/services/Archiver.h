#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class GrowingFile;

// What an archive's entry holds, as it was read while compressing.
struct ArchivedEntry {
    quint64 size = 0;
    quint32 crc = 0; // CRC-32 of the entry's bytes, as ZIP records it
    bool operator==(const ArchivedEntry&) const = default;
};

// One ZIP container to write: where, and the password sealing its entry
// (empty: none).
struct ArchiveOutput {
    QString path;
    QString password;
};

// ZIP archives of one file: deflate level 9, the entry under its bare name.
class IArchiver {
public:
    virtual ~IArchiver() = default;
    // Called from time to time while compressing with the share done (0..1);
    // lets the window show it and breathe.
    virtual void setProgressHandler(std::function<void(double)> handler) = 0;
    virtual std::function<void(double)> progressHandler() const = 0;
    // Writes archivePath (replacing it) holding sourceFile; with a password the
    // entry is AES-256 encrypted. Throws with the archiver's message, and then
    // no archive is left at archivePath. The source is left in place.
    void archive(const QString& archivePath, const QString& sourceFile, const QString& password = {})
    {
        archive(sourceFile, QList<ArchiveOutput>{{archivePath, password}});
    }
    // The same for several containers from one compression of sourceFile
    // (a plain copy and a sealed one hold the same deflated bytes).
    virtual void archive(const QString& sourceFile, const QList<ArchiveOutput>& outputs) = 0;
    // The same while the file is still being written (followed to its end;
    // the entry takes the file's final name). Safe on a thread of its own
    // when no progress handler is set.
    virtual ArchivedEntry archiveWhileWritten(const std::shared_ptr<GrowingFile>& source,
                                              const QList<ArchiveOutput>& outputs) = 0;
    // The size and CRC-32 of file as an entry holding it records them.
    virtual ArchivedEntry entryOf(const QString& file) const = 0;
    // Reads every entry to its end (CRC; with a password, the AES key and
    // authentication code too). Throws with the Portuguese reason.
    virtual void verify(const QString& archivePath, const QString& password = {}) = 0;
    // Extracts the archive's Firebird backup entry (.GBK or .FBK) into
    // directory as an owner-only file, checked like verify, and returns its
    // path; nothing is left there on failure.
    QString extractBackup(const QString& archivePath, const QString& password, const QString& directory)
    {
        return extractEntry(archivePath, password, directory, {QStringLiteral(".gbk"), QStringLiteral(".fbk")});
    }
    // The same for the first entry whose name ends with one of suffixes
    // (any case): a page-level copy (.nbk).
    virtual QString extractEntry(const QString& archivePath, const QString& password, const QString& directory,
                                 const QStringList& suffixes) = 0;
};
