#include "schedule/AutomaticBackups.h"

#include "jobs/BackupPipeline.h"
#include "jobs/Basics.h"
#include "jobs/Retention.h"
#include "jobs/RunRecorder.h"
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
    pipeline.runToDirectory(database, directory, quiet, QStringLiteral("automatico-local"));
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
        status.setStatus(QString::fromUtf8(failureText), true);
        run.fail(QString::fromUtf8(failureText) + ' ' + QString::fromUtf8(e.what()));
        return false;
    }
}
// Only after the day's upload arrived whole: the dated copies beyond keep
// go. A server that will not list or delete leaves them, said in the history.
void pruneRemote(IFtpClient& ftp, const QString& remoteBase, int keep, RunRecorder& run)
{
    if (keep <= 0)
        return;
    try {
        for (const QString& name : retention::beyond(retention::remoteDatedCopies(ftp.list(), remoteBase), keep))
            ftp.remove(name);
    } catch (const std::exception& e) {
        run.note(QStringLiteral("Retenção remota não foi possível: %1").arg(QString::fromUtf8(e.what())));
    }
}
} // namespace

bool runAutomaticInternet(BackupPipeline& pipeline, IFtpClient& ftp, const FtpTarget& target,
                          const QString& database, StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Internet Automático em: ") + target.host, true);
    const QString base = Basics::baseName(database);
    const QString remoteName = Basics::lowerAsciiOnly("bk" + base + ".zip");
    const BackupContext& c = pipeline.context();
    RunRecorder run(c.history, c.clock, QStringLiteral("automatico-internet"), Basics::serverPath(database),
                    target.host + '/' + remoteName);
    QString archivePassword;
    try {
        // Checked first so a missing setting is reported plainly and nothing runs.
        archivePassword = c.settings.archivePassword();
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
        throw;
    }
    pipeline.removeLeftovers();
    if (ftp.connected())
        ftp.disconnect();
    ftp.setOptions(c.settings.transfer());
    if (!guarded(status, run, "conexão", "Erro ao Conectar com o FTP...",
                 [&] { ftp.connect(target.host, target.user, target.password); }))
        return false;

    const QString backupFile = TempDir() + base + ".FBK";
    const QString archive = TempDir() + remoteName;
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
    // The latest under its usual name (whoever fetches it keeps working),
    // then the day's dated copy beside it.
    const QString remoteBase = remoteName.chopped(4);
    const QString dated = retention::remoteDatedName(remoteBase, c.clock.now().date());
    if (!guarded(status, run, "envio", "Erro ao Transmitir o Backup...", [&] {
            for (const QString& name : {remoteName, dated})
                if (!ftp.upload(archive, name).renamed)
                    run.note(QStringLiteral("O servidor não permite renomear: %1 foi enviado direto com o nome final, "
                                            "sem a cópia parcial que protege o arquivo anterior.")
                                 .arg(name));
        }))
        return false;
    run.step(QStringLiteral("retenção"));
    pruneRemote(ftp, remoteBase, c.settings.remoteKeep(), run);
    deleteQuietly(backupFile);
    deleteQuietly(archive);
    run.succeed();
    status.setStatus(QStringLiteral("Backup Internet Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
    return true;
}
