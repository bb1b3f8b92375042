#pragma once
// The provider's recovery key ([recovery] public_key): the archive password
// sealed to a public key whose private half only the provider holds, so the
// archives open on any machine even when the shop's tormalin.conf is lost.
#include <QByteArray>
#include <optional>

struct RecoveryKeyPair {
    QByteArray publicKey; // 32 bytes (X25519)
    QByteArray secretKey; // 32 bytes
};

class IRecoverySealer {
public:
    virtual ~IRecoverySealer() = default;
    virtual RecoveryKeyPair generate() = 0;
    // Anonymous sealed box: only the private key's holder opens it.
    virtual QByteArray seal(const QByteArray& message, const QByteArray& publicKey) = 0;
    // nullopt: not sealed to that key, or damaged.
    virtual std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& secretKey) = 0;
};
