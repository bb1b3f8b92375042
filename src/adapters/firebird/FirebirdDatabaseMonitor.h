#pragma once
#include "services/DatabaseMonitor.h"

#include <memory>

class FirebirdClientLibrary;

// Asks the service manager which databases have attachments.
class FirebirdDatabaseMonitor : public IDatabaseMonitor {
public:
    explicit FirebirdDatabaseMonitor(std::shared_ptr<FirebirdClientLibrary> library,
                                     QString serviceName = QStringLiteral("localhost:service_mgr"));
    QStringList databasesInUse(const QString& user, const QString& password) override;
    // Read from the directories' modes and ACLs for the "firebird" account;
    // true where that account is unknown (the server then decides).
    bool serverCanCreateIn(const QString& directory) override;
    QString makeServerDirectory(const QString& parent) override;
    bool serverCanRead(const QString& file) override;
    QString validate(const QString& user, const QString& password, const QString& database) override;
    void shutDown(const QString& user, const QString& password, const QString& database, int seconds,
                  bool force) override;
    void bringOnline(const QString& user, const QString& password, const QString& database) override;
    QStringList attachments(const QString& user, const QString& password, const QString& database) override;

private:
    std::shared_ptr<FirebirdClientLibrary> library_;
    QString serviceName_;
};
