/*
 * Keeps a shop's dated archives in an object store bucket, under one folder per shop, with
 * latest.json recording what the last run left. The constructor works out bucket_, folder_ and
 * name_ once, and the other methods build their keys from them; a host or shop it cannot use is
 * held in problem_ until connect() throws it. connect() also hands the settings to objects_, so it
 * must come before deliver(), prune() and the store methods, which do not call it. deliver()
 * finishes interrupted uploads, sends the archive and then writes latest.json.
 */
#include "destinations/ObjectStoreDestination.h"

#include "destinations/LatestArchive.h"
#include "destinations/PendingUploads.h"
#include "jobs/Retention.h"
#include "jobs/RunRecorder.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/ObjectStore.h"
#include "services/RemoteEndpoint.h"
#include "services/SystemErrors.h"
#include "services/SystemSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

ObjectStoreDestination::ObjectStoreDestination(const QString& host, IObjectStore& objects, DeliveryContext context)
    : objects_(objects), c_(std::move(context)), described_(host)
{
    const QString shop = c_.settings.s3().shop;
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    try {
        const RemoteEndpoint where = RemoteEndpoint::parse(host);
        // The shop becomes one level of the key, so a slash, a space or an empty name is refused:
        // a slash would put the archives in another folder.
        if (!safe.match(shop).hasMatch())
            throw UserError(QStringLiteral("Nome de loja inválido em [s3] shop: %1").arg(shop));
        bucket_ = where.host;
        folder_ = (where.directory.isEmpty() ? QString() : where.directory + '/') + shop + '/';
        name_ = retention::remoteDatedName(c_.base, c_.now.date());
        described_ = QStringLiteral("s3://%1/%2").arg(bucket_, folder_ + name_);
    } catch (const UserError& e) {
        problem_ = e.message();
    }
}

void ObjectStoreDestination::connect()
{
    if (!problem_.isEmpty())
        throw UserError(problem_);
    S3Settings s3 = c_.settings.s3();
    // Unfinished uploads keep their resume state in the same directory as the waiting archives, so
    // a later run finds both.
    s3.resumeDirectory = pending_uploads::directory();
    objects_.setSettings(s3);
    objects_.checkBucket(bucket_);
}

void ObjectStoreDestination::sendPendingUploads(RunRecorder& run)
{
    const QMap<QString, QString> waiting = pending_uploads::at(described_.section('/', 0, -2));
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        const QString& name = it.key();
        if (name == name_ || !retention::remoteDatedCopies({name}, c_.base).contains(name))
            continue; // today's goes with the run; anything else is not ours
        // A failed upload is noted and stays registered, and the loop goes on; an old night must
        // not keep tonight's archive from being sent.
        try {
            objects_.putFile(bucket_, folder_ + name, it.value());
            pending_uploads::done(described_.section('/', 0, -2), name);
            run.note(QStringLiteral("Envio interrompido de %1 concluído agora.").arg(name));
        } catch (const UserError& e) {
            run.note(QStringLiteral("Envio interrompido de %1 ainda não foi concluído: %2").arg(name, e.message()));
        }
    }
}

void ObjectStoreDestination::deliver(const QString& archive, const VerificationResult& verified, RunRecorder& run,
                                     const std::function<void(double)>&)
{
    // A night whose upload was cut short (machine off, killed) goes on first,
    // from the parts the store already holds.
    sendPendingUploads(run);
    // The archive waits in the state directory while it travels: an upload cut
    // short is taken up by the next run with these very bytes.
    const QString place = described_.section('/', 0, -2);
    objects_.putFile(bucket_, folder_ + name_, pending_uploads::keep(place, name_, archive));
    // Cleared as soon as the archive has arrived, before latest.json is written: a failure further
    // down does not make the next run send the archive again.
    pending_uploads::done(place, name_);
    LatestArchive latest;
    latest.shop = c_.settings.s3().shop;
    latest.database = c_.database;
    latest.key = folder_ + name_;
    latest.size = QFileInfo(archive).size();
    latest.sha256 = sha256OfFile(archive);
    latest.verified = verified.testRestored;
    latest.tables = verified.tables;
    latest.records = verified.records;
    latest.when = c_.now;
    // Written last, so the record names an archive that is already in the bucket. If the upload
    // throws, the previous record stays in place.
    objects_.putBytes(bucket_, folder_ + QStringLiteral("latest.json"), latest.toJson(),
                      QStringLiteral("application/json"));
}

