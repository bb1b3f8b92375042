#pragma once
#include <QString>
#include <QMap>
#include <QStringList>

// The server-side backup through the Firebird service manager.
// Use: setParams (detached only), setDatabaseName, setBackupFile, attach,
// startBackup, poll isRunning() until false, detach.
class IBackupService {
public:
    virtual ~IBackupService() = default;
    virtual QStringList params() const = 0;
    // "Cannot perform operation -- service is attached" while attached.
    virtual void setParams(const QStringList& lines) = 0;
    virtual void setDatabaseName(const QString& path) = 0;
    virtual void setBackupFile(const QString& path) = 0;
    virtual bool active() const = 0;
    virtual void attach() = 0;
    virtual void startBackup() = 0;
    // True while the server is still producing the backup; each call moves it on.
    virtual bool isRunning() = 0;
    virtual void detach() = 0;
    // Where the backup started last is being written until it is done (then
    // it is renamed to the backup file); appended to only, so it may be read
    // while it grows.
    virtual QString writingTo() const = 0;
    // Bytes of the backup written so far by the running backup.
    virtual qint64 bytesWritten() const = 0;
    // Records per table the server reported while writing the last backup;
    // empty where it could not say (a streamed backup carries no messages).
    virtual QMap<QString, qint64> tableCounts() const = 0;
};

namespace service_requests {
// Attach parameter block from "name=value" lines (user_name, password,
// connect_timeout in seconds).
QByteArray attachBlock(const QStringList& params);
// Start request of a backup without garbage collection into backupFile.
QByteArray backupStart(const QByteArray& databasePath, const QByteArray& backupFile, bool verbose = false);
// Start request of the online validation (Firebird 3) of a database.
QByteArray validateStart(const QByteArray& databasePath);
// Start requests of a full shutdown of a database, waiting up to seconds for
// its attachments to end (force: then ending them), and of bringing it back
// online.
QByteArray shutdownStart(const QByteArray& databasePath, int seconds, bool force);
QByteArray onlineStart(const QByteArray& databasePath);
// Records per table from gbak's verbose text ("writing data for table T" or
// "restoring data for table T", then "N records written/restored").
QMap<QString, qint64> tableCounts(const QString& verboseText);
// Status messages joined by CR LF with a final full stop removed.
QString joinStatusMessages(const QStringList& messages);
} // namespace service_requests
