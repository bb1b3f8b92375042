#include "jobs/BackupPipeline.h"

#include "jobs/Basics.h"
#include "jobs/Retention.h"
#include "jobs/RunRecorder.h"
#include "jobs/Sibling.h"
#include "services/Archiver.h"
#include "services/BackupService.h"
#include "services/Clock.h"
#include "services/Files.h"
#include "services/SystemSettings.h"

#include <QFileInfo>

#include <chrono>

namespace {
// Window messages get through at least this often while the server works.
constexpr std::chrono::milliseconds kPollInterval{200};
} // namespace

void BackupPipeline::setCredentials()
{
    sibling::SetServerCredentials(c_.registry, c_.backup, c_.settings);
}

void BackupPipeline::removeLeftovers(RunRecorder& run, const QString& targetDirectory)
{
    RemoveLeftoversOfEndedRuns();
    run.warn(TakeTemporaryRootNotice());
    if (!targetDirectory.isEmpty())
        RemoveAbandonedCopies(Basics::unquoted(targetDirectory));
}

void BackupPipeline::serverBackup(const QString& databasePath, const QString& backupFile,
                                  const std::function<void()>& betweenPolls,
                                  const std::function<void(double)>& progress)
{
    const QString database = Basics::serverPath(databasePath);
    // Measured against the database's size: the backup is somewhat smaller.
    const qint64 databaseSize = QFileInfo(database).size();
    c_.backup.setDatabaseName(database);
    c_.backup.setBackupFile(backupFile);
    c_.backup.attach();
    c_.backup.startBackup();
    // Each query may wait on the server for as long as it writes without
    // saying anything: the queries run on their own thread, so the caller's
    // events and progress get through every poll interval meanwhile.
    auto server = std::async(std::launch::async, [this] {
        while (c_.backup.isRunning()) {
        }
    });
    do {
        if (progress && databaseSize > 0)
            progress(qMin(0.99, double(c_.backup.bytesWritten()) / double(databaseSize)));
        if (betweenPolls)
            betweenPolls();
    } while (server.wait_for(kPollInterval) != std::future_status::ready);
    server.get();
    c_.backup.detach();
}

void BackupPipeline::compress(const QString& archivePath, const QString& sourceFile, const QString& password)
{
    c_.archiver.archive(archivePath, sourceFile, password);
}

PendingVerification::~PendingVerification()
{
    if (result.valid())
        result.wait(); // never leave gbak running behind a failed step
}

std::unique_ptr<PendingVerification> BackupPipeline::startTestRestore(const QString& backupFile)
{
    auto pending = std::make_unique<PendingVerification>();
    if (!c_.settings.testRestore()) {
        std::promise<VerificationResult> none;
        none.set_value({});
        pending->result = none.get_future();
        return pending;
    }
    ServerLogin login;
    for (const QString& line : c_.backup.params()) {
        if (line.startsWith(QLatin1String("user_name=")))
            login.user = line.mid(10);
        else if (line.startsWith(QLatin1String("password=")))
            login.password = line.mid(9);
    }
    const QMap<QString, qint64> counts = c_.backup.tableCounts();
    PendingVerification* shared = pending.get();
    // Only the process runner, the server account checks and the Firebird
    // client are used on that thread; nothing of the window.
    pending->result = std::async(std::launch::async, [this, backupFile, counts, login, shared] {
        BackupVerifier verifier(c_.archiver, c_.processes, c_.databases);
        return verifier.testRestore(backupFile, counts, login, [shared](double done) { shared->progress = done; });
    });
    return pending;
}

VerificationResult BackupPipeline::finishVerification(const QString& archivePath, const QString& password,
                                                      PendingVerification& pending,
                                                      const std::function<void(double)>& progress,
                                                      const std::function<void()>& betweenPolls)
{
    BackupVerifier(c_.archiver, c_.processes, c_.databases).readBack(archivePath, password);
    while (pending.result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (progress)
            progress(pending.progress);
        if (betweenPolls)
            betweenPolls();
    }
    return pending.result.get();
}

BackupReport BackupPipeline::runToDirectory(const QString& databasePath, const QString& targetDirectory,
                                            BackupObserver& observer, const QString& kind)
{
    BackupReport report;
    const QString fileName = Basics::baseName(databasePath) + Basics::backupStamp(c_.clock.now());
    report.destinationBase = Basics::joinPath(targetDirectory, fileName);
    RunRecorder run(c_.history, c_.clock, kind, Basics::serverPath(databasePath), report.destinationBase + ".zip");
    try {
        runToDirectory(databasePath, fileName, observer, report, run);
        run.succeed();
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
        throw;
    }
    return report;
}

void BackupPipeline::runToDirectory(const QString& databasePath, const QString& fileName, BackupObserver& observer,
                                    BackupReport& report, RunRecorder& run)
{
    const QString temporaryBase = Basics::joinPath(TempDir(), fileName);
    report.started = c_.clock.now();
    c_.settings.requireValid();
    removeLeftovers(run, QFileInfo(report.destinationBase).path());

    run.step(QStringLiteral("backup no servidor"));
    observer.serverBackupStarting();
    setCredentials();
    serverBackup(databasePath, temporaryBase + ".GBK", [&] { observer.betweenPolls(); },
                 [&](double done) { observer.stepProgress(done); });

    run.step(QStringLiteral("compactação"));
    observer.compressing();
    const auto pending = startTestRestore(temporaryBase + ".GBK");
    compress(temporaryBase + ".zip", temporaryBase + ".GBK");
    run.run().archiveSize = QFileInfo(temporaryBase + ".zip").size();
    run.step(QStringLiteral("verificação"));
    // Only a proven archive is copied; a failure keeps the server backup.
    observer.verifying();
    report.verification = finishVerification(temporaryBase + ".zip", {}, *pending,
                                             [&](double done) { observer.stepProgress(done); },
                                             [&] { observer.betweenPolls(); });
    run.run().verified = report.verification.testRestored;
    run.run().tables = report.verification.tables;
    run.run().records = report.verification.records;
    deleteQuietly(temporaryBase + ".GBK");

    run.step(QStringLiteral("cópia"));
    observer.copying();
    const QString targetDirectory = QFileInfo(report.destinationBase).path();
    EnsureRoom(targetDirectory, QFileInfo(temporaryBase + ".zip").size());
    CopyFile(temporaryBase + ".zip", report.destinationBase + ".zip", [&](double done) {
        observer.stepProgress(done);
        observer.betweenPolls();
    });
    run.delivered();
    deleteQuietly(temporaryBase + ".zip");
    // Only once the new archive is in place: the oldest beyond the count go.
    const auto pruned = retention::pruneLocal(targetDirectory, Basics::baseName(databasePath),
                                              QFileInfo(report.destinationBase).fileName() + ".zip", report.started,
                                              c_.settings.localKeep());
    run.note(pruned.note);
    run.warn(pruned.warning);
    report.warnings = run.run().warnings;
    report.finished = c_.clock.now();
}
