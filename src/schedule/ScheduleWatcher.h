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
    // the backup runs, whatever its outcome. With catchUp, a day whose
    // scheduled time has passed without a run (asleep or off at the minute,
    // a late logon, a clock change skipping the minute) runs at once;
    // lastAutomaticRun is the day of the last run of any process of the user.
    bool tick(const QString& activeFlag, const QString& scheduledTime, const QDateTime& now, bool catchUp = false,
              const QDate& lastAutomaticRun = {});

private:
    bool hasRun_ = false;
    QDate runDate_;
};
