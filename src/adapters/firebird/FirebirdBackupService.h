#pragma once
#include "adapters/firebird/FirebirdClientLibrary.h"
#include "services/BackupService.h"
#include "services/Errors.h"
#include "services/Handles.h"
#include "services/PartialFile.h"

#include <QFile>
#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>

class ServiceAttachment;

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
    bool active() const override { return service_ != nullptr; }
    void attach() override;
    void startBackup() override;
    bool isRunning() override;
    void detach() override;
    // Whether the last backup was written by the server itself (the fast
    // path) rather than streamed through us.
    bool serverWroteLast() const { return serverWroteLast_; }
    QString writingTo() const override;
    qint64 bytesWritten() const override;
    QMap<QString, qint64> tableCounts() const override;

private:
    // Runs a call on the attachment; its failure drops the attachment and our output.
    template <typename Call>
    void guarded(Call&& call);
    QString prepareServerDirectory();
    void dropOutput();
    void finishOutput();
    void setProgressFile(const QString& path);

    std::shared_ptr<FirebirdClientLibrary> library_;
    BackupTransfer transfer_;
    QString serverUser_;
    QString serviceName_;
    QStringList params_;
    QString databaseName_;
    QString backupFile_;
    std::unique_ptr<ServiceAttachment> service_;
    std::optional<PartialFile> output_; // streaming: our file until it is complete
    QString serverDirectory_; // server writes: its private directory
    QByteArray reply_;
    bool serverWroteLast_ = false;
    // Read by bytesWritten from the caller's thread while isRunning waits on another.
    std::atomic<qint64> streamed_{0};
    mutable std::mutex progressMutex_;
    QString progressFile_; // the file the server is writing, when it writes one
    QByteArray messages_; // the server's verbose text, when it writes the file
};
