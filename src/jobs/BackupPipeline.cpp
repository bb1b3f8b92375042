#include "jobs/BackupPipeline.h"
#include "services/RecoverySealer.h"

#include "destinations/DestinationFactory.h"
#include "jobs/Basics.h"
#include "jobs/RunRecorder.h"
#include "jobs/Sibling.h"
#include "services/Errors.h"
#include "destinations/Destination.h"
#include "services/Archiver.h"
#include "services/BackupService.h"
#include "services/Clock.h"
#include "services/Files.h"
#include "jobs/FollowedBackup.h"
#include "services/GrowingFile.h"
#include "services/SystemSettings.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {
// Window messages get through at least this often while the server works.
constexpr std::chrono::milliseconds kPollInterval{200};
} // namespace

void BackupPipeline::setCredentials()
{
    sibling::SetServerCredentials(c_.registry, c_.backup, c_.settings);
}

void BackupPipeline::serverBackup(const QString& databasePath, const QString& backupFile,
                                  const std::function<void()>& betweenPolls,
                                  const std::function<void(double)>& progress, GrowingFile& growing)
{
    try {
        writeServerBackup(databasePath, backupFile, betweenPolls, progress, growing);
    } catch (...) {
        growing.failed();
        throw;
    }
}

void BackupPipeline::writeServerBackup(const QString& databasePath, const QString& backupFile,
                                       const std::function<void()>& betweenPolls,
                                       const std::function<void(double)>& progress, GrowingFile& growing)
{
    const QString database = Basics::serverPath(databasePath);
    // Measured against the database's size: the backup is somewhat smaller.
    const qint64 databaseSize = QFileInfo(database).size();
    c_.backup.setDatabaseName(database);
    c_.backup.setBackupFile(backupFile);
    c_.backup.attach();
    c_.backup.startBackup();
    growing.writingTo(c_.backup.writingTo());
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

PendingVerification::~PendingVerification()
{
    if (result.valid())
        result.wait(); // never leave gbak running behind a failed step
}

VerificationResult BackupPipeline::finishVerification(const QString& archivePath, const QString& password,
                                                      PendingVerification& pending,
                                                      const std::function<void(double)>& progress,
                                                      const std::function<void()>& betweenPolls)
{
    BackupVerifier(c_.archiver, c_.processes, c_.databases).readBack(archivePath, password);
    // The step's bar starts from nothing, then shows how far the restore
    // got while the server wrote and we compressed.
    if (progress)
        progress(0);
    do {
        if (progress)
            progress(pending.progress);
        if (betweenPolls)
            betweenPolls();
    } while (pending.result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    return pending.result.get();
}

namespace {
// Runs one step: recorded under its name (when it has one), announced to the
// hooks; a failure the hooks report ends the run quietly, any other goes on.
// A step of the main destination may instead be allowed to fail while other
// copies can still be made (tolerate): its failure is kept, the run goes on.
class StepRunner {
public:
    StepRunner(RunRecorder& run, RunHooks& hooks) : run_(run), hooks_(hooks) {}
    template <typename Body>
    bool operator()(Step step, const QString& name, Body body, bool tolerate = false)
    {
        if (!name.isEmpty())
            run_.step(name);
        hooks_.starting(step);
        try {
            body();
            return true;
        } catch (const std::exception& e) {
            const QString reason = QString::fromUtf8(e.what());
            const auto reported = hooks_.report(step, reason);
            if (tolerate) {
                failure = reported ? *reported + ' ' + reason : reason;
                return false;
            }
            if (!reported)
                throw;
            run_.fail(*reported + ' ' + reason);
            return false;
        }
    }
    QString failure; // of a tolerated step

private:
    RunRecorder& run_;
    RunHooks& hooks_;
};

// A copy's failure as whoever is told reads it.
QString copyFailure(const Destination& destination, const QString& reason)
{
    return QStringLiteral("A cópia em %1 não foi feita: %2").arg(destination.describe(), reason);
}
} // namespace

bool BackupPipeline::run(const RunPlan& plan, Destination& destination, RunHooks& hooks, BackupReport& report,
                         std::vector<SecondCopy>* copies)
{
    RunRecorder run(c_.history, c_.clock, plan.kind, Basics::serverPath(plan.database), destination.describe());
    report.started = c_.clock.now();
    StepRunner step(run, hooks);
    const auto progress = [&](double done) {
        hooks.progress(done);
        hooks.betweenPolls();
    };
    std::vector<SecondCopy> none;
    std::vector<SecondCopy>& others = copies ? *copies : none;
    const bool elsewhereToo = !others.empty();
    try {
        c_.settings.requireValid();
        // Asked first so a missing password is said plainly and nothing runs.
        const bool sealedAnywhere = plan.encrypted
                                    || std::any_of(others.begin(), others.end(), [](const SecondCopy& c) { return c.encrypted; });
        const QString sealing = sealedAnywhere ? c_.settings.archivePassword() : QString();
        const QString password = plan.encrypted ? sealing : QString();
        // A copy sealed otherwise than the main archive gets its own container
        // of the same compression.
        const bool secondContainer = std::any_of(others.begin(), others.end(),
                                                 [&](const SecondCopy& c) { return c.encrypted != plan.encrypted; });
        const QString otherArchive = QFileInfo(plan.archive).path() + "/outra-" + QFileInfo(plan.archive).fileName();
        const QString otherPassword = plan.encrypted ? QString() : sealing;
        const auto archiveOf = [&](const SecondCopy& c) { return c.encrypted == plan.encrypted ? plan.archive : otherArchive; };
        // What earlier runs that ended midway left: their temporary files.
        RemoveLeftoversOfEndedRuns();
        run.warn(TakeTemporaryRootNotice());
        const bool connected = step(Step::Connect, destination.connectStep(), [&] { destination.connect(); }, elsewhereToo);
        if (!connected && !elsewhereToo)
            return false;

        run.step(QStringLiteral("backup no servidor"));
        hooks.starting(Step::ServerBackup);
        setCredentials(); // never a step's failure: its errors go to the error report
        deleteQuietly(plan.backupFile); // the internet run's fixed name, from an earlier run
        deleteQuietly(plan.archive);
        QList<ArchiveOutput> outputs{{plan.archive, password}};
        if (secondContainer)
            outputs.append({otherArchive, otherPassword});
        // Compressing and the test restore run while the server writes.
        FollowedBackup followed(c_, plan, outputs);
        if (!step(Step::ServerBackup, {}, [&] {
                serverBackup(plan.database, plan.backupFile, [&] { hooks.betweenPolls(); },
                             [&](double done) { hooks.progress(done); }, followed.file());
                followed.written(c_.backup.tableCounts());
            }))
            return false;

        ArchivedEntry archived;
        if (!step(Step::Compress, QStringLiteral("compactação"), [&] { archived = followed.finishCompression(hooks); }))
            return false;
        // Read while the test restore still runs.
        std::future<ArchivedEntry> left =
            std::async(std::launch::async, [this, &plan] { return c_.archiver.entryOf(plan.backupFile); });
        run.run().archiveSize = QFileInfo(plan.archive).size();

        // Only a proven archive is delivered; a failure keeps the server backup.
        if (!step(Step::Verify, QStringLiteral("verificação"), [&] {
                report.verification = finishVerification(plan.archive, password, followed.verification(),
                                                         [&](double done) { hooks.progress(done); },
                                                         [&] { hooks.betweenPolls(); });
                requireSameAsFollowed(left.get(), archived, report.verification);
                if (secondContainer)
                    BackupVerifier(c_.archiver, c_.processes, c_.databases).readBack(otherArchive, otherPassword);
            }))
            return false;
        run.run().verified = report.verification.testRestored;
        run.run().tables = report.verification.tables;
        run.run().records = report.verification.records;
        deleteQuietly(plan.backupFile);

        const bool delivered = connected
                               && step(Step::Deliver, destination.deliverStep(),
                                       [&] { destination.deliver(plan.archive, report.verification, run, progress); },
                                       elsewhereToo);
        if (!delivered && !elsewhereToo)
            return false;
        if (delivered) {
            run.delivered();
            if (plan.encrypted)
                sealRecoveryPassword(destination, run);
        }
        for (SecondCopy& copy : others)
            deliverCopy(copy, archiveOf(copy), report.verification, plan.database, hooks);
        deleteQuietly(plan.archive);
        deleteQuietly(otherArchive);

        // Only once the new archive is in place: the oldest beyond the count go.
        if (delivered) {
            if (!destination.pruneStep().isEmpty())
                run.step(destination.pruneStep());
            destination.prune(run);
        }
        report.warnings = run.run().warnings;
        report.finished = c_.clock.now();
        QStringList failed;
        if (!delivered)
            failed << copyFailure(destination, step.failure);
        for (const SecondCopy& copy : others)
            if (!copy.delivered)
                failed << copy.failure;
        const bool anyArrived = delivered || std::any_of(others.begin(), others.end(),
                                                         [](const SecondCopy& c) { return c.delivered; });
        if (failed.isEmpty()) {
            report.outcome = RunOutcome::Succeeded;
            run.succeed();
        } else if (anyArrived) {
            report.outcome = RunOutcome::Partial;
            report.mainFailure = delivered ? QString() : step.failure;
            run.partial(failed.join(QStringLiteral(" ")));
        } else {
            report.outcome = RunOutcome::Failed;
            report.mainFailure = step.failure;
            run.fail(failed.join(QStringLiteral(" ")));
        }
        return delivered;
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
        throw;
    }
}

void BackupPipeline::deliverCopy(SecondCopy& copy, const QString& archive, const VerificationResult& verified,
                                 const QString& database, RunHooks& hooks)
{
    Destination& destination = *copy.destination;
    RunRecorder run(c_.history, c_.clock, copy.kind, Basics::serverPath(database), destination.describe());
    run.run().archiveSize = QFileInfo(archive).size();
    run.run().verified = verified.testRestored;
    run.run().tables = verified.tables;
    run.run().records = verified.records;
    try {
        if (!destination.connectStep().isEmpty())
            run.step(destination.connectStep());
        destination.connect();
        run.step(destination.deliverStep());
        destination.deliver(archive, verified, run, [&](double done) {
            hooks.progress(done);
            hooks.betweenPolls();
        });
        run.delivered();
        copy.delivered = true;
        if (copy.encrypted)
            sealRecoveryPassword(destination, run);
        if (!destination.pruneStep().isEmpty())
            run.step(destination.pruneStep());
        destination.prune(run);
        run.succeed();
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        copy.failure = copyFailure(destination, reason);
        run.fail(reason);
    }
}

BackupReport BackupPipeline::runToDirectory(const QString& databasePath, const QString& targetDirectory,
                                            RunHooks& hooks, const QString& kind, std::vector<SecondCopy>* copies)
{
    const QString base = Basics::baseName(databasePath);
    const QDateTime now = c_.clock.now();
    const QString fileName = base + Basics::backupStamp(now);
    const auto destination = destinations::directory(
        targetDirectory, fileName + ".zip", {c_.settings, Basics::serverPath(databasePath), base, now});
    const QString temporaryBase = Basics::joinPath(TempDir(), fileName);
    BackupReport report;
    report.destinationBase = Basics::joinPath(targetDirectory, fileName);
    run({kind, databasePath, temporaryBase + ".GBK", temporaryBase + ".zip", false}, *destination, hooks, report, copies);
    return report;
}

void BackupPipeline::sealRecoveryPassword(Destination& destination, RunRecorder& run)
{
    const QByteArray key = c_.settings.recoveryPublicKey();
    if (key.isEmpty() || !c_.settings.hasArchivePassword())
        return;
    try {
        destination.storeBeside(QStringLiteral("recuperacao.selada"),
                                c_.transports.sealer.seal(c_.settings.archivePassword().toUtf8(), key));
    } catch (const std::exception& e) {
        run.note(QStringLiteral("A senha do arquivo selada para a chave de recuperação não foi gravada: %1")
                     .arg(QString::fromUtf8(e.what())));
    }
}
