/*
 * Creates owner-only files and puts a finished one under its final name in one step.
 * createPrivateFile makes the scratch file, a PartialFile holds it while the caller writes through
 * fd(), and one of the two commits ends it. The destructor goes by done_: while that is false it
 * deletes the scratch file, so an exception on the way cleans up.
 */
#include "services/PartialFile.h"

#include "services/Errors.h"
#include "services/SystemErrors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int openExclusive(const QByteArray& path)
{
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

bool isAbandonedFileOfOurs(const QByteArray& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO of that name, which the S_ISREG test then
    // rejects.
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Getting the lock means no writer holds it; it is released again when fd closes on return.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

UniqueFd createPrivateFile(const QString& path, const QString& shownAs)
{
    const QByteArray name = QFile::encodeName(path);
    UniqueFd fd(openExclusive(name));
    if (!fd && errno == EEXIST && isAbandonedFileOfOurs(name)) {
        ::unlink(name.constData()); // removes the name only, never what a link points to
        fd.reset(openExclusive(name));
    }
    if (!fd)
        throw system_errors::cannotCreate(shownAs.isEmpty() ? path : shownAs, errno);
    // Whatever the umask: these files hold whole databases.
    ::fchmod(fd.get(), 0600);
    // Held while written: a later run sees the file is not abandoned.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    return fd;
}

PartialFile PartialFile::beside(const QString& finalPath)
{
    const QFileInfo target(finalPath);
    return PartialFile(target.absolutePath() + "/." + target.fileName() + ".parcial", finalPath);
}

PartialFile::PartialFile(const QString& scratchPath, const QString& finalPath)
    : fd_(createPrivateFile(scratchPath, finalPath)), scratchPath_(scratchPath), finalPath_(finalPath)
{
}

// The source is marked done so that only the new holder deletes the scratch file.
PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::move(other.fd_)), scratchPath_(std::move(other.scratchPath_)),
      finalPath_(std::move(other.finalPath_)), done_(std::exchange(other.done_, true))
{
}

PartialFile::~PartialFile()
{
    if (done_)
        return;
    fd_.reset();
    ::unlink(QFile::encodeName(scratchPath_).constData());
}

bool PartialFile::commitIfAbsent()
{
    if (::fsync(fd_.get()) != 0 || !fd_.close())
        throw system_errors::writeFailed();
    const QByteArray scratch = QFile::encodeName(scratchPath_);
    // link fails with EEXIST where rename would overwrite, so testing for the name and taking it
    // are one step.
    const bool linked = ::link(scratch.constData(), QFile::encodeName(finalPath_).constData()) == 0;
    // Saved first, as the unlink below may change errno.
    const int code = errno;
    ::unlink(scratch.constData());
    done_ = true;
    if (!linked && code != EEXIST)
        throw system_errors::cannotCreate(finalPath_, code);
    return linked;
}

void PartialFile::commit()
{
    const bool written = ::fsync(fd_.get()) == 0 && fd_.close();
    if (!written)
        throw system_errors::writeFailed();
    if (scratchPath_ != finalPath_
        && ::rename(QFile::encodeName(scratchPath_).constData(), QFile::encodeName(finalPath_).constData()) != 0)
        throw system_errors::cannotCreate(finalPath_, errno);
    // Set last: after a failed sync, close or rename the destructor still removes the scratch
    // file.
    done_ = true;
}
