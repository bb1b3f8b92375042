/*
 * Decides at each tick whether the daily backup starts now, using its own memory of the day it
 * last ran and the last run date handed in by the caller.
 */
#include "schedule/ScheduleWatcher.h"

void ScheduleWatcher::reset(const QDate& today)
{
    hasRun_ = false;
    runDate_ = today;
}

bool ScheduleWatcher::tick(const QString& activeFlag, const QString& scheduledTime, const QDateTime& now,
                           bool catchUp, const QDate& lastAutomaticRun)
{
    if (activeFlag == QLatin1String("0"))
        return false;
    if (hasRun_ && now.date() == runDate_)
        return false;
    // Another process of the user (the systemd timer, cron) already ran today's backup.
    if (lastAutomaticRun.isValid() && lastAutomaticRun == now.date())
        return false;
    const bool onTheMinute = now.time().toString(QStringLiteral("HH:mm")) == scheduledTime;
    const QTime scheduled = QTime::fromString(scheduledTime, QStringLiteral("HH:mm"));
    // With "09:30" scheduled, 09:30:20 is on the minute; 11:00 starts a run with catchUp alone. An
    // unreadable time is not caught up.
    const bool missed = catchUp && scheduled.isValid() && now.time() > scheduled;
    if (!onTheMinute && !missed)
        return false;
    hasRun_ = true;
    runDate_ = now.date();
    return true;
}
