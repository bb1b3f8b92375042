/*
 * Drives the backup wizard and, while the window waits in standby, the scheduled work. The Next
 * button checks a page, shows its progress page and clicks the button whose handler runs the job;
 * the timer likewise clicks the automatic backup buttons, so both ways go through ordinary
 * handlers. Jobs run on the calling thread and pump events while they work, which is why buttons
 * are disabled and the job depth is counted. The page's own widgets hold the live schedule:
 * AgendaAtivo with "1" means waiting, and the radio buttons choose the local or internet variant.
 * Results reach a waiting --executar process through the announcements callback.
 */
#include "shell/TfrmBackup.h"

#include "health/HealthGuard.h"
#include "jobs/ArchiveFetch.h"
#include "jobs/Basics.h"
#include "jobs/InteractiveBackup.h"
#include "jobs/Verification.h"
#include "jobs/RestoreJob.h"
#include "increments/ChainRestore.h"
#include "increments/IncrementJob.h"
#include "increments/IncrementState.h"
#include "schedule/ArchiveCatalog.h"
#include "schedule/Handoff.h"
#include "schedule/RestoreDrill.h"
#include "schedule/ScheduledIncrement.h"
#include "schedule/ShopStatusReport.h"
#include "schedule/AutomaticBackups.h"
#include "shell/FormStorage.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduledRun.h"
#include "services/Archiver.h"
#include "services/Autostart.h"
#include "services/Clock.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/RunHistory.h"
#include "shell/Announcements.h"
#include "shell/Dialogs.h"
#include "shell/Fields.h"
#include "shell/JobViews.h"
#include "shell/PageStates.h"
#include "shell/SchedulePage.h"
#include "shell/TfrmBackupUi.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

namespace {
const QString kRestoreCheck = QStringLiteral("Verifique dados para Restauração.");
const QString kRestoreWarning = QStringLiteral(
    "<<< ATENÇÃO >>>\r\nEsse processo substitui sua base de dados por uma base \r\n"
    "arquivada em Backup. Cuidado com essa operação.");
const QString kScheduleQuestion = QStringLiteral(
    "O programa de backup ficará ativo ao lado do relógio, confirma \r\no agendamento?");
const QString kBackupFieldsMissing = QStringLiteral(
    "Informe o banco de dados e o diretório de backup.");
// What Tormalin --executar returns for a run handed to us.
int exitCodeOf(RunOutcome outcome)
{
    // A partial run keeps a code of its own; whatever is neither success nor partial counts as
    // failed.
    return int(outcome == RunOutcome::Succeeded ? ScheduledRunResult::Succeeded
               : outcome == RunOutcome::Partial ? ScheduledRunResult::Partial
                                                : ScheduledRunResult::Failed);
}
} // namespace

TfrmBackup::TfrmBackup(WindowServices services, QWidget* parent)
    : QMainWindow(parent),
      s_(std::move(services)),
      m_ui(std::make_unique<TfrmBackupUi>()),
      errorReport_(s_.messages),
      registry_(s_.store, &s_.protector)
{
    Q_INIT_RESOURCE(tormalin); // the images live in a static library
    formStorage_ = std::make_unique<FormStorage>(registry_, QFileInfo(s_.executablePath).completeBaseName());
    m_ui->setupUi(this, s_.fileDialogs, s_.settings.defaultAdminPassword());
    schedulePage_ = std::make_unique<SchedulePage>(*m_ui, s_.messages, s_.settings);
    tray_ = new TrayIcon(this, s_.trayAvailable);
    announcements_ = std::make_unique<Announcements>(*tray_, s_.notifier, s_.mailer, s_.settings, s_.clock, s_.history);
    // std::exchange empties handoff_ before the reply goes out, so one token is answered once and
    // a later result finds nobody waiting.
    announcements_->onResult([this](RunOutcome outcome) {
        if (handoff_)
            handoff::reply(*std::exchange(handoff_, std::nullopt), exitCodeOf(outcome));
    });
    connectHandlers();
    // Called from inside a running job. The bar moves only on the backup progress page, but events
    // are pumped on each call so that the window keeps repainting. Timer ticks can therefore
    // arrive while a job is still on the stack.
    s_.archiver.setProgressHandler([this](double done) {
        if (m_ui->page() == Page::BackupProgress)
            TfrmBackupUi::showProgress(m_ui->ProgressBar1, done);
        QApplication::processEvents();
    });
    tray_->show();
    m_ui->Timer1->start();
    m_ui->clockTimer->start();
    m_ui->RxClock1->setText(s_.clock.now().toString(QStringLiteral("HH:mm:ss")));
    // The top left corner goes 264 pixels left of and 167 above the centre of the available area
    // (integer halves): a centre of 959,519 places the window at 695,352.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(529 / 2, 334 / 2));
}

