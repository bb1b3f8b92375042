#include "schedule/AutomaticBackups.h"

#include "jobs/BackupPipeline.h"
#include "jobs/Basics.h"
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
    pipeline.runToDirectory(database, directory, quiet);
    status.setStatus(QStringLiteral("Backup Local Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
}

namespace {
// A guarded step: its failure becomes its status text and ends the run.
template <typename Step>
bool guarded(StatusLine& status, const char* failureText, Step step)
{
    try {
        step();
        return true;
    } catch (const std::exception&) {
        status.setStatus(QString::fromUtf8(failureText), true);
        return false;
    }
}
} // namespace

void runAutomaticInternet(BackupPipeline& pipeline, IFtpClient& ftp, const FtpTarget& target,
                          const QString& database, StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Internet Automático em: ") + target.host, true);
    // Checked first so a missing setting is reported plainly and nothing runs.
    const QString archivePassword = pipeline.context().settings.archivePassword();
    pipeline.removeLeftovers();
    if (ftp.connected())
        ftp.disconnect();
    if (!guarded(status, "Erro ao Conectar com o FTP...",
                 [&] { ftp.connect(target.host, target.user, target.password); }))
        return;

    const QString base = Basics::baseName(database);
    const QString backupFile = TempDir() + base + ".FBK";
    const QString remoteName = Basics::lowerAsciiOnly("bk" + base + ".zip");
    const QString archive = TempDir() + remoteName;
    if (QFileInfo::exists(backupFile))
        deleteQuietly(backupFile);
    pipeline.setCredentials();
    if (!guarded(status, "Erro ao Realizar o Backup...", [&] { pipeline.serverBackup(database, backupFile); }))
        return;
    if (QFileInfo::exists(archive))
        deleteQuietly(archive);
    if (!guarded(status, "Erro ao Compactar o Backup...",
                 [&] { pipeline.compress(archive, backupFile, archivePassword); }))
        return;
    if (!guarded(status, "Erro ao Verificar o Backup...",
                 [&] { pipeline.verify(archive, backupFile, archivePassword); }))
        return;
    if (!guarded(status, "Erro ao Transmitir o Backup...", [&] { ftp.upload(archive, remoteName); }))
        return;
    deleteQuietly(backupFile);
    deleteQuietly(archive);
    status.setStatus(QStringLiteral("Backup Internet Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
}
