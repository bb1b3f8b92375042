/*
 * Binds a shared Firebird client library to one service manager name, by default the one on
 * localhost; credentials come with each databasesInUse call and are not fields here.
 */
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

private:
    std::shared_ptr<FirebirdClientLibrary> library_;
    QString serviceName_;
};
