#pragma once
// One page-level point of the live database: checked for a backup lock left
// behind, copied by the server (level 0 once a day, else level 1 on the
// day's level 0), proven by a restore of its chain and the online
// validation, sealed, read back, and stored with the day's manifest at every
// place the daily archive goes.
#include "increments/IncrementChain.h"

#include <QString>
#include <QStringList>
#include <vector>

class Destination;
class IArchiver;
class IClock;
class IDatabaseMonitor;
class IDatabaseProbe;
class IPageCopies;
class IRunHistory;
class SystemSettings;

struct IncrementContext {
    const SystemSettings& settings; // the archive password
    IPageCopies& pages;
    IDatabaseProbe& probe;         // the header: the backup state
    IDatabaseMonitor& databases;   // the scratch directory, the validation
    IArchiver& archiver;
    IClock& clock;
    IRunHistory* history = nullptr; // each point is a run ("incremento")
};

struct IncrementPlan {
    QString database; // as the server names it
    QString user;
    QString password;
    std::vector<Destination*> places; // connected by the job
};

struct IncrementResult {
    bool made = false;
    ChainPoint point;
    QString failure; // why not, as the history says it
};

// Never two at once for one database (a lock file in the state directory);
// a failure is recorded and returned, never thrown.
IncrementResult makeIncrement(const IncrementContext& context, const IncrementPlan& plan);
