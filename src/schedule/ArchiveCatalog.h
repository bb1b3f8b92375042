#pragma once
// Every archive of the scheduled database, wherever the schedule and
// [copies] keep them: the local directory, the file server, the S3 prefix.
#include "destinations/Destination.h"
#include "destinations/RemoteTarget.h"
#include "destinations/Transports.h"

#include <QStringList>
#include <memory>
#include <vector>

class IClock;
class Registry;
class SystemSettings;
struct RunRecord;

struct ArchiveCatalog {
    QList<StoredArchive> archives; // newest first
    QStringList unreachable;       // places that could not be listed, and why
    // The places listed, each able to fetch its own archives.
    std::vector<std::unique_ptr<Destination>> places;
    QList<int> holders; // archives[i] is at places[holders[i]]
    Destination& holderOf(int archive) { return *places[size_t(holders[archive])]; }
    // The archive of that day (the newest when day is null), from the
    // dated ones first; -1 when there is none.
    int pick(const QDate& day) const;
    // Lists places into archives.
    void listPlaces(const QList<RunRecord>& verifiedRuns);
    // Adds the hourly points of the database named base kept at the places
    // (the restore lists; pick never chooses one).
    void addPoints(const QString& base);
};

// The places the schedule and [copies] keep the scheduled database's
// archives at (local ones named with base as it is, remote ones lower-case).
std::vector<std::unique_ptr<Destination>> scheduledPlaces(Registry& registry, const SystemSettings& settings,
                                                          Transports transports, const QDateTime& now);

// verifiedRuns: the history's runs, to tell which local archives were test-restored.
ArchiveCatalog listStoredArchives(Registry& registry, const SystemSettings& settings, Transports transports,
                                  IClock& clock, const QList<RunRecord>& verifiedRuns);

// One line per archive: date, place, size, whether it was test-restored, where.
QStringList storedArchiveLines(const QList<StoredArchive>& archives);

// The archives at one place named by its URL or host (a new machine: no
// schedule, no history), for the database whose archives are named base.
ArchiveCatalog listArchivesAt(const RemoteTarget& place, const QString& base, const SystemSettings& settings,
                              Transports transports, IClock& clock);
