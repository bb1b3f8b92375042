/*
 * Implements the recovery sealer interface with libsodium; constructing an object initialises the
 * library and throws when that fails.
 */
#pragma once
#include "services/RecoverySealer.h"

// crypto_box_seal / crypto_box_seal_open (libsodium).
class SodiumRecoverySealer : public IRecoverySealer {
public:
    SodiumRecoverySealer();
    RecoveryKeyPair generate() override;
    QByteArray seal(const QByteArray& message, const QByteArray& publicKey) override;
    std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& secretKey) override;
};
