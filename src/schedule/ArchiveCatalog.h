#pragma once
// Every archive of the scheduled database, wherever the schedule and
// [copies] keep them: the local directory, the file server, the S3 prefix.
#include "destinations/Destination.h"
#include "destinations/Transports.h"

#include <QStringList>

class IClock;
class Registry;
class SystemSettings;
struct RunRecord;

struct ArchiveCatalog {
    QList<StoredArchive> archives; // newest first
    QStringList unreachable;       // places that could not be listed, and why
};

// verifiedRuns: the history's runs, to tell which local archives were test-restored.
ArchiveCatalog listStoredArchives(Registry& registry, const SystemSettings& settings, Transports transports,
                                  IClock& clock, const QList<RunRecord>& verifiedRuns);