void ObjectStoreDestination::prune(RunRecorder& run)
{
    const int keep = c_.settings.remoteKeep();
    if (keep <= 0)
        return;
    try {
        QStringList names;
        // Keys come back with the folder in front; retention works on bare names, so the prefix is
        // cut here and put back for each request below.
        for (const StoredObject& object : objects_.list(bucket_, folder_))
            names << object.key.mid(folder_.size());
        const auto planned = retention::planRemote(names, c_.base, name_, c_.now.date(), keep);
        run.warn(retention::futureWarning(planned.future));
        QStringList held;
        // The lock is asked for only when lockDays is above 0, which saves a request per archive
        // otherwise. An invalid date means no lock is known, and the removal is tried.
        for (const QString& name : planned.remove) {
            // A copy still locked (Object Lock) stays; that is no failure.
            const QDateTime until = c_.settings.s3().lockDays > 0 ? objects_.lockedUntil(bucket_, folder_ + name)
                                                                   : QDateTime();
            if (until.isValid() && until > QDateTime::currentDateTimeUtc()) {
                held << QStringLiteral("%1 (retido até %2)")
                            .arg(name, until.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
                continue;
            }
            try {
                objects_.remove(bucket_, folder_ + name);
            } catch (const UserError& e) {
                // A shop's key kept from deleting (least privilege): pruning
                // is the provider's; said once, never a failure.
                if (!e.message().contains(QLatin1String("AccessDenied")))
                    throw;
                run.note(QStringLiteral("A chave desta loja não pode apagar arquivos do bucket (política do provedor): "
                                        "a retenção remota fica a cargo do provedor."));
                break;
            }
        }
        if (!held.isEmpty())
            run.note(QStringLiteral("Mantidos por ainda estarem travados: %1.").arg(held.join(QStringLiteral(", "))));
    } catch (const std::exception& e) {
        run.note(QStringLiteral("Retenção remota não foi possível: %1").arg(QString::fromUtf8(e.what())));
    }
}

QList<StoredArchive> ObjectStoreDestination::archives()
{
    connect();
    QStringList names;
    QMap<QString, qint64> sizes;
    for (const StoredObject& object : objects_.list(bucket_, folder_)) {
        const QString name = object.key.mid(folder_.size());
        names << name;
        // The sizes are remembered by name because the retention helper takes and returns names
        // alone.
        sizes.insert(name, object.size);
    }
    // The last run's record says whether its archive was test-restored.
    LatestArchive latest;
    // The listing is consulted first, so a folder without latest.json costs no failed request;
    // latest then keeps its defaults and its key matches no archive.
    if (names.contains(QStringLiteral("latest.json")))
        latest = LatestArchive::fromJson(objects_.get(bucket_, folder_ + QStringLiteral("latest.json")));
    QList<StoredArchive> out;
    for (const QString& name : retention::remoteDatedCopies(names, c_.base)) {
        StoredArchive a;
        a.place = QStringLiteral("s3");
        a.location = QStringLiteral("s3://%1/%2").arg(bucket_, folder_ + name);
        a.when = QDateTime(QDate::fromString(name.mid(c_.base.size() + 1, 8), QStringLiteral("yyyyMMdd")), QTime(0, 0));
        a.size = sizes.value(name, -1);
        // The record describes one archive, so the test result, hash and counts go to that one.
        // The others keep -1, which means not known rather than not verified.
        if (latest.key == folder_ + name) {
            a.verified = latest.verified ? 1 : 0;
            a.sha256 = latest.sha256;
            a.tables = latest.tables;
            a.records = latest.records;
        }
        out << a;
    }
    // In a versioned (locked) bucket a "deleted" archive is still there.
    try {
        // These entries come after the live ones. version is what tells fetch() which kept copy to
        // download, since the key alone no longer leads to a deleted archive.
        for (const DeletedObject& gone : objects_.deletedObjects(bucket_, folder_)) {
            const QString name = gone.key.mid(folder_.size());
            // The folder also holds other files, such as latest.json, whose old versions are not
            // archives of this database.
            if (!retention::remoteDatedCopies({name}, c_.base).contains(name))
                continue;
            StoredArchive a;
            a.place = QStringLiteral("s3");
            a.location = QStringLiteral("s3://%1/%2").arg(bucket_, gone.key);
            a.when = QDateTime(QDate::fromString(name.mid(c_.base.size() + 1, 8), QStringLiteral("yyyyMMdd")), QTime(0, 0));
            a.size = gone.size;
            a.deleted = true;
            a.version = gone.version;
            out << a;
        }
    } catch (const UserError&) {
        // a store without versions: nothing deleted can come back
    }
    return out;
}

void ObjectStoreDestination::fetch(const StoredArchive& archive, int fd, const std::function<void(double)>& progress)
{
    // The prefix ends in a slash, so a location in bucket copias2 is not taken for one in copias.
    // What follows it is the full key, folder included.
    const QString prefix = QStringLiteral("s3://%1/").arg(bucket_);
    if (!archive.location.startsWith(prefix))
        throw UserError(QStringLiteral("%1 não está em s3://%2").arg(archive.location, bucket_));
    // The settings are set here because fetch() does not go through connect(), and so makes no
    // bucket check either.
    objects_.setSettings(c_.settings.s3());
    objects_.getFile(bucket_, archive.location.mid(prefix.size()), fd, progress, archive.version);
}

void ObjectStoreDestination::deliverDated(const QString& archive, const QDate& day, RunRecorder&)
{
    // latest.json keeps naming the newest run's archive.
    objects_.putFile(bucket_, folder_ + retention::remoteDatedName(c_.base, day), archive);
}

void ObjectStoreDestination::storeBeside(const QString& name, const QByteArray& data)
{
    objects_.putBytes(bucket_, folder_ + name, data, QStringLiteral("application/octet-stream"));
}

std::optional<QByteArray> ObjectStoreDestination::fetchBeside(const QString& name)
{
    // Outside the try on purpose: a bad host or an unreachable bucket throws, while a failed read
    // of the file itself returns nullopt.
    connect();
    try {
        return objects_.get(bucket_, folder_ + name);
    } catch (const UserError&) {
        return std::nullopt;
    }
}

void ObjectStoreDestination::storeFile(const QString& localFile, const QString& name)
{
    objects_.putFile(bucket_, folder_ + name, localFile);
}

void ObjectStoreDestination::fetchFile(const QString& name, int fd)
{
    connect();
    // The two empty arguments stand for no progress report and no particular version, so the
    // current object is read.
    objects_.getFile(bucket_, folder_ + name, fd, {}, {});
}

QStringList ObjectStoreDestination::storedNames()
{
    connect();
    QStringList names;
    // Returns bare names, which fetchFile() and removeFile() accept as they are because they add
    // folder_ again.
    for (const StoredObject& o : objects_.list(bucket_, folder_))
        names << o.key.mid(folder_.size());
    return names;
}

// Where prune() passes over a locked archive and goes on, this throws, so the caller learns that
// the file is still there. With lockDays at 0 the lock is not looked up.
void ObjectStoreDestination::removeFile(const QString& name)
{
    // A point still under Object Lock stays until its lock ends.
    if (c_.settings.s3().lockDays > 0 && objects_.lockedUntil(bucket_, folder_ + name) > QDateTime::currentDateTimeUtc())
        throw UserError(QStringLiteral("%1 ainda está travado (Object Lock).").arg(name));
    objects_.remove(bucket_, folder_ + name);
}
