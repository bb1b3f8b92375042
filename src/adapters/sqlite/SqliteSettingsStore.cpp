/*
 * Keeps a tree of keys with named, typed values in two SQLite tables: keys has one row per
 * backslash-separated path, vals one per key and name. A lookup or change normalises its key,
 * opens a Connection, which creates the file and tables when needed, and runs bound statements
 * through queryText. Lookups and deletions return early when the file does not exist, so they do
 * not create a store just to find it empty. Changes that touch several rows run inside a
 * SqliteTransaction.
 */
#include "adapters/sqlite/SqliteSettingsStore.h"

#include "services/Files.h"
#include "adapters/sqlite/Sqlite.h"

#include <functional>
#include <unistd.h>

namespace {

// Owns the database handle for the length of one call. Once constructed, both tables exist, so the
// queries need not check the schema.
class Connection {
public:
    explicit Connection(const QString& path)
    {
        // Made here, ahead of openOwnerOnly, so that the chmod has a directory to act on.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
        db_ = openOwnerOnly(path);
        whileBusy([&] { exec("PRAGMA journal_mode=WAL"); });
        whileBusy([&] {
            exec("CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE);"
                 "CREATE TABLE IF NOT EXISTS vals(key TEXT NOT NULL COLLATE NOCASE,"
                 " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB,"
                 " PRIMARY KEY(key, name))");
        });
    }

    // Processes opening a new store at once: the journal-mode change and the
    // first schema read can answer "locked" without waiting (SQLite calls no
    // busy handler where waiting could deadlock), so they are tried again.
    void whileBusy(const std::function<void()>& step)
    {
        for (int attempt = 0;; ++attempt) {
            try {
                step();
                return;
            } catch (const UserError&) {
                // The low byte is the primary result code, so extended codes count too:
                // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY. At 50 ms a pause,
                // 200 retries add up to 10 seconds of sleep before the error is passed on.
                const int code = sqlite3_errcode(db_.get()) & 0xff;
                if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt >= 200)
                    throw;
                ::usleep(50 * 1000);
            }
        }
    }

    sqlite3* get() const { return db_.get(); }
    void exec(const char* sql) { execute(db_.get(), sql); }

    // Text binding keeps NOCASE comparisons working (blobs compare bytewise).
    void queryText(const char* sql, const QStringList& texts, const QByteArray* blob = nullptr,
                   const std::function<void(sqlite3_stmt*)>& row = {})
    {
        const SqliteStatement stmt = prepare(db_.get(), sql);
        int i = 1;
        // Texts fill the placeholders in order from 1 and the blob takes the next one, so the SQL
        // must put its blob placeholder last.
        for (const QString& t : texts) {
            const QByteArray utf8 = t.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone after this pass, before
            // the statement is stepped.
            sqlite3_bind_text(stmt.get(), i++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (blob)
            sqlite3_bind_blob(stmt.get(), i++, blob->constData(), int(blob->size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
            if (row)
                row(stmt.get());
        // The loop also ends on an error, possibly after some rows were handed over, so only
        // SQLITE_DONE counts as a complete result.
        if (rc != SQLITE_DONE)
            throw UserError(QString::fromUtf8(sqlite3_errmsg(db_.get())));
    }

private:
    SqliteDb db_;
};

QString columnText(sqlite3_stmt* stmt, int col)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)));
}

// Inserts every prefix of the path: A\B\C adds A, A\B and A\B\C, leaving existing rows alone.
// subKeys depends on this, because it finds a key only by its own row. An empty key inserts
// nothing.
void createWithParents(Connection& db, const QString& key)
{
    const QStringList parts = key.split('\\', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path = path.isEmpty() ? part : path + '\\' + part;
        db.queryText("INSERT OR IGNORE INTO keys(path) VALUES(?)", {path});
    }
}

} // namespace

SqliteSettingsStore::SqliteSettingsStore(QString databasePath) : path_(std::move(databasePath)) {}

QString SqliteSettingsStore::defaultPath()
{
    return userConfigDirectory() + "/settings.sqlite";
}

// Gives each key one spelling: /A//B/ becomes A\B. Letter case is kept, since the NOCASE columns
// already compare without it.
QString SqliteSettingsStore::normalizedKey(const QString& key)
{
    QString k = key;
    k.replace('/', '\\');
    return k.split('\\', Qt::SkipEmptyParts).join('\\');
}

