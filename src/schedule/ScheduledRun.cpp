/*
 * Runs the stored automatic backup once and reports the outcome to the status line, the monitor
 * URL and the shop's published status. runScheduledBackupOnce checks that a schedule exists, pings
 * the start, lets runOnce choose the local or internet run by AgendaTipo, publishes, and pings the
 * exit code last. The status line is wrapped on the way, so the closing ping can carry the text
 * the caller was shown.
 */
#include "schedule/ScheduledRun.h"

#include "jobs/BackupPipeline.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ShopStatusReport.h"
#include "services/Heartbeat.h"
#include "services/SystemSettings.h"
#include "services/Clock.h"
#include "services/SettingsStore.h"

namespace {
ScheduledRunResult resultOf(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Succeeded:
        return ScheduledRunResult::Succeeded;
    case RunOutcome::Partial:
        return ScheduledRunResult::Partial;
    case RunOutcome::Failed:
        break;
    }
    return ScheduledRunResult::Failed;
}
} // namespace

bool schedule::automaticBackupConfigured(Registry& registry, StatusLine& status)
{
    // raw only tells whether AgendaTipo is stored; its value is not judged here, so an unknown
    // kind passes and is reported by runOnce.
    const auto kind = registry.raw(kSettingsKey, QStringLiteral("AgendaTipo"));
    if (kind && !registry.readString(kSettingsKey, QStringLiteral("AgendaDB_Text")).isEmpty())
        return true;
    status.setStatus(QStringLiteral("Nenhum backup automático está agendado: confirme um agendamento na "
                                    "página \"Agendar Backup Automático\" do Tormalin."),
                     false);
    return false;
}

namespace heartbeat {
void started(BackupContext& c)
{
    if (!c.settings.monitorUrl().isEmpty())
        c.transports.heartbeat.ping(c.settings.monitorUrl() + QStringLiteral("/start"));
}

void ended(BackupContext& c, int exitCode, const QString& said)
{
    // An empty monitor URL turns both pings off. Otherwise the code becomes the last path segment:
    // a partial run pings <url>/3 with its text, a successful one <url>/0 with an empty body.
    if (c.settings.monitorUrl().isEmpty())
        return;
    // The status texts and reasons carry no secret; at most 10 kB of them.
    c.transports.heartbeat.ping(c.settings.monitorUrl() + '/' + QString::number(exitCode),
                                exitCode == 0 ? QByteArray() : said.toUtf8().left(10 * 1024));
}
} // namespace heartbeat

namespace {
// What the run said, for the monitor's ping, passed on as it is said.
class RecordedLine : public StatusLine {
public:
    // Keeps a reference to the caller's status line, which must outlive this object.
    explicit RecordedLine(StatusLine& to) : to_(to) {}
    void setStatus(const QString& text, bool repaintNow) override
    {
        // A new status replaces what was recorded, so the ping ends up with the latest text and
        // not a log of the run.
        said = text;
        to_.setStatus(text, repaintNow);
    }
    void failed(const QString& text, const QString& reason) override
    {
        said = text + '\n' + reason;
        to_.failed(text, reason);
    }
    // Warnings are passed on but not recorded, so they do not reach the ping.
    void warn(const QString& text) override { to_.warn(text); }
    void partial(const QString& text) override
    {
        // Added to the recorded text instead of replacing it: after failed("B", "why"),
        // partial("C") leaves B, why and C on three lines.
        said += '\n' + text;
        to_.partial(text);
    }
    QString said;

private:
    StatusLine& to_;
};

ScheduledRunResult runOnce(Registry& registry, BackupPipeline& pipeline, StatusLine& status)
{
    using schedule::kSettingsKey;
    const QString database = registry.readString(kSettingsKey, QStringLiteral("AgendaDB_Text"));
    const qint32 type = registry.readInteger(kSettingsKey, QStringLiteral("AgendaTipo"));
    // This day's run is done: a standby process does not catch it up again.
    schedule::recordAutomaticRun(registry, pipeline.context().clock.now().date());
    // An exception from either kind of run becomes a status text and Failed, so the caller still
    // gets to publish the status and send the closing ping.
    try {
        if (type == 1) {
            return resultOf(runAutomaticLocal(
                pipeline, database, registry.readString(kSettingsKey, QStringLiteral("AgendaDiretorio_Text")), status));
        }
        if (type == 2) {
            // A password that cannot be opened ends the run here with advice to the user, before a
            // connection is tried with a wrong one.
            const auto password = registry.tryReadSecret(kSettingsKey, QStringLiteral("AgendaSenha_Text"));
            if (!password) {
                status.setStatus(QStringLiteral("A senha do FTP guardada não pôde ser lida (o arquivo de chave "
                                                "secret.key foi trocado ou removido): confirme o agendamento "
                                                "novamente."),
                                 false);
                return ScheduledRunResult::Failed;
            }
            const RemoteTarget target{registry.readString(kSettingsKey, QStringLiteral("AgendaHost_Text")),
                                   registry.readString(kSettingsKey, QStringLiteral("AgendaUsuario_Text")),
                                   *password};
            return resultOf(runAutomaticInternet(pipeline, target, database, status));
        }
    } catch (const std::exception& e) {
        status.setStatus(QString::fromUtf8(e.what()), false);
        return ScheduledRunResult::Failed;
    }
    // Reached when AgendaTipo is neither 1 nor 2; the monitor then gets exit code 2.
    status.setStatus(QStringLiteral("Tipo de agendamento desconhecido (AgendaTipo = %1).").arg(type), false);
    return ScheduledRunResult::NothingConfigured;
}
} // namespace

ScheduledRunResult runScheduledBackupOnce(Registry& registry, BackupPipeline& pipeline, StatusLine& status)
{
    if (!schedule::automaticBackupConfigured(registry, status))
        return ScheduledRunResult::NothingConfigured;
    BackupContext c = pipeline.context();
    heartbeat::started(c);
    RecordedLine recorded(status);
    const ScheduledRunResult result = runOnce(registry, pipeline, recorded);
    // Must follow runOnce, because publish takes the result from the newest automatic row of the
    // run history.
    shop_status::publish(c); // the shop's status in the object store, failures included
    heartbeat::ended(c, int(result), recorded.said);
    return result;
}
