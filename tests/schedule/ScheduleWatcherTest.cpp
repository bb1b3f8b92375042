#include "schedule/ScheduleWatcher.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
QDateTime at(int day, const char* time)
{
    return QDateTime(QDate(2025, 3, day), QTime::fromString(time, "HH:mm:ss"));
}

TEST(ScheduleWatcherTest, OneRunPerDayAtTheFirstTickOfTheMinute)
{
    ScheduleWatcher watcher;
    watcher.reset(QDate(2025, 3, 10));
    const struct {
        QDateTime tick;
        bool runs;
    } ticks[] = {
        {at(10, "09:04:58"), false}, {at(10, "09:05:08"), true},  {at(10, "09:05:18"), false},
        {at(10, "09:05:58"), false}, {at(10, "09:05:30"), false}, // clock set back into the minute
        {at(11, "09:04:59"), false}, {at(11, "09:05:09"), true},  {at(11, "09:05:19"), false},
    };
    for (const auto& t : ticks)
        EXPECT_EQ(watcher.tick("1", "09:05", t.tick), t.runs) << t.tick.toString().toStdString();
}

TEST(ScheduleWatcherTest, ActiveFlagAndUntouchedTime)
{
    const struct {
        const char* active;
        const char* time;
        bool runs;
    } cases[] = {{"0", "09:05", false}, {"", "09:05", true}, {"1", "09:05", true}, {"1", "  :  ", false},
                 {"1", " 9:05", false}};
    for (const auto& c : cases) {
        ScheduleWatcher watcher;
        watcher.reset(QDate(2025, 3, 10));
        EXPECT_EQ(watcher.tick(c.active, c.time, at(10, "09:05:01")), c.runs) << c.active << "/" << c.time;
    }
}

TEST(ScheduleWatcherTest, NewProcessInsideTheMinuteRunsAgain)
{
    ScheduleWatcher first;
    first.reset(QDate(2025, 3, 10));
    ASSERT_TRUE(first.tick("1", "09:05", at(10, "09:05:01")));
    ScheduleWatcher second; // another process started at 09:05:01
    second.reset(QDate(2025, 3, 10));
    EXPECT_TRUE(second.tick("1", "09:05", at(10, "09:05:11")));
}

// The minute itself honours the stored day of the last automatic run, as the
// catch-up does: a cron or systemd run earlier today is not repeated.
TEST(ScheduleWatcherTest, TheMinuteSkipsADayAlreadyRunElsewhere)
{
    const QDate day(2025, 3, 10);
    for (const bool catchUp : {false, true}) {
        ScheduleWatcher watcher;
        watcher.reset(day);
        EXPECT_FALSE(watcher.tick("1", "09:05", at(10, "09:05:01"), catchUp, day)) << catchUp;
        ScheduleWatcher yesterday;
        yesterday.reset(day);
        EXPECT_TRUE(yesterday.tick("1", "09:05", at(10, "09:05:01"), catchUp, day.addDays(-1))) << catchUp;
    }
}
// Catch-up: a day whose minute passed without a run (asleep, off, a late
// logon) runs once at the next tick; never twice a day, whoever ran it.
TEST(ScheduleWatcherTest, CatchUpRunsAMissedDayOnce)
{
    const QDate day(2025, 3, 10);
    const struct {
        const char* name;
        QDateTime tick;
        QDate lastRun;
        bool runs;
    } cases[] = {
        {"before the time", at(10, "09:03:00"), {}, false},
        {"woke up after the minute", at(10, "11:42:10"), day.addDays(-1), true},
        {"another process already ran today", at(10, "11:42:10"), day, false},
        {"no run ever recorded", at(10, "23:59:59"), {}, true},
    };
    for (const auto& c : cases) {
        ScheduleWatcher watcher;
        watcher.reset(day);
        EXPECT_EQ(watcher.tick("1", "09:05", c.tick, true, c.lastRun), c.runs) << c.name;
        EXPECT_FALSE(watcher.tick("1", "09:05", c.tick.addSecs(10), true, c.lastRun)) << c.name << ": once";
    }
    ScheduleWatcher off;
    off.reset(day);
    EXPECT_FALSE(off.tick("1", "09:05", at(10, "11:42:10"), false, {})) << "catch_up=false keeps the exact minute";
}

// Europe/Lisbon skips 01:00-02:00 on the last Sunday of March: a 01:30
// schedule never meets its minute that day and still runs once.
TEST(ScheduleWatcherTest, DaylightSavingGapStillRunsOnce)
{
    const QTimeZone lisbon("Europe/Lisbon");
    ASSERT_TRUE(lisbon.isValid());
    ScheduleWatcher watcher;
    watcher.reset(QDate(2025, 3, 30));
    int runs = 0;
    QDateTime now(QDate(2025, 3, 30), QTime(0, 59, 0), lisbon);
    for (int i = 0; i < 60; ++i, now = now.addSecs(10))
        runs += watcher.tick("1", "01:30", now, true, QDate(2025, 3, 29)) ? 1 : 0;
    EXPECT_GE(now.time(), QTime(2, 0)) << "the clock jumped over the hour";
    EXPECT_EQ(runs, 1);
}
} // namespace