TfrmBackup::~TfrmBackup()
{
    tray_->hide();
}

BackupPipeline TfrmBackup::pipeline()
{
    // Each caller gets a fresh pipeline over the same services, registry and history, so handlers
    // share those but not the pipeline itself.
    return BackupPipeline(
        {registry_, s_.backup, s_.archiver, s_.clock, s_.settings, s_.processes, s_.databases, s_.transports, &s_.history});
}

// ---- Start-up, activation, close -------------------------------------------

void TfrmBackup::FormShow()
{
    watcher_.reset(s_.clock.now().date());
    tag_ = 0;
    const QString mode = s_.arguments.value(0);
    if (formStorage_->secretUnreadable())
        s_.messages.warning(kUnreadableRestorePassword);
    // No argument opens the wizard and "1" enters standby; any other argument leaves the page
    // unchanged.
    if (mode.isEmpty()) {
        applySiblingSetup(registry_, *m_ui);
        m_ui->showPage(Page::Start);
    } else if (mode == QLatin1String("1")) {
        standbyStartup();
    }
}

void TfrmBackup::FormActivate()
{
    // tag_ becomes 1 when standbyStartup puts the window in standby, so a standby window goes out
    // of the way on activation. FormShow sets it back to 0 first.
    if (tag_ == 1)
        showMinimized();
}

void TfrmBackup::AppEventsMinimize()
{
    tray_->hideWhenMinimised();
}

void TfrmBackup::AppEventsRestore() {}

void TfrmBackup::RxTrayIcon1DblClick()
{
    showNormal();
    raise();
    activateWindow();
}

void TfrmBackup::FB3Click()
{
    close();
}

void TfrmBackup::restoreRememberedFields()
{
    // Starts from what the page shows now, so a field that the storage leaves alone keeps its
    // present text.
    RememberedFields fields = rememberedFields(*m_ui);
    formStorage_->restore(fields);
    showRememberedFields(*m_ui, fields);
}

void TfrmBackup::saveRememberedFields()
{
    errorReport_.guard([&] { formStorage_->save(rememberedFields(*m_ui)); });
}

void TfrmBackup::standbyStartup()
{
    // The callback is the step that puts the window in standby. AgendaAtivo with "1" is what
    // Timer1Timer looks for, and tag_ makes FormActivate minimise. The tray tip is copied from
    // LblWait, so that label must have its text before the callback runs.
    WindowStandbyView view(*m_ui, [this] {
        m_ui->FB1->setEnabled(false);
        m_ui->FB2->setEnabled(false);
        m_ui->AgendaAtivo->setText(QStringLiteral("1"));
        m_ui->showPage(Page::Standby);
        tag_ = 1;
        tray_->setTip(m_ui->LblWait->text());
        QApplication::processEvents();
    });
    if (!schedule::runStandbyStartup(registry_, view))
        s_.messages.warning(schedule::kUnreadableFtpPassword);
    // Asked after the startup, because the callback above may just have set AgendaAtivo.
    announcements_->warnWhenOverdue(m_ui->AgendaAtivo->text() == QLatin1String("1"));
}

// ---- Wizard navigation --------------------------------------------------

void TfrmBackup::FB1Click()
{
    // Back leaves the three input pages only; on a progress page or in standby the click does
    // nothing.
    if (const Page p = m_ui->page(); p == Page::Backup || p == Page::Restore || p == Page::Schedule)
        m_ui->showPage(Page::Start);
}

// Pages are handled from the last back: a page this click shows is not
// handled again by the same click.
void TfrmBackup::FB2Click()
{
    TfrmBackupUi& ui = *m_ui;
    // The question appears only once the page's check has passed. After a confirmation the page is
    // Standby, so none of the tests below match.
    if (ui.page() == Page::Schedule && schedulePage_->check() && s_.messages.confirm(kScheduleQuestion))
        confirmSchedule();
    if (ui.page() == Page::Restore) {
        if (ui.FilenameEdit2->text().isEmpty() || ui.FilenameEdit3->text().isEmpty())
            return s_.messages.warning(kRestoreCheck);
        // The progress page must be showing before the job starts: handOverToJob looks at the page
        // afterwards to decide whether to give Close back.
        ui.showPage(Page::RestoreProgress);
        handOverToJob(ui.BitBtn2);
    }
    if (ui.page() == Page::Backup) {
        if (ui.FilenameEdit1->text().trimmed().isEmpty() || ui.DirectoryEdit1->text().trimmed().isEmpty())
            return s_.messages.warning(kBackupFieldsMissing);
        ui.showPage(Page::BackupProgress);
        handOverToJob(ui.BitBtn1);
    }
    if (ui.page() == Page::Start) {
        if (ui.RB1->isChecked()) {
            ui.showPage(Page::Backup);
        } else if (ui.RB2->isChecked()) {
            s_.messages.warning(kRestoreWarning);
            ui.showPage(Page::Restore);
        } else if (ui.RB3->isChecked()) {
            ui.showPage(Page::Schedule);
        }
        ui.FB1->setEnabled(true);
    }
}

