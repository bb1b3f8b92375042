#include "services/Files.h"

#include "services/Handles.h"
#include "services/SystemErrors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>
#include <sys/file.h>

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

QString userConfigDirectory()
{
    const QString overridden = qEnvironmentVariable("TORMALIN_CONFIG_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/tormalin";
}

namespace {
// A private directory of the user's (mode 0700), created when missing.
QString privateDirectory(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw UserError(system_errors::withReason(QStringLiteral("Impossível criar o diretório temporário %1.").arg(dir), errno));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw UserError(QStringLiteral("O diretório temporário %1 não pertence ao usuário.").arg(dir));
    // Group bits show an ACL mask: the server's search-only entry is fine.
    if ((st.st_mode & 067) != 0)
        ::chmod(path.constData(), 0700);
    return dir;
}

// Locks a file for as long as this process lives; false when another holds it.
UniqueFd lockedFile(const QByteArray& path, bool create)
{
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        fd.reset();
    return fd;
}

struct ProcessDirectory {
    QString root;
    QString dir;
    UniqueFd lock;
};
std::mutex processDirectoryMutex;
ProcessDirectory processDirectory;
} // namespace

QString TemporaryRoot()
{
    return privateDirectory(QDir::tempPath() + QStringLiteral("/tormalin-%1").arg(::getuid()));
}

QString TempDir()
{
    const QString root = TemporaryRoot();
    std::lock_guard guard(processDirectoryMutex);
    auto& current = processDirectory;
    if (current.root != root) {
        const QString dir = root + QStringLiteral("/p%1").arg(::getpid());
        const QByteArray lockPath = QFile::encodeName(dir + ".lock");
        UniqueFd fd;
        // A cleaner may unlink the file between our open and lock: retry then.
        for (int attempt = 0; attempt < 5 && !fd; ++attempt) {
            fd = lockedFile(lockPath, true);
            struct stat held {}, named {};
            if (fd && (::fstat(fd.get(), &held) != 0 || ::stat(lockPath.constData(), &named) != 0
                       || held.st_ino != named.st_ino))
                fd.reset();
        }
        if (!fd)
            throw system_errors::cannotCreate(dir + ".lock", errno);
        // Whatever is there was left by an ended process that had our number.
        QDir(dir).removeRecursively();
        current = {root, dir, std::move(fd)};
    }
    return privateDirectory(current.dir) + '/';
}

void RemoveLeftoversOfEndedRuns()
{
    const QString root = TemporaryRoot();
    QString mine;
    {
        std::lock_guard guard(processDirectoryMutex);
        mine = processDirectory.root == root ? processDirectory.dir : QString();
    }
    const QDir rootDir(root);
    for (const QString& lock : rootDir.entryList({"p*.lock"}, QDir::Files | QDir::Hidden)) {
        const QString dir = root + '/' + lock.chopped(5);
        if (dir == mine)
            continue;
        const QByteArray lockPath = QFile::encodeName(root + '/' + lock);
        const UniqueFd held = lockedFile(lockPath, false);
        if (!held)
            continue; // its process is still running
        QDir(dir).removeRecursively();
        ::unlink(lockPath.constData());
    }
    // Earlier versions worked in the root itself, without a lock: what they
    // left there and nobody touched for a day is a leftover too.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& entry : rootDir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        static const QRegularExpression process(QStringLiteral("^p\\d+(\\.lock)?$"));
        const bool ours = process.match(name).hasMatch() || name.startsWith(QLatin1String("tormalin-espera-"));
        if (ours || entry.lastModified() > dayAgo)
            continue;
        if (entry.isDir() && name.startsWith(QLatin1String(".servidor-")))
            QDir(entry.filePath()).removeRecursively();
        else if (entry.isFile())
            QFile::remove(entry.filePath());
    }
}

bool AcquireStandbyLock()
{
    static std::mutex mutex;
    static QByteArray heldPath;
    static UniqueFd held;
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = TemporaryRoot();
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/tormalin-espera-%1.lock").arg(::getuid()));
    std::lock_guard guard(mutex);
    if (held && heldPath == path)
        return true;
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        throw system_errors::cannotCreate(QFile::decodeName(path), errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    held = std::move(fd);
    heldPath = path;
    return true;
}

void RemoveAbandonedCopies(const QString& directory, const QString& prefix)
{
    const QRegularExpression ours(QStringLiteral("^\\.%1\\d{12}\\.zip\\.parcial$")
                                      .arg(QRegularExpression::escape(prefix)));
    for (const QString& name : QDir(directory).entryList({".*.parcial"}, QDir::Files | QDir::Hidden)) {
        if (!ours.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(QDir(directory).filePath(name));
        if (!lockedFile(path, false))
            continue; // a copy still being written
        ::unlink(path.constData());
    }
}

void CopyFile(const QString& source, const QString& destination, const std::function<void(double)>& progress)
{
    const UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in)
        throw system_errors::cannotOpen(source, errno);

    const QFileInfo target(destination);
    const QString partial = target.absolutePath() + "/." + target.fileName() + ".parcial";
    const QByteArray partialPath = QFile::encodeName(partial);
    UniqueFd out(::open(partialPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out)
        throw system_errors::cannotCreate(destination, errno);
    // The archive holds the whole database: owner only, whatever the umask.
    ::fchmod(out.get(), 0600);
    // Held while the copy is written: a later run sees it is not abandoned.
    ::flock(out.get(), LOCK_EX | LOCK_NB);

    auto fail = [&](const UserError& error) {
        out.reset();
        ::unlink(partialPath.constData());
        throw error;
    };
    std::vector<char> block(1 << 20);
    struct stat sourceStat {};
    const qint64 total = ::fstat(in.get(), &sourceStat) == 0 ? qint64(sourceStat.st_size) : 0;
    qint64 copied = 0;
    for (;;) {
        const ssize_t n = readFully(in.get(), block.data(), block.size());
        if (n < 0)
            fail(system_errors::readFailed());
        if (n == 0)
            break;
        if (!writeAll(out.get(), block.data(), size_t(n)))
            fail(system_errors::writeFailed());
        copied += n;
        if (progress && total > 0)
            progress(double(copied) / double(total));
    }
    if (::fsync(out.get()) != 0 || !out.close()) {
        ::unlink(partialPath.constData());
        throw system_errors::writeFailed();
    }
    if (::rename(partialPath.constData(), QFile::encodeName(destination).constData()) != 0) {
        const int code = errno;
        ::unlink(partialPath.constData());
        throw system_errors::cannotCreate(destination, code);
    }
}

void deleteQuietly(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

void EnsureRoom(const QString& directory, qint64 bytes)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(directory).constData(), &fs) != 0)
        return; // the copy itself reports an unreachable directory
    const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (available >= bytes)
        return;
    auto mb = [](qint64 n) { return QString::number((n + 1024 * 1024 - 1) / (1024 * 1024)); };
    throw UserError(QStringLiteral("Espaço insuficiente em %1: o backup precisa de %2 MB livres e há %3 MB. "
                                   "Libere espaço ou escolha outro diretório.")
                        .arg(directory, mb(bytes), mb(available)));
}