bool SqliteSettingsStore::keyExists(const QString& key) const
{
    if (!QFileInfo::exists(path_))
        return false;
    Connection db(path_);
    bool found = false;
    db.queryText("SELECT 1 FROM keys WHERE path = ?", {normalizedKey(key)}, nullptr,
                 [&](sqlite3_stmt*) { found = true; });
    return found;
}

void SqliteSettingsStore::createKey(const QString& key)
{
    Connection db(path_);
    SqliteTransaction transaction(db.get());
    createWithParents(db, normalizedKey(key));
    transaction.commit();
}

std::optional<StoredValue> SqliteSettingsStore::value(const QString& key, const QString& name) const
{
    if (!QFileInfo::exists(path_))
        return std::nullopt;
    Connection db(path_);
    std::optional<StoredValue> result;
    db.queryText("SELECT type, data FROM vals WHERE key = ? AND name = ?", {normalizedKey(key), name},
                 nullptr, [&](sqlite3_stmt* stmt) {
                     StoredValue v;
                     v.type = ValueType(sqlite3_column_int(stmt, 0));
                     // The bytes are copied here because SQLite's pointer does not outlive the
                     // next step or the end of the statement.
                     v.data = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                                         sqlite3_column_bytes(stmt, 1));
                     result = v;
                 });
    return result;
}

void SqliteSettingsStore::setValue(const QString& key, const QString& name, const StoredValue& value)
{
    Connection db(path_);
    const QString k = normalizedKey(key);
    SqliteTransaction transaction(db.get());
    createWithParents(db, k);
    // The type is bound as text, and the column's INTEGER affinity stores it as a number. A name
    // differing only in ASCII case hits the conflict clause, which replaces type and data but
    // keeps the spelling first stored.
    db.queryText("INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
                 " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
                 {k, name, QString::number(int(value.type))}, &value.data);
    transaction.commit();
}

bool SqliteSettingsStore::deleteValue(const QString& key, const QString& name)
{
    if (!value(key, name))
        return false;
    Connection db(path_);
    db.queryText("DELETE FROM vals WHERE key = ? AND name = ?", {normalizedKey(key), name});
    return true;
}

bool SqliteSettingsStore::deleteKey(const QString& key)
{
    // An empty key stops here, since createWithParents never stores an empty path; the whole tree
    // cannot be deleted in one call.
    if (!keyExists(key))
        return false;
    Connection db(path_);
    const QString k = normalizedKey(key);
    QString escaped = k;
    // Percent and underscore are wildcards to LIKE. The bar is doubled first, or the bars added
    // for the other two would be doubled as well. A_B gives the pattern A|_B\%, which matches
    // A_B\C but not AxB\C.
    escaped.replace('|', "||").replace('%', "|%").replace('_', "|_");
    const QString below = escaped + "\\%";
    SqliteTransaction transaction(db.get());
    // Values and keys go in one transaction, so an error between the two statements cannot leave
    // keys stripped of their values.
    db.queryText("DELETE FROM vals WHERE key = ? OR key LIKE ? ESCAPE '|'", {k, below});
    db.queryText("DELETE FROM keys WHERE path = ? OR path LIKE ? ESCAPE '|'", {k, below});
    transaction.commit();
    return true;
}

QStringList SqliteSettingsStore::valueNames(const QString& key) const
{
    QStringList names;
    if (!QFileInfo::exists(path_))
        return names;
    Connection db(path_);
    db.queryText("SELECT name FROM vals WHERE key = ? ORDER BY name", {normalizedKey(key)}, nullptr,
                 [&](sqlite3_stmt* stmt) { names << columnText(stmt, 0); });
    return names;
}

QStringList SqliteSettingsStore::subKeys(const QString& key) const
{
    QStringList names;
    if (!QFileInfo::exists(path_))
        return names;
    const QString k = normalizedKey(key);
    Connection db(path_);
    // Reads all paths and keeps the direct children. For A the prefix is A\, so A\B yields B,
    // while A\B\C fails the backslash test and AB the prefix test. An empty key has an empty
    // prefix and yields the top-level keys.
    db.queryText("SELECT path FROM keys ORDER BY path", {}, nullptr, [&](sqlite3_stmt* stmt) {
        const QString path = columnText(stmt, 0);
        const QString prefix = k.isEmpty() ? QString() : k + '\\';
        if (path.startsWith(prefix, Qt::CaseInsensitive) && path.size() > prefix.size()
            && !path.mid(prefix.size()).contains('\\'))
            names << path.mid(prefix.size());
    });
    return names;
}