void TfrmBackup::handOverToJob(QPushButton* trigger)
{
    // Counts nested jobs, so that a pending close waits for the outermost one: with depths 1, 2,
    // 1, 0 it is looked at only on reaching 0. The zero timer runs the close from the event loop,
    // after this call has returned, and the scope guard does the same when the job throws.
    ++jobDepth_;
    const auto done = qScopeGuard([this] {
        if (--jobDepth_ == 0 && closePending_)
            QTimer::singleShot(0, this, &QWidget::close);
    });
    for (QPushButton* button : {m_ui->FB1, m_ui->FB2, m_ui->FB3})
        button->setEnabled(false);
    // Lets the progress page paint before the pause. The buttons are disabled first, so a click
    // delivered here cannot start a second job.
    QApplication::processEvents();
    s_.clock.sleep(1000);
    // click() runs the connected handler before it returns, so the page test below sees the state
    // the job left behind.
    trigger->click();
    // A failed job leaves its progress page as it was, with Close to leave it.
    if (m_ui->page() == Page::BackupProgress || m_ui->page() == Page::RestoreProgress) {
        m_ui->FB3->setEnabled(true);
        m_ui->hideProgress(); // no empty bar left under the rows
    }
}

void TfrmBackup::confirmSchedule()
{
    m_ui->AgendaAtivo->setText(QStringLiteral("1"));
    m_ui->showPage(Page::Standby);
    m_ui->LblWait->setText(QStringLiteral("Realizar backup às ") + m_ui->AgendaHora1->text5());
    m_ui->FB1->setEnabled(false);
    m_ui->FB2->setEnabled(false);
    // The "1" registered here is the argument that makes the next logon start in standby, both for
    // the lock in runTormalin and for the mode in FormShow.
    s_.autostart.registerAtLogon(s_.executablePath, QStringLiteral("1"));
    // The fields are read after AgendaAtivo has been set to "1" above; keep that order, so that
    // what is read matches the window's state.
    schedule::storeSchedule(registry_, schedulePage_->fields());
    showMinimized();
}

void TfrmBackup::RadioButton3Click()
{
    schedulePage_->toggleVariant();
}

void TfrmBackup::AgendaHostEnter()
{
    schedulePage_->clearHint(m_ui->AgendaHost);
}

void TfrmBackup::AgendaUsuarioEnter()
{
    schedulePage_->clearHint(m_ui->AgendaUsuario);
}

void TfrmBackup::AgendaSenhaEnter()
{
    schedulePage_->clearHint(m_ui->AgendaSenha);
}

// ---- Jobs -----------------------------------------------------------------

void TfrmBackup::BitBtn1Click()
{
    BackupRows rows(*m_ui);
    auto jobs = pipeline();
    showHistory(*m_ui, runInteractiveBackup(jobs, m_ui->FilenameEdit1->text(), m_ui->DirectoryEdit1->text(), rows));
}

