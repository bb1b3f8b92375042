#include "services/Files.h"

#include "services/Errors.h"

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
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
        throw UserError(QStringLiteral("Impossível criar o diretório temporário %1. %2")
                            .arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw UserError(QStringLiteral("O diretório temporário %1 não pertence ao usuário.").arg(dir));
    // Group bits show an ACL mask: the server's search-only entry is fine.
    if ((st.st_mode & 067) != 0)
        ::chmod(path.constData(), 0700);
    return dir;
}

// Locks a file for as long as this process lives; false when another holds it.
int lockedFile(const QByteArray& path, bool create)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct ProcessDirectory {
    QString root;
    QString dir;
    int lockFd = -1;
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
        int fd = -1;
        // A cleaner may unlink the file between our open and lock: retry then.
        for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
            fd = lockedFile(lockPath, true);
            struct stat held {}, named {};
            if (fd >= 0 && (::fstat(fd, &held) != 0 || ::stat(lockPath.constData(), &named) != 0
                            || held.st_ino != named.st_ino)) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0)
            throw UserError(QStringLiteral("Impossível criar arquivo \"%1.lock\". %2")
                                .arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
        // Whatever is there was left by an ended process that had our number.
        QDir(dir).removeRecursively();
        if (current.lockFd >= 0)
            ::close(current.lockFd);
        current = {root, dir, fd};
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
        const int fd = lockedFile(lockPath, false);
        if (fd < 0)
            continue; // its process is still running
        QDir(dir).removeRecursively();
        ::unlink(lockPath.constData());
        ::close(fd);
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
    static int held = -1;
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = TemporaryRoot();
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/tormalin-espera-%1.lock").arg(::getuid()));
    std::lock_guard guard(mutex);
    if (held >= 0 && heldPath == path)
        return true;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw UserError(QStringLiteral("Impossível criar arquivo \"%1\". %2")
                            .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    if (held >= 0)
        ::close(held);
    held = fd;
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
        const int fd = lockedFile(path, false);
        if (fd < 0)
            continue; // a copy still being written
        ::unlink(path.constData());
        ::close(fd);
    }
}

namespace {
QString osError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

void CopyFile(const QString& source, const QString& destination, const std::function<void(double)>& progress)
{
    Fd in;
    in.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        throw UserError(QStringLiteral("Impossível abrir arquivo %1. %2").arg(source, osError(errno)));

    const QFileInfo target(destination);
    const QString partial = target.absolutePath() + "/." + target.fileName() + ".parcial";
    const QByteArray partialPath = QFile::encodeName(partial);
    Fd out;
    out.fd = ::open(partialPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.fd < 0)
        throw UserError(QStringLiteral("Impossível criar arquivo \"%1\". %2").arg(destination, osError(errno)));
    // The archive holds the whole database: owner only, whatever the umask.
    ::fchmod(out.fd, 0600);
    // Held while the copy is written: a later run sees it is not abandoned.
    ::flock(out.fd, LOCK_EX | LOCK_NB);

    auto fail = [&](const QString& text) {
        ::close(out.fd);
        out.fd = -1;
        ::unlink(partialPath.constData());
        throw UserError(text);
    };
    std::vector<char> block(1 << 20);
    struct stat sourceStat {};
    const qint64 total = ::fstat(in.fd, &sourceStat) == 0 ? qint64(sourceStat.st_size) : 0;
    qint64 copied = 0;
    for (;;) {
        const ssize_t n = ::read(in.fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Erro lendo canal"));
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, block.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                fail(QStringLiteral("Erro gravando canal"));
            done += w;
        }
        copied += n;
        if (progress && total > 0)
            progress(double(copied) / double(total));
    }
    if (::fsync(out.fd) != 0 || ::close(out.fd) != 0) {
        out.fd = -1;
        ::unlink(partialPath.constData());
        throw UserError(QStringLiteral("Erro gravando canal"));
    }
    out.fd = -1;
    if (::rename(partialPath.constData(), QFile::encodeName(destination).constData()) != 0) {
        const int code = errno;
        ::unlink(partialPath.constData());
        throw UserError(QStringLiteral("Impossível criar arquivo \"%1\". %2").arg(destination, osError(code)));
    }
}

void deleteQuietly(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}
