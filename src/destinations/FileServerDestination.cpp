/*
 * Sends archives to a file server through one client_ session, under a fixed latest name and a
 * dated name, and reads them back. Names on the server start with remoteBase_, which is "bk" plus
 * the database's base. deliver() first finishes uploads left by earlier nights, then sends
 * tonight's two copies, and prune() thins the dated ones afterwards. deliver(), deliverDated(),
 * storeBeside() and prune() use the session as it stands, so connect() must have run; the reading
 * methods, storeFile() and removeFile() open it themselves when it is closed.
 */
#include "destinations/FileServerDestination.h"

#include "destinations/PendingUploads.h"
#include "jobs/Retention.h"
#include "jobs/RunRecorder.h"
#include "services/FileServerClient.h"
#include "services/RemoteEndpoint.h"
#include "services/SystemSettings.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/PartialFile.h"
#include "services/SystemErrors.h"

#include <QFile>
#include <QScopeGuard>
#include <unistd.h>

#include <sys/stat.h>

// context is moved into c_ before remoteBase_ is built, so the base is read from c_; latest_ in
// turn needs remoteBase_. The declaration order in the class makes this work and must stay.
FileServerDestination::FileServerDestination(RemoteTarget target, IFileServerClient& client, DeliveryContext context)
    : target_(std::move(target)), client_(client), c_(std::move(context)), remoteBase_("bk" + c_.base),
      latest_(remoteBase_ + ".zip")
{
}

QString FileServerDestination::connectFailure() const
{
    return QStringLiteral("Erro ao Conectar com o %1...")
        .arg(RemoteEndpoint::transportName(RemoteEndpoint::schemeOf(target_.host)));
}

// Starts a fresh session even when one is open, because the transfer options are set before the
// client connects.
void FileServerDestination::connect()
{
    if (client_.connected())
        client_.disconnect();
    client_.setOptions(c_.settings.transfer());
    client_.connect(target_.host, target_.user, target_.password);
}

// Each waiting upload gets its own try: one that fails is noted and stays registered for a later
// run, without stopping the others or tonight's delivery. done() comes after the upload, so an
// interruption between the two repeats an upload rather than losing it.
void FileServerDestination::sendPendingUploads(RunRecorder& run)
{
    const QString today = retention::remoteDatedName(remoteBase_, c_.now.date());
    const QMap<QString, QString> waiting = pending_uploads::at(target_.host);
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it.key() == today || !retention::remoteDatedCopies({it.key()}, remoteBase_).contains(it.key()))
            continue; // today's goes with the run; anything else is not ours
        try {
            client_.upload(it.value(), it.key(), PartialUpload::Continue);
            pending_uploads::done(target_.host, it.key());
            run.note(QStringLiteral("Envio interrompido de %1 concluído agora.").arg(it.key()));
        } catch (const UserError& e) {
            run.note(QStringLiteral("Envio interrompido de %1 ainda não foi concluído: %2").arg(it.key(), e.message()));
        }
    }
}

void FileServerDestination::deliver(const QString& archive, const VerificationResult&, RunRecorder& run,
                                    const std::function<void(double)>&)
{
    // A night whose upload was cut short goes on first, from what arrived.
    sendPendingUploads(run);
    // The dated copy waits in the state directory while it travels; cut
    // short, the next run continues its partial file with these very bytes.
    const QString dated = retention::remoteDatedName(remoteBase_, c_.now.date());
    // The kept copy is registered before anything travels. If either upload below throws, done()
    // is not reached and the dated copy stays waiting for the next run.
    const QString waiting = pending_uploads::keep(target_.host, dated, archive);
    // The latest name goes first, straight from archive, and drops its partial file on failure:
    // the next run sends different bytes under that name, so continuing it would mix two archives.
    // The dated name stands for one day's bytes, so its partial file can be continued.
    for (const QString& name : {latest_, dated})
        if (!client_.upload(name == dated ? waiting : archive, name,
                            name == dated ? PartialUpload::Keep : PartialUpload::Drop)
                 .renamed)
            run.note(QStringLiteral("O servidor não permite renomear: %1 foi enviado direto com o nome final, "
                                    "sem a cópia parcial que protege o arquivo anterior.")
                         .arg(name));
    pending_uploads::done(target_.host, dated);
}

void FileServerDestination::prune(RunRecorder& run)
{
    const int keep = c_.settings.remoteKeep();
    // Zero or a negative count turns remote retention off; it does not mean keeping nothing.
    if (keep <= 0)
        return;
    // The archive is already delivered here, so a failed listing or removal becomes a note. The
    // first removal that throws ends the loop, and the remaining names wait for a later run.
    try {
        const auto planned = retention::planRemote(client_.list(), remoteBase_,
                                                   retention::remoteDatedName(remoteBase_, c_.now.date()),
                                                   c_.now.date(), keep);
        run.warn(retention::futureWarning(planned.future));
        for (const QString& name : planned.remove)
            client_.remove(name);
    } catch (const std::exception& e) {
        run.note(QStringLiteral("Retenção remota não foi possível: %1").arg(QString::fromUtf8(e.what())));
    }
}

