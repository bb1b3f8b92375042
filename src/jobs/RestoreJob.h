#pragma once
#include <QString>
#include <QStringList>

class IProcessRunner;
class IDatabaseMonitor;
class IClock;

struct RestoreRequest {
    QString backupFile;   // FilenameEdit2
    QString databaseFile; // FilenameEdit3
    QString user;         // Edit1
    QString password;     // Edit2
};

class RestoreView {
public:
    virtual ~RestoreView() = default;
    virtual void markRow(int row) = 0; // 1..3
    // Share of the backup file that gbak has read (0..1); events handled.
    virtual void setProgress(double done) = 0;
};

// The gbak invocation: run by the server (so it owns the new file), reading the
// backup from standard input; the password travels in the environment.
struct RestoreCommand {
    QString program = QStringLiteral("gbak");
    QStringList arguments;
    QString displayed; // for the history, password as eight asterisks
};
RestoreCommand restoreCommand(const QString& stagingDatabase, const QString& user);
// gbak's error lines (else its last lines), joined by CR LF.
QString gbakMessage(const QByteArray& output);

// Restores into a new file beside the target and replaces the target only
// when gbak succeeded. Returns the history text; failures throw.
QString runRestore(IProcessRunner& runner, IDatabaseMonitor& monitor, IClock& clock,
                   const RestoreRequest& request, RestoreView& view);
