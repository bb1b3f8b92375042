#pragma once
// The hourly points of the scheduled database ([increments]), made by the
// standby process and by Tormalin --executar --incremental, stored where
// the daily archive goes.
#include "destinations/Transports.h"
#include "increments/IncrementJob.h"

#include <QDateTime>
#include <optional>

class Registry;
struct IncrementSettings;

namespace increments {
// Is a point due at now? On, inside the hours, and the day's last point and
// the last attempt (one that failed: the standby ticks every few seconds) at
// least every_minutes old (a minute early counts: timers drift).
bool due(const IncrementSettings& settings, const IncrementChain& today, const QDateTime& lastAttempt,
         const QDateTime& now);
} // namespace increments

// nullopt when none was due (or nothing is scheduled); else the point's result.
std::optional<IncrementResult> makeScheduledIncrementIfDue(Registry& registry, const IncrementContext& context,
                                                           Transports transports);
