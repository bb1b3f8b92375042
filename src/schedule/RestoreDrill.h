#pragma once
// The weekly read-back of what is kept off-site ([drill] weekday): the
// newest remote archive and one older one, fetched, opened with the archive
// password, restored into a scratch database and counted against what the
// backup recorded. Each is a "simulado" row in the history.
#include "destinations/Transports.h"
#include "services/Notifier.h"

#include <QStringList>
#include <functional>
#include <optional>

class BackupVerifier;
class IArchiver;
class IClock;
class IRunHistory;
class Registry;
class SystemSettings;

struct DrillContext {
    Registry& registry;
    const SystemSettings& settings;
    Transports transports;
    IArchiver& archiver;
    BackupVerifier& verifier;
    IClock& clock;
    IRunHistory& history;
    // Picks one of n older archives; the standby draws it at random.
    std::function<int(int n)> pickOlder;
};

struct DrillOutcome {
    bool ran = false;
    QStringList proven;  // "s3://…/loja-20261231.zip: Verificado: …"
    QStringList failed;  // the archive and why it could not be read back
};

// Runs the drill when today is its day and it has not run today. force:
// whatever the day (tests, and a technician's command).
DrillOutcome runDrillIfDue(DrillContext context, bool force = false);

// Critical when an archive could not be read back: "cópia remota ilegível".
std::optional<Notice> drillNotice(const DrillOutcome& outcome);
