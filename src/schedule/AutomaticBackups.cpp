#include "schedule/AutomaticBackups.h"

#include "jobs/BackupPipeline.h"
#include "jobs/Basics.h"
#include "jobs/RunRecorder.h"
#include "schedule/Destinations.h"
#include "services/Clock.h"
#include "services/Files.h"
#include "services/FtpClient.h"
#include "services/SystemSettings.h"

#include <QFileInfo>

void runAutomaticLocal(BackupPipeline& pipeline, const QString& database, const QString& directory,
                       StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Local Automático em: ") + directory, true);
    BackupObserver quiet; // no rows, no pages, no events between polls
    const BackupReport report = pipeline.runToDirectory(database, directory, quiet, QStringLiteral("automatico-local"));
    for (const QString& warning : report.warnings)
        status.warn(warning);
    status.setStatus(QStringLiteral("Backup Local Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
}

namespace {
// A guarded step: its failure becomes its status text, ends the run and is
// recorded with the reason.
template <typename Step>
bool guarded(StatusLine& status, RunRecorder& run, const char* stepName, const char* failureText, Step step)
{
    run.step(QString::fromUtf8(stepName));
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        status.failed(QString::fromUtf8(failureText), QString::fromUtf8(e.what()));
        run.fail(QString::fromUtf8(failureText) + ' ' + QString::fromUtf8(e.what()));
        return false;
    }
}
} // namespace

bool runAutomaticInternet(BackupPipeline& pipeline, IFtpClient& ftp, IObjectStore& objects, const FtpTarget& target,
                          const QString& database, StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Internet Automático em: ") + target.host, true);
    const QString base = Basics::baseName(database);
    const QString archiveName = Basics::lowerAsciiOnly("bk" + base + ".zip");
    const BackupContext& c = pipeline.context();
    const std::unique_ptr<Destination> destination = destinationFor(
        target, ftp, objects, {c.settings, Basics::serverPath(database), archiveName.mid(2).chopped(4), c.clock.now()});
    RunRecorder run(c.history, c.clock, QStringLiteral("automatico-internet"), Basics::serverPath(database),
                    destination->describe());
    QString archivePassword;
    try {
        // Checked first so a missing setting is reported plainly and nothing runs.
        c.settings.requireValid();
        archivePassword = c.settings.archivePassword();
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
        throw;
    }
    pipeline.removeLeftovers(run);
    const QByteArray connectFailure = destination->connectFailure().toUtf8();
    if (!guarded(status, run, "conexão", connectFailure.constData(), [&] { destination->connect(); }))
        return false;

    const QString backupFile = TempDir() + base + ".FBK";
    const QString archive = TempDir() + archiveName;
    if (QFileInfo::exists(backupFile))
        deleteQuietly(backupFile);
    try {
        pipeline.setCredentials(); // not guarded: its errors go to the error report
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
        throw;
    }
    if (!guarded(status, run, "backup no servidor", "Erro ao Realizar o Backup...",
                 [&] { pipeline.serverBackup(database, backupFile); }))
        return false;
    if (QFileInfo::exists(archive))
        deleteQuietly(archive);
    std::unique_ptr<PendingVerification> pending;
    if (!guarded(status, run, "compactação", "Erro ao Compactar o Backup...", [&] {
            pending = pipeline.startTestRestore(backupFile); // runs in the server meanwhile
            pipeline.compress(archive, backupFile, archivePassword);
        }))
        return false;
    run.run().archiveSize = QFileInfo(archive).size();
    VerificationResult verified;
    if (!guarded(status, run, "verificação", "Erro ao Verificar o Backup...",
                 [&] { verified = pipeline.finishVerification(archive, archivePassword, *pending); }))
        return false;
    run.run().verified = verified.testRestored;
    run.run().tables = verified.tables;
    run.run().records = verified.records;
    if (!guarded(status, run, "envio", "Erro ao Transmitir o Backup...",
                 [&] { destination->deliver(archive, verified, run); }))
        return false;
    run.delivered();
    run.step(QStringLiteral("retenção"));
    destination->prune(run);
    for (const QString& warning : run.run().warnings)
        status.warn(warning);
    deleteQuietly(backupFile);
    deleteQuietly(archive);
    run.succeed();
    status.setStatus(QStringLiteral("Backup Internet Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
    return true;
}
