/*
 * These tests check two helpers behind the health page: the forecast of how many days remain until
 * the disk is full, and the filter that picks damage reports out of a Firebird server log. The
 * forecast takes two steps: paceOf turns a history of archive sizes into bytes per day, and
 * daysUntilFull divides the free space by that pace. The log test feeds raw text to
 * alarmingLogEntries and looks at the entries it returns.
 */
#include "health/HealthCheck.h"
#include "health/RoomForecast.h"

#include <gtest/gtest.h>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

// One archive a day for days days, the first of first bytes, each growing by step.
QList<ArchivePoint> daily(int days, qint64 first, qint64 step)
{
    // Points run oldest first, so daily(10, 10 * kMiB, kMiB) ends with its newest archive at 10 +
    // 9 = 19 MiB.
    QList<ArchivePoint> points;
    const QDateTime start(QDate(2026, 12, 1), QTime(22, 0));
    for (int i = 0; i < days; ++i)
        points.append({start.addDays(i), first + i * step});
    return points;
}

TEST(RoomForecastTest, DaysUntilTheDiskIsFull)
{
    struct Case {
        const char* what;
        QList<ArchivePoint> archives;
        int keep, stored;
        qint64 freeBytes;
        // An empty value means no forecast, while 0 means the disk is full today; the two must
        // stay distinct.
        std::optional<int> days;
    };
    // With 5 kept archives each growing 1 MiB a night, 5 MiB a day goes, so 50 MiB lasts 10 days.
    // Partial days are dropped: 30 MiB at 20 MiB a night gives 1.
    const Case cases[] = {
        {"retention not yet full: every night adds the newest archive", daily(10, 10 * kMiB, 0), 30, 10, 100 * kMiB, 10},
        {"retention full, sizes steady: nothing grows", daily(10, 10 * kMiB, 0), 5, 5, 1 * kMiB, std::nullopt},
        {"retention full, archives growing: the growth of the kept ones", daily(10, 10 * kMiB, kMiB), 5, 5,
         50 * kMiB, 10},
        {"everything kept (0)", daily(3, 20 * kMiB, 0), 0, 3, 30 * kMiB, 1},
        {"no archive recorded: no forecast", {}, 30, 0, 1, std::nullopt},
        {"disk already full", daily(2, kMiB, 0), 30, 2, 0, 0},
    };
    for (const Case& c : cases) {
        const RoomPace pace = paceOf(c.archives, c.keep, c.stored, 0);
        EXPECT_EQ(daysUntilFull(c.freeBytes, pace.archivesPerDay), c.days) << c.what;
    }
    // The database grows at its archives' pace, scaled to its own size.
    EXPECT_NEAR(paceOf(daily(10, 10 * kMiB, kMiB), 5, 5, 38 * kMiB).databasePerDay, 2.0 * kMiB, 1.0);
}

TEST(RoomForecastTest, LogEntriesThatReportDamage)
{
    // The first entry is a harmless socket message and must be left out; the other two report
    // damage and must come back in log order.
    const QString log = "loja\tSat Jan  2 22:57:22 2027\n\tsetsockopt: error setting IPV6_V6ONLY to 0\n\n"
                        "loja\tSun Jan  3 02:10:01 2027\n\tDatabase: /d/loja.fdb\n"
                        "\tinternal Firebird consistency check (wrong page type (165), file: cch.cpp line: 4321)\n\n"
                        "loja\tSun Jan  3 02:11:00 2027\n\tI/O error during \"read\" operation for file \"/d/loja.fdb\"\n";
    const QStringList entries = alarmingLogEntries(log);
    ASSERT_EQ(entries.size(), 2) << entries.join('\n').toStdString();
    // The log pads the day with two blanks, but the returned entry has a single one.
    EXPECT_TRUE(entries[0].contains("Sun Jan 3 02:10:01 2027")) << "each line says when";
    EXPECT_TRUE(entries[0].contains("consistency check"));
    EXPECT_TRUE(entries[1].contains("I/O error"));
}
} // namespace
