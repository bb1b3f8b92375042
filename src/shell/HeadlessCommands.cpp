// The commands without a window: --executar (and its hand-over to a waiting
// standby), --restaurar --listar, the systemd units.
#include "shell/Startup.h"
#include "shell/HealthCommand.h"

#include "adapters/RealServices.h"
#include "schedule/Alerts.h"
#include "schedule/ArchiveCatalog.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/Handoff.h"
#include "schedule/RestoreDrill.h"
#include "schedule/ShopStatusReport.h"
#include "increments/ChainRestore.h"
#include "increments/IncrementState.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduledIncrement.h"
#include "schedule/ScheduledRun.h"
#include "schedule/SystemdInstall.h"
#include "jobs/BackupPipeline.h"
#include "jobs/Verification.h"
#include "services/Files.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
// Prints the run's words on standard error and keeps the latest ones, so that mailOutcome can put
// them in the mail after the run has ended.
class StandardErrorStatus : public StatusLine {
public:
    void setStatus(const QString& text, bool) override
    {
        last_ = text;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void failed(const QString& text, const QString& reason) override
    {
        setStatus(text, true);
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        // Replaces what setStatus just stored, so that last() holds both the text and its reason.
        last_ = text + '\n' + reason;
    }
    // Printed only: a warning does not enter last(), so it is not part of the mailed detail.
    void warn(const QString& text) override { std::fprintf(stderr, "Atenção: %s\n", qPrintable(text)); }
    void partial(const QString& text) override
    {
        std::fprintf(stderr, "Backup PARCIAL: %s\n", qPrintable(text));
        // Appended, not replaced: the mail then shows the final status followed by what did not
        // arrive.
        last_ += '\n' + text;
    }
    const QString& last() const { return last_; }

private:
    QString last_;
};

// The standby process of this user runs the schedule: hand it the run and
// wait for its result. nullopt: the standby has ended meanwhile and the lock
// is ours, so the caller runs the backup itself.
std::optional<int> handOverToStandby(const SystemSettings& settings, StatusLine& status)
{
    // The token names this one request; the answer, the claim check and the withdrawal below all
    // refer to it.
    const QString token = handoff::request();
    status.setStatus(QStringLiteral("O Tormalin em espera nesta sessão faz o backup agendado; aguardando o resultado..."),
                     false);
    QElapsedTimer waited;
    waited.start();
    constexpr qint64 kResultBoundMs = 12LL * 3600 * 1000; // longer than any backup of a shop
    for (;;) {
        // Looked up before the lock and the time limits, so a result that has already arrived wins
        // over giving up.
        if (const auto code = handoff::answer(token)) {
            status.setStatus(*code == 0   ? QStringLiteral("O backup agendado foi concluído pelo Tormalin em espera.")
                             : *code == 3 ? QStringLiteral("O backup agendado feito pelo Tormalin em espera foi PARCIAL: "
                                                           "uma das cópias não foi feita; veja qual com tormalin-history.")
                                          : QStringLiteral("O backup agendado feito pelo Tormalin em espera FALHOU; "
                                                           "veja o motivo com tormalin-history."),
                             false);
            return *code;
        }
        const bool unclaimed = handoff::unclaimed(token);
        // The lock is tried only while nobody has claimed the request. A claimed one is the
        // standby's to finish, and taking it over could run the same backup twice. On success the
        // request is withdrawn and the lock stays held for the caller's own run.
        if (unclaimed && AcquireStandbyLock()) {
            handoff::withdraw(token);
            return std::nullopt;
        }
        // Two limits apply. An unclaimed request ends after the configured seconds: a setting of
        // 120 gives 120,000 ms. A claimed one may take as long as the backup needs, up to the
        // 12-hour bound. Either way the request is withdrawn before returning.
        if ((unclaimed && waited.elapsed() > settings.handoffWaitSeconds() * 1000LL) || waited.elapsed() > kResultBoundMs) {
            handoff::withdraw(token);
            status.setStatus(QStringLiteral("O Tormalin em espera não informou o resultado do backup agendado; "
                                            "confira com tormalin-history."),
                             false);
            return int(ScheduledRunResult::ResultUnknown);
        }
        // Polls twice a second, which keeps the wait cheap for a backup that may take hours.
        QThread::msleep(500);
    }
}

// Failures and overdue warnings mailed as the standby does; a mail that
// cannot go is said, never changing the run's exit code.
void mailOutcome(ScheduledRunResult result, const QString& detail, IMailer& mailer, const SystemSettings& settings,
                 IRunHistory& history, const QDateTime& now)
{
    // Collected first and mailed afterwards, because one run can give two notices: a failed run
    // whose last success is also too old sends both the failure and the overdue warning.
    std::vector<Notice> notices;
    if (result == ScheduledRunResult::Failed)
        notices.push_back(alerts::runFinished(false, detail));
    if (result == ScheduledRunResult::Partial)
        notices.push_back(alerts::partialRun(detail));
    // A success has just ended any delay, and without a configured schedule nothing can be
    // overdue, so neither asks the history.
    if (result != ScheduledRunResult::Succeeded && result != ScheduledRunResult::NothingConfigured)
        if (const auto overdue = alerts::overdue(history, now))
            notices.push_back(*overdue);
    for (const Notice& notice : notices)
        if (const QString problem = alerts::mail(mailer, settings, notice); !problem.isEmpty())
            std::fprintf(stderr, "E-mail não enviado: %s\n", qPrintable(problem));
}
// On the drill's weekday: the remote copies read back; a failure said and mailed.
void drillAfterScheduledRun(RealServices& real, Registry& registry, const SystemSettings& settings)
{
    BackupVerifier verifier(real.archiver, real.processes, real.databases);
    // runDrillIfDue decides by itself whether today calls for a drill, so this may be called after
    // every run. The lambda supplies its random choice, a number from 0 to n - 1.
    const DrillOutcome outcome =
        runDrillIfDue({registry, settings, real.transports(), real.archiver, verifier, real.clock, real.history,
                       [](int n) { return int(QRandomGenerator::global()->bounded(n)); }});
    for (const QString& proven : outcome.proven)
        std::fprintf(stderr, "Cópia remota conferida: %s\n", qPrintable(proven));
    // No notice means nothing to say; the copies that passed were already listed above.
    if (const auto notice = drillNotice(outcome)) {
        std::fprintf(stderr, "Atenção: %s\n", qPrintable(notice->body));
        if (const QString problem = alerts::mail(real.mailer, settings, *notice); !problem.isEmpty())
            std::fprintf(stderr, "E-mail não enviado: %s\n", qPrintable(problem));
    }
}

RealServicesOptions withClientLibrary(const QString& clientLibrary)
{
    RealServicesOptions options;
    options.clientLibrary = clientLibrary;
    return options;
}
} // namespace

