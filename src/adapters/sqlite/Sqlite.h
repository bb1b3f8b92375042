#pragma once
// SQLite handles for the stores that keep their data in it.
#include "services/Errors.h"
#include "services/Handles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

using SqliteDb = Unique<sqlite3, sqlite3_close>;
using SqliteStatement = Unique<sqlite3_stmt, sqlite3_finalize>;

inline void execute(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString why = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw UserError(why);
    }
}

inline SqliteStatement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw UserError(QString::fromUtf8(sqlite3_errmsg(db)));
    return SqliteStatement(raw);
}

// Opens (creating) a database readable by its owner alone: the file and
// its journals are made 0600 before SQLite touches them.
inline SqliteDb openOwnerOnly(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray file = QFile::encodeName(path);
    if (const UniqueFd fd(::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); fd)
        ::fchmod(fd.get(), 0600);
    for (const char* suffix : {"-wal", "-shm"})
        ::chmod((file + suffix).constData(), 0600);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteDb db(raw); // a failed open still hands over a handle to close
    if (rc != SQLITE_OK)
        throw UserError(QStringLiteral("Não foi possível abrir %1: %2")
                            .arg(path, raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString()));
    sqlite3_busy_timeout(raw, 10000);
    return db;
}

// Rolls back unless committed: an error halfway leaves the data as it was.
class SqliteTransaction {
public:
    explicit SqliteTransaction(sqlite3* db) : db_(db) { execute(db_, "BEGIN IMMEDIATE"); }
    ~SqliteTransaction()
    {
        if (db_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit()
    {
        execute(db_, "COMMIT");
        db_ = nullptr;
    }

private:
    sqlite3* db_;
};
