#include "increments/IncrementChain.h"
#include "schedule/ScheduledIncrement.h"
#include "services/SystemSettings.h"

#include <gtest/gtest.h>

namespace {
ChainPoint at(int level, const QString& hhmm)
{
    ChainPoint p;
    p.level = level;
    p.when = QDateTime(QDate(2027, 1, 4), QTime::fromString(hhmm, "HH:mm"));
    p.file = IncrementChain::pointName("loja", p.when, level);
    return p;
}

QStringList files(const QList<ChainPoint>& chain)
{
    QStringList out;
    for (const ChainPoint& p : chain)
        out << p.file.mid(14, 7); // "0900-n1"
    return out;
}

// The chain that restores a minute: the newest level 0 by then and the
// newest point of each level above it; a later level 0 starts over.
TEST(IncrementChainTest, TheChainToAMinute)
{
    IncrementChain day{"loja", QDate(2027, 1, 4), {at(0, "08:00"), at(1, "09:00"), at(1, "10:00"), at(2, "10:30"),
                                                   at(1, "11:00"), at(0, "12:00"), at(1, "13:00")}};
    const struct {
        const char* until;
        QStringList chain;
    } cases[] = {
        {"07:59", {}},
        {"08:00", {"0800-n0"}},
        {"09:59", {"0800-n0", "0900-n1"}},
        {"10:45", {"0800-n0", "1000-n1", "1030-n2"}},
        {"11:30", {"0800-n0", "1100-n1"}},
        {"12:00", {"1200-n0"}},
        {"23:59", {"1200-n0", "1300-n1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files(day.chainTo(QDateTime(day.day, QTime::fromString(c.until, "HH:mm")))), c.chain) << c.until;

    // A manifest survives its trip as JSON; a file name that is a path is refused.
    const auto back = IncrementChain::fromJson(day.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(files(back->points), files(day.points));
    IncrementChain bad = day;
    bad.points[1].file = "../../.bashrc";
    EXPECT_FALSE(IncrementChain::fromJson(bad.toJson()));
}

TEST(IncrementChainTest, APointIsDueEveryIntervalInsideTheHours)
{
    IncrementSettings s;
    s.everyMinutes = 60;
    const IncrementChain none{"loja", QDate(2027, 1, 4), {}};
    const IncrementChain one{"loja", QDate(2027, 1, 4), {at(0, "08:00")}};
    const auto when = [](const char* hhmm) { return QDateTime(QDate(2027, 1, 4), QTime::fromString(hhmm, "HH:mm")); };
    const QDateTime never;
    EXPECT_FALSE(increments::due(s, none, never, when("07:59")));
    EXPECT_TRUE(increments::due(s, none, never, when("08:00")));
    EXPECT_FALSE(increments::due(s, one, when("08:00"), when("08:30")));
    EXPECT_TRUE(increments::due(s, one, when("08:00"), when("08:59"))) << "a timer a little early still counts";
    EXPECT_TRUE(increments::due(s, one, when("08:00"), when("20:00"))) << "the last minute counts";
    EXPECT_FALSE(increments::due(s, one, when("08:00"), when("20:01")));
    // A point that failed at 09:00 is not tried at every tick, only an interval later.
    EXPECT_FALSE(increments::due(s, one, when("09:00"), when("09:00").addSecs(10)));
    EXPECT_TRUE(increments::due(s, one, when("09:00"), when("10:00")));
    EXPECT_FALSE(increments::due(s, none, when("08:00"), when("08:10"))) << "a failed first point of the day too";
    s.everyMinutes = 0;
    EXPECT_FALSE(increments::due(s, none, never, when("10:00"))) << "off";
}
} // namespace
