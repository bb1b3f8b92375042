/*
 * Answers questions about a running server: which databases are open, who is attached, and what
 * the server's system account can reach. Each service request opens an attachment of its own,
 * which ends with the method; validation, shutdown and bringing online start a task and then read
 * its text to learn the outcome. The list of attachments comes through SQL instead, and the
 * directory checks work from the local account without a service request.
 */
#include "adapters/firebird/FirebirdDatabaseMonitor.h"

#include "services/BackupService.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "adapters/firebird/FirebirdClient.h"
#include "adapters/firebird/FirebirdSql.h"
#include "adapters/acl/ServerAccess.h"

#include <QtEndian>
#include <unistd.h>

FirebirdDatabaseMonitor::FirebirdDatabaseMonitor(std::shared_ptr<FirebirdClientLibrary> library, QString serviceName)
    : library_(std::move(library)), serviceName_(std::move(serviceName))
{
}

namespace {
ServiceAttachment attach(const FirebirdClientLibrary& library, const QString& serviceName, const QString& user,
                         const QString& password)
{
    return ServiceAttachment(library, serviceName,
                             service_requests::attachBlock({"user_name=" + user, "password=" + password}));
}
} // namespace

QStringList FirebirdDatabaseMonitor::databasesInUse(const QString& user, const QString& password)
{
    ServiceAttachment service = attach(*library_, serviceName_, user, password);
    QByteArray reply(32000, '\0');
    service.query({}, QByteArray(1, char(isc_info_svc_svr_db_info)), reply);

    QStringList names;
    const char* p = reply.constData();
    const char* end = p + reply.size();
    // The reply must open with the item that was asked for; otherwise what follows can't be read
    // as database entries.
    if (*p++ != isc_info_svc_svr_db_info)
        throw UserError(QStringLiteral("Unexpected Output buffer value"));
    while (p < end && *p != isc_info_flag_end) {
        const char item = *p++;
        if (item == isc_spb_dbname) {
            // A name is a two-byte little-endian length followed by its bytes: with a length of 5,
            // p moves on by 7 to reach the next item.
            const quint16 length = qFromLittleEndian<quint16>(p);
            names << QString::fromUtf8(p + 2, length);
            p += 2 + length;
        } else if (item == isc_spb_num_att || item == isc_spb_num_db) {
            // Both counts are four-byte numbers, skipped because only the names are wanted.
            p += 4;
        } else {
            // The size of an unknown item isn't known, so parsing ends here and the names found so
            // far are returned.
            break;
        }
    }
    return names;
}

bool FirebirdDatabaseMonitor::serverCanCreateIn(const QString& directory)
{
    const auto server = ServerAccount::named();
    // An unknown account counts as able here but as unable in serverCanRead, so the two answers to
    // "unknown" are opposite.
    return !server || server->canReach(directory, true);
}

QString FirebirdDatabaseMonitor::validate(const QString& user, const QString& password, const QString& database)
{
    ServiceAttachment service = attach(*library_, serviceName_, user, password);
    service.start(service_requests::validateStart(database.toUtf8()));
    return QString::fromUtf8(readServiceText(service));
}

QString FirebirdDatabaseMonitor::makeServerDirectory(const QString& parent)
{
    const auto server = ServerAccount::named();
    // An empty result means that no separate directory was made: the account is unknown, is our
    // own, or can't be given a way to parent.
    if (!server || server->uid() == ::getuid() || !server->openPath(parent, TemporaryRoot()))
        return {};
    return server->makeSharedDirectory(parent, QStringLiteral(".verificacao"));
}

bool FirebirdDatabaseMonitor::serverCanRead(const QString& file)
{
    const auto server = ServerAccount::named();
    return server && server->canRead(file);
}

void FirebirdDatabaseMonitor::shutDown(const QString& user, const QString& password, const QString& database,
                                       int seconds, bool force)
{
    ServiceAttachment service = attach(*library_, serviceName_, user, password);
    service.start(service_requests::shutdownStart(database.toUtf8(), seconds, force));
    readServiceText(service); // the server's refusal comes as an error here
}

void FirebirdDatabaseMonitor::bringOnline(const QString& user, const QString& password, const QString& database)
{
    ServiceAttachment service = attach(*library_, serviceName_, user, password);
    service.start(service_requests::onlineStart(database.toUtf8()));
    readServiceText(service);
}

QStringList FirebirdDatabaseMonitor::attachments(const QString& user, const QString& password, const QString& database)
{
    // The default "localhost:service_mgr" gives "localhost", so /data/a.fdb is reached as
    // "localhost:/data/a.fdb".
    const QString server = serviceName_.section(':', 0, 0);
    DatabaseAttachment attachment(*library_, server + ':' + database, {"user_name=" + user, "password=" + password}, 20);
    const QStringList row = attachment.singleRow(QStringLiteral(
        "SELECT CAST(LIST(TRIM(MON$USER) || ' em ' || COALESCE(MON$REMOTE_ADDRESS, 'acesso local') || ' ('"
        " || COALESCE(MON$REMOTE_PROCESS, '?') || ')', '\n') AS VARCHAR(255)) FROM MON$ATTACHMENTS"
        " WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"),
        1);
    // LIST over no rows is NULL, which singleRow reads as empty; skipping empty parts turns that
    // into an empty list instead of one blank entry.
    return row.value(0).split('\n', Qt::SkipEmptyParts);
}
