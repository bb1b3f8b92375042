#pragma once
// The health check as the automatic runs and Tormalin --saude use it: what
// it found goes to the history every time, and to people once per
// condition, until the condition changes (remembered in the settings store).
#include "health/HealthCheck.h"
#include "services/Notifier.h"

#include <optional>

class IClock;
class IDatabaseProbe;
class IRunHistory;
class Registry;
class SystemSettings;

inline const QString kHealthKey = QStringLiteral("\\Software\\Tormalin\\Saude");

// 0 healthy, 1 something to look at, 2 could not check.
enum class HealthCode { Healthy = 0, Warnings = 1, Unchecked = 2 };

struct HealthOutcome {
    HealthCode code = HealthCode::Healthy;
    HealthResult result;
    QList<HealthFinding> fresh; // not said before, or changed since
};

struct HealthGuardContext {
    Registry& registry;
    IDatabaseProbe& probe;
    IRunHistory* history;
    IClock& clock;
    const SystemSettings& settings;
};

// Checks the scheduled database (or database, when given) with the
// configured server login. forceValidation: validate even when [health]
// validate does not ask for it this time. Never throws.
HealthOutcome guardHealth(const HealthGuardContext& c, const QString& database = {}, bool forceValidation = false);

// What to tell people of the fresh findings; nullopt when nothing is new.
std::optional<Notice> healthNotice(const HealthOutcome& outcome);
