#pragma once
// SQL through the client library, for the few reads the Services API does
// not give (the monitoring tables): an attachment and a read-only
// transaction that end when they go, and one row of text; a statement
// committed on its own.
#include "adapters/firebird/FirebirdClient.h"

#include <QStringList>

class DatabaseAttachment {
public:
    // database: "host:path"; login: "user_name=", "password=" lines.
    DatabaseAttachment(const FirebirdClientLibrary& library, const QString& database, const QStringList& login,
                       int connectTimeoutSeconds);
    ~DatabaseAttachment();
    DatabaseAttachment(const DatabaseAttachment&) = delete;
    DatabaseAttachment& operator=(const DatabaseAttachment&) = delete;
    DatabaseAttachment(DatabaseAttachment&& other) noexcept
        : library_(other.library_), handle_(std::exchange(other.handle_, 0)) {}
    DatabaseAttachment& operator=(DatabaseAttachment&&) = delete;

    // The one row of a query that always returns exactly one (its columns
    // read as text of up to 255 bytes; NULL reads as empty), in a read-only
    // transaction that is rolled back.
    QStringList singleRow(const QString& sql, int columns);
    // A statement that returns nothing (ALTER DATABASE ...), committed.
    void execute(const QString& sql);

private:
    const FirebirdClientLibrary* library_;
    FB_API_HANDLE handle_ = 0;
};
