/*
 * Reads and writes typed values in a settings store, turning strings, 32-bit integers and secrets
 * into a type tag plus bytes and back. Reads check the stored type and throw a UserError naming
 * the value when it does not fit. The write methods all pass through write, which gives store
 * failures one error text. Secrets go through protector_, which may be null.
 */
#include "services/SettingsStore.h"

#include "services/Errors.h"
#include "services/SecretProtector.h"

#include <QtEndian>

QString Registry::invalidTypeText(const QString& name)
{
    return QStringLiteral("Tipo de dados inválido para '%1'").arg(name);
}

QString Registry::readFailedText(const QString& name)
{
    return QStringLiteral("Falha ao passar dados para \"%1\"").arg(name);
}

QString Registry::writeFailedText(const QString& name)
{
    return QStringLiteral("Falha ao definir dados para \"%1\"").arg(name);
}

void Registry::createKey(const QString& key)
{
    store_.createKey(key);
}

std::optional<StoredValue> Registry::raw(const QString& key, const QString& name) const
{
    return store_.value(key, name);
}

static QString textOf(const QByteArray& data)
{
    // Text ends at the first NUL, so data stored with a terminator reads the same as data without
    // one.
    const int nul = data.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? data : data.left(nul));
}

QString Registry::readString(const QString& key, const QString& name) const
{
    const auto value = store_.value(key, name);
    // An absent value reads as an empty string, unlike readInteger, which throws.
    if (!value)
        return {};
    if (value->type != ValueType::String && value->type != ValueType::ExpandString)
        throw UserError(invalidTypeText(name));
    return textOf(value->data);
}

qint32 Registry::readInteger(const QString& key, const QString& name) const
{
    const auto value = store_.value(key, name);
    // Data that does not fit four bytes cannot be passed, whatever its type.
    if (!value || value->data.size() > 4)
        throw UserError(readFailedText(name));
    if (value->type != ValueType::DWord)
        throw UserError(invalidTypeText(name));
    QByteArray bytes = value->data;
    // Short data is filled up with high zero bytes: 01 02 becomes 01 02 00 00, which is 513. Empty
    // data gives 0.
    bytes.append(4 - bytes.size(), '\0');
    return qFromLittleEndian<qint32>(bytes.constData());
}

// An absent secret and one that cannot be read for lack of a protector both come back empty;
// tryReadSecret keeps them apart from a stored empty text.
QString Registry::readSecret(const QString& key, const QString& name) const
{
    return tryReadSecret(key, name).value_or(QString());
}

std::optional<QString> Registry::tryReadSecret(const QString& key, const QString& name) const
{
    const auto value = store_.value(key, name);
    if (!value)
        return {};
    switch (value->type) {
    // Secrets stored as plain strings are accepted and returned without the protector.
    case ValueType::String:
    case ValueType::ExpandString:
        return textOf(value->data);
    case ValueType::Binary:
        if (!protector_)
            return std::nullopt;
        return protector_->unprotect(value->data);
    default:
        throw UserError(invalidTypeText(name));
    }
}

void Registry::write(const QString& key, const QString& name, const StoredValue& value)
{
    try {
        store_.setValue(key, name, value);
    } catch (const std::exception&) {
        throw UserError(writeFailedText(name));
    }
}

void Registry::writeString(const QString& key, const QString& name, const QString& text)
{
    write(key, name, {ValueType::String, text.toUtf8()});
}

void Registry::writeInteger(const QString& key, const QString& name, qint32 number)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(number, bytes.data());
    write(key, name, {ValueType::DWord, bytes});
}

void Registry::writeSecret(const QString& key, const QString& name, const QString& secret)
{
    // Without a protector the write is refused; the secret is not stored as plain text instead.
    if (!protector_)
        throw UserError(writeFailedText(name));
    // The protector's own message says what is wrong with the user's key.
    write(key, name, {ValueType::Binary, protector_->protect(secret)});
}
