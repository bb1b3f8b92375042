// The hourly points on their own, for bench/increment-benchmark.sh.
//   tormalin-bench-increment point DATABASE DIR YYYY-MM-DDTHH:MM
//       one point (level 0 or 1, as the day's chain in DIR asks) into DIR
//   tormalin-bench-increment restore DIR YYYY-MM-DDTHH:MM TARGET
//       the chain up to that minute restored into TARGET
// $FBHOST names the server (localhost/PORT), $ISC_PASSWORD the SYSDBA's,
// $TORMALIN_BENCH_PASSWORD the archive password.
#include "adapters/firebird/FirebirdClientLibrary.h"
#include "adapters/firebird/FirebirdDatabaseMonitor.h"
#include "adapters/firebird/FirebirdDatabaseProbe.h"
#include "adapters/firebird/FirebirdPageCopies.h"
#include "adapters/zip/LibzipArchiver.h"
#include "destinations/DestinationFactory.h"
#include "increments/ChainRestore.h"
#include "increments/IncrementJob.h"
#include "services/Clock.h"
#include "services/Files.h"
#include "services/RunHistory.h"
#include "services/SystemSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

namespace {
// Holds now() at the minute given on the command line, so a point for a chosen day and hour can be
// made at once. sleep() really waits but does not move now(), so a loop that waits for now() to
// advance would not end.
class FixedClock : public IClock {
public:
    explicit FixedClock(QDateTime at) : at_(std::move(at)) {}
    QDateTime now() const override { return at_; }
    void sleep(int milliseconds) override { QThread::msleep(ulong(milliseconds)); }

private:
    QDateTime at_;
};

// Prints each point's steps and their times.
class PrintedSteps : public IRunHistory {
public:
    void record(const RunRecord& run) override
    {
        // Steps go to stderr, which leaves stdout with the single result line.
        for (const auto& [name, ms] : run.steps)
            std::fprintf(stderr, "  %s: %.2f s\n", qPrintable(name), double(ms) / 1000.0);
    }
    // The two readers answer as an empty history: no backup is owed and no run is listed.
    QDateTime automaticBackupOwedSince() override { return {}; }
    QList<RunRecord> list(int) const override { return {}; }
};

// Reads a local time such as 2030-05-03T14:00; the quoted T in the format is a literal letter.
// Text in another form gives an invalid QDateTime, not an exception.
QDateTime minute(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd'T'HH:mm"));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Without arguments the mode stays empty and control falls through to the usage line.
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const QString host = qEnvironmentVariable("FBHOST", QStringLiteral("localhost"));
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
    const QStringList login{"user_name=SYSDBA", "password=" + password};
    try {
        auto library = FirebirdClientLibrary::load();
        FirebirdPageCopies pages(library, host);
        LibzipArchiver archiver;
        SystemSettings settings;
        settings.setArchivePassword(qEnvironmentVariable("TORMALIN_BENCH_PASSWORD"));
        QElapsedTimer timer;
        // Started once the client library is loaded, so the printed seconds leave that out but
        // include opening the directory.
        timer.start();
        if (mode == QLatin1String("point") && argc == 5) {
            FirebirdDatabaseProbe probe(library, host);
            FirebirdDatabaseMonitor monitor(library, host + QStringLiteral(":service_mgr"));
            FixedClock clock(minute(argv[4]));
            // Owned here and lent to makeIncrement() as a plain pointer, so it must live until
            // that call returns.
            auto place = destinations::directory(QString::fromLocal8Bit(argv[3]), {}, {settings, {}, {}, clock.now()});
            PrintedSteps steps;
            const IncrementResult r = makeIncrement({settings, pages, probe, monitor, archiver, clock, &steps},
                                                    {QString::fromLocal8Bit(argv[2]), "SYSDBA", password, {place.get()}});
            // A point that was not made is reported through the result, not only by an exception,
            // so both ways end in exit code 1.
            if (!r.made) {
                std::fprintf(stderr, "%s\n", qPrintable(r.failure));
                return 1;
            }
            std::printf("level=%d seconds=%.2f bytes=%lld\n", r.point.level, timer.elapsed() / 1000.0,
                        qlonglong(r.point.size));
            return 0;
        }
        if (mode == QLatin1String("restore") && argc == 5) {
            // The same minute serves twice: its date picks the day's manifest, and the full time
            // tells fetchChain() how far the chain goes.
            const QDateTime at = minute(argv[3]);
            auto place = destinations::directory(QString::fromLocal8Bit(argv[2]), {}, {settings, {}, {}, at});
            const auto day = increments::manifestAt(*place, QStringLiteral("loja"), at.date());
            // Without a manifest for that day there is no chain to fetch; the throw ends in the
            // handler below with exit code 1.
            if (!day)
                throw UserError(QStringLiteral("sem manifesto"));
            const FetchedChain chain = increments::fetchChain(*place, *day, at, archiver, settings.archivePassword(), TempDir());
            pages.restore(login, chain.files, QString::fromLocal8Bit(argv[4]));
            std::printf("links=%lld seconds=%.2f\n", qlonglong(chain.files.size()), timer.elapsed() / 1000.0);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached by an unknown mode or a wrong number of arguments; both modes need argc 5, the
    // program, the mode and three values.
    std::fprintf(stderr, "uso: %s point|restore ...\n", argv[0]);
    return 2;
}
