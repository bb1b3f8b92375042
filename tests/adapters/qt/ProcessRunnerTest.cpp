#include "adapters/qt/QtProcessRunner.h"
#include "support/TestEnvironment.h"

#include <QFile>

namespace {
// How far a program has read its standard input is reported while it runs
// (the restore's progress): here it reads 4096 bytes, pauses, then the rest.
TEST(ProcessRunnerTest, ReportsHowFarStandardInputWasRead)
{
    TestEnvironment env;
    const QString input = env.root() + "/entrada.bin";
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1 << 20, 'x'));
    f.close();
    QList<qint64> seen;
    QtProcessRunner runner;
    const ProcessResult result =
        runner.run("sh", {"-c", "dd bs=4096 count=1 status=none >/dev/null; sleep 1; cat >/dev/null"}, {}, input,
                   [&](qint64 read) { seen << read; });
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(seen.contains(4096)) << "positions seen: " << seen.size();
}
} // namespace
