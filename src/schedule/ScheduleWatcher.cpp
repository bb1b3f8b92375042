#include "schedule/ScheduleWatcher.h"

void ScheduleWatcher::reset(const QDate& today)
{
    hasRun_ = false;
    runDate_ = today;
}

bool ScheduleWatcher::tick(const QString& activeFlag, const QString& scheduledTime, const QDateTime& now)
{
    if (activeFlag == QLatin1String("0"))
        return false;
    if (now.time().toString(QStringLiteral("HH:mm")) != scheduledTime)
        return false;
    if (hasRun_ && now.date() == runDate_)
        return false;
    hasRun_ = true;
    runDate_ = now.date();
    return true;
}
