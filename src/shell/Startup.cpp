#include "shell/Startup.h"

#include "services/CurlFtpClient.h"
#include "services/FirebirdBackupService.h"
#include "services/FirebirdDatabaseMonitor.h"
#include "services/Files.h"
#include "services/LibzipArchiver.h"
#include "services/QtProcessRunner.h"
#include "services/SodiumSecretProtector.h"
#include "services/SqliteSettingsStore.h"
#include "services/SystemClock.h"
#include "services/XdgAutostart.h"
#include "shell/Dialogs.h"
#include "shell/ErrorReport.h"
#include "shell/TfrmBackup.h"

#include <QApplication>

int runTormalin(QApplication& app, IMessageBoxes& messages, IFileDialogs& fileDialogs,
                const QString& clientLibrary)
{
    app.setQuitOnLastWindowClosed(false); // hidden in the tray is not closed
    SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
    SystemClock clock;
    LibzipArchiver archiver;
    CurlFtpClient ftp;
    QtProcessRunner processes;
    XdgAutostart autostart;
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
            fileDialogs, SystemSettings::loadDefault(), QCoreApplication::applicationFilePath(),
            app.arguments().mid(1)});
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    QObject::connect(window.get(), &TfrmBackup::closed, &app, &QCoreApplication::quit);
    window->show();
    return app.exec();
}
