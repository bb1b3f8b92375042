/*
 * Gathers the state of a shop's automatic backup and uploads it as status.json, with recent runs
 * in historico.json, to the shop's folder in the object store. publish draws on the registry, the
 * settings, the run history and the store's own latest.json, so it belongs after the run has
 * entered the history. A status that cannot be uploaded is kept in a local file and its bytes
 * travel in the next one. Exceptions while the status is built or sent are swallowed, which keeps
 * the backup's result untouched.
 */
#include "schedule/ShopStatusReport.h"

#include "destinations/LatestArchive.h"
#include "destinations/PendingUploads.h"
#include "destinations/ShopStatusFile.h"
#include "jobs/BackupPipeline.h"
#include "jobs/Basics.h"
#include "schedule/ScheduleSettings.h"
#include "services/Clock.h"
#include "services/Files.h"
#include "services/ObjectStore.h"
#include "services/RemoteEndpoint.h"
#include "services/RunHistory.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"
#include "Version.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSaveFile>

QDateTime shop_status::nextRun(const QTime& at, const QList<int>& days, const QDateTime& after)
{
    // Eight days are tried because today may match too late. With Monday as the only day at 09:00
    // and after at Monday 10:00, step 0 is already past and step 7 gives next Monday.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = after.date().addDays(ahead);
        const QDateTime candidate(day, at);
        if (days.contains(day.dayOfWeek()) && candidate > after)
            return candidate;
    }
    // An empty day list ends here with an invalid QDateTime.
    return {};
}

namespace {
// The run's own row: the newest automatic one.
std::optional<RunRecord> lastAutomaticRun(IRunHistory& history)
{
    // The history is read newest first, so the first match is the latest automatic run. With no
    // match among the rows asked for, publish does nothing.
    for (const RunRecord& run : history.list(1000)) // hourly points come between the daily runs
        if (run.kind.startsWith(QLatin1String("automatico-")))
            return run;
    return std::nullopt;
}

// historico.json: the automatic runs of the last 30 days, oldest first, for
// the provider's page (duration and size by day).
QByteArray recentRuns(IRunHistory& history, const QDateTime& now)
{
    QJsonArray runs;
    const QList<RunRecord> all = history.list(0);
    // Walked backwards to turn newest first into oldest first. The age is counted in calendar
    // days: a run 30 days back is kept, one 31 days back is dropped.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->kind.startsWith(QLatin1String("automatico-")) && it->started.daysTo(now) <= 30)
            runs.append(QJsonObject{{"inicio", it->started.toUTC().toString(Qt::ISODate)},
                                    {"duracao_s", double(it->started.secsTo(it->finished))},
                                    {"tamanho", double(it->archiveSize)},
                                    {"resultado", it->succeeded ? "sucesso" : it->partial ? "parcial" : "falhou"}});
    return QJsonDocument(QJsonObject{{"versao", 1}, {"execucoes", runs}}).toJson();
}

} // namespace

