#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Turns a secret into bytes only the same user on the same machine can open.
class ISecretProtector {
public:
    virtual ~ISecretProtector() = default;
    virtual QByteArray protect(const QString& secret) = 0;
    // Nothing when the bytes were not made by this user's key or are damaged.
    virtual std::optional<QString> unprotect(const QByteArray& sealed) = 0;
};
