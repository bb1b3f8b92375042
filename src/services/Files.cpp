#include "services/Files.h"

#include "services/Handles.h"
#include "services/PartialFile.h"
#include "services/SystemErrors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>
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

// This process's own directory: removed with its lock file when the process
// ends normally (a killed one's is removed by the next run's clean-up).
struct ProcessDirectory {
    QString root;
    QString dir;
    UniqueFd lock;
    ~ProcessDirectory()
    {
        if (dir.isEmpty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(dir).toStdString(), ignored);
        ::unlink(QFile::encodeName(dir + ".lock").constData()); // before the lock goes with lock's holder
    }
};
std::mutex processDirectoryMutex;
ProcessDirectory processDirectory;

// A directory in the way of ours: not a directory of this user (another user
// made it first, or planted a link).
bool takenByOthers(const QString& dir)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid());
}

std::mutex fallbackMutex;
QString fallbackRoot;
QString fallbackNotice;

QString usualRoot()
{
    return QDir::tempPath() + QStringLiteral("/tormalin-%1").arg(::getuid());
}
} // namespace

QString TemporaryRoot()
{
    const QString usual = usualRoot();
    if (!takenByOthers(usual))
        return privateDirectory(usual);
    // Refused, and never a reason to stop the backups: a fresh private
    // directory instead (its leftovers are found by the same clean-up).
    std::lock_guard guard(fallbackMutex);
    if (fallbackRoot.isEmpty() || takenByOthers(fallbackRoot) || !QFileInfo(fallbackRoot).isDir()) {
        QByteArray path = QFile::encodeName(usual + "-XXXXXX");
        if (!::mkdtemp(path.data()))
            throw UserError(system_errors::withReason(QStringLiteral("Impossível criar o diretório temporário %1.")
                                                          .arg(QFile::decodeName(path)),
                                                      errno));
        fallbackRoot = QFile::decodeName(path);
        fallbackNotice = QStringLiteral("O diretório temporário %1 não pertence ao usuário (outro usuário o criou "
                                        "antes?): os arquivos temporários foram para %2. Peça ao administrador que "
                                        "o remova.")
                             .arg(usual, fallbackRoot);
    }
    return privateDirectory(fallbackRoot);
}

QString TakeTemporaryRootNotice()
{
    std::lock_guard guard(fallbackMutex);
    return std::exchange(fallbackNotice, QString());
}

void RecordScratchOutside(const QString& dir)
{
    QFile list(TempDir() + QStringLiteral("fora.lista"));
    if (list.open(QIODevice::Append))
        list.write(QFile::encodeName(dir) + '\n');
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
        current.root = root;
        current.dir = dir;
        current.lock = std::move(fd);
    }
    return privateDirectory(current.dir) + '/';
}

namespace {
// What an ended run kept outside its directory: scratch databases the server
// made under /tmp when it could not reach ours.
void removeScratchListedIn(const QString& processDir)
{
    QFile list(processDir + QStringLiteral("/fora.lista"));
    if (!list.open(QIODevice::ReadOnly))
        return;
    static const QRegularExpression scratch(QStringLiteral("^/tmp/\\.verificacao-[A-Za-z0-9]{6}$"));
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QString dir = QFile::decodeName(line);
        struct stat st {};
        if (scratch.match(dir).hasMatch() && ::lstat(line.constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::getuid())
            QDir(dir).removeRecursively();
    }
}

void removeEndedProcessesUnder(const QString& root, const QString& mine)
{
    const QDir rootDir(root);
    for (const QString& lock : rootDir.entryList({"p*.lock"}, QDir::Files | QDir::Hidden)) {
        const QString dir = root + '/' + lock.chopped(5);
        if (dir == mine)
            continue;
        const QByteArray lockPath = QFile::encodeName(root + '/' + lock);
        const UniqueFd held = lockedFile(lockPath, false);
        if (!held)
            continue; // its process is still running
        removeScratchListedIn(dir);
        QDir(dir).removeRecursively();
        ::unlink(lockPath.constData());
    }
}
} // namespace

