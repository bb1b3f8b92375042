/*
 * Runs the daily backup through the pipeline, either into a directory with an optional off-site
 * copy or to a server with an optional local copy. The second copy travels in a Copies value whose
 * list the pipeline fills with the delivery results. Once the off-site place has received today's
 * archive, the same run also tries to send one earlier day that is missing there. Progress and
 * results go to the StatusLine, while the catch-up reports through its own history row. The hourly
 * retry makes no new backup: it rebuilds the two destinations and goes straight to the catch-up.
 */
#include "schedule/AutomaticBackups.h"

#include "destinations/DestinationFactory.h"
#include "jobs/BackupPipeline.h"
#include "jobs/Basics.h"
#include "services/Clock.h"
#include "services/Archiver.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/SystemSettings.h"

#include "jobs/RunRecorder.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <map>

namespace {
void announceWarnings(const BackupReport& report, StatusLine& status)
{
    for (const QString& warning : report.warnings)
        status.warn(warning);
}

// The internet run's report: each failed step ends on its status text.
class StatusHooks : public RunHooks {
public:
    StatusHooks(StatusLine& status, QString connectFailure) : status_(status)
    {
        failures_ = {
            {Step::Connect, std::move(connectFailure)},
            {Step::ServerBackup, QStringLiteral("Erro ao Realizar o Backup...")},
            {Step::Compress, QStringLiteral("Erro ao Compactar o Backup...")},
            {Step::Verify, QStringLiteral("Erro ao Verificar o Backup...")},
            {Step::Deliver, QStringLiteral("Erro ao Transmitir o Backup...")},
        };
    }
    std::optional<QString> report(Step step, const QString& reason) override
    {
        // Uses at(), which throws for a step without an entry, so a new Step that can be reported
        // here needs its text in the constructor.
        const QString& text = failures_.at(step);
        status_.failed(text, reason);
        return text;
    }

private:
    StatusLine& status_;
    std::map<Step, QString> failures_;
};
} // namespace

