#pragma once
// What the health guard reads of the live database and of its server:
// the header, the attachment holding the oldest transaction, the server's
// log and the online validation. login: the "user_name=", "password=" lines
// of the server login (as the backup service takes them).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct DatabaseHeader {
    bool forcedWrites = false;
    qint64 oldestInteresting = 0;
    qint64 oldestActive = 0;
    qint64 oldestSnapshot = 0;
    qint64 nextTransaction = 0;
    enum class Backup { Normal, Locked, Merge } backup = Backup::Normal;
};

// Who holds a transaction open (MON$ATTACHMENTS, MON$TRANSACTIONS).
struct TransactionHolder {
    qint64 transaction = 0;
    QString user;
    QString address;
    QString process;
    QString since; // the transaction's start, as the server wrote it
};

// The online validation's report: tables it skipped because they were in
// use (it waits for no lock), and the lines that report damage.
struct ValidationReport {
    QStringList busy;
    QStringList errors;
};

class IDatabaseProbe {
public:
    virtual ~IDatabaseProbe() = default;
    virtual DatabaseHeader header(const QStringList& login, const QString& database) = 0;
    // The oldest active transaction of any other attachment this login can
    // see; nullopt when it sees none.
    virtual std::optional<TransactionHolder> oldestActiveHolder(const QStringList& login, const QString& database) = 0;
    // The server's whole log (firebird.log).
    virtual QString serverLog(const QStringList& login) = 0;
    // Online validation with a lock timeout of 0: nobody waits for it.
    virtual ValidationReport validateWithoutWaiting(const QStringList& login, const QString& database) = 0;
};

namespace service_requests {
// The header page as the statistics service prints it (gstat -h).
DatabaseHeader parseHeader(const QString& text);
// The online validation's text: busy tables and damage.
ValidationReport parseValidation(const QString& text);
QByteArray headerStatsStart(const QByteArray& databasePath);
QByteArray serverLogStart();
QByteArray validateWithoutWaitingStart(const QByteArray& databasePath);
} // namespace service_requests
