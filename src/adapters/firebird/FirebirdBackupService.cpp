/*
 * Runs a Firebird backup through the service manager by one of two routes: the server writes into
 * a private directory and the file is renamed into place, or its bytes are streamed into a partial
 * file that is committed at the end. Callers set the paths, attach, start the backup, then call
 * isRunning until it returns false; the last call completes the file. A non-empty serverDirectory_
 * or an engaged output_ marks the route in use, and both are empty once the backup has finished or
 * been dropped.
 */
#include "adapters/firebird/FirebirdBackupService.h"

#include "services/Files.h"
#include "adapters/firebird/FirebirdClient.h"
#include "adapters/acl/ServerAccess.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

FirebirdBackupService::FirebirdBackupService(std::shared_ptr<FirebirdClientLibrary> library,
                                             BackupTransfer transfer, QString serverUser, QString serviceName)
    : library_(std::move(library)),
      transfer_(transfer),
      serverUser_(std::move(serverUser)),
      serviceName_(std::move(serviceName))
{
}

// An empty result selects streaming in startBackup, so an unsuitable setup is not an error here.
QString FirebirdBackupService::prepareServerDirectory()
{
    if (transfer_ != BackupTransfer::Auto)
        return {};
    const auto server = ServerAccount::named(serverUser_);
    if (!server || server->uid() == ::getuid())
        return {};
    // Our private temporary directories are opened to the server for search;
    // anything above them must already let it through (a 0700 home does not:
    // then the backup is streamed, checked here before the server is asked).
    const QByteArray parent = QFile::encodeName(QFileInfo(backupFile_).absolutePath());
    if (!server->openPath(QFile::decodeName(parent), TemporaryRoot()))
        return {};
    // Created beside the target, so that finishOutput can move the file with a plain rename, which
    // does not work across filesystems.
    return server->makeSharedDirectory(QFile::decodeName(parent), QStringLiteral(".servidor"));
}

FirebirdBackupService::~FirebirdBackupService()
{
    dropOutput();
}

void FirebirdBackupService::setParams(const QStringList& lines)
{
    // The parameters are read only when attach builds its block, so a change made later would not
    // reach the open attachment.
    if (active())
        throw UserError(QStringLiteral("Cannot perform operation -- service is attached"));
    params_ = lines;
}

template <typename Call>
void FirebirdBackupService::guarded(Call&& call)
{
    try {
        call(*service_);
    } catch (const FirebirdError&) {
        // The call failed: the attachment is gone as far as callers are concerned.
        dropOutput();
        service_.reset();
        throw;
    }
}

void FirebirdBackupService::attach()
{
    if (!active())
        service_ = std::make_unique<ServiceAttachment>(*library_, serviceName_,
                                                       service_requests::attachBlock(params_));
}

void FirebirdBackupService::startBackup()
{
    if (databaseName_.isEmpty())
        throw UserError(QStringLiteral("start Parameters missing or incorrect"));
    // Must run before serverDirectory_ is reassigned, or the directory of an unfinished earlier
    // run would be lost track of and left on disk.
    dropOutput();
    const QFileInfo target(backupFile_);
    serverDirectory_ = prepareServerDirectory();
    // Kept apart from serverDirectory_, which finishOutput clears, because tableCounts needs the
    // route after the backup has ended.
    serverWroteLast_ = !serverDirectory_.isEmpty();
    streamed_ = 0;
    messages_.clear();
    if (!serverDirectory_.isEmpty()) {
        setProgressFile(serverDirectory_ + '/' + target.fileName());
        // Verbose: the counts per table are the reference of the test restore.
        const QByteArray request = service_requests::backupStart(
            databaseName_.toUtf8(), (serverDirectory_ + '/' + target.fileName()).toUtf8(), true);
        guarded([&](ServiceAttachment& service) { service.start(request); });
        return;
    }
    output_.emplace(PartialFile::beside(backupFile_));
    const QByteArray request =
        service_requests::backupStart(databaseName_.toUtf8(), QByteArrayLiteral("stdout"));
    guarded([&](ServiceAttachment& service) { service.start(request); });
}

QMap<QString, qint64> FirebirdBackupService::tableCounts() const
{
    return serverWroteLast_ ? service_requests::tableCounts(QString::fromUtf8(messages_)) : QMap<QString, qint64>();
}

QString FirebirdBackupService::writingTo() const
{
    if (!serverDirectory_.isEmpty())
        return serverDirectory_ + '/' + QFileInfo(backupFile_).fileName();
    return output_ ? output_->scratchPath() : QString();
}

qint64 FirebirdBackupService::bytesWritten() const
{
    {
        // The path is shared with the thread in isRunning, hence the lock; streamed_ is atomic and
        // is read without it.
        const std::lock_guard guard(progressMutex_);
        if (!progressFile_.isEmpty())
            return QFileInfo(progressFile_).size();
    }
    return streamed_;
}

bool FirebirdBackupService::isRunning()
{
    if (!output_ && serverDirectory_.isEmpty())
        throw UserError(QStringLiteral("Unexpected Output buffer value"));
    // Wait at most a second per query, so callers can handle events meanwhile.
    static const QByteArray waitLimit = QByteArray(1, char(isc_info_svc_timeout)) + QByteArray("\x01\0\0\0", 4);
    static const QByteArray items(1, char(isc_info_svc_to_eof));
    // The size must fit the quint16 that query casts it to, at most 65535. Three bytes go to the
    // item code and length, leaving up to 64997 for data.
    reply_.resize(65000);
    guarded([&](ServiceAttachment& service) { service.query(waitLimit, items, reply_); });

    // got.data points into reply_, so it must be used before the next query overwrites the buffer.
    const ToEofReply got = ToEofReply::parse(reply_);
    // The server writes the file: what comes is its verbose text.
    if (!output_) {
        messages_.append(got.data, got.size);
    } else {
        if (!writeAll(output_->fd(), got.data, got.size)) {
            dropOutput();
            throw system_errors::writeFailed();
        }
        streamed_ += got.size;
    }
    // A wait that ran out gives size 0 with a timeout mark, so more stays true and the caller asks
    // again; size 0 with no such mark ends the backup.
    if (!got.more)
        finishOutput();
    return got.more;
}

void FirebirdBackupService::setProgressFile(const QString& path)
{
    const std::lock_guard guard(progressMutex_);
    progressFile_ = path;
}

void FirebirdBackupService::finishOutput()
{
    setProgressFile({});
    if (!serverDirectory_.isEmpty()) {
        const QString written = serverDirectory_ + '/' + QFileInfo(backupFile_).fileName();
        if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(backupFile_).constData()) != 0) {
            // Saved first, since the file removal in dropOutput can overwrite errno.
            const int code = errno;
            dropOutput();
            throw system_errors::cannotCreate(backupFile_, code);
        }
        ::rmdir(QFile::encodeName(serverDirectory_).constData());
        serverDirectory_.clear();
        return;
    }
    try {
        output_->commit();
    } catch (...) {
        dropOutput();
        throw;
    }
    output_.reset();
}

void FirebirdBackupService::dropOutput()
{
    setProgressFile({});
    output_.reset(); // an uncommitted partial file goes with its holder
    // The check matters: QDir with an empty path means the current directory, which would then be
    // removed with its contents.
    if (!serverDirectory_.isEmpty())
        QDir(serverDirectory_).removeRecursively();
    serverDirectory_.clear();
}

void FirebirdBackupService::detach()
{
    if (active())
        guarded([](ServiceAttachment& service) { service.detach(); });
    // After a successful detach the handle is already 0, so the destructor run here does not
    // detach twice.
    service_.reset();
}