namespace {
// [copies]: the scheduled run's second destination, when one is set.
struct Copies {
    // Owns the object that the entries of list point to. Moving the unique_ptr keeps those
    // pointers good, but destroying the destination while list is in use would leave them
    // dangling. Both members stay empty when the copy is not configured.
    std::unique_ptr<Destination> destination;
    std::vector<SecondCopy> list;
};

SecondCopy secondCopy(Destination& destination, const QString& kind, bool encrypted)
{
    SecondCopy copy;
    copy.destination = &destination;
    copy.kind = kind;
    copy.encrypted = encrypted;
    return copy;
}

Copies localCopyOf(const BackupContext& c, const QString& database)
{
    Copies copies;
    const CopiesSettings& wanted = c.settings.copies();
    if (wanted.localDir.isEmpty())
        return copies;
    const QString base = Basics::baseName(database);
    // One clock reading serves both the file name's stamp and the delivery context, so the two
    // cannot disagree when midnight passes in between.
    const QDateTime now = c.clock.now();
    copies.destination = destinations::directory(wanted.localDir, base + Basics::backupStamp(now) + ".zip",
                                                 {c.settings, Basics::serverPath(database), base, now});
    copies.list.push_back(secondCopy(*copies.destination, QStringLiteral("copia-local"), wanted.localEncrypted));
    return copies;
}

Copies offsiteCopyOf(BackupContext& c, const QString& database)
{
    Copies copies;
    const CopiesSettings& wanted = c.settings.copies();
    if (wanted.offsite.isEmpty())
        return copies;
    const QString base = Basics::lowerAsciiOnly(Basics::baseName(database));
    copies.destination = destinations::remote({wanted.offsite, wanted.offsiteUser, wanted.offsitePassword},
                                              c.transports, {c.settings, Basics::serverPath(database), base, c.clock.now()});
    // The off-site copy is marked encrypted whatever the settings say; only the local copy has a
    // setting for it.
    copies.list.push_back(secondCopy(*copies.destination, QStringLiteral("copia-remota"), true));
    return copies;
}

// A night whose off-site copy failed is caught up by the next run that
// reaches the off-site place: the newest local archive of an earlier day
// that is missing there goes as that day's dated copy (sealed first when the
// local one is plain), read back before it is sent. Its own history line.
// withToday: today's own archive counts as missed too (the standby's retry
// of a partial run). True when nothing is missing any more.
bool catchUpMissedDay(const BackupContext& c, Destination& offsite, Destination& local, bool localSealed,
                      const QString& database, bool withToday = false)
{
    QList<StoredArchive> there, here;
    // Both listings come before the recorder is created, so a place that cannot be listed leaves
    // no extra history row.
    try {
        there = offsite.archives();
        here = local.archives();
    } catch (const std::exception&) {
        return false; // the run's own lines already say what could not be reached
    }
    // One dated archive is enough to count a day as sent. Undated uploads prove nothing about a
    // day and are ignored.
    QSet<QDate> sent;
    for (const StoredArchive& a : there)
        if (a.when.isValid())
            sent.insert(a.when.date());
    const QDate today = c.clock.now().date();
    // Takes the first match, so getting the newest day depends on archives() listing newest first.
    // With local copies of 5, 4 and 3 March, only the 3rd off-site and today the 5th, the 4th is
    // chosen, or the 5th when withToday is set.
    const auto missing = std::find_if(here.begin(), here.end(), [&](const StoredArchive& a) {
        return a.when.isValid() && (a.when.date() < today || (withToday && a.when.date() == today))
               && !sent.contains(a.when.date());
    });
    if (missing == here.end())
        return true;
    const QDate day = missing->when.date();
    RunRecorder run(c.history, c.clock, QStringLiteral("copia-remota"), Basics::serverPath(database), offsite.describe());
    run.note(QStringLiteral("Cópia de %1 enviada depois: %2.").arg(day.toString(QStringLiteral("dd/MM/yyyy")),
                                                                   missing->location));
    QStringList scratch;
    try {
        const QString password = c.settings.archivePassword();
        run.step(QStringLiteral("verificação"));
        QString archive = missing->location;
        // A plain local archive is unpacked and packed again with the archive password, so it does
        // not leave in the clear. A sealed one is sent as it is.
        if (!localSealed) {
            const QString backup = c.archiver.extractBackup(archive, {}, TempDir());
            scratch << backup;
            archive = TempDir() + QStringLiteral("recuperado-") + QFileInfo(archive).fileName();
            // Listed for deletion before it is written, so a half-made file is removed too if
            // archiving throws. The local archive itself is never put in scratch and therefore
            // survives the clean-up.
            scratch << archive;
            c.archiver.archive(archive, backup, password);
        }
        // Both the resealed and the untouched archive pass here before sending; an exception at
        // this point means nothing is delivered.
        c.archiver.verify(archive, password);
        run.run().archiveSize = QFileInfo(archive).size();
        run.step(QStringLiteral("envio"));
        // Passes the archive's own day, not today's, so that the copy is dated by the backup it
        // holds.
        offsite.deliverDated(archive, day, run);
        run.delivered();
        run.succeed();
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
        for (const QString& file : scratch)
            deleteQuietly(file);
        return false;
    }
    for (const QString& file : scratch)
        deleteQuietly(file);
    return true;
}

// What did not arrive, for the announcements of a partial run.
void sayWhatFailed(const BackupReport& report, const std::vector<SecondCopy>& copies, StatusLine& status)
{
    // The main destination's failure comes first, then one line for each second copy that was not
    // delivered.
    QStringList failed;
    if (!report.mainFailure.isEmpty())
        failed << report.mainFailure;
    for (const SecondCopy& copy : copies)
        if (!copy.delivered)
            failed << copy.failure;
    status.partial(failed.join('\n'));
}
} // namespace