void RemoveLeftoversOfEndedRuns()
{
    const QString root = TemporaryRoot();
    QString mine;
    {
        std::lock_guard guard(processDirectoryMutex);
        mine = processDirectory.root == root ? processDirectory.dir : QString();
    }
    removeEndedProcessesUnder(root, mine);
    // Fresh roots of runs that found the usual one taken: emptied, then gone.
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& other : temp.entryInfoList({QFileInfo(usualRoot()).fileName() + "-??????"}, QDir::Dirs | QDir::Hidden)) {
        if (other.absoluteFilePath() == root || other.isSymLink() || other.ownerId() != ::getuid())
            continue;
        removeEndedProcessesUnder(other.absoluteFilePath(), mine);
        QDir().rmdir(other.absoluteFilePath());
    }
    const QDir rootDir(root);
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
    // The hourly points' unpacked level 0 of a day long gone (points turned off).
    const QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
    for (const QFileInfo& entry : QDir(root + QStringLiteral("/incrementos")).entryInfoList(QDir::Files | QDir::Hidden))
        if (entry.lastModified() < twoDaysAgo)
            QFile::remove(entry.filePath());
}

QString StandbyLockPath()
{
    return userConfigDirectory() + QStringLiteral("/espera.lock");
}

bool AcquireStandbyLock()
{
    static std::mutex mutex;
    static QByteArray heldPath;
    static UniqueFd held;
    const QString file = StandbyLockPath();
    QDir().mkpath(QFileInfo(file).path());
    const QByteArray path = QFile::encodeName(file);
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

void RemoveAbandonedCopies(const QString& directory)
{
    static const QRegularExpression ours(QStringLiteral("^\\..+\\d{12}\\.zip\\.parcial$"));
    for (const QString& name : QDir(directory).entryList({".*.parcial"}, QDir::Files | QDir::Hidden)) {
        if (!ours.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(QDir(directory).filePath(name));
        if (isAbandonedFileOfOurs(path)) // not a copy still being written
            ::unlink(path.constData());
    }
}

void readInBlocks(const QString& path, const std::function<void(const unsigned char*, size_t)>& sink)
{
    const UniqueFd in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!in)
        throw system_errors::cannotOpen(path, errno);
    std::vector<unsigned char> block(1 << 20);
    for (;;) {
        const ssize_t n = readFully(in.get(), block.data(), block.size());
        if (n < 0)
            throw system_errors::readFailed();
        if (n == 0)
            return;
        sink(block.data(), size_t(n));
    }
}

void CopyFile(const QString& source, const QString& destination, const std::function<void(double)>& progress)
{
    const qint64 total = QFileInfo(source).size();
    PartialFile out = PartialFile::beside(destination); // removed unless committed
    qint64 copied = 0;
    readInBlocks(source, [&](const unsigned char* data, size_t size) {
        if (!writeAll(out.fd(), data, size))
            throw system_errors::writeFailed();
        copied += qint64(size);
        if (progress && total > 0)
            progress(double(copied) / double(total));
    });
    out.commit();
}

QString sha256OfFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !sha.addData(&file))
        throw system_errors::cannotOpen(path);
    return QString::fromLatin1(sha.result().toHex());
}

void deleteQuietly(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

void EnsureRoom(const QString& directory, qint64 bytes)
{
    const auto volume = volumeOf(directory);
    if (!volume)
        return; // the copy itself reports an unreachable directory
    const qint64 available = volume->freeBytes;
    if (available >= bytes)
        return;
    auto mb = [](qint64 n) { return QString::number((n + 1024 * 1024 - 1) / (1024 * 1024)); };
    throw UserError(QStringLiteral("Espaço insuficiente em %1: o backup precisa de %2 MB livres e há %3 MB. "
                                   "Libere espaço ou escolha outro diretório.")
                        .arg(directory, mb(bytes), mb(available)));
}

std::optional<VolumeSpace> volumeOf(const QString& path)
{
    struct statvfs fs {};
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::statvfs(name.constData(), &fs) != 0 || ::stat(name.constData(), &st) != 0)
        return std::nullopt;
    return VolumeSpace{qint64(fs.f_bavail) * qint64(fs.f_frsize), quint64(st.st_dev)};
}
