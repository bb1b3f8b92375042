/*
 * Checks which zip archives retention deletes: the planning functions turn a list of names into
 * lists to remove and to report, and pruneLocal applies the rule to a real directory. Age comes
 * from the stamp in the name, and a stamp later than the run puts the archive outside the count.
 */
#include "jobs/Retention.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace {
// The run of 16/12/2026 10:00 keeps two archives. Archives stamped later (a
// clock once set ahead) never count as newer than the run: the run's own
// archive is never deleted, and those are kept and reported as suspicious.
TEST(RetentionTest, TheRunsOwnArchiveNeverGoesAndFutureStampsAreReported)
{
    // Local names carry day, month, year, hour and minute, so loja161220261000.zip is 16/12/2026
    // 10:00, half a minute before now. As plain text loja010120270900.zip sorts ahead of it
    // although it is later.
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0, 30));
    const struct {
        const char* what;
        QStringList names;
        QStringList removed;
        QStringList future;
    } local[] = {
        {"two archives from a clock set ahead",
         {"loja010120270900.zip", "loja020120270900.zip", "loja161220261000.zip"},
         {},
         {"loja020120270900.zip", "loja010120270900.zip"}},
        {"ahead and behind",
         {"loja010120270900.zip", "loja161220261000.zip", "loja151220261000.zip", "loja141220261000.zip"},
         {"loja141220261000.zip"},
         {"loja010120270900.zip"}},
        {"no clock trouble",
         {"loja161220261000.zip", "loja151220261000.zip", "loja141220261000.zip", "loja131220261000.zip"},
         {"loja141220261000.zip", "loja131220261000.zip"},
         {}},
    };
    for (const auto& c : local) {
        // With two to keep in "ahead and behind", 16/12 and 15/12 stay and 14/12 goes. Counting
        // the 2027 archive would have cost 15/12 its place.
        const auto plan = retention::planLocal(c.names, "loja", "loja161220261000.zip", now, 2);
        EXPECT_EQ(plan.remove, c.removed) << c.what;
        EXPECT_EQ(plan.future, c.future) << c.what;
    }
    // Remote names carry year, month and day alone, hence now.date() below.
    const auto remote = retention::planRemote({"bkloja-20270101.zip", "bkloja-20270102.zip", "bkloja-20261216.zip",
                                               "bkloja-20261215.zip", "bkloja-20261214.zip"},
                                              "bkloja", "bkloja-20261216.zip", now.date(), 2);
    EXPECT_EQ(remote.remove, QStringList{"bkloja-20261214.zip"});
    EXPECT_EQ(remote.future, (QStringList{"bkloja-20270102.zip", "bkloja-20270101.zip"}));
}

TEST(RetentionTest, PruneLocalSaysWhatItKept)
{
    TestEnvironment env;
    for (const char* name : {"loja010120270900.zip", "loja020120270900.zip", "loja161220261000.zip"})
        QFile(env.root() + '/' + name).open(QIODevice::WriteOnly);
    const auto outcome = retention::pruneLocal(env.root(), "loja", "loja161220261000.zip",
                                               QDateTime(QDate(2026, 12, 16), QTime(10, 0)), 2);
    // Three files remain although two is the limit, since the 2027 pair is outside the count.
    EXPECT_EQ(QDir(env.root()).entryList({"*.zip"}, QDir::Files).size(), 3);
    EXPECT_TRUE(outcome.warning.contains("loja010120270900.zip")) << outcome.warning.toStdString();
    EXPECT_TRUE(outcome.warning.contains("futuro")) << outcome.warning.toStdString();
}
} // namespace
