/*
 * Decides whether the scheduled database needs another increment now and, if so, makes it.
 * Database and login come from the registry, days, hours and interval from the settings, and the
 * age of the newest point from today's chain. A failed check gives nullopt before the destinations
 * are built.
 */
#include "schedule/ScheduledIncrement.h"

#include "increments/IncrementState.h"

#include "destinations/Destination.h"
#include "jobs/Basics.h"
#include "jobs/Sibling.h"
#include "jobs/Verification.h"
#include "schedule/ArchiveCatalog.h"
#include "schedule/ScheduleSettings.h"
#include "services/Clock.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

bool increments::due(const IncrementSettings& settings, const IncrementChain& today, const QDateTime& lastAttempt,
                     const QDateTime& now)
{
    if (settings.everyMinutes <= 0 || !settings.inHours(now.time()))
        return false;
    // The interval is in seconds, one minute short: 60 minutes give 3540, so a tick 59 minutes
    // after the last point already counts.
    const qint64 interval = qint64(settings.everyMinutes) * 60 - 60;
    // An attempt dated after now, as when the clock was set back, does not hold up the next point.
    if (lastAttempt.isValid() && lastAttempt <= now && lastAttempt.secsTo(now) < interval)
        return false;
    const QList<ChainPoint> chain = today.chainTo(now);
    return chain.isEmpty() || today.points.last().when.secsTo(now) >= interval;
}

std::optional<IncrementResult> makeScheduledIncrementIfDue(Registry& registry, const IncrementContext& context,
                                                           Transports transports)
{
    using schedule::kSettingsKey;
    const QString database = registry.readString(kSettingsKey, QStringLiteral("AgendaDB_Text"));
    const QDateTime now = context.clock.now();
    if (database.isEmpty() || !registry.raw(kSettingsKey, QStringLiteral("AgendaTipo"))
        || !context.settings.runsOn(now.date())
        || !increments::due(context.settings.increments(), increments::todaysChain(database, now.date()),
                            increments::lastAttempt(increments::baseOf(database)), now))
        return std::nullopt;
    auto places = scheduledPlaces(registry, context.settings, transports, now);
    IncrementPlan plan;
    plan.database = Basics::serverPath(database);
    const ServerLogin login = serverLoginFrom(sibling::ServerLogin(registry, context.settings));
    plan.user = login.user;
    plan.password = login.password;
    // The plan takes bare pointers while places keeps ownership, so places must live until
    // makeIncrement returns.
    for (const auto& place : places)
        plan.places.push_back(place.get());
    return makeIncrement(context, plan);
}
