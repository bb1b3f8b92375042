#pragma once
// The health of the live database: the conditions that corrupt or slow a
// Firebird database, read through the server (header, monitoring tables,
// log, validation) and from the disks the backups fill.
#include "health/RoomForecast.h"
#include "services/SystemSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

class IDatabaseProbe;

// One condition found. key: which one; signature: what of it, so that a
// change makes it news again; text: what to say, in Portuguese.
struct HealthFinding {
    QString key;
    QString signature;
    QString text;
};

struct HealthInputs {
    QStringList login;        // the server login, as the backup service takes it
    QString database;         // the server's path of the live database
    QStringList targets;      // backup directories whose disks are watched
    QList<ArchivePoint> archives; // the database's archives the history recorded, oldest first
    int keep = 0;             // [retention] local_keep
    HealthSettings settings;
    qint64 logSeen = -1;      // bytes of the server log an earlier check read (-1: none; this one starts at its end)
    bool validate = false;    // run the online validation this time
};

struct HealthResult {
    QList<HealthFinding> findings;
    QStringList unread;     // what could not be read, and why
    QStringList notes;      // worth recording, not a warning (tables skipped by the validation)
    bool headerRead = false;
    qint64 logBytes = -1;   // size of the log read (-1: not read)
    bool validated = false;
};

HealthResult checkHealth(IDatabaseProbe& probe, const HealthInputs& in);

// The lines of a server log that report corruption, bugchecks or I/O
// errors, each with its entry's heading (host and time).
QStringList alarmingLogEntries(const QString& log);
