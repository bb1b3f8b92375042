/*
 * Delivers a finished archive to an FTP, FTPS or SFTP server or to an S3 store behind one
 * Destination interface; destinationFor picks the class by the host's scheme. Names come from the
 * context's base and date, fixed at construction, so deliver and prune agree on them even when a
 * run crosses midnight. connect must come first, since it prepares the shared client that the
 * other two use. Retention failures end as notes, while connect and deliver let their errors reach
 * the caller.
 */
#include "schedule/Destinations.h"

#include "jobs/Retention.h"
#include "jobs/RunRecorder.h"
#include "schedule/AutomaticBackups.h"
#include "services/Errors.h"
#include "services/FtpClient.h"
#include "services/ObjectStore.h"
#include "services/RemoteEndpoint.h"
#include "services/SystemSettings.h"
#include "services/SystemErrors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
void noteFailure(RunRecorder& run, const std::exception& e)
{
    run.note(QStringLiteral("Retenção remota não foi possível: %1").arg(QString::fromUtf8(e.what())));
}

// bk<base>.zip, the latest, and bk<base>-<yyyymmdd>.zip beside it.
class FtpDestination : public Destination {
public:
    // latest_ is built from remoteBase_, so remoteBase_ must stay declared before it: members are
    // initialised in the order of their declaration.
    FtpDestination(const FtpTarget& target, IFtpClient& ftp, const DeliveryContext& c)
        : target_(target), ftp_(ftp), c_(c), remoteBase_("bk" + c.base), latest_(remoteBase_ + ".zip")
    {
    }
    QString describe() const override { return target_.host + '/' + latest_; }
    // Plain FTP keeps its own text; FTPS and SFTP say which transport failed.
    QString connectFailure() const override
    {
        return QStringLiteral("Erro ao Conectar com o %1...")
            .arg(RemoteEndpoint::transportName(RemoteEndpoint::schemeOf(target_.host)));
    }
    void connect() override
    {
        // The client is shared and may still hold an earlier session, which is closed so that the
        // new options and login apply.
        if (ftp_.connected())
            ftp_.disconnect();
        ftp_.setOptions(c_.settings.transfer());
        ftp_.connect(target_.host, target_.user, target_.password);
    }
    void deliver(const QString& archive, const VerificationResult&, RunRecorder& run) override
    {
        // The whole archive is sent twice, first under the name that each run replaces, then under
        // the name of the day.
        for (const QString& name : {latest_, retention::remoteDatedName(remoteBase_, c_.now.date())})
            if (!ftp_.upload(archive, name).renamed)
                run.note(QStringLiteral("O servidor não permite renomear: %1 foi enviado direto com o nome final, "
                                        "sem a cópia parcial que protege o arquivo anterior.")
                             .arg(name));
    }
    void prune(RunRecorder& run) override
    {
        // Zero or less turns remote retention off.
        const int keep = c_.settings.remoteKeep();
        if (keep <= 0)
            return;
        // Failing to remove old copies does not undo a delivery, so the error becomes a note on
        // the run.
        try {
            const auto planned = retention::planRemote(
                ftp_.list(), remoteBase_, retention::remoteDatedName(remoteBase_, c_.now.date()), c_.now.date(), keep);
            run.warn(retention::futureWarning(planned.future));
            for (const QString& name : planned.remove)
                ftp_.remove(name);
        } catch (const std::exception& e) {
            noteFailure(run, e);
        }
    }

private:
    FtpTarget target_;
    IFtpClient& ftp_;
    DeliveryContext c_;
    QString remoteBase_;
    QString latest_;
};

