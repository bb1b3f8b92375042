#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "destinations/Transports.h"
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
class Destination;
class GrowingFile;

// What the backup jobs talk to.
struct BackupContext {
    Registry& registry;
    IBackupService& backup;
    IArchiver& archiver;
    IClock& clock;
    const SystemSettings& settings;
    IProcessRunner& processes; // gbak, for the test restore
    IDatabaseMonitor& databases;
    Transports transports;          // where remote destinations deliver
    IRunHistory* history = nullptr; // every run is recorded there
};

// The steps of every backup, in order.
enum class Step { Connect, ServerBackup, Compress, Verify, Deliver };

// What a kind of run does around the steps: the interactive run marks its
// rows and shows progress, the internet run turns a failed step into its
// status text. By default a failure propagates to the caller.
class RunHooks {
public:
    virtual ~RunHooks() = default;
    virtual void starting(Step) {}
    virtual void betweenPolls() {}
    // Share of the current step done (0..1).
    virtual void progress(double) {}
    // A failed step the hooks report themselves (the run then ends and
    // returns false); nullopt lets the error propagate. The text returned
    // heads the history's error, before the reason.
    virtual std::optional<QString> report(Step, const QString& /*reason*/) { return std::nullopt; }
};

// One run: which kind (history), which database, the scratch names in the
// private temporary directory, and whether the archive is sealed with
// internet/archive_password (AES-256).
struct RunPlan {
    QString kind;
    QString database;
    QString backupFile;
    QString archive;
    bool encrypted = false;
};

// A further destination of the same run ([copies]): the same proven
// archive (sealed or not), its own history line, result and retention.
struct SecondCopy {
    Destination* destination = nullptr;
    QString kind;           // its history line: "copia-local", "copia-remota"
    bool encrypted = false; // sealed with internet/archive_password
    bool delivered = false;
    QString failure; // why it did not arrive, said to whoever is told
};

// Every copy arrived, some did, or none.
enum class RunOutcome { Succeeded, Partial, Failed };

struct BackupReport {
    QDateTime started;
    QDateTime finished;
    QString destinationBase; // target directory + base name + stamp
    VerificationResult verification;
    QStringList warnings; // worth saying though the run succeeded
    RunOutcome outcome = RunOutcome::Failed;
    QString mainFailure; // the main destination's failure when others arrived
};

// A test restore under way on its own thread (it only waits for gbak).
struct PendingVerification {
    std::future<VerificationResult> result;
    std::atomic<double> progress{0};
    ~PendingVerification();
};

// The one run sequence of every backup: leftovers, connect, credentials,
// server backup into the private temporary directory, test restore started,
// compression, verification, delivery, retention.
class BackupPipeline {
public:
    explicit BackupPipeline(BackupContext context) : c_(context) {}

    // True when the archive was delivered to destination; false when the
    // hooks reported a failed step. Errors the hooks do not report propagate
    // (recorded), except the main destination's own when copies arrived
    // elsewhere: then the run is partial (report.outcome, mainFailure).
    bool run(const RunPlan& plan, Destination& destination, RunHooks& hooks, BackupReport& report,
             std::vector<SecondCopy>* copies = nullptr);

    // Backup of databasePath as <base><stamp>.zip into targetDirectory.
    // A failed compression keeps the server backup file; the copy is atomic.
    BackupReport runToDirectory(const QString& databasePath, const QString& targetDirectory, RunHooks& hooks,
                                const QString& kind = QStringLiteral("backup"), std::vector<SecondCopy>* copies = nullptr);

    const BackupContext& context() const { return c_; }
    // [recovery] public_key: the archive password sealed beside a remote copy.
    void sealRecoveryPassword(Destination& destination, RunRecorder& run);

private:
    void setCredentials();
    // growing learns where the file is written and, on failure, that it
    // will not be finished.
    void serverBackup(const QString& databasePath, const QString& backupFile, const std::function<void()>& betweenPolls,
                      const std::function<void(double)>& progress, GrowingFile& growing);
    // Proving a backup (see BackupVerifier) in two halves: the test restore
    // started with the server backup, finished after the ZIP (read-back,
    // then the restore's result).
    VerificationResult finishVerification(const QString& archivePath, const QString& password,
                                          PendingVerification& pending, const std::function<void(double)>& progress,
                                          const std::function<void()>& betweenPolls);
    void writeServerBackup(const QString& databasePath, const QString& backupFile,
                           const std::function<void()>& betweenPolls, const std::function<void(double)>& progress,
                           GrowingFile& growing);
    void deliverCopy(SecondCopy& copy, const QString& archive, const VerificationResult& verified,
                     const QString& database, RunHooks& hooks);
    BackupContext c_;
};
