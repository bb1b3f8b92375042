/*
 * Copies the finished archive into a local or network directory, and lists, reads and removes what
 * lies there. The operations work in the directory part of describe(), the joined path of
 * directory_ and fileName_, so copying, listing and retention look at the same place. In a run,
 * connect() clears abandoned partial copies, deliver() copies and prune() follows; the listing and
 * file methods go straight to the file system and need no connect() first.
 */
#include "destinations/DirectoryDestination.h"

#include "jobs/Basics.h"
#include "jobs/Retention.h"
#include "jobs/RunRecorder.h"
#include "services/Files.h"
#include "services/Handles.h"
#include "services/SystemErrors.h"
#include "services/SystemSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

DirectoryDestination::DirectoryDestination(QString directory, QString fileName, DeliveryContext context)
    : directory_(std::move(directory)), fileName_(std::move(fileName)), c_(std::move(context))
{
}

QString DirectoryDestination::describe() const
{
    return Basics::joinPath(directory_, fileName_);
}

void DirectoryDestination::connect()
{
    RemoveAbandonedCopies(Basics::unquoted(QFileInfo(describe()).path()));
}

void DirectoryDestination::deliver(const QString& archive, const VerificationResult&, RunRecorder&,
                                   const std::function<void(double)>& progress)
{
    // The room is checked against the archive's full size before the copy starts, so a full disk
    // shows up before the long write.
    EnsureRoom(QFileInfo(describe()).path(), QFileInfo(archive).size());
    CopyFile(archive, describe(), progress);
}

void DirectoryDestination::prune(RunRecorder& run)
{
    const auto pruned = retention::pruneLocal(QFileInfo(describe()).path(), c_.base, fileName_, c_.now,
                                              c_.settings.localKeep());
    run.note(pruned.note);
    run.warn(pruned.warning);
}

QList<StoredArchive> DirectoryDestination::archives()
{
    const QDir dir(Basics::unquoted(QFileInfo(describe()).path()));
    QList<StoredArchive> out;
    for (const QString& name : retention::localArchives(dir.entryList(QDir::Files), c_.base)) {
        StoredArchive a;
        a.place = QStringLiteral("local");
        a.location = dir.filePath(name);
        // The twelve characters after the base are day, month, year, hour and minute: with base
        // loja, loja050320241430.zip gives 050320241430, 5 March 2024 at 14:30. Text that does not
        // parse leaves when invalid.
        a.when = QDateTime::fromString(name.mid(c_.base.size(), 12), QStringLiteral("ddMMyyyyHHmm"));
        a.size = QFileInfo(a.location).size();
        out << a;
    }
    return out;
}

void DirectoryDestination::storeFile(const QString& localFile, const QString& name)
{
    const QString dir = Basics::unquoted(QFileInfo(describe()).path());
    EnsureRoom(dir, QFileInfo(localFile).size());
    CopyFile(localFile, dir + '/' + name);
}

void DirectoryDestination::fetchFile(const QString& name, int fd)
{
    QFile file(Basics::unquoted(QFileInfo(describe()).path()) + '/' + name);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("%1 não foi encontrado.").arg(file.fileName()));
    // Blocks of 1 MiB (1 << 20) keep a large file from sitting whole in memory.
    for (QByteArray block; !(block = file.read(1 << 20)).isEmpty();)
        if (!writeAll(fd, block.constData(), size_t(block.size())))
            throw system_errors::writeFailed();
}

QStringList DirectoryDestination::storedNames()
{
    return QDir(Basics::unquoted(QFileInfo(describe()).path())).entryList(QDir::Files);
}

void DirectoryDestination::removeFile(const QString& name)
{
    QFile file(Basics::unquoted(QFileInfo(describe()).path()) + '/' + name);
    // A name already gone counts as removed, so repeating a removal does no harm.
    if (file.exists() && !file.remove())
        throw UserError(QStringLiteral("%1 não pôde ser apagado: %2").arg(file.fileName(), file.errorString()));
}
