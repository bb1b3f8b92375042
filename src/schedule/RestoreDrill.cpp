/*
 * Proves that remote archives can really be restored, by taking up to two of them through
 * download, extraction and a test restore. runDrillIfDue decides whether to run, lists the stored
 * archives and chooses the newest remote one and an older one. proveOne then handles each
 * separately, with its own history row and its own clean-up, so one failure does not stop the
 * other. Failures collect in the DrillOutcome, from which drillNotice makes a single notice.
 */
#include "schedule/RestoreDrill.h"

#include "jobs/ArchiveFetch.h"
#include "jobs/Basics.h"
#include "jobs/RunRecorder.h"
#include "jobs/Sibling.h"
#include "jobs/Verification.h"
#include "schedule/ArchiveCatalog.h"
#include "schedule/ScheduleSettings.h"
#include "services/Archiver.h"
#include "services/Clock.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/RunHistory.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

#include <QScopeGuard>

namespace {
const QString kDrillKey = QStringLiteral("\\Software\\Tormalin\\Simulado");
const QString kLastDrill = QStringLiteral("UltimoSimulado");

// What the backup of that archive recorded: latest.json, else the history's
// verified automatic run of that day. nullopt: nothing to compare with.
std::optional<std::pair<int, qint64>> recordedCounts(const StoredArchive& archive, const QList<RunRecord>& runs)
{
    // Negative counts mean the archive carries none, and then the history is searched. Runs are
    // matched by calendar day and the first match wins; requiring more than zero tables skips runs
    // that recorded no counts.
    if (archive.tables >= 0 && archive.records >= 0)
        return std::pair{archive.tables, archive.records};
    for (const RunRecord& run : runs)
        if (run.kind.startsWith(QLatin1String("automatico")) && run.succeeded && run.verified && run.tables > 0
            && run.started.date() == archive.when.date())
            return std::pair{run.tables, run.records};
    return std::nullopt;
}

void proveOne(DrillContext& c, ArchiveCatalog& catalog, int index, const QList<RunRecord>& runs,
              const QString& database, DrillOutcome& outcome)
{
    const StoredArchive archive = catalog.archives[index];
    RunRecorder run(&c.history, c.clock, QStringLiteral("simulado"), database, archive.location);
    QString fetched, backup;
    // Captures the paths by reference, so it sees the values assigned later. A path still empty
    // was never reached and is skipped, and the files go whether the proof succeeds or throws.
    const auto cleanUp = qScopeGuard([&] {
        for (const QString& file : {backup, fetched})
            if (!file.isEmpty())
                deleteQuietly(file);
    });
    try {
        run.step(QStringLiteral("download"));
        fetched = fetchArchive(catalog.holderOf(index), archive, TempDir());
        run.step(QStringLiteral("leitura do arquivo"));
        backup = c.archiver.extractBackup(fetched, c.settings.hasArchivePassword() ? c.settings.archivePassword() : QString(),
                                          TempDir());
        run.step(QStringLiteral("restauração de teste"));
        const VerificationResult proven =
            c.verifier.testRestore(backup, {}, serverLoginFrom(sibling::ServerLogin(c.registry, c.settings)));
        // The counts are stored before the comparison, so a row that fails on a mismatch still
        // shows what the restore produced.
        run.run().verified = proven.testRestored;
        run.run().tables = proven.tables;
        run.run().records = proven.records;
        // Both numbers must match exactly: 40 tables and 11990 records against a recorded 40 and
        // 12000 throws, and the catch below files it as a failure. With nothing recorded, a
        // restore that completes is accepted.
        if (const auto recorded = recordedCounts(archive, runs);
            recorded && (recorded->first != proven.tables || recorded->second != proven.records))
            throw UserError(QStringLiteral("a restauração de teste deu %1 tabelas e %2 registros; o backup registrou %3 e %4")
                                .arg(proven.tables)
                                .arg(proven.records)
                                .arg(recorded->first)
                                .arg(recorded->second));
        run.note(verificationText(proven));
        run.succeed();
        outcome.proven << archive.location + QStringLiteral(": ") + verificationText(proven);
    } catch (const std::exception& e) {
        // The exception stops here, so the caller goes on to the second archive.
        run.fail(QString::fromUtf8(e.what()));
        outcome.failed << archive.location + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
}
} // namespace

DrillOutcome runDrillIfDue(DrillContext c, bool force)
{
    DrillOutcome outcome;
    const QDate today = c.clock.now().date();
    const int weekday = c.settings.restore().drillWeekday;
    // Weekday 0 switches the drill off, since Qt numbers days from 1 for Monday to 7 for Sunday. A
    // missing or unreadable stored date parses as an invalid QDate, which never equals today and
    // so does not block the run.
    if (!force && (weekday == 0 || today.dayOfWeek() != weekday
                   || QDate::fromString(c.registry.readString(kDrillKey, kLastDrill), Qt::ISODate) == today))
        return outcome;
    // Written before any work, so a drill that fails is not repeated on every check that day. A
    // forced drill counts as the day's drill as well.
    c.registry.writeString(kDrillKey, kLastDrill, today.toString(Qt::ISODate));
    const QList<RunRecord> runs = c.history.list();
    ArchiveCatalog catalog = listStoredArchives(c.registry, c.settings, c.transports, c.clock, runs);
    // Holds indexes into the catalog, keeping its newest-first order. Undated uploads are left
    // out, having no day to match with the history.
    QList<int> remote;
    for (int i = 0; i < catalog.archives.size(); ++i)
        if (catalog.archives[i].place != QLatin1String("local") && catalog.archives[i].when.isValid())
            remote << i;
    // Unreachable places are recorded even when no remote archive was found, so failed can have
    // entries while ran stays false.
    for (const QString& why : catalog.unreachable) {
        RunRecorder unreachable(&c.history, c.clock, QStringLiteral("simulado"),
                                c.registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text")), {});
        unreachable.fail(why);
        outcome.failed << why;
    }
    if (remote.isEmpty())
        return outcome;
    outcome.ran = true;
    const QString database = c.registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text"));
    proveOne(c, catalog, remote.first(), runs, database, outcome);
    // With five remote archives pickOlder is asked for one of 4, and its answer is clamped to 0 to
    // 3 and shifted by one, giving positions 1 to 4 and never the newest again. The callback must
    // be set, because calling an empty std::function throws.
    if (remote.size() > 1)
        proveOne(c, catalog, remote[1 + qBound(0, c.pickOlder(int(remote.size() - 1)), int(remote.size() - 2))], runs,
                 database, outcome);
    return outcome;
}

std::optional<Notice> drillNotice(const DrillOutcome& outcome)
{
    // Looks at failed and not at ran, so a place that could not be listed raises the notice even
    // if no archive was tested.
    if (outcome.failed.isEmpty())
        return std::nullopt;
    return Notice{QStringLiteral("Backup automático: cópia remota ilegível"),
                  QStringLiteral("O teste semanal das cópias guardadas fora daqui falhou:\n")
                      + outcome.failed.join('\n') + QStringLiteral("\nVeja os detalhes com tormalin-history."),
                  true};
}
