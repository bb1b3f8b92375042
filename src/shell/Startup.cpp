#include "shell/Startup.h"

#include "services/CurlFtpClient.h"
#include "services/FirebirdBackupService.h"
#include "services/FirebirdDatabaseMonitor.h"
#include "services/Files.h"
#include "services/LibzipArchiver.h"
#include "services/QtProcessRunner.h"
#include "services/SodiumSecretProtector.h"
#include "services/SqliteRunHistory.h"
#include "services/SqliteSettingsStore.h"
#include "services/SystemClock.h"
#include "services/XdgAutostart.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/ScheduledRun.h"
#include "shell/Dialogs.h"
#include "shell/ErrorReport.h"
#include "shell/TerminationSignals.h"
#include "shell/TfrmBackup.h"

#include <QApplication>
#include <cstdio>

const QString kStandbyAlreadyRunning = QStringLiteral(
    "O Tormalin já está aguardando o horário do backup automático nesta sessão. "
    "Esta segunda cópia será encerrada.");

int runTormalin(QApplication& app, IMessageBoxes& messages, IFileDialogs& fileDialogs,
                const QString& clientLibrary, const QStringList& arguments)
{
    try {
        if (arguments.value(0) == QLatin1String("1") && !AcquireStandbyLock()) {
            messages.warning(kStandbyAlreadyRunning);
            return 0;
        }
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    app.setQuitOnLastWindowClosed(false); // hidden in the tray is not closed
    SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
    SystemClock clock;
    LibzipArchiver archiver;
    CurlFtpClient ftp;
    QtProcessRunner processes;
    XdgAutostart autostart;
    SqliteRunHistory history(SqliteRunHistory::defaultPath());
    std::unique_ptr<SodiumSecretProtector> protector;
    std::shared_ptr<FirebirdClientLibrary> firebird;
    std::unique_ptr<FirebirdBackupService> backup;
    std::unique_ptr<FirebirdDatabaseMonitor> databases;
    std::unique_ptr<TfrmBackup> window;
    try {
        protector = std::make_unique<SodiumSecretProtector>(userConfigDirectory() + "/secret.key");
        firebird = FirebirdClientLibrary::load(clientLibrary);
        backup = std::make_unique<FirebirdBackupService>(firebird);
        databases = std::make_unique<FirebirdDatabaseMonitor>(firebird);
        window = std::make_unique<TfrmBackup>(WindowServices{
            store, *protector, *backup, archiver, ftp, processes, *databases, clock, autostart, messages,
            fileDialogs, history, SystemSettings::loadDefault(), QCoreApplication::applicationFilePath(),
            arguments});
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    QObject::connect(window.get(), &TfrmBackup::closed, &app, &QCoreApplication::quit);
    TerminationSignals terminate;
    QObject::connect(&terminate, &TerminationSignals::received, window.get(), &QWidget::close);
    window->show();
    return app.exec();
}

namespace {
class StandardErrorStatus : public StatusLine {
public:
    void setStatus(const QString& text, bool) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};
} // namespace

int runScheduledOnce(const QString& clientLibrary)
{
    StandardErrorStatus status;
    try {
        SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
        SodiumSecretProtector protector(userConfigDirectory() + "/secret.key");
        Registry registry(store, &protector);
        const SystemSettings settings = SystemSettings::loadDefault();
        SystemClock clock;
        LibzipArchiver archiver;
        CurlFtpClient ftp;
        QtProcessRunner processes;
        SqliteRunHistory history(SqliteRunHistory::defaultPath());
        const auto firebird = FirebirdClientLibrary::load(clientLibrary);
        FirebirdBackupService backup(firebird);
        FirebirdDatabaseMonitor databases(firebird);
        BackupPipeline pipeline({registry, backup, archiver, clock, settings, processes, databases, &history});
        return int(runScheduledBackupOnce(registry, pipeline, ftp, status));
    } catch (const std::exception& error) {
        status.setStatus(QString::fromUtf8(error.what()), false);
        return 1;
    }
}
