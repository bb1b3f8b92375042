#pragma once
// Firebird's page-level copies (nbackup through the service manager): the
// server reads only the pages changed since the previous level and writes
// the file itself. login: the "user_name=", "password=" lines of the server
// login (as the backup service takes them).
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One row of the database's own copy history (RDB$BACKUP_HISTORY).
struct PageCopyMark {
    int level = 0;
    QString guid;
    qint64 scn = 0;
};

class IPageCopies {
public:
    virtual ~IPageCopies() = default;
    // Ends a backup lock left behind (ALTER DATABASE END BACKUP).
    virtual void endBackupLock(const QStringList& login, const QString& database) = 0;
    // The newest copy of that level in the database's own history; nullopt
    // when it has none (a database made by a restore has none).
    virtual std::optional<PageCopyMark> newest(const QStringList& login, const QString& database, int level) = 0;
    // A copy of level (0: every page; n: those changed since the newest n-1)
    // into file, ours once it is written. Never call it on a locked database:
    // the caller reads the header first.
    virtual void copy(const QStringList& login, const QString& database, int level, const QString& file) = 0;
    // A new database from chain (level 0 first), created by the server in
    // directory (which it must be able to write); nothing is left there on failure.
    virtual void restore(const QStringList& login, const QStringList& chain, const QString& database) = 0;
};

namespace service_requests {
QByteArray pageCopyStart(const QByteArray& databasePath, int level, const QByteArray& file);
QByteArray pageRestoreStart(const QByteArray& databasePath, const QList<QByteArray>& chain);
} // namespace service_requests
