#pragma once
#include "services/SettingsStore.h"

// One SQLite file per user. Every call opens and closes its own connection,
// so several processes can share the file; writes are single transactions.
class SqliteSettingsStore : public ISettingsStore {
public:
    explicit SqliteSettingsStore(QString databasePath);

    // settings.sqlite in userConfigDirectory().
    static QString defaultPath();

    bool keyExists(const QString& key) const override;
    void createKey(const QString& key) override;
    std::optional<StoredValue> value(const QString& key, const QString& name) const override;
    void setValue(const QString& key, const QString& name, const StoredValue& value) override;
    bool deleteValue(const QString& key, const QString& name) override;
    bool deleteKey(const QString& key) override;
    QStringList valueNames(const QString& key) const override;
    QStringList subKeys(const QString& key) const override;

    static QString normalizedKey(const QString& key);

private:
    QString path_;
};
