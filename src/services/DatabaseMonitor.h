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
    // A new directory under parent, private to us, where the server can
    // create a database; empty where that cannot be arranged.
    virtual QString makeServerDirectory(const QString& parent) = 0;
    // Can the server's account read this file itself?
    virtual bool serverCanRead(const QString& file) = 0;
    // The server's online validation of a database: its report, whose
    // problems are lines with "error" in them.
    virtual QString validate(const QString& user, const QString& password, const QString& database) = 0;
    // Full shutdown: waits up to seconds for the attachments to end, then
    // (force) ends them, or fails leaving the database online.
    virtual void shutDown(const QString& user, const QString& password, const QString& database, int seconds,
                          bool force) = 0;
    virtual void bringOnline(const QString& user, const QString& password, const QString& database) = 0;
    // Who is attached besides us: "USER em ADDRESS (PROCESS)" each.
    virtual QStringList attachments(const QString& user, const QString& password, const QString& database) = 0;
};
