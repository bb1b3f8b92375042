#pragma once
#include <QString>
#include <QStringList>

// Which databases the local server has open right now, and where it can write.
class IDatabaseMonitor {
public:
    virtual ~IDatabaseMonitor() = default;
    virtual QStringList databasesInUse(const QString& user, const QString& password) = 0;
    // Can the server's system account create a database file in directory?
    virtual bool serverCanCreateIn(const QString& directory) = 0;
};
