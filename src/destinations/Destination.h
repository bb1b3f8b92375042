#pragma once
// Where a proven archive goes. The run sequence (jobs/BackupPipeline) talks
// to every kind through this interface only: a directory, a file server
// (FTP, FTPS, SFTP) or an object store (S3). DestinationFactory picks one.
#include "jobs/Verification.h"
#include "services/Errors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class RunRecorder;
class SystemSettings;

// One archive of the database kept at a destination.
struct StoredArchive {
    QString place;    // "local", "servidor", "s3"
    QString location; // the file's path, the server's host/name, s3://bucket/key
    QDateTime when;   // from the name: the day (remote) or day and minute (local); invalid for bk<base>.zip
    qint64 size = -1; // -1: the server does not say
    int verified = -1; // test-restored: 1 yes, 0 no, -1 not known here
    // What the run that stored it recorded (latest.json), where known.
    QString sha256;
    int tables = -1;
    qint64 records = -1;
    // Deleted at the place but kept as an older version (locked buckets):
    // restorable from that version.
    bool deleted = false;
    QString version;
    // An hourly point (of that level) rather than a daily archive; -1: not one.
    int level = -1;
};

// What a destination knows of the run it serves.
struct DeliveryContext {
    const SystemSettings& settings;
    QString database; // as the server names it
    QString base;     // of the archive names
    QDateTime now;    // the run's start
};

class Destination {
public:
    virtual ~Destination() = default;
    // Where the archive lands, for the history.
    virtual QString describe() const = 0;
    // The history's names of the steps; empty: not recorded as a step.
    virtual QString connectStep() const { return QStringLiteral("conexão"); }
    virtual QString deliverStep() const { return QStringLiteral("envio"); }
    virtual QString pruneStep() const { return QStringLiteral("retenção"); }
    // The status line's text when connecting fails.
    virtual QString connectFailure() const = 0;
    virtual void connect() = 0;
    // progress: share delivered (0..1), where the transport reports it.
    virtual void deliver(const QString& archive, const VerificationResult& verified, RunRecorder& run,
                         const std::function<void(double)>& progress) = 0;
    // An archive of an earlier day, as that day's dated copy (a night whose
    // upload failed, caught up later). Only the remote kinds keep dated copies.
    virtual void deliverDated(const QString& archive, const QDate& day, RunRecorder& run) = 0;
    // The database's archives kept there, newest first (connects when it must).
    virtual QList<StoredArchive> archives() = 0;
    // Appends the bytes of one of archives() to the file open at fd, from its
    // end (a cut download goes on). Only the remote kinds: a local archive is
    // read where it is.
    virtual void fetch(const StoredArchive& archive, int /*fd*/, const std::function<void(double)>& /*progress*/ = {})
    {
        throw UserError(QStringLiteral("%1 é um arquivo local: não há o que baixar.").arg(archive.location));
    }
    // A small file kept beside the archives (the sealed recovery password),
    // and read back; only the remote kinds keep one.
    virtual void storeBeside(const QString& /*name*/, const QByteArray& /*data*/) {}
    virtual std::optional<QByteArray> fetchBeside(const QString& /*name*/) { return std::nullopt; }
    // Files kept by their own name beside the archives (the hourly points
    // and their chain manifests): stored whole (a name is never left half
    // written where the kind allows), read back appended to the file open
    // at fd; a name that is not there throws, naming it.
    virtual void storeFile(const QString& localFile, const QString& name) = 0;
    virtual void fetchFile(const QString& name, int fd) = 0;
    // The names of every file kept there (connects when it must).
    virtual QStringList storedNames() = 0;
    // Removes one of them (a point of a day no longer kept); throws why not.
    virtual void removeFile(const QString& name) = 0;
    // StoredArchive::place of what is kept there.
    virtual QString kind() const = 0;
    // Only after delivery: archives beyond the count go. Failures are noted
    // in run, never fatal; the archive just delivered never goes.
    virtual void prune(RunRecorder& run) = 0;
};
