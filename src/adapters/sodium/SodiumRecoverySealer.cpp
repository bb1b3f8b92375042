/*
 * Encrypts messages to a recovery public key with libsodium sealed boxes, so that reading them
 * takes the matching secret key. The constructor readies the library before the other calls run.
 * After that, generate makes a key pair, seal needs only its public half and open only its secret
 * half.
 */
#include "adapters/sodium/SodiumRecoverySealer.h"

#include "services/Errors.h"

#include <sodium.h>

SodiumRecoverySealer::SodiumRecoverySealer()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and several objects can be made.
    if (sodium_init() < 0)
        throw UserError(QStringLiteral("Falha ao iniciar a biblioteca de criptografia (libsodium)."));
}

RecoveryKeyPair SodiumRecoverySealer::generate()
{
    RecoveryKeyPair pair{QByteArray(crypto_box_PUBLICKEYBYTES, '\0'), QByteArray(crypto_box_SECRETKEYBYTES, '\0')};
    crypto_box_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                       reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QByteArray SodiumRecoverySealer::seal(const QByteArray& message, const QByteArray& publicKey)
{
    if (publicKey.size() != crypto_box_PUBLICKEYBYTES)
        throw UserError(QStringLiteral("A chave pública de recuperação ([recovery] public_key) não tem 32 bytes."));
    // A sealed box is 48 bytes longer than its message, for an ephemeral public key and an
    // authentication tag: 100 bytes become 148.
    QByteArray sealed(qsizetype(message.size() + crypto_box_SEALBYTES), '\0');
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()),
                    reinterpret_cast<const unsigned char*>(message.constData()), quint64(message.size()),
                    reinterpret_cast<const unsigned char*>(publicKey.constData()));
    return sealed;
}

std::optional<QByteArray> SodiumRecoverySealer::open(const QByteArray& sealed, const QByteArray& secretKey)
{
    // Without the length check, the message size computed below could be negative. Exactly
    // crypto_box_SEALBYTES bytes is a sealed empty message.
    if (secretKey.size() != crypto_box_SECRETKEYBYTES || sealed.size() < qsizetype(crypto_box_SEALBYTES))
        return std::nullopt;
    unsigned char publicKey[crypto_box_PUBLICKEYBYTES];
    // Opening needs the public key as well, so it is recomputed from the secret one and callers
    // need not supply it.
    crypto_scalarmult_base(publicKey, reinterpret_cast<const unsigned char*>(secretKey.constData()));
    QByteArray message(sealed.size() - qsizetype(crypto_box_SEALBYTES), '\0');
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(message.data()),
                             reinterpret_cast<const unsigned char*>(sealed.constData()), quint64(sealed.size()),
                             publicKey, reinterpret_cast<const unsigned char*>(secretKey.constData()))
        != 0)
        return std::nullopt;
    return message;
}