void shop_status::publish(BackupContext& c)
{
    using schedule::kSettingsKey;
    if (!c.history)
        return;
    // The value is read as an integer only once it is known to exist; 0 stands for no schedule and
    // matches neither kind.
    const qint32 kind = c.registry.raw(kSettingsKey, QStringLiteral("AgendaTipo"))
                            ? c.registry.readInteger(kSettingsKey, QStringLiteral("AgendaTipo"))
                            : 0;
    const QString host = c.registry.readString(kSettingsKey, QStringLiteral("AgendaHost_Text"));
    QString place;
    // An internet schedule that already goes to S3 wins over the offsite copy. A local schedule or
    // one to another kind of host still publishes when the offsite copy is on S3; otherwise place
    // stays empty and nothing is sent.
    if (kind == 2 && RemoteEndpoint::schemeOf(host) == RemoteEndpoint::Scheme::S3)
        place = host;
    else if (RemoteEndpoint::schemeOf(c.settings.copies().offsite) == RemoteEndpoint::Scheme::S3)
        place = c.settings.copies().offsite;
    const auto run = lastAutomaticRun(*c.history);
    if (place.isEmpty() || !run)
        return;
    try {
        const RemoteEndpoint where = RemoteEndpoint::parse(place);
        const QString shop = c.settings.s3().shop;
        // The key prefix ends in a slash: directory "a/b" and shop "c" give "a/b/c/", and an empty
        // directory gives "c/" without a leading slash.
        const QString folder = (where.directory.isEmpty() ? QString() : where.directory + '/') + shop + '/';
        const QString database = c.registry.readString(kSettingsKey, QStringLiteral("AgendaDB_Text"));
        ShopStatusFile s;
        s.shop = shop;
        s.database = Basics::serverPath(database);
        s.result = run->succeeded ? QStringLiteral("sucesso") : run->partial ? QStringLiteral("parcial")
                                                                              : QStringLiteral("falhou");
        // Covers partial runs as well as failed ones. The last recorded step is taken as the one
        // that failed.
        if (!run->succeeded) {
            s.failedStep = run->steps.isEmpty() ? QString() : run->steps.last().first;
            s.reason = run->error;
        }
        s.started = run->started;
        s.finished = run->finished;
        s.time = c.registry.readString(kSettingsKey, QStringLiteral("AgendaHora1_Text"));
        s.variant = kind == 1 ? QStringLiteral("local") : QStringLiteral("internet");
        s.days = c.settings.runDaysText();
        s.graceMinutes = c.settings.graceMinutes();
        s.nextRun = nextRun(QTime::fromString(s.time, QStringLiteral("HH:mm")), c.settings.runDays(), c.clock.now());
        s.databaseSize = QFileInfo(Basics::unquoted(database)).size();
        // Free space is measured where the run needs it: in the target directory for a local
        // schedule, otherwise in the temporary directory. It stays unset when no volume is found.
        const QString target = kind == 1 ? c.registry.readString(kSettingsKey, QStringLiteral("AgendaDiretorio_Text"))
                                         : TempDir();
        if (const auto volume = volumeOf(Basics::unquoted(target)))
            s.freeSpace = volume->freeBytes;
        s.version = QStringLiteral(TORMALIN_VERSION);
        // The health check and the drill of the remote copies after the run.
        for (const RunRecord& r : c.history->list(1000)) {
            // Rows come newest first, so the validity test keeps the latest health check and
            // ignores older ones.
            if (r.kind == QLatin1String("saude") && !s.healthChecked.isValid()) {
                s.healthChecked = r.started;
                s.healthWarnings = r.succeeded ? r.note : r.error;
            }
            // Only an increment started today counts, and again the newest one wins.
            if (r.kind == QLatin1String("incremento") && !s.incremented.isValid()
                && r.started.date() == c.clock.now().date()) {
                s.incremented = r.started;
                s.incrementResult = r.succeeded ? QStringLiteral("sucesso") : QStringLiteral("falhou");
                s.incrementDetail = r.succeeded ? r.note : r.error;
            }
            // One day can hold several drill rows, one line of detail each. A failure sticks:
            // sucesso, falhou, sucesso ends as falhou, because the result is rewritten only while
            // it is still sucesso. drilled ends at the earliest start of the day.
            if (r.kind == QLatin1String("simulado") && r.started.date() == c.clock.now().date()) {
                if (!s.drilled.isValid() || s.drillResult == QLatin1String("sucesso"))
                    s.drillResult = r.succeeded ? QStringLiteral("sucesso") : QStringLiteral("falhou");
                s.drilled = r.started;
                s.drillDetail += (s.drillDetail.isEmpty() ? QString() : QStringLiteral("\n")) + r.destination
                                 + QStringLiteral(": ") + (r.succeeded ? r.note : r.error);
            }
        }
        S3Settings keys = c.settings.s3();
        // The store gets its settings before the first get or put below.
        c.transports.objectStore.setSettings(keys);
        const QString waiting = pending_uploads::pathFor(place, QStringLiteral("status.json"));
        // This inner try keeps an unreadable latest.json from stopping the status: the archive
        // fields stay at their defaults and the upload goes on.
        try {
            // The archive as the run's own latest.json describes it.
            const LatestArchive latest =
                LatestArchive::fromJson(c.transports.objectStore.get(where.host, folder + QStringLiteral("latest.json")));
            // After a failed run latest.json can only describe an older archive, so its data is
            // not reported as this run's.
            if (run->succeeded || run->partial) {
                s.archive = latest.key;
                s.size = latest.size;
                s.sha256 = latest.sha256;
                s.verified = latest.verified;
                s.tables = latest.tables;
                s.records = latest.records;
            }
        } catch (const std::exception&) {
            // no latest.json yet: a shop whose first run failed
        }
        // A status left by an earlier failed upload is attached to this one; when there is none,
        // earlier stays empty.
        QFile earlier(waiting);
        if (earlier.open(QIODevice::ReadOnly))
            s.earlier = earlier.readAll();
        earlier.close();
        try {
            c.transports.objectStore.putBytes(where.host, folder + QStringLiteral("status.json"), s.toJson(),
                                              QStringLiteral("application/json"));
            // The waiting file goes only after the upload succeeded; removed sooner, its status
            // would be lost if the put threw. An exception from the second put also lands in the
            // catch below, which saves this status again.
            QFile::remove(waiting);
            c.transports.objectStore.putBytes(where.host, folder + QStringLiteral("historico.json"),
                                              recentRuns(*c.history, c.clock.now()), QStringLiteral("application/json"));
        } catch (const std::exception&) {
            // The store is out of reach: the status waits for the next run.
            s.earlier.clear();
            // With earlier emptied, the file holds this run's status alone and takes the place of
            // the one that waited before. QSaveFile swaps it in at commit, so an interrupted write
            // leaves the old file whole.
            QSaveFile later(waiting);
            if (later.open(QIODevice::WriteOnly)) {
                later.write(s.toJson());
                later.commit();
            }
        }
    } catch (const std::exception&) {
        // A status that cannot be made never changes the run's result.
    }
}