// <prefix>/<shop>/<base>-<yyyymmdd>.zip, then <prefix>/<shop>/latest.json.
class S3Destination : public Destination {
public:
    // A host or shop that cannot name a key is said when connecting.
    S3Destination(const QString& host, IObjectStore& objects, const DeliveryContext& c)
        : objects_(objects), c_(c), described_(host)
    {
        const QString shop = c.settings.s3().shop;
        // At least one character and no slash: a slash in the shop would add a folder level to the
        // key.
        static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
        try {
            const RemoteEndpoint where = RemoteEndpoint::parse(host);
            if (!safe.match(shop).hasMatch())
                throw UserError(QStringLiteral("Nome de loja inválido em [s3] shop: %1").arg(shop));
            bucket_ = where.host;
            // With directory copias, shop loja1 and base vendas on 12 March 2024 the key is
            // copias/loja1/vendas-20240312.zip; without a directory it starts at loja1/. A second
            // run on that day writes the same key.
            folder_ = (where.directory.isEmpty() ? QString() : where.directory + '/') + shop + '/';
            key_ = folder_ + c.base + '-' + c.now.date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".zip");
            described_ = QStringLiteral("s3://%1/%2").arg(bucket_, key_);
        } catch (const UserError& e) {
            // Kept for connect() to throw, so a bad setting fails as a connect step and not while
            // the destination is being built. describe() then still returns the host as given.
            problem_ = e.message();
        }
    }
    QString describe() const override { return described_; }
    QString connectFailure() const override { return QStringLiteral("Erro ao Conectar com o S3..."); }
    void connect() override
    {
        if (!problem_.isEmpty())
            throw UserError(problem_);
        objects_.setSettings(c_.settings.s3());
        objects_.checkBucket(bucket_);
    }
    void deliver(const QString& archive, const VerificationResult& verified, RunRecorder&) override
    {
        // The archive goes first, so that latest.json, written last, names an object already
        // stored. The hash is taken from the local file, which lets a reader compare what it
        // downloads.
        objects_.putFile(bucket_, key_, archive);
        QFile file(archive);
        QCryptographicHash sha(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !sha.addData(&file))
            throw system_errors::cannotOpen(archive);
        // Sizes and record counts go in as doubles, which hold whole numbers exactly up to 2^53.
        const QJsonObject latest{
            {"loja", c_.settings.s3().shop},
            {"banco", c_.database},
            {"arquivo", key_},
            {"tamanho", double(QFileInfo(archive).size())},
            {"sha256", QString::fromLatin1(sha.result().toHex())},
            {"verificado", verified.testRestored},
            {"tabelas", verified.tables},
            {"registros", double(verified.records)},
            {"quando", c_.now.toUTC().toString(Qt::ISODate)},
        };
        objects_.putBytes(bucket_, folder_ + QStringLiteral("latest.json"), QJsonDocument(latest).toJson(),
                          QStringLiteral("application/json"));
    }
    void prune(RunRecorder& run) override
    {
        const int keep = c_.settings.remoteKeep();
        if (keep <= 0)
            return;
        try {
            QStringList names;
            // Keys come back with the folder in front; planning works on the bare names, and the
            // folder is put back for the removal.
            for (const StoredObject& object : objects_.list(bucket_, folder_))
                names << object.key.mid(folder_.size());
            const auto planned = retention::planRemote(names, c_.base, key_.mid(folder_.size()), c_.now.date(), keep);
            run.warn(retention::futureWarning(planned.future));
            for (const QString& name : planned.remove)
                objects_.remove(bucket_, folder_ + name);
        } catch (const std::exception& e) {
            noteFailure(run, e);
        }
    }

private:
    IObjectStore& objects_;
    DeliveryContext c_;
    QString described_;
    QString problem_;
    QString bucket_;
    QString folder_;
    QString key_;
};
} // namespace

// The destination keeps references to the ftp or objects client, which must outlive it. A host
// with any scheme other than S3 goes to FtpDestination.
std::unique_ptr<Destination> destinationFor(const FtpTarget& target, IFtpClient& ftp, IObjectStore& objects,
                                            const DeliveryContext& context)
{
    if (RemoteEndpoint::schemeOf(target.host) == RemoteEndpoint::Scheme::S3)
        return std::make_unique<S3Destination>(target.host, objects, context);
    return std::make_unique<FtpDestination>(target, ftp, context);
}
