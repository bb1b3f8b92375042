/*
 * Runs one health check for the requested or scheduled database, records it in the run history and
 * decides what is news. guardHealth gathers the inputs from the registry and settings, calls
 * checkHealth and compares its findings with the condition lines stored earlier. Those lines, the
 * log position and the validation date live under kHealthKey and link one check to the next.
 * healthNotice then turns the fresh findings into a message; a condition already stored with the
 * same signature is recorded again but, the log excepted, not announced.
 */
#include "health/HealthGuard.h"

#include "jobs/Basics.h"
#include "jobs/RunRecorder.h"
#include "jobs/Sibling.h"
#include "schedule/ScheduleSettings.h"
#include "services/Clock.h"
#include "services/RunHistory.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

#include <QFileInfo>

namespace {
const QString kConditions = QStringLiteral("Condicoes");
const QString kLogRead = QStringLiteral("LogLido");
const QString kLastValidation = QStringLiteral("UltimaValidacao");

// The directories the scheduled backups fill.
QStringList scheduledTargets(const Registry& registry, const SystemSettings& settings)
{
    QStringList targets;
    const auto kind = registry.raw(schedule::kSettingsKey, QStringLiteral("AgendaTipo"));
    if (kind && registry.readInteger(schedule::kSettingsKey, QStringLiteral("AgendaTipo")) == 1)
        targets << registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaDiretorio_Text"));
    if (!settings.copies().localDir.isEmpty())
        targets << settings.copies().localDir;
    targets.removeAll(QString());
    return targets;
}

// The database's archives kept in the targets over the last 30 days, oldest first.
QList<ArchivePoint> recordedArchives(IRunHistory* history, const QString& database, const QStringList& targets,
                                     const QDateTime& now)
{
    QList<ArchivePoint> points;
    if (!history)
        return points;
    // Kept runs are put at the front one by one, so the result is oldest first as long as the
    // history lists the newest first.
    for (const RunRecord& run : history->list(0)) {
        const bool kept = run.succeeded || run.partial;
        // The hourly points are no archives of the day: the daily ones pace the disk.
        if (!kept || run.kind == QLatin1String("incremento") || run.archiveSize <= 0 || run.database != database || run.started.daysTo(now) > 30
            || !targets.contains(QFileInfo(run.destination).absolutePath()))
            continue;
        points.prepend({run.started, run.archiveSize});
    }
    return points;
}

// One stored line, such as transacoes, a tab and 20000. Lines are joined and split at line breaks,
// so neither part may contain one.
QString conditionLine(const HealthFinding& f)
{
    return f.key + '\t' + f.signature;
}
} // namespace

HealthOutcome guardHealth(const HealthGuardContext& c, const QString& requested, bool forceValidation)
{
    HealthOutcome outcome;
    const QDateTime now = c.clock.now();
    const QString database = Basics::serverPath(
        requested.isEmpty() ? c.registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text")) : requested);
    RunRecorder run(c.history, c.clock, QStringLiteral("saude"), database, {});
    try {
        HealthInputs in;
        in.login = sibling::ServerLogin(c.registry, c.settings);
        in.database = database;
        in.targets = scheduledTargets(c.registry, c.settings);
        // recordedArchives compares directories as text with the absolute path of a run's
        // destination, so the targets must be absolute before it is called.
        for (QString& target : in.targets)
            target = QFileInfo(target).absoluteFilePath();
        in.archives = recordedArchives(c.history, database, in.targets, now);
        in.keep = c.settings.localKeep();
        in.settings = c.settings.health();
        const QString seen = c.registry.readString(kHealthKey, kLogRead);
        // Empty means that no log position was stored yet; 0 would instead treat the whole log as
        // new.
        in.logSeen = seen.isEmpty() ? -1 : seen.toLongLong();
        const QDateTime lastValidation =
            QDateTime::fromString(c.registry.readString(kHealthKey, kLastValidation), Qt::ISODate);
        // Without a stored date the weekly validation is due at once; one stored on the 1st makes
        // it due from the 8th. forceValidation overrides the weekly setting as well as the date.
        in.validate = forceValidation || (in.settings.validateWeekly
                                          && (!lastValidation.isValid() || lastValidation.daysTo(now) >= 7));
        outcome.result = checkHealth(c.probe, in);
    } catch (const std::exception& e) {
        // An exception while gathering leaves the result at its defaults, with headerRead false,
        // which becomes Unchecked below.
        outcome.result.unread << QString::fromUtf8(e.what());
    }
    const HealthResult& r = outcome.result;
    // An unread header outranks the rest: even with a disk finding the code is Unchecked. Findings
    // come before other unread items, so a failed log read beside a warning still gives Warnings.
    outcome.code = !r.headerRead ? HealthCode::Unchecked
                   : !r.findings.isEmpty() ? HealthCode::Warnings
                   : !r.unread.isEmpty()   ? HealthCode::Unchecked
                                           : HealthCode::Healthy;
    try {
        const QStringList before = c.registry.readString(kHealthKey, kConditions).split('\n', Qt::SkipEmptyParts);
        QStringList now_;
        for (const HealthFinding& f : r.findings) {
            now_ << conditionLine(f);
            // Log findings come from bytes not read before, so they are news even when the quoted
            // lines match the last ones.
            if (!before.contains(conditionLine(f)) || f.key == QLatin1String("log"))
                outcome.fresh << f;
        }
        // Without the header the server's conditions were not looked at; storing the short list
        // would forget them and announce them again next time.
        if (r.headerRead)
            c.registry.writeString(kHealthKey, kConditions, now_.join('\n'));
        if (r.logBytes >= 0)
            c.registry.writeString(kHealthKey, kLogRead, QString::number(r.logBytes));
        if (r.validated)
            c.registry.writeString(kHealthKey, kLastValidation, now.toString(Qt::ISODate));
    } catch (const std::exception& e) {
        outcome.result.unread << QString::fromUtf8(e.what()); // said below; the check itself stands
    }
    for (const HealthFinding& f : r.findings)
        run.warn(f.text);
    for (const QString& note : r.notes)
        run.note(note);
    // Unchecked with a disk finding takes the other branch: its warning is recorded, the unread
    // items become a note and the run ends as succeeded.
    if (outcome.code == HealthCode::Unchecked && r.findings.isEmpty()) {
        run.fail(QStringLiteral("A saúde do banco não pôde ser verificada: ") + r.unread.join(' '));
    } else {
        if (!r.unread.isEmpty())
            run.note(QStringLiteral("Não lido: ") + r.unread.join(' '));
        run.succeed();
    }
    return outcome;
}

std::optional<Notice> healthNotice(const HealthOutcome& outcome)
{
    if (outcome.fresh.isEmpty())
        return std::nullopt;
    QStringList texts;
    for (const HealthFinding& f : outcome.fresh)
        texts << f.text;
    return Notice{QStringLiteral("Saúde do banco de dados: atenção"),
                  texts.join(QStringLiteral("\n\n")) + QStringLiteral("\nVeja os detalhes com Tormalin --saude."), true};
}
