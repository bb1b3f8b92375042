#include "adapters/qt/QtProcessRunner.h"
#include "support/TestEnvironment.h"

#include "services/Errors.h"

#include <QFile>
#include <QThread>

#include <algorithm>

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

// Bytes fed as they come reach the program whole; a program that ends
// without reading them all never leaves the run waiting on its input.
TEST(ProcessRunnerTest, FedInputReachesTheProgramAndAnEarlyEndDoesNotHang)
{
    QtProcessRunner real;
    IProcessRunner& runner = real;
    int pieces = 0;
    const InputFeed slow = [&](unsigned char* data, size_t size) -> size_t {
        if (pieces == 4)
            return 0;
        ++pieces;
        QThread::msleep(50);
        const size_t n = std::min<size_t>(size, 100000);
        std::fill(data, data + n, 'y');
        return n;
    };
    ProcessResult result = runner.run("wc", {"-c"}, {}, StandardInput(slow));
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.output.trimmed(), "400000");

    const InputFeed endless = [](unsigned char* data, size_t size) {
        std::fill(data, data + size, 'z');
        return size;
    };
    result = runner.run("head", {"-c", "10"}, {}, StandardInput(endless), [](qint64) {});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.output, "zzzzzzzzzz");

    const InputFeed failing = [](unsigned char*, size_t) -> size_t { throw UserError(QStringLiteral("cortado")); };
    result = runner.run("wc", {"-c"}, {}, StandardInput(failing));
    EXPECT_EQ(result.output.trimmed(), "0") << "the program sees its input end";
}
} // namespace