// Runs the scheduled backup once and returns its result as the exit code. The order is
// configuration, standby lock, backup, mail, then health check and drill; the status object
// carries the run's last words from the backup to the mail.
int runScheduledOnce(const QString& clientLibrary)
{
    StandardErrorStatus status;
    try {
        RealServices real(withClientLibrary(clientLibrary));
        Registry registry(real.store, &real.protector);
        const SystemSettings settings = SystemSettings::loadDefault();
        // Checked before the lock, so an unconfigured schedule never hands a request to the
        // standby.
        if (!schedule::automaticBackupConfigured(registry, status))
            return int(ScheduledRunResult::NothingConfigured);
        // Without the lock a standby process is in charge. Its code is returned directly, skipping
        // the mail, health check and drill below. An empty answer means the lock was obtained
        // during the wait, so the run goes on here.
        if (!AcquireStandbyLock())
            if (const auto code = handOverToStandby(settings, status))
                return *code;
        BackupPipeline pipeline({registry, real.backup, real.archiver, real.clock, settings, real.processes,
                                 real.databases, real.transports(), &real.history});
        const ScheduledRunResult result = runScheduledBackupOnce(registry, pipeline, status);
        // Mailed before the health check and the drill, so that a long drill does not delay news
        // of a failure.
        mailOutcome(result, status.last(), real.mailer, settings, real.history, real.clock.now());
        // Also done after a failed or partial run. Neither check returns anything, so the exit
        // code remains that of the backup.
        if (result != ScheduledRunResult::NothingConfigured) {
            checkHealthAfterScheduledRun(real, registry, settings);
            drillAfterScheduledRun(real, registry, settings);
            BackupContext c = pipeline.context();
            shop_status::publish(c); // now with the health check and the drill
        }
        return int(result);
    } catch (const std::exception& error) {
        status.setStatus(QString::fromUtf8(error.what()), false);
        return 1;
    }
}

