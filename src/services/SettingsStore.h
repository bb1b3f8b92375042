#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The per-user key/value store that plays the part of the Windows registry.
// Key paths use "\" between levels; keys and value names ignore letter case.
enum class ValueType : int { String = 1, ExpandString = 2, Binary = 3, DWord = 4 };

struct StoredValue {
    ValueType type = ValueType::String;
    QByteArray data;
};

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    virtual bool keyExists(const QString& key) const = 0;
    virtual void createKey(const QString& key) = 0;
    virtual std::optional<StoredValue> value(const QString& key, const QString& name) const = 0;
    // Creates the key when missing.
    virtual void setValue(const QString& key, const QString& name, const StoredValue& value) = 0;
    virtual bool deleteValue(const QString& key, const QString& name) = 0;
    virtual bool deleteKey(const QString& key) = 0;
    virtual QStringList valueNames(const QString& key) const = 0;
    virtual QStringList subKeys(const QString& key) const = 0;
};

class ISecretProtector;

// Typed reads and writes with the messages users know from the registry.
class Registry {
public:
    explicit Registry(ISettingsStore& store, ISecretProtector* protector = nullptr)
        : store_(store), protector_(protector) {}

    bool keyExists(const QString& key) const { return store_.keyExists(key); }
    void createKey(const QString& key);

    // Missing: empty text. Cut at the first NUL.
    QString readString(const QString& key, const QString& name) const;
    // Missing, unreadable or wider than four bytes: "Falha ao passar dados para ...".
    qint32 readInteger(const QString& key, const QString& name) const;
    // Protected form (binary) or clear text of older versions; missing: empty.
    // A protected value that cannot be opened reads as empty.
    QString readSecret(const QString& key, const QString& name) const;
    // Nothing when a protected value is there but cannot be opened (the
    // user's key file was replaced or removed): unlike "", not to be overwritten.
    std::optional<QString> tryReadSecret(const QString& key, const QString& name) const;
    std::optional<StoredValue> raw(const QString& key, const QString& name) const;

    void writeString(const QString& key, const QString& name, const QString& text);
    void writeInteger(const QString& key, const QString& name, qint32 number);
    void writeSecret(const QString& key, const QString& name, const QString& secret);

    static QString invalidTypeText(const QString& name);
    static QString readFailedText(const QString& name);
    static QString writeFailedText(const QString& name);

private:
    void write(const QString& key, const QString& name, const StoredValue& value);
    ISettingsStore& store_;
    ISecretProtector* protector_;
};
