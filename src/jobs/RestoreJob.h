#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class IProcessRunner;
class IDatabaseMonitor;
class IClock;
class IArchiver;
class IRunHistory;
class RunRecorder;

// Where the restored database goes.
enum class RestoreMode {
    IntoTarget, // the file named (replaced only when no one uses it)
    AsCopy,     // beside it as <base>-restaurado-<yyyymmddhhmm>.fdb; it is never touched
    Replace,    // over the live database: shut down, kept as <base>.anterior-<stamp>.fdb
};

struct RestoreRequest {
    QString backupFile;   // FilenameEdit2
    QString databaseFile; // FilenameEdit3
    QString user;         // Edit1
    QString password;     // Edit2
    // For Tormalin's own .zip archives: internet/archive_password, if any.
    QString archivePassword{};
    RestoreMode mode = RestoreMode::IntoTarget;
    // Where the backup came from, for the history, when it was fetched.
    QString source{};
    // Brings the backup from source into a private file and returns its path
    // (removed after the restore); empty: backupFile is read where it is.
    std::function<QString(const std::function<void(double)>& progress)> fetchBackup{};
    // Makes the new database at the staging path itself instead of gbak (a
    // chain of page-level copies restored by the server); it fetches and
    // checks what it needs first and leaves nothing there when it fails.
    std::function<void(const QString& staging)> restoreInto{};
    QString restoreShown{}; // what restoreInto does, for the history
    // The database the archive must hold (its backup entry's name, any case);
    // empty: not checked.
    QString expectedBase{};
    int shutdownSeconds = 60;  // [restore] shutdown_seconds
    bool forceShutdown = true; // [restore] force: attachments left at the timeout are ended
    int keepPrevious = 2;      // [restore] keep_previous
};

// The file a restore writes for the request (AsCopy: the new name beside).
QString restoreTargetPath(const RestoreRequest& request, const QDateTime& now);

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
    QString displayed; // for the history: what really runs, on the real names
};
// shownDatabase and shownInput name, in the history, the database the new file
// becomes and the backup that comes on standard input.
RestoreCommand restoreCommand(const QString& stagingDatabase, const QString& user,
                              const QString& shownDatabase = {}, const QString& shownInput = {});
// gbak's error lines (else its last lines), joined by CR LF.
QString gbakMessage(const QByteArray& output);

// Restores into a new file beside the target and replaces the target only
// when gbak succeeded. A .zip of Tormalin's is read back and its backup entry
// extracted into the private temporary directory first (removed afterwards).
// Returns the history text (writtenTo: the database file written); failures throw.
QString runRestore(IProcessRunner& runner, IDatabaseMonitor& monitor, IArchiver& archiver, IClock& clock,
                   const RestoreRequest& request, RestoreView& view, IRunHistory* history = nullptr,
                   QString* writtenTo = nullptr);
