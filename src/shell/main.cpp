// Tormalin: wires the real services into the main window and runs it.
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
#include "shell/ErrorReport.h"
#include "shell/QtDialogs.h"
#include "shell/RunMode.h"
#include "shell/TfrmBackup.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tormalin %s - %s\n", TORMALIN_VERSION, "Utilitário Firebird");
        return 0;
    }
    QApplication app(argc, argv);
    setUpApplication(app);
    app.setQuitOnLastWindowClosed(false);

    QtMessageBoxes messages;
    QtFileDialogs fileDialogs;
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
    TfrmBackup* window = nullptr;
    try {
        protector = std::make_unique<SodiumSecretProtector>(userConfigDirectory() + "/secret.key");
        QString library = qEnvironmentVariable("TORMALIN_FBCLIENT");
        if (library.isEmpty())
            library = QString::fromLatin1(FirebirdClientLibrary::kDefaultName);
        firebird = FirebirdClientLibrary::load(library);
        backup = std::make_unique<FirebirdBackupService>(firebird);
        databases = std::make_unique<FirebirdDatabaseMonitor>(firebird);
        const QStringList arguments = app.arguments().mid(1);
        window = new TfrmBackup({store, *protector, *backup, archiver, ftp, processes, *databases, clock,
                                 autostart, messages, fileDialogs, SystemSettings::loadDefault(),
                                 QCoreApplication::applicationFilePath(), arguments});
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
    window->show();
    return app.exec();
}
