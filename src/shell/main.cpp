// Tormalin: the Firebird backup utility ("Sistema de Backup").
#include "services/FirebirdBackupService.h"
#include "shell/QtDialogs.h"
#include "shell/RunMode.h"
#include "shell/Startup.h"
#include "shell/TerminationSignals.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tormalin %s - %s\n", TORMALIN_VERSION, "Utilitário Firebird");
        return 0;
    }
    TerminationSignals::blockInThisProcess();
    QApplication app(argc, argv);
    setUpApplication(app);
    QtMessageBoxes messages;
    QtFileDialogs fileDialogs;
    // TORMALIN_FBCLIENT names another client library (a different Firebird install).
    QString library = qEnvironmentVariable("TORMALIN_FBCLIENT");
    if (library.isEmpty())
        library = QString::fromLatin1(FirebirdClientLibrary::kDefaultName);
    return runTormalin(app, messages, fileDialogs, library, app.arguments().mid(1));
}
