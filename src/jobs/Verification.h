#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class IArchiver;
class IProcessRunner;
class IDatabaseMonitor;

// What proving a backup found.
struct VerificationResult {
    bool testRestored = false; // false: the archive was read back only
    int tables = 0;
    qint64 records = 0;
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

private:
    void requireOpenWithActiveIndices(const QString& scratch, const ServerLogin& login, const QString& dir);
    IArchiver& archiver_;
    IProcessRunner& processes_;
    IDatabaseMonitor& databases_;
};

// "Verificado: 14 tabelas, 7.102.551 registros restaurados" and the like.
QString verificationText(const VerificationResult& result);
