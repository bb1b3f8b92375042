/*
 * Builds the real services and the main window on top of them, connects the ways the program can
 * end, and runs the event loop. A standby start must first win the standby lock. Both the lock
 * test and the construction turn an exception into a message box and exit code 1, so the loop is
 * entered only with a complete window.
 */
#include "shell/Startup.h"

#include "adapters/RealServices.h"
#include "services/Files.h"
#include "shell/Dialogs.h"
#include "shell/ErrorReport.h"
#include "shell/TerminationSignals.h"
#include "shell/TfrmBackup.h"

#include <QApplication>

const QString kStandbyAlreadyRunning = QStringLiteral(
    "O Tormalin já está aguardando o horário do backup automático nesta sessão. "
    "Esta segunda cópia será encerrada.");

int runTormalin(QApplication& app, IMessageBoxes& messages, IFileDialogs& fileDialogs,
                const QString& clientLibrary, const QStringList& arguments)
{
    try {
        // The lock is tried only when the first argument is "1"; a normal start goes past without
        // touching it.
        if (arguments.value(0) == QLatin1String("1") && !AcquireStandbyLock()) {
            messages.warning(kStandbyAlreadyRunning);
            return 0;
        }
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    app.setQuitOnLastWindowClosed(false); // hidden in the tray is not closed
    // Declared before the window, which keeps references into it: locals are destroyed in reverse
    // order, so the services outlive their user.
    std::unique_ptr<RealServices> real;
    std::unique_ptr<TfrmBackup> window;
    try {
        RealServicesOptions options;
        options.clientLibrary = clientLibrary;
        real = std::make_unique<RealServices>(options);
        window = std::make_unique<TfrmBackup>(WindowServices{
            real->store, real->protector, real->backup, real->archiver, real->transports(), real->processes,
            real->databases, real->probe, real->pages, real->clock, real->autostart, messages, fileDialogs, real->history, real->notifier,
            real->mailer, SystemSettings::loadDefault(), QCoreApplication::applicationFilePath(), arguments});
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    // With quitting on the last window switched off, this connection is what turns an agreed close
    // into the end of app.exec().
    QObject::connect(window.get(), &TfrmBackup::closed, &app, &QCoreApplication::quit);
    TerminationSignals terminate;
    QObject::connect(&terminate, &TerminationSignals::received, window.get(), &QWidget::close);
    window->show();
    return app.exec();
}
