#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>

// The once-a-day memory and the tick rule of the daily schedule.
class ScheduleWatcher {
public:
    // At the window's show: not run yet, run date today.
    void reset(const QDate& today);
    // True when this tick must start the backup; remembers the day before
    // the backup runs, whatever its outcome.
    bool tick(const QString& activeFlag, const QString& scheduledTime, const QDateTime& now);

private:
    bool hasRun_ = false;
    QDate runDate_;
};
