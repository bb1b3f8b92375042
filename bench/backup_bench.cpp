// Runs the backup pipeline once (server backup, ZIP, copy) on a database and
// prints the elapsed time and the peak resident memory of this process.
//   tormalin-bench-backup DATABASE TARGET_DIR
// The SYSDBA password comes from $ISC_PASSWORD.
#include "jobs/BackupPipeline.h"
#include "adapters/RealServices.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

// Needs exactly two arguments, so argc must be 3. Exits with 2 on wrong usage, 1 when the run
// throws a standard exception and 0 once the result line is printed.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s DATABASE TARGET_DIR\n", argv[0]);
        return 2;
    }
    // Declared before the services, so it is destroyed after them: they are gone before the
    // directory holding their files is deleted. It keeps the benchmark's settings, history and key
    // file apart from the user's.
    QTemporaryDir config;
    RealServicesOptions options;
    options.configDirectory = config.path();
    RealServices real(options);
    Registry registry(real.store);
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
    // The registry sits on the temporary store, which starts out new, so these values are written
    // before the pipeline is built on it.
    registry.writeInteger("\\Software\\Ostrevalde\\Database", "Conexao", 0);
    registry.writeString("\\Software\\Ostrevalde\\Database", "Password", password);
    SystemSettings settings;
    settings.setDefaultAdminPassword(password);
    // BENCH_TEST_RESTORE=0: the archive is read back only.
    settings.setTestRestore(qEnvironmentVariable("BENCH_TEST_RESTORE", "1") != "0");
    BackupPipeline pipeline({registry, real.backup, real.archiver, real.clock, settings, real.processes, real.databases,
                             real.transports()});
    RunHooks quiet;
    QElapsedTimer timer;
    timer.start();
    try {
        const BackupReport report = pipeline.runToDirectory(argv[1], argv[2], quiet);
        // Read only after the run: RUSAGE_CHILDREN covers children that have ended and been waited
        // for, and its ru_maxrss is the largest single child, not a sum. Linux counts ru_maxrss in
        // kilobytes, so 204800 prints as 200.0.
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        struct rusage children {};
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("archive=%s.zip seconds=%.1f peak_rss_mb=%.1f gbak_peak_rss_mb=%.1f verified=%d/%lld path=%s\n",
                    qPrintable(report.destinationBase),
                    timer.elapsed() / 1000.0, usage.ru_maxrss / 1024.0, children.ru_maxrss / 1024.0,
                    report.verification.tables,
                    static_cast<long long>(report.verification.records),
                    real.backup.serverWroteLast() ? "server-writes" : "streamed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
