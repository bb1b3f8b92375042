#pragma once
#include <QString>
#include <QStringList>

// Which databases the local server has open right now.
class IDatabaseMonitor {
public:
    virtual ~IDatabaseMonitor() = default;
    virtual QStringList databasesInUse(const QString& user, const QString& password) = 0;
};
