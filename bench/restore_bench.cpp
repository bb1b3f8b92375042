// Runs the restore job once and prints the elapsed time.
//   tormalin-bench-restore BACKUP_FILE TARGET_DATABASE
// The SYSDBA password comes from $ISC_PASSWORD.
#include "jobs/RestoreJob.h"
#include "adapters/firebird/FirebirdBackupService.h"
#include "adapters/firebird/FirebirdDatabaseMonitor.h"
#include "adapters/zip/LibzipArchiver.h"
#include "adapters/qt/QtProcessRunner.h"
#include "adapters/qt/SystemClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
// Takes the job's row marks and progress and drops them, so that no display work is part of the
// measured time.
class NoRows : public RestoreView {
public:
    void markRow(int) override {}
    void setProgress(double) override {}
};
} // namespace

// Exits with 2 on wrong usage and 1 on a failed restore, so the time is printed only for a restore
// that returned normally.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s BACKUP_FILE TARGET_DATABASE\n", argv[0]);
        return 2;
    }
    QtProcessRunner runner;
    // Loaded before the timer starts, so finding and opening the client library is not counted.
    FirebirdDatabaseMonitor monitor(FirebirdClientLibrary::load());
    LibzipArchiver archiver;
    SystemClock clock;
    NoRows rows;
    QElapsedTimer timer;
    timer.start();
    try {
        runRestore(runner, monitor, archiver, clock, {argv[1], argv[2], "SYSDBA", qEnvironmentVariable("ISC_PASSWORD")}, rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("restore seconds=%.1f\n", timer.elapsed() / 1000.0);
    return 0;
}
