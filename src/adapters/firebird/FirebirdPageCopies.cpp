/*
 * Makes and restores page-level copies by sending requests to the service manager, and uses SQL to
 * read the backup history or end a backup lock. The server process does the file work, so when it
 * runs under another account, paths and permissions are arranged before the request goes out. Both
 * copy and restore delete the file they were producing when the request fails, then pass the error
 * on.
 */
#include "adapters/firebird/FirebirdPageCopies.h"

#include "adapters/acl/ServerAccess.h"
#include "adapters/firebird/FirebirdClient.h"
#include "adapters/firebird/FirebirdSql.h"
#include "services/BackupService.h"
#include "services/Files.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

FirebirdPageCopies::FirebirdPageCopies(std::shared_ptr<FirebirdClientLibrary> library, QString server,
                                       ProbeBounds bounds)
    : library_(std::move(library)), server_(std::move(server)), bounds_(bounds)
{
}

void FirebirdPageCopies::run(const QStringList& login, const QByteArray& request)
{
    boundedServiceText(*library_, server_, login, bounds_, request); // a refusal comes as an error here
}

void FirebirdPageCopies::endBackupLock(const QStringList& login, const QString& database)
{
    // The attachment is a temporary that lasts to the end of this statement, so it detaches only
    // after execute has committed.
    DatabaseAttachment(*library_, server_ + ':' + database, login, bounds_.connectSeconds)
        .execute(QStringLiteral("ALTER DATABASE END BACKUP"));
}

std::optional<PageCopyMark> FirebirdPageCopies::newest(const QStringList& login, const QString& database, int level)
{
    DatabaseAttachment attachment(*library_, server_ + ':' + database, login, bounds_.connectSeconds);
    // The highest backup ID at this level is the newest. The outer join still gives one row when
    // the level has no history, which singleRow needs; its NULL GUID then becomes nullopt.
    const QStringList row = attachment.singleRow(
        QStringLiteral("SELECT h.G, CAST(h.S AS VARCHAR(20)) FROM RDB$DATABASE LEFT JOIN ("
                       "  SELECT FIRST 1 RDB$GUID G, RDB$SCN S FROM RDB$BACKUP_HISTORY"
                       "  WHERE RDB$BACKUP_LEVEL = %1 ORDER BY RDB$BACKUP_ID DESC) h ON 1 = 1")
            .arg(level),
        2);
    if (row.value(0).isEmpty())
        return std::nullopt;
    return PageCopyMark{level, row[0], row[1].toLongLong()};
}

void FirebirdPageCopies::copy(const QStringList& login, const QString& database, int level, const QString& file)
{
    // Another system account runs the server: it writes into a directory of
    // ours opened to it alone, and the file is moved to its name.
    const auto account = ServerAccount::named();
    QString written = file;
    QString shared;
    const QString parent = QFileInfo(file).absolutePath();
    // If any of these conditions fails, or no shared directory can be made, written stays equal to
    // file and the server writes straight to the final name.
    if (account && account->uid() != ::getuid() && account->openPath(parent, TemporaryRoot())) {
        shared = account->makeSharedDirectory(parent, QStringLiteral(".copia"));
        if (!shared.isEmpty())
            written = shared + '/' + QFileInfo(file).fileName();
    }
    // Runs on success and on error alike. The rename has taken the copy out by then; if the rename
    // failed, the copy goes with the directory.
    const auto cleanUp = qScopeGuard([&] {
        if (!shared.isEmpty())
            QDir(shared).removeRecursively();
    });
    // An earlier file of this name goes before the request starts, so it isn't kept if the new
    // copy fails.
    deleteQuietly(file);
    try {
        run(login, service_requests::pageCopyStart(database.toUtf8(), level, written.toUtf8()));
    } catch (...) {
        deleteQuietly(written);
        throw;
    }
    // The shared directory lies inside the target's own parent, so this is a move within one
    // directory tree and not a second copy of the data.
    if (written != file && std::rename(QFile::encodeName(written).constData(), QFile::encodeName(file).constData()) != 0)
        throw system_errors::cannotCreate(file, errno);
}

void FirebirdPageCopies::restore(const QStringList& login, const QStringList& chain, const QString& database)
{
    const auto account = ServerAccount::named();
    QList<QByteArray> files;
    for (const QString& file : chain) {
        if (account && account->uid() != ::getuid()) {
            // Access is arranged for every file before the single request below, which names the
            // whole chain in the order given.
            account->openPath(QFileInfo(file).absolutePath(), TemporaryRoot());
            account->letRead(file);
        }
        files << file.toUtf8();
    }
    try {
        run(login, service_requests::pageRestoreStart(database.toUtf8(), files));
    } catch (...) {
        // This also runs when the connection itself fails, so database must name a file to be
        // created, not one worth keeping.
        deleteQuietly(database); // a failed restore leaves its partial file
        throw;
    }
}
