#pragma once
#include "services/SecretProtector.h"

// libsodium secretbox with a per-user key file (mode 0600, made on first use).
class SodiumSecretProtector : public ISecretProtector {
public:
    explicit SodiumSecretProtector(QString keyFilePath = defaultPath());
    // <config dir>/secret.key
    static QString defaultPath();
    QByteArray protect(const QString& secret) override;
    std::optional<QString> unprotect(const QByteArray& sealed) override;

private:
    QByteArray key(bool createWhenMissing);
    QString keyFilePath_;
};
