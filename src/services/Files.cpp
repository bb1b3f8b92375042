#include "services/Files.h"

#include "services/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

QString TempDir()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/tormalin-%1").arg(::getuid());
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
    return dir + '/';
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

void CopyFile(const QString& source, const QString& destination)
{
    Fd in;
    in.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        throw UserError(QStringLiteral("Impossível abrir arquivo %1. %2").arg(source, osError(errno)));

    const QFileInfo target(destination);
    const QString partial = target.absolutePath() + "/." + target.fileName() + ".parcial";
    const QByteArray partialPath = QFile::encodeName(partial);
    Fd out;
    out.fd = ::open(partialPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out.fd < 0)
        throw UserError(QStringLiteral("Impossível criar arquivo \"%1\". %2").arg(destination, osError(errno)));

    auto fail = [&](const QString& text) {
        ::close(out.fd);
        out.fd = -1;
        ::unlink(partialPath.constData());
        throw UserError(text);
    };
    std::vector<char> block(1 << 20);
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
