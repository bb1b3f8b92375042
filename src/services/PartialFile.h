#pragma once
// A file being written under a scratch name beside its final name. Created
// O_CREAT|O_EXCL|O_NOFOLLOW and owner-only, so a name planted by someone else
// (a symlink to another file, a file of another user) is never written
// through; locked while written, so other runs can tell it is alive; removed
// when the holder goes unless committed (fsync, close, rename over the final
// name).
#include "services/Handles.h"

#include <QByteArray>
#include <QString>

class PartialFile {
public:
    // Scratch name ".<final name>.parcial" in the final name's directory.
    static PartialFile beside(const QString& finalPath);
    // An explicit scratch name (e.g. the final name itself for files that are
    // only ever read back by us and need no rename: commit then only syncs).
    PartialFile(const QString& scratchPath, const QString& finalPath);
    ~PartialFile();
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    int fd() const noexcept { return fd_.get(); }
    const QString& finalPath() const noexcept { return finalPath_; }
    const QString& scratchPath() const noexcept { return scratchPath_; }
    // fsync, close and rename over the final name; throws the file error text.
    void commit();
    // fsync, close and link to the final name only where none exists yet
    // (another process may have made it first: false, and its file stays).
    bool commitIfAbsent();

private:
    UniqueFd fd_;
    QString scratchPath_;
    QString finalPath_;
    bool done_ = false;
};

// A regular file of this user (never a link) that nobody holds locked: a
// file of ours whose writer has ended.
bool isAbandonedFileOfOurs(const QByteArray& path);

// Opens path for writing with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600. A name
// that exists is replaced only when it is a regular file of this user whose
// lock (flock) is free, i.e. a file of ours whose writer has ended; anything
// else there (a symlink, another user's file, a live copy) is refused.
// Errors name shownAs when given (the final name the user knows).
UniqueFd createPrivateFile(const QString& path, const QString& shownAs = {});
