#include "schedule/ScheduleWatcher.h"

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
} // namespace
