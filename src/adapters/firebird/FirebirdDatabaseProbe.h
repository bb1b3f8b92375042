#pragma once
#include "services/DatabaseProbe.h"

#include <memory>

class FirebirdClientLibrary;

// Every call to the server is bounded: connecting by connectSeconds, each
// wait for an answer by waitSeconds, a whole answer by answerMs.
struct ProbeBounds {
    int connectSeconds = 20;
    int waitSeconds = 30;
    qint64 answerMs = 10 * 60 * 1000; // the validation of a large database
};

// One request to the service manager of server ("localhost", "host/port")
// under login, each wait and the whole answer bounded; the answer's text.
QString boundedServiceText(const FirebirdClientLibrary& library, const QString& server, const QStringList& login,
                           const ProbeBounds& bounds, const QByteArray& request);

// Reads the health of a database through the service manager (header,
// log, validation) and SQL on the monitoring tables.
class FirebirdDatabaseProbe : public IDatabaseProbe {
public:
    using Bounds = ProbeBounds;
    // server: "localhost" or "host/port"; databases are reached as
    // "<server>:<path>", the service manager as "<server>:service_mgr".
    explicit FirebirdDatabaseProbe(std::shared_ptr<FirebirdClientLibrary> library,
                                       QString server = QStringLiteral("localhost"), Bounds bounds = {});
    DatabaseHeader header(const QStringList& login, const QString& database) override;
    std::optional<TransactionHolder> oldestActiveHolder(const QStringList& login, const QString& database) override;
    QString serverLog(const QStringList& login) override;
    ValidationReport validateWithoutWaiting(const QStringList& login, const QString& database) override;

private:
    QString serviceText(const QStringList& login, const QByteArray& request);
    std::shared_ptr<FirebirdClientLibrary> library_;
    QString server_;
    Bounds bounds_;
};