QList<StoredArchive> FileServerDestination::archives()
{
    connect();
    const QStringList names = client_.list();
    QList<StoredArchive> out;
    const auto add = [&](const QString& name, const QDateTime& when) {
        StoredArchive a;
        a.place = QStringLiteral("servidor");
        a.location = target_.host + '/' + name;
        a.when = when;
        out << a;
    };
    // The latest archive carries no day in its name, so its when stays invalid. It is put ahead of
    // the dated copies.
    if (names.contains(latest_))
        add(latest_, {});
    // Skips the base and the hyphen, then takes eight digits: with remoteBase_ bkloja,
    // bkloja-20240305.zip is cut at position 7 to 20240305. The time is set to midnight because
    // the name holds only the day.
    for (const QString& name : retention::remoteDatedCopies(names, remoteBase_))
        add(name, QDateTime(QDate::fromString(name.mid(remoteBase_.size() + 1, 8), QStringLiteral("yyyyMMdd")), QTime(0, 0)));
    return out;
}

void FileServerDestination::fetch(const StoredArchive& archive, int fd, const std::function<void(double)>& progress)
{
    if (!client_.connected())
        connect();
    // Undoes the location built in archives(): the host and one slash are cut off, leaving the
    // server's file name.
    const QString name = archive.location.mid(target_.host.size() + 1);
    const qint64 expected = client_.size(name);
    client_.download(name, fd, progress);
    // A data connection closed early looks like a whole file: count it.
    struct stat st{};
    // The size on disk includes bytes from an earlier, cut download, so it is compared with the
    // whole remote size and not with what this call brought. A negative expected size means the
    // server gave none, and the check is skipped.
    if (expected >= 0 && ::fstat(fd, &st) == 0 && qint64(st.st_size) < expected)
        throw UserError(QStringLiteral("Download incompleto de %1 (%2 de %3 bytes)")
                            .arg(archive.location)
                            .arg(qint64(st.st_size))
                            .arg(expected));
}

// Sends the dated name alone; latest_ is left as it is, so an older day never replaces the newest
// archive.
void FileServerDestination::deliverDated(const QString& archive, const QDate& day, RunRecorder& run)
{
    const QString name = retention::remoteDatedName(remoteBase_, day);
    if (!client_.upload(archive, name).renamed)
        run.note(QStringLiteral("O servidor não permite renomear: %1 foi enviado direto com o nome final.").arg(name));
}

void FileServerDestination::storeBeside(const QString& name, const QByteArray& data)
{
    // The client uploads from a path, so the bytes go through a private temporary file. The inner
    // block closes it before the upload reads it, and the guard deletes it even if the upload
    // throws.
    const QString local = TempDir() + name;
    {
        const UniqueFd fd = createPrivateFile(local);
        if (::write(fd.get(), data.constData(), size_t(data.size())) != data.size())
            throw system_errors::writeFailed();
    }
    const auto removeLocal = qScopeGuard([&] { deleteQuietly(local); });
    client_.upload(local, remoteBase_ + QStringLiteral("-") + name);
}

std::optional<QByteArray> FileServerDestination::fetchBeside(const QString& name)
{
    // Connecting stays outside the try: an unreachable server throws, while a failed download
    // returns nullopt, as for a file that is not there.
    if (!client_.connected())
        connect();
    const QString local = TempDir() + name;
    // Declared before the descriptor, so the file is closed by the time the guard deletes it, on
    // every way out.
    const auto removeLocal = qScopeGuard([&] { deleteQuietly(local); });
    try {
        const UniqueFd fd = createPrivateFile(local);
        client_.download(remoteBase_ + QStringLiteral("-") + name, fd.get());
    } catch (const UserError&) {
        return std::nullopt;
    }
    QFile f(local);
    return f.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(f.readAll()) : std::nullopt;
}

void FileServerDestination::storeFile(const QString& localFile, const QString& name)
{
    if (!client_.connected())
        connect();
    client_.upload(localFile, name);
}

void FileServerDestination::fetchFile(const QString& name, int fd)
{
    if (!client_.connected())
        connect();
    client_.download(name, fd);
}

QStringList FileServerDestination::storedNames()
{
    if (!client_.connected())
        connect();
    return client_.list();
}

void FileServerDestination::removeFile(const QString& name)
{
    if (!client_.connected())
        connect();
    client_.remove(name);
}
