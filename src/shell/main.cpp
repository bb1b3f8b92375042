// Tormalin: the Firebird backup utility ("Sistema de Backup").
#include "adapters/firebird/FirebirdBackupService.h"
#include "shell/QtDialogs.h"
#include "shell/RestoreCommand.h"
#include "shell/RunMode.h"
#include "shell/Startup.h"
#include "shell/TerminationSignals.h"
#include "Version.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

// Chooses one run mode from the first argument and returns that mode's result as the exit code.
// The command modes that need Qt's application object create a QCoreApplication, while the window
// path builds a QApplication. The Firebird library name is settled before the modes that receive
// it. A switch counts only in first place; an argument that matches none goes on to runTormalin
// with the rest.
int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tormalin %s - %s\n", TORMALIN_VERSION, "Utilitário Firebird");
        return 0;
    }
    // TORMALIN_FBCLIENT names another client library (a different Firebird install).
    QString library = qEnvironmentVariable("TORMALIN_FBCLIENT");
    if (library.isEmpty())
        library = QString::fromLatin1(FirebirdClientLibrary::kDefaultName);
    if (argc > 1 && std::strcmp(argv[1], "--executar") == 0) {
        QCoreApplication app(argc, argv); // no display needed
        // Recognised only directly after --executar; any other word there leads to the plain
        // scheduled run.
        if (argc > 2 && std::strcmp(argv[2], "--incremental") == 0)
            return runScheduledIncrementOnce(library);
        return runScheduledOnce(library);
    }
    if (argc > 1 && std::strcmp(argv[1], "--restaurar") == 0) {
        QCoreApplication app(argc, argv);
        QString error;
        const auto options = parseRestoreOptions(app.arguments().mid(2), &error);
        if (!options) {
            std::fprintf(stderr, "%s\n%s", qPrintable(error), kRestoreUsage);
            return 2;
        }
        return options->list ? printStoredArchives(library, options->json) : restoreStoredArchive(library, *options);
    }
    if (argc > 1 && std::strcmp(argv[1], "--saude") == 0) {
        QCoreApplication app(argc, argv);
        QStringList options = app.arguments().mid(2);
        // Taken out wherever it stands, so at most a database name may remain: "--validar loja"
        // leaves "loja", while two names or another "--" option end with code 2.
        const bool validate = options.removeAll(QStringLiteral("--validar")) > 0;
        if (options.size() > 1 || (!options.isEmpty() && options[0].startsWith(QLatin1String("--")))) {
            std::fprintf(stderr, "uso: Tormalin --saude [BANCO] [--validar]\n");
            return 2;
        }
        // With no name given, value(0) yields an empty string instead of reading past the list.
        return checkDatabaseHealth(library, options.value(0), validate);
    }
    if (argc > 1 && std::strcmp(argv[1], "--instalar-agendamento") == 0) {
        QCoreApplication app(argc, argv);
        return installSystemdSchedule(QCoreApplication::applicationFilePath());
    }
    if (argc > 1 && std::strcmp(argv[1], "--remover-agendamento") == 0) {
        QCoreApplication app(argc, argv);
        return removeSystemdSchedule();
    }
    // Placed before QApplication because threads inherit the signal mask in force when they start,
    // and the platform code may start some.
    TerminationSignals::blockInThisProcess();
    QApplication app(argc, argv);
    setUpApplication(app);
    QtMessageBoxes messages;
    QtFileDialogs fileDialogs;
    return runTormalin(app, messages, fileDialogs, library, app.arguments().mid(1));
}
