/*
 * Reads a database's condition over two routes that share the server name and the time bounds.
 * Header, log and validation go through the service manager: a request is built, its whole text
 * answer is collected, and a parser turns it into a result where one is needed. The oldest open
 * transaction comes from the monitoring tables over a short-lived SQL attachment. No connection is
 * kept between calls, so each one takes the login again.
 */
#include "adapters/firebird/FirebirdDatabaseProbe.h"

#include "adapters/firebird/FirebirdClient.h"
#include "adapters/firebird/FirebirdSql.h"
#include "services/BackupService.h"

FirebirdDatabaseProbe::FirebirdDatabaseProbe(std::shared_ptr<FirebirdClientLibrary> library, QString server,
                                                     Bounds bounds)
    : library_(std::move(library)), server_(std::move(server)), bounds_(bounds)
{
}

QString boundedServiceText(const FirebirdClientLibrary& library, const QString& server, const QStringList& login,
                           const ProbeBounds& bounds, const QByteArray& request)
{
    QStringList params = login;
    // The connect bound travels as one more parameter line, added to a copy so that the caller's
    // login stays as it was. The other two bounds apply only once the request has started, while
    // the text is read.
    params << QStringLiteral("connect_timeout=%1").arg(bounds.connectSeconds);
    ServiceAttachment service(library, server + QStringLiteral(":service_mgr"), service_requests::attachBlock(params));
    service.start(request);
    return QString::fromUtf8(readServiceText(service, bounds.waitSeconds, bounds.answerMs));
}

QString FirebirdDatabaseProbe::serviceText(const QStringList& login, const QByteArray& request)
{
    return boundedServiceText(*library_, server_, login, bounds_, request);
}

DatabaseHeader FirebirdDatabaseProbe::header(const QStringList& login, const QString& database)
{
    return service_requests::parseHeader(serviceText(login, service_requests::headerStatsStart(database.toUtf8())));
}

std::optional<TransactionHolder> FirebirdDatabaseProbe::oldestActiveHolder(const QStringList& login,
                                                                               const QString& database)
{
    DatabaseAttachment attachment(*library_, server_ + ':' + database, login, bounds_.connectSeconds);
    // Every transaction listed is open (idle or running a statement). One row
    // always (the join with RDB$DATABASE), empty when none is seen.
    const QStringList row = attachment.singleRow(QStringLiteral(
        "SELECT CAST(h.TID AS VARCHAR(20)), h.USR, h.ADDR, h.PROC, CAST(h.TS AS VARCHAR(30)) "
        "FROM RDB$DATABASE LEFT JOIN ("
        "  SELECT FIRST 1 t.MON$TRANSACTION_ID TID, TRIM(a.MON$USER) USR, a.MON$REMOTE_ADDRESS ADDR,"
        "    a.MON$REMOTE_PROCESS PROC, t.MON$TIMESTAMP TS"
        "  FROM MON$TRANSACTIONS t JOIN MON$ATTACHMENTS a ON a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID"
        "  WHERE t.MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
        "  ORDER BY t.MON$TRANSACTION_ID) h ON 1 = 1"),
        5);
    // The transaction number alone decides whether a holder was found, because address and process
    // may be NULL for a real one and then read as empty.
    if (row.value(0).isEmpty())
        return std::nullopt;
    // The first 19 characters are the date and the time to the second (10 + 1 + 8); the fraction
    // after them is dropped.
    return TransactionHolder{row[0].toLongLong(), row[1], row[2], row[3], row[4].left(19)};
}

QString FirebirdDatabaseProbe::serverLog(const QStringList& login)
{
    return serviceText(login, service_requests::serverLogStart());
}

ValidationReport FirebirdDatabaseProbe::validateWithoutWaiting(const QStringList& login, const QString& database)
{
    return service_requests::parseValidation(
        serviceText(login, service_requests::validateWithoutWaitingStart(database.toUtf8())));
}
