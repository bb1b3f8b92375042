#pragma once
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "jobs/Verification.h"

class Registry;
class IBackupService;
class IArchiver;
class IClock;
class SystemSettings;
class IProcessRunner;
class IDatabaseMonitor;
class IRunHistory;
class RunRecorder;

// What the backup jobs talk to.
struct BackupContext {
    Registry& registry;
    IBackupService& backup;
    IArchiver& archiver;
    IClock& clock;
    const SystemSettings& settings;
    IProcessRunner& processes; // gbak, for the test restore
    IDatabaseMonitor& databases;
    IRunHistory* history = nullptr; // every run is recorded there
};

// Hooks for the interactive run; the automatic runs leave them empty.
class BackupObserver {
public:
    virtual ~BackupObserver() = default;
    virtual void serverBackupStarting() {}
    virtual void betweenPolls() {}
    virtual void compressing() {}
    virtual void verifying() {}
    virtual void copying() {}
    // Share of the current step done (0..1): server backup, then the copy.
    virtual void stepProgress(double) {}
};

struct BackupReport {
    QDateTime started;
    QDateTime finished;
    QString destinationBase; // target directory + base name + stamp
    VerificationResult verification;
    QStringList warnings; // worth saying though the run succeeded
};

// A test restore under way on its own thread (it only waits for gbak).
struct PendingVerification {
    std::future<VerificationResult> result;
    std::atomic<double> progress{0};
    ~PendingVerification();
};

// The one backup pipeline: credentials, server backup into the private
// temporary directory, ZIP, then a copy into a directory or an upload.
class BackupPipeline {
public:
    explicit BackupPipeline(BackupContext context) : c_(context) {}

    void setCredentials();
    // What earlier runs that ended midway left: their temporary files and
    // their partial copies of archives in targetDirectory.
    // A temporary root that had to be replaced is said in run.
    void removeLeftovers(RunRecorder& run, const QString& targetDirectory = {});
    // The server writes databasePath into backupFile; betweenPolls runs while it works.
    void serverBackup(const QString& databasePath, const QString& backupFile,
                      const std::function<void()>& betweenPolls = {},
                      const std::function<void(double)>& progress = {});
    void compress(const QString& archivePath, const QString& sourceFile, const QString& password = {});
    // Proving a backup (see BackupVerifier) in two halves, so the server's
    // test restore runs while we compress: start it once the server backup
    // is written, finish after the ZIP (read-back, then the restore's result).
    std::unique_ptr<PendingVerification> startTestRestore(const QString& backupFile);
    VerificationResult finishVerification(const QString& archivePath, const QString& password,
                                          PendingVerification& pending,
                                          const std::function<void(double)>& progress = {},
                                          const std::function<void()>& betweenPolls = {});

    // Backup of databasePath as <base><stamp>.zip into targetDirectory.
    // A failed compression keeps the server backup file; the copy is atomic.
    BackupReport runToDirectory(const QString& databasePath, const QString& targetDirectory,
                                BackupObserver& observer, const QString& kind = QStringLiteral("backup"));

    const BackupContext& context() const { return c_; }

private:
    void runToDirectory(const QString& databasePath, const QString& fileName, BackupObserver& observer,
                        BackupReport& report, RunRecorder& run);
    BackupContext c_;
};