void TfrmBackup::BitBtn2Click()
{
    RestoreRows rows(*m_ui);
    RestoreRequest request = restoreRequest(*m_ui, s_.settings);
    // A remote archive picked from the list is fetched and checked first.
    if (stored_ && storedChoice_ >= 0 && stored_->archives[storedChoice_].location == request.backupFile
        && (stored_->archives[storedChoice_].place != QLatin1String("local")
            || stored_->archives[storedChoice_].level >= 0)) {
        const StoredArchive archive = stored_->archives[storedChoice_];
        request.source = archive.location;
        request.expectedBase = Basics::baseName(registry_.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text")));
        // The archive is captured by value, but its holder is looked up through stored_ and
        // storedChoice_ when the fetch runs. Both must stay unchanged until runRestore returns.
        request.fetchBackup = [this, archive](const std::function<void(double)>& progress) {
            return fetchArchive(stored_->holderOf(storedChoice_), archive, TempDir(), progress);
        };
        if (archive.level >= 0) // an hourly point: its chain, restored by the server
            request.restoreInto = increments::restoreTo(
                {&stored_->holderOf(storedChoice_)}, increments::baseOf(request.expectedBase), archive.when, s_.archiver,
                s_.pages, request.archivePassword, {"user_name=" + request.user, "password=" + request.password});
    }
    showHistory(*m_ui, runRestore(s_.processes, s_.databases, s_.archiver, s_.clock, request, rows, &s_.history));
}

void TfrmBackup::BtnCopiasClick()
{
    stored_ = std::make_unique<ArchiveCatalog>(
        listStoredArchives(registry_, s_.settings, s_.transports, s_.clock, s_.history.list()));
    stored_->addPoints(increments::baseOf(registry_.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text"))));
    // An index belongs to the catalog it was chosen from. Clearing it with each new listing means
    // that an empty list or a cancelled choice leaves BitBtn2Click treating the field as a plain
    // file.
    storedChoice_ = -1;
    // Places that could not be listed are named in the warning and in the chooser alike, so a
    // short list is not taken for a complete one.
    const QString unreachable = stored_->unreachable.isEmpty()
                                    ? QString()
                                    : QStringLiteral("\n\nNão foi possível listar: ") + stored_->unreachable.join('\n');
    if (stored_->archives.isEmpty()) {
        s_.messages.warning(QStringLiteral("Nenhuma cópia guardada foi encontrada.") + unreachable);
        return;
    }
    const auto chosen = s_.fileDialogs.chooseItem(this, QStringLiteral("Cópias guardadas"),
                                                  QStringLiteral("Escolha o backup a restaurar:") + unreachable,
                                                  storedArchiveLines(stored_->archives));
    if (!chosen)
        return;
    storedChoice_ = *chosen;
    m_ui->FilenameEdit2->setText(stored_->archives[*chosen].location);
    // The scheduled database is only a default; a target the user has already entered stays.
    if (m_ui->FilenameEdit3->text().isEmpty())
        m_ui->FilenameEdit3->setText(registry_.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text")));
}

void TfrmBackup::Timer1Timer()
{
    announcements_->warnWhenOverdue(m_ui->AgendaAtivo->text() == QLatin1String("1"));
    // [schedule] days: a day the shop is closed has no run (and is not owed one).
    const bool due = watcher_.tick(m_ui->AgendaAtivo->text(), m_ui->AgendaHora1->text5(), s_.clock.now(),
                                   s_.settings.catchUp(), schedule::lastAutomaticRun(registry_))
                     && s_.settings.runsOn(s_.clock.now().date());
    // Only a window waiting for the schedule answers for it.
    if (!due && m_ui->AgendaAtivo->text() != QLatin1String("1"))
        return;
    // Another process of this user waits for the same minute: it runs the day's backup.
    if (!AcquireStandbyLock())
        return;
    // Tormalin --executar hands us the run and waits for its result: today's
    // if this process already ran it, else the one it starts now.
    if (const auto token = handoff::take()) {
        // Three answers. If today's run ended at 02:00, a request at 10:00 gets that result at
        // once, with no second backup. With neither variant selected the reply is 2, nothing
        // configured. Otherwise the token is kept, and the result callback set in the constructor
        // replies when the run ends.
        if (const auto ranToday = announcements_->resultOn(s_.clock.now().date()))
            handoff::reply(*token, exitCodeOf(*ranToday));
        else if (!m_ui->RadioButton2->isChecked() && !m_ui->RadioButton3->isChecked())
            handoff::reply(*token, 2);
        else
            handoff_ = token;
    }
    // A handed over run starts now, whatever the scheduled time. The lesser work below has its
    // turn only on ticks without a full run.
    if (due || handoff_) {
        runScheduledNow();
    } else {
        retryOffsiteCopy();
        makeIncrementIfDue();
    }
}

// [increments]: the hourly point, when one is due; only a failure is said.
void TfrmBackup::makeIncrementIfDue()
{
    if (s_.settings.increments().everyMinutes <= 0)
        return;
    const IncrementContext context{s_.settings, s_.pages, s_.probe, s_.databases, s_.archiver, s_.clock, &s_.history};
    const auto result = makeScheduledIncrementIfDue(registry_, context, s_.transports);
    // An empty result means there was no attempt, so nothing is announced or published.
    if (!result)
        return;
    if (!result->made)
        announcements_->incrementFailed(result->failure);
    auto jobs = pipeline();
    BackupContext c = jobs.context();
    shop_status::publish(c); // the provider sees the point, failures included
}

// Today's run was partial (its off-site copy failed): every hour, until the
// place answers, the local archive missing there is sent.
void TfrmBackup::retryOffsiteCopy()
{
    const QDateTime now = s_.clock.now();
    // Having no result today also differs from Partial and ends here. The retry time is invalid
    // until a scheduled run in this process sets it, so no retry comes before that.
    if (announcements_->resultOn(now.date()) != RunOutcome::Partial || offsiteSettled_ == now.date()
        || !offsiteRetryAt_.isValid() || now < offsiteRetryAt_)
        return;
    // Moved on before the attempt, so a failure or an exception still waits its hour: a run that
    // ended at 02:10 is tried from 03:10, and if that try starts at 03:10, next from 04:10.
    offsiteRetryAt_ = now.addSecs(3600);
    auto jobs = pipeline();
    // Stays empty for the local variant; the FTP fields of the page are used only when the
    // internet variant is selected.
    std::optional<RemoteTarget> internet;
    if (m_ui->RadioButton3->isChecked())
        internet = RemoteTarget{m_ui->AgendaHost->text(), m_ui->AgendaUsuario->text(), m_ui->AgendaSenha->text()};
    if (retryMissedOffsiteCopy(jobs, m_ui->AgendaDB->text(), m_ui->AgendaDiretorio->text(), internet))
        offsiteSettled_ = now.date();
}

void TfrmBackup::runScheduledNow()
{
    // Recorded before the job starts, because Timer1Timer passes this date to the watcher: it
    // already stands if the job fails or if a tick arrives while the job pumps events.
    schedule::recordAutomaticRun(registry_, s_.clock.now().date());
    auto jobs = pipeline();
    BackupContext c = jobs.context();
    heartbeat::started(c);
    // The clicks run the backup to its end before returning, so its result can be asked for below.
    // A waiting --executar is answered during the click, not after the health check and the drill.
    if (m_ui->RadioButton2->isChecked())
        m_ui->BtnAgendaLocal->click();
    if (m_ui->RadioButton3->isChecked())
        m_ui->BtnAgendaNet->click();
    offsiteRetryAt_ = s_.clock.now().addSecs(3600); // a partial run's off-site copy, tried again then
    // Published now as well as at the end, so the backup's result does not wait for the checks
    // that follow.
    shop_status::publish(c);
    const auto outcome = announcements_->resultOn(s_.clock.now().date());
    // A run that left no result for today is reported as 1, failed.
    heartbeat::ended(c, outcome ? exitCodeOf(*outcome) : 1,
                     m_ui->LblStatus->text() + '\n' + m_ui->LblStatus->toolTip());
    checkHealthAfterRun();
    drillStoredCopies();
    shop_status::publish(c); // now with the health check and the drill
}

// Whatever the run's result (already announced): the live database's health,
// what is new said once.
void TfrmBackup::checkHealthAfterRun()
{
    if (s_.settings.health().enabled)
        announcements_->health(guardHealth({registry_, s_.probe, &s_.history, s_.clock, s_.settings}));
}

// On the drill's weekday, after the run: the copies kept off-site read back.
void TfrmBackup::drillStoredCopies()
{
    BackupVerifier verifier(s_.archiver, s_.processes, s_.databases);
    // The last argument supplies the random choice: for n = 3 it returns 0, 1 or 2, never n
    // itself.
    announcements_->drill(runDrillIfDue({registry_, s_.settings, s_.transports, s_.archiver, verifier, s_.clock,
                                         s_.history, [](int n) { return int(QRandomGenerator::global()->bounded(n)); }}));
}

void TfrmBackup::BtnAgendaLocalClick()
{
    WindowStatusLine status(*m_ui, [this](const QString& text) { announcements_->suspicious(text); });
    auto jobs = pipeline();
    // The detail is passed as a callable rather than as text, because status has nothing to tell
    // until the run has written to it.
    announcements_->around([&] { return runAutomaticLocal(jobs, m_ui->AgendaDB->text(), m_ui->AgendaDiretorio->text(), status); },
                           [&status] { return status.detail(); });
}

void TfrmBackup::BtnAgendaNetClick()
{
    WindowStatusLine status(*m_ui, [this](const QString& text) { announcements_->suspicious(text); });
    auto jobs = pipeline();
    // Host, user and password are copied when the button is clicked, so edits made during the run
    // do not reach it. Unlike the local variant, this one is given no backup directory.
    const RemoteTarget target{m_ui->AgendaHost->text(), m_ui->AgendaUsuario->text(), m_ui->AgendaSenha->text()};
    announcements_->around([&] { return runAutomaticInternet(jobs, target, m_ui->AgendaDB->text(), status); },
                           [&status] { return status.detail(); });
}