RunOutcome runAutomaticLocal(BackupPipeline& pipeline, const QString& database, const QString& directory,
                             StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Local Automático em: ") + directory, true);
    BackupContext c = pipeline.context();
    Copies offsite = offsiteCopyOf(c, database);
    RunHooks quiet; // no rows, no pages, no events between polls; errors propagate
    const BackupReport report =
        pipeline.runToDirectory(database, directory, quiet, QStringLiteral("automatico-local"), &offsite.list);
    // Today's delivery has just shown that the off-site place works, so the catch-up is worth
    // trying. It comes before the Failed check, so a missed day can still go on a night when the
    // local copy failed. Its result is ignored because it must not change this run's outcome.
    if (!offsite.list.empty() && offsite.list.front().delivered) {
        const auto here = destinations::directory(
            directory, {}, {c.settings, Basics::serverPath(database), Basics::baseName(database), c.clock.now()});
        catchUpMissedDay(c, *offsite.destination, *here, false, database);
    }
    if (report.outcome == RunOutcome::Failed) // the local copy's own error, as without [copies]
        throw UserError(report.mainFailure);
    announceWarnings(report, status);
    // A partial run whose local copy arrived still gets the finished text; the missing off-site
    // copy is announced separately by sayWhatFailed.
    if (report.mainFailure.isEmpty())
        status.setStatus(QStringLiteral("Backup Local Finalizado em: ")
                             + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                         false);
    else
        status.setStatus(report.mainFailure, false);
    if (report.outcome == RunOutcome::Partial)
        sayWhatFailed(report, offsite.list, status);
    return report.outcome;
}

RunOutcome runAutomaticInternet(BackupPipeline& pipeline, const RemoteTarget& target, const QString& database,
                                StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Internet Automático em: ") + target.host, true);
    const QString base = Basics::baseName(database);
    // The remote base is cut back out of this name: "bkloja.zip" loses its first two characters
    // and its last four, leaving "loja".
    const QString archiveName = Basics::lowerAsciiOnly("bk" + base + ".zip");
    BackupContext c = pipeline.context();
    const auto destination = destinations::remote(
        target, c.transports, {c.settings, Basics::serverPath(database), archiveName.mid(2).chopped(4), c.clock.now()});
    Copies local = localCopyOf(c, database);
    StatusHooks hooks(status, destination->connectFailure());
    BackupReport report;
    const bool uploaded = pipeline.run({QStringLiteral("automatico-internet"), database, TempDir() + base + ".FBK",
                                        TempDir() + archiveName, true},
                                       *destination, hooks, report, &local.list);
    // Must stay above the early return: a run can be partial because the upload failed while the
    // local copy arrived, and that has to be announced too.
    if (report.outcome == RunOutcome::Partial)
        sayWhatFailed(report, local.list, status);
    // Leaves before the finished text, which would otherwise overwrite the failure that
    // StatusHooks put on the status line.
    if (!uploaded)
        return report.outcome;
    // The local copy is the only source for a missed day here, so without one there is nothing to
    // catch up from. The localEncrypted setting tells whether it must be sealed before sending.
    if (!local.list.empty())
        catchUpMissedDay(c, *destination, *local.destination, c.settings.copies().localEncrypted, database);
    announceWarnings(report, status);
    status.setStatus(QStringLiteral("Backup Internet Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
    return report.outcome;
}

bool retryMissedOffsiteCopy(BackupPipeline& pipeline, const QString& database, const QString& directory,
                            const std::optional<RemoteTarget>& internet)
{
    BackupContext c = pipeline.context();
    std::unique_ptr<Destination> offsite, here;
    bool sealed = false;
    // The two schedules swap roles: with internet the server is the off-site place and [copies]
    // holds the local archives, otherwise the directory holds them and [copies] names the off-site
    // place. If the [copies] side is not configured, the answer is true, as no retry could ever
    // help.
    if (internet) {
        Copies local = localCopyOf(c, database);
        if (!local.destination)
            return true;
        here = std::move(local.destination);
        offsite = destinations::remote(*internet, c.transports,
                                       {c.settings, Basics::serverPath(database),
                                        Basics::lowerAsciiOnly(Basics::baseName(database)), c.clock.now()});
        sealed = c.settings.copies().localEncrypted;
    } else {
        Copies copy = offsiteCopyOf(c, database);
        if (!copy.destination)
            return true;
        offsite = std::move(copy.destination);
        here = destinations::directory(directory, {}, {c.settings, Basics::serverPath(database),
                                                       Basics::baseName(database), c.clock.now()});
    }
    // After a daily run the destination has already been used for a delivery; this one is new and
    // has to connect before the catch-up uses it.
    try {
        offsite->connect();
    } catch (const std::exception&) {
        return false; // still unreachable: the next hour tries again
    }
    return catchUpMissedDay(c, *offsite, *here, sealed, database, true);
}
