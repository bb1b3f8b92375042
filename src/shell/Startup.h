#pragma once
#include <QString>
#include <QStringList>

class QApplication;
class IMessageBoxes;
class IFileDialogs;

// Creates the real services and the main window, then runs the event loop.
// When the window cannot be created (the Firebird client library is missing,
// say) shows "Erro na aplicação" and returns 1 without a window or tray icon.
// A second standby process ("1") of the same user says one is already
// waiting and returns 0. SIGTERM/SIGINT close the window as a normal close does.
int runTormalin(QApplication& app, IMessageBoxes& messages, IFileDialogs& fileDialogs,
                const QString& clientLibrary, const QStringList& arguments);

extern const QString kStandbyAlreadyRunning;

// Tormalin --executar: the configured automatic backup once, no window (left
// to the standby process when one of the user waits for it); the
// messages go to standard error. Exit code 0 success, 1 failure, 2 nothing
// configured.
int runScheduledOnce(const QString& clientLibrary);
// Tormalin --executar --incremental: the hourly point when one is due
// ([increments]). 0 made or not due (or left to the standby process), 1
// failed, 2 increments off or nothing scheduled.
int runScheduledIncrementOnce(const QString& clientLibrary);

// Tormalin --restaurar --listar [--json]: every archive of the scheduled
// database, wherever the schedule and [copies] keep it, newest first (date,
// place, size, whether it was test-restored, where). Exit code 0, 1 when a
// place could not be listed, 2 when nothing is scheduled.
int printStoredArchives(const QString& clientLibrary, bool json);

// Tormalin --instalar-agendamento / --remover-agendamento: the systemd user
// units of the stored schedule ($XDG_CONFIG_HOME/systemd/user), then
// systemctl --user; says on standard error what it did or what to run.
// Tormalin --saude [BANCO] [--validar]: the health of the scheduled database
// (or BANCO) printed; what is new also mailed. Exit code 0 healthy, 1
// warnings, 2 could not check.
int checkDatabaseHealth(const QString& clientLibrary, const QString& database, bool validate);

int installSystemdSchedule(const QString& executable);
int removeSystemdSchedule();
