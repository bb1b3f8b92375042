/*
 * Encrypts short secrets with a key kept in a file of the user's. The sealed form is a 4-byte
 * marker, a random nonce and the authenticated ciphertext, so it carries all that is needed to
 * open it except the key. The key file is read again on each call and is created only by protect.
 * Problems with the key make protect throw, while unprotect turns them into an empty result.
 */
#include "adapters/sodium/SodiumSecretProtector.h"

#include "services/Files.h"
#include "services/PartialFile.h"

#include "services/Errors.h"
#include "services/Handles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Starts every sealed value; changing it makes values already stored unreadable to unprotect.
const QByteArray kMagic("TSB1");

QString keyFileProblem(const QString& path)
{
    return QStringLiteral("Arquivo de chave %1 inseguro: deve pertencer ao usuário e ter permissão 0600.")
        .arg(path);
}
} // namespace

SodiumSecretProtector::SodiumSecretProtector(QString keyFilePath) : keyFilePath_(std::move(keyFilePath))
{
    if (sodium_init() < 0)
        throw UserError(QStringLiteral("Falha ao iniciar a biblioteca de criptografia."));
}

QByteArray SodiumSecretProtector::key(bool createWhenMissing)
{
    const QByteArray path = QFile::encodeName(keyFilePath_);
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. Only ENOENT leads to a new
    // key; other failures throw below, so an unreadable key is not replaced.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        if (!createWhenMissing)
            return {};
        QDir().mkpath(QFileInfo(keyFilePath_).absolutePath());
        QByteArray fresh(crypto_secretbox_KEYBYTES, '\0');
        randombytes_buf(fresh.data(), size_t(fresh.size()));
        // Written whole beside it first; another process may make it first:
        // then its key is the one to use.
        const QFileInfo final(keyFilePath_);
        PartialFile out(final.absolutePath() + QStringLiteral("/.%1.%2.parcial").arg(final.fileName()).arg(::getpid()),
                        keyFilePath_);
        if (!writeAll(out.fd(), fresh.constData(), size_t(fresh.size())))
            throw UserError(QStringLiteral("Não foi possível gravar %1.").arg(keyFilePath_));
        out.commitIfAbsent();
        // Reading back through the path, instead of returning fresh, gives the key that is really
        // in place when another process was first.
        fd.reset(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd)
        throw UserError(QStringLiteral("Não foi possível abrir %1.").arg(keyFilePath_));
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the file read. Any group or other bit
    // fails: 0640 & 077 leaves 040, while 0600 leaves 0.
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw UserError(keyFileProblem(keyFilePath_));
    QByteArray k(crypto_secretbox_KEYBYTES, '\0');
    // A file shorter than the key is refused rather than padded with zeros.
    if (readFully(fd.get(), k.data(), size_t(k.size())) != k.size())
        throw UserError(QStringLiteral("Arquivo de chave %1 danificado.").arg(keyFilePath_));
    return k;
}

QByteArray SodiumSecretProtector::protect(const QString& secret)
{
    const QByteArray k = key(true);
    const QByteArray plain = secret.toUtf8();
    QByteArray out = kMagic;
    QByteArray nonce(crypto_secretbox_NONCEBYTES, '\0');
    // A nonce must not repeat under one key, so each call draws a new one; sealing the same secret
    // twice gives different bytes.
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    QByteArray cipher(plain.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(cipher.data()),
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          size_t(plain.size()), reinterpret_cast<const unsigned char*>(nonce.constData()),
                          reinterpret_cast<const unsigned char*>(k.constData()));
    return out + nonce + cipher;
}

std::optional<QString> SodiumSecretProtector::unprotect(const QByteArray& sealed)
{
    // The header is 4 + 24 = 28 bytes and the authentication tag adds 16, so less than 44 bytes
    // can't be a sealed value. A 10-byte secret takes 54. The check also keeps the plain size
    // below from going negative.
    const int header = int(kMagic.size()) + crypto_secretbox_NONCEBYTES;
    if (sealed.size() < header + int(crypto_secretbox_MACBYTES) || !sealed.startsWith(kMagic))
        return std::nullopt;
    QByteArray k;
    try {
        // Never creates a key here: a new one could not open anything sealed before.
        k = key(false);
    } catch (const UserError&) {
        return std::nullopt;
    }
    if (k.isEmpty())
        return std::nullopt;
    const QByteArray nonce = sealed.mid(kMagic.size(), crypto_secretbox_NONCEBYTES);
    const QByteArray cipher = sealed.mid(header);
    QByteArray plain(cipher.size() - crypto_secretbox_MACBYTES, '\0');
    // Fails when the key differs or when the nonce or ciphertext was altered; no partial text is
    // returned.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(cipher.constData()),
                                   size_t(cipher.size()),
                                   reinterpret_cast<const unsigned char*>(nonce.constData()),
                                   reinterpret_cast<const unsigned char*>(k.constData()))
        != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

QString SodiumSecretProtector::defaultPath()
{
    return userConfigDirectory() + QStringLiteral("/secret.key");
}