// Makes one incremental copy if it is due. Exit codes: 0 when a copy was made, none was due or the
// standby does the work; 1 on failure; 2 when no schedule is configured or increments are off.
int runScheduledIncrementOnce(const QString& clientLibrary)
{
    StandardErrorStatus status;
    try {
        RealServices real(withClientLibrary(clientLibrary));
        Registry registry(real.store, &real.protector);
        const SystemSettings settings = SystemSettings::loadDefault();
        settings.requireValid();
        if (!schedule::automaticBackupConfigured(registry, status))
            return 2;
        if (settings.increments().everyMinutes <= 0) {
            std::fprintf(stderr, "As cópias incrementais estão desligadas ([increments] every_minutes=0).\n");
            return 2;
        }
        // Unlike the full backup, nothing is handed over or waited for: the standby makes these
        // copies by its own timing, so leaving it to them counts as success.
        if (!AcquireStandbyLock()) {
            std::fprintf(stderr, "O Tormalin em espera nesta sessão faz as cópias incrementais.\n");
            return 0;
        }
        const IncrementContext context{settings, real.pages, real.probe, real.databases, real.archiver, real.clock,
                                       &real.history};
        const auto result = makeScheduledIncrementIfDue(registry, context, real.transports());
        // An empty result means nothing was due; a failed attempt comes back as a value with made
        // false and is handled below.
        if (!result) {
            std::fprintf(stderr, "Nenhuma cópia incremental devida agora.\n");
            return 0;
        }
        // Built only for its context, which the status report needs; no backup is run through it.
        BackupPipeline pipeline({registry, real.backup, real.archiver, real.clock, settings, real.processes,
                                 real.databases, real.transports(), &real.history});
        BackupContext published = pipeline.context();
        shop_status::publish(published); // the provider sees the point, failures included
        if (!result->made) {
            std::fprintf(stderr, "A cópia incremental FALHOU: %s\n", qPrintable(result->failure));
            const Notice notice = alerts::incrementFailed(result->failure);
            if (const QString problem = alerts::mail(real.mailer, settings, notice); !problem.isEmpty())
                std::fprintf(stderr, "E-mail não enviado: %s\n", qPrintable(problem));
            // Returned whether or not the mail went out, so the caller sees the failed copy either
            // way.
            return 1;
        }
        std::fprintf(stderr, "Cópia incremental de nível %d feita: %s\n", result->point.level,
                     qPrintable(result->point.file));
        return 0;
    } catch (const std::exception& error) {
        status.setStatus(QString::fromUtf8(error.what()), false);
        return 1;
    }
}

int installSystemdSchedule(const QString& executable)
{
    try {
        SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
        Registry registry(store);
        // The increment interval goes along with the registry, so the units follow the settings as
        // they are at installation.
        return installSystemdUnits(registry, executable, SystemSettings::loadDefault().increments().everyMinutes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int removeSystemdSchedule()
{
    return removeSystemdUnits();
}

// Lists the stored archives as JSON or as text lines. Returns 0 when every place could be listed,
// 1 when some could not or an error occurred, and 2 when no schedule is configured.
int printStoredArchives(const QString& clientLibrary, bool json)
{
    try {
        RealServices real(withClientLibrary(clientLibrary));
        Registry registry(real.store, &real.protector);
        const SystemSettings settings = SystemSettings::loadDefault();
        StandardErrorStatus status;
        if (!schedule::automaticBackupConfigured(registry, status))
            return 2;
        ArchiveCatalog catalog = listStoredArchives(registry, settings, real.transports(), real.clock, real.history.list());
        // Adds the points of the scheduled database, found by the base name derived from its
        // configured path.
        catalog.addPoints(increments::baseOf(registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text"))));
        // Sent to standard error, so that standard output carries just the listing and a program
        // can parse the JSON.
        for (const QString& why : catalog.unreachable)
            std::fprintf(stderr, "Não foi possível listar: %s\n", qPrintable(why));
        if (json) {
            QJsonArray all;
            // Negative values mean unknown and become null: verified -1 gives null, 0 false and 1
            // true. The size is a double because JSON numbers are stored that way here; it stays
            // exact up to 2^53 bytes.
            for (const StoredArchive& a : catalog.archives)
                all.append(QJsonObject{{"nivel", a.level < 0 ? QJsonValue() : QJsonValue(a.level)},{"data", a.when.isValid() ? a.when.toString(Qt::ISODate) : QString()},
                                       {"lugar", a.place},
                                       {"arquivo", a.location},
                                       {"tamanho", double(a.size)},
                                       {"verificado", a.verified < 0 ? QJsonValue() : QJsonValue(a.verified == 1)},
                                       {"apagado", a.deleted}});
            std::printf("%s\n", QJsonDocument(all).toJson(QJsonDocument::Indented).constData());
        } else {
            for (const QString& line : storedArchiveLines(catalog.archives))
                std::printf("%s\n", qPrintable(line));
        }
        // The places that did answer have been printed by now; the code only tells that the list
        // may be incomplete.
        return catalog.unreachable.isEmpty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
