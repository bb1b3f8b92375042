#pragma once
#include "services/BackupService.h"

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

private:
    FirebirdClientLibrary() = default;
    void* handle_ = nullptr;
    std::unique_ptr<FirebirdClientApi> api_;
};

// Backup over the service manager. The server streams the backup to us
// ("stdout") and we write it into a file only the user can read, so no copy
// of the database is ever left in a shared place under the server's account.
class FirebirdBackupService : public IBackupService {
public:
    explicit FirebirdBackupService(std::shared_ptr<FirebirdClientLibrary> library,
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

private:
    [[noreturn]] void raise(const intptr_t* status);
    void dropOutput();
    void finishOutput();

    std::shared_ptr<FirebirdClientLibrary> library_;
    QString serviceName_;
    QStringList params_;
    QString databaseName_;
    QString backupFile_;
    unsigned int handle_ = 0;
    int outputFd_ = -1;
    QString partialPath_;
    QByteArray reply_;
};
