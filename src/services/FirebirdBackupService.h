#pragma once
#include "services/BackupService.h"
#include "services/Errors.h"

#include <QFile>
#include <memory>

#include <ibase.h>

// The entry points we use, resolved from the library at load time.
struct FirebirdClientApi {
    decltype(&isc_service_attach) attach = nullptr;
    decltype(&isc_service_detach) detach = nullptr;
    decltype(&isc_service_start) start = nullptr;
    decltype(&isc_service_query) query = nullptr;
    decltype(&fb_interpret) interpret = nullptr;
    decltype(&isc_sqlcode) sqlcode = nullptr;
};

// The Firebird client library, loaded by name at start-up.
class FirebirdClientLibrary {
public:
    static constexpr const char* kDefaultName = "libfbclient.so.2";
    // Throws the start-up error naming the library when it cannot be loaded.
    static std::shared_ptr<FirebirdClientLibrary> load(const QString& name = kDefaultName);
    ~FirebirdClientLibrary();
    const FirebirdClientApi& api() const { return *api_; }
    // The server's status as an error: codes and messages joined by CR LF.
    FirebirdError errorFrom(const intptr_t* status) const;

private:
    FirebirdClientLibrary() = default;
    void* handle_ = nullptr;
    std::unique_ptr<FirebirdClientApi> api_;
};

// How the backup reaches the user's file.
enum class BackupTransfer {
    // The server writes the file itself into a private directory opened to
    // its system user alone with a POSIX ACL; streaming where that fails.
    Auto,
    // The server streams the backup to us ("stdout") and we write it.
    Stream,
};

// Backup over the service manager. Either way no copy of the database is ever
// left in a shared place or readable by other users.
class FirebirdBackupService : public IBackupService {
public:
    explicit FirebirdBackupService(std::shared_ptr<FirebirdClientLibrary> library,
                                   BackupTransfer transfer = BackupTransfer::Auto,
                                   QString serverUser = QStringLiteral("firebird"),
                                   QString serviceName = QStringLiteral("localhost:service_mgr"));
    ~FirebirdBackupService() override;
    FirebirdBackupService(const FirebirdBackupService&) = delete;
    FirebirdBackupService& operator=(const FirebirdBackupService&) = delete;

    QStringList params() const override { return params_; }
    void setParams(const QStringList& lines) override;
    void setDatabaseName(const QString& path) override { databaseName_ = path; }
    void setBackupFile(const QString& path) override { backupFile_ = path; }
    bool active() const override { return handle_ != 0; }
    void attach() override;
    void startBackup() override;
    bool isRunning() override;
    void detach() override;
    // Whether the last backup was written by the server itself (the fast
    // path) rather than streamed through us.
    bool serverWroteLast() const { return serverWroteLast_; }
    qint64 bytesWritten() const override;
    QMap<QString, qint64> tableCounts() const override;

private:
    [[noreturn]] void raise(const intptr_t* status);
    QString prepareServerDirectory();
    void dropOutput();
    void finishOutput();

    std::shared_ptr<FirebirdClientLibrary> library_;
    BackupTransfer transfer_;
    QString serverUser_;
    QString serviceName_;
    QStringList params_;
    QString databaseName_;
    QString backupFile_;
    unsigned int handle_ = 0;
    int outputFd_ = -1;
    QString partialPath_;     // streaming: our file until it is complete
    QString serverDirectory_; // server writes: its private directory
    QByteArray reply_;
    bool serverWroteLast_ = false;
    qint64 streamed_ = 0;
    QByteArray messages_; // the server's verbose text, when it writes the file
};
