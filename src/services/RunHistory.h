#pragma once
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One run of a backup or restore, as the history keeps it.
struct RunRecord {
    QDateTime started;
    QDateTime finished;
    QString kind;        // "backup", "automatico-local", "automatico-internet", "restauracao"
    QString database;
    QString destination; // a path, or host and remote name
    qint64 archiveSize = -1;
    QList<QPair<QString, qint64>> steps; // step name, milliseconds
    bool succeeded = false;
    bool partial = false;  // some of the run's copies arrived, not all ("parcial")
    bool verified = false; // test-restored
    int tables = 0;
    qint64 records = 0;
    QString error;
    QString note; // e.g. the safe rename that was not possible
    QStringList warnings; // said also to whoever is at the machine (part of note in the history)
};

// A record of every run (not a log of errors: those go to the error report).
class IRunHistory {
public:
    virtual ~IRunHistory() = default;
    virtual void record(const RunRecord& run) = 0;
    // Since when the automatic backups are owed a success: the start of the
    // last successful (or partial: a copy was kept) automatic run, else of
    // the first automatic run ever recorded; invalid when none was ever recorded.
    virtual QDateTime automaticBackupOwedSince() = 0;
    // The newest runs first; limit 0: all.
    virtual QList<RunRecord> list(int limit = 0) const = 0;
};
