#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "services/ProcessRunner.h"

class IArchiver;
class IDatabaseMonitor;
class GrowingFile;

// What proving a backup found.
struct VerificationResult {
    bool testRestored = false; // false: the archive was read back only
    int tables = 0;
    qint64 records = 0;
    qint64 bytesFed = -1; // of a backup fed to the restore as it grew
};

struct ServerLogin {
    QString user;
    QString password;
};
// The login of "user_name=", "password=" lines (the service's parameters).
ServerLogin serverLoginFrom(const QStringList& lines);

// A new directory where the server may create a scratch database (under our
// private temporary directory, else /tmp), removed by the caller; empty
// where none can be opened to it (the server runs as we do, or no ACLs).
QString serverScratchDirectory(IDatabaseMonitor& databases);

// Proves a backup before it is copied or uploaded: the archive is read back
// to the end of its entry, then the server backup is restored into a scratch
// database the server creates in a private directory, and the records per
// table are compared with what the server counted while backing up (without
// those counts, the scratch database must pass the server's online
// validation). Any failure throws; the scratch database is always removed.
class BackupVerifier {
public:
    BackupVerifier(IArchiver& archiver, IProcessRunner& processes, IDatabaseMonitor& databases)
        : archiver_(archiver), processes_(processes), databases_(databases) {}

    void readBack(const QString& archive, const QString& password);
    VerificationResult testRestore(const QString& backupFile, const QMap<QString, qint64>& backupCounts,
                                   const ServerLogin& login, const std::function<void(double)>& progress = {});
    // The same while the server still writes the backup (fed to gbak as it
    // grows); the counts are asked for once the restore has read it all.
    VerificationResult testRestoreWhileWritten(const std::shared_ptr<GrowingFile>& backup,
                                               const std::function<QMap<QString, qint64>()>& backupCounts,
                                               const ServerLogin& login, const std::function<void(double)>& progress = {});

private:
    VerificationResult restoreAndCompare(const QString& gbakInput, const StandardInput& input, qint64 size,
                                         const std::function<QMap<QString, qint64>()>& countsOfBackup,
                                         const ServerLogin& login, const std::function<void(double)>& progress);
    void requireOpenWithActiveIndices(const QString& scratch, const ServerLogin& login, const QString& dir);
    IArchiver& archiver_;
    IProcessRunner& processes_;
    IDatabaseMonitor& databases_;
};

// "Verificado: 14 tabelas, 7.102.551 registros restaurados" and the like.
QString verificationText(const VerificationResult& result);
