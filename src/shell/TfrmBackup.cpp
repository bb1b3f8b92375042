#include "shell/TfrmBackup.h"

#include "jobs/InteractiveBackup.h"
#include "jobs/RestoreJob.h"
#include "jobs/Sibling.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/FormStorage.h"
#include "schedule/ScheduleSettings.h"
#include "services/Archiver.h"
#include "services/Autostart.h"
#include "services/Clock.h"
#include "services/Errors.h"
#include "services/Mailer.h"
#include "services/Notifier.h"
#include "services/RunHistory.h"
#include "services/Files.h"
#include "shell/Dialogs.h"
#include "shell/Fields.h"
#include "shell/JobViews.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {
const QString kRestoreCheck = QStringLiteral("Verifique dados para Restauração.");
const QString kRestoreWarning = QStringLiteral(
    "<<< ATENÇÃO >>>\r\nEsse processo substitui sua base de dados por uma base \r\n"
    "arquivada em Backup. Cuidado com essa operação.");
const QString kScheduleQuestion = QStringLiteral(
    "O programa de backup ficará ativo ao lado do relógio, confirma \r\no agendamento?");
const QString kBackupFieldsMissing = QStringLiteral(
    "Informe o banco de dados e o diretório de backup.");
const QString kNoArchivePassword = QStringLiteral(
    "A senha que protege o arquivo enviado pela internet não está configurada. Defina "
    "\"internet/archive_password\" (archive_password na seção [internet]) em /etc/tormalin/tormalin.conf "
    "ou ~/.config/tormalin/tormalin.conf e confirme o agendamento novamente.");
const QString kUnreadableFtpPassword = QStringLiteral(
    "A senha do FTP guardada para o backup automático não pôde ser lida: o arquivo de chave "
    "(secret.key) deste usuário foi trocado ou removido. O backup pela internet vai falhar até que a senha "
    "seja digitada de novo: abra o Tormalin, escolha o agendamento e confirme-o com a senha.");
const QString kUnreadableRestorePassword = QStringLiteral(
    "A senha guardada para a restauração não pôde ser lida: o arquivo de chave (secret.key) deste usuário "
    "foi trocado ou removido. Digite a senha novamente quando restaurar.");
const QString kInvalidTime = QStringLiteral(
    "Valor de entrada inválido. Use a tecla Esc para abandonar as alterações");

void makeBold(QLabel* label)
{
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    if (!label->styleSheet().contains("font-weight"))
        label->setStyleSheet(label->styleSheet() + " font-weight: bold;");
    // Sized for regular type: widen to the bold caption, never narrower.
    label->ensurePolished();
    if (!label->wordWrap() && label->width() < label->sizeHint().width())
        label->resize(label->sizeHint().width(), label->height());
}

QString forMemo(QString history)
{
    history.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    history.replace('\r', '\n');
    return history;
}
} // namespace

TfrmBackup::TfrmBackup(WindowServices services, QWidget* parent)
    : QMainWindow(parent),
      s_(std::move(services)),
      errorReport_(s_.messages),
      registry_(s_.store, &s_.protector)
{
    Q_INIT_RESOURCE(tormalin); // the images live in a static library
    formStorage_ = std::make_unique<FormStorage>(registry_, QFileInfo(s_.executablePath).completeBaseName());
    buildLayout();
    for (auto* image : {Image3, Image4, Image5, Image7, Image9})
        image->setVisible(false);
    for (auto* label : {Label5, Label16})
        makeBold(label);
    connectHandlers();
    s_.archiver.setProgressHandler([this](double done) {
        if (page() == 2)
            showProgress(ProgressBar1, done);
        QApplication::processEvents();
    });
    RxTrayIcon1->show();
    Timer1->start();
    clockTimer_->start();
    RxClock1->setText(s_.clock.now().toString(QStringLiteral("HH:mm:ss")));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(529 / 2, 334 / 2));
}

TfrmBackup::~TfrmBackup()
{
    RxTrayIcon1->hide();
}

void TfrmBackup::runGuarded(void (TfrmBackup::*handler)())
{
    errorReport_.guard([&] { (this->*handler)(); });
}

void TfrmBackup::connectHandlers()
{
    auto bind = [this](QPushButton* button, void (TfrmBackup::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { runGuarded(handler); });
    };
    bind(FB1, &TfrmBackup::FB1Click);
    bind(FB2, &TfrmBackup::FB2Click);
    bind(FB3, &TfrmBackup::FB3Click);
    bind(BitBtn1, &TfrmBackup::BitBtn1Click);
    bind(BitBtn2, &TfrmBackup::BitBtn2Click);
    bind(BtnAgendaLocal, &TfrmBackup::BtnAgendaLocalClick);
    bind(BtnAgendaNet, &TfrmBackup::BtnAgendaNetClick);
    connect(Timer1, &QTimer::timeout, this, [this] { runGuarded(&TfrmBackup::Timer1Timer); });
    connect(clockTimer_, &QTimer::timeout, this,
            [this] { RxClock1->setText(s_.clock.now().toString(QStringLiteral("HH:mm:ss"))); });
    for (auto* option : {RadioButton2, RadioButton3})
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                runGuarded(&TfrmBackup::RadioButton3Click);
        });
    connect(RxTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick)
            runGuarded(&TfrmBackup::RxTrayIcon1DblClick);
    });
    connect(AgendaHora1, &MaskedTimeEdit::invalidInput, this, [this] {
        QApplication::beep();
        // Report after the focus change has finished, then return to the field.
        QTimer::singleShot(0, this, [this] {
            errorReport_.show(UserError(kInvalidTime));
            AgendaHora1->setFocus();
            AgendaHora1->setCursorPosition(qMax(0, AgendaHora1->firstMissingPosition()));
        });
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { saveRememberedFields(); });
    // Activation is raised again only after another window of ours (a message
    // box, a file picker) has had the focus.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused && focused != windowHandle())
            activatedOnce_ = false;
    });
}

int TfrmBackup::page() const
{
    return Tab->currentIndex();
}

void TfrmBackup::showPage(int page)
{
    Tab->setCurrentIndex(page);
}

void TfrmBackup::showProgress(QProgressBar* bar, double done)
{
    bar->setValue(qBound(0, int(done * 100), 100));
    bar->setVisible(true);
    bar->repaint();
}

void TfrmBackup::markRow(QLabel* image, QLabel* label)
{
    // A new step starts from nothing.
    for (QProgressBar* bar : {ProgressBar1, ProgressBar2})
        if (bar->parentWidget()->isAncestorOf(label))
            bar->setValue(0);
    image->setVisible(true);
    makeBold(label);
    image->repaint();
    label->repaint();
}

void TfrmBackup::setStatus(const QString& text, bool repaintNow)
{
    LblStatus->setText(text);
    if (repaintNow)
        LblStatus->repaint();
}

void TfrmBackup::setTrayTip(const QString& text)
{
    trayTip_ = text.section('|', 0, 0).left(63);
    RxTrayIcon1->setToolTip(trayTip_);
}

BackupPipeline TfrmBackup::pipeline()
{
    return BackupPipeline(
        {registry_, s_.backup, s_.archiver, s_.clock, s_.settings, s_.processes, s_.databases, &s_.history});
}

// ---- Start-up, show, activation, close ---------------------------------

void TfrmBackup::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    restoreRememberedFields();
    runGuarded(&TfrmBackup::FormShow);
}

void TfrmBackup::FormShow()
{
    watcher_.reset(s_.clock.now().date());
    tag_ = 0;
    const QString mode = s_.arguments.value(0);
    if (formStorage_->secretUnreadable())
        s_.messages.warning(kUnreadableRestorePassword);
    if (mode.isEmpty()) {
        siblingSetup();
        showPage(0);
    } else if (mode == QLatin1String("1")) {
        standbyStartup();
    }
}

void TfrmBackup::FormActivate()
{
    if (tag_ == 1)
        showMinimized();
}

void TfrmBackup::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activatedOnce_) {
        activatedOnce_ = true;
        runGuarded(&TfrmBackup::FormActivate);
    } else if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized())
            AppEventsMinimize();
        else
            AppEventsRestore();
    }
}

void TfrmBackup::AppEventsMinimize()
{
    // Out of the taskbar: reachable through the tray icon only. Where no
    // notification area shows the icon (GNOME's default), the minimised
    // window keeps its taskbar entry: the user can restore and close it.
    if (!s_.trayAvailable())
        return;
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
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

void TfrmBackup::closeEvent(QCloseEvent* event)
{
    if (jobDepth_ > 0) {
        // Honoured once the running job's handler has returned.
        closePending_ = true;
        event->ignore();
        return;
    }
    saveRememberedFields();
    RxTrayIcon1->hide();
    event->accept();
    emit closed();
}

void TfrmBackup::restoreRememberedFields()
{
    RememberedFields fields{FilenameEdit1->text(), DirectoryEdit1->text(), Edit1->text(), Edit2->text()};
    formStorage_->restore(fields);
    FilenameEdit1->setText(fields.backupDatabase);
    DirectoryEdit1->setText(fields.backupDirectory);
    Edit1->setText(fields.restoreUser);
    Edit2->setText(fields.restorePassword);
}

void TfrmBackup::saveRememberedFields()
{
    errorReport_.guard([&] {
        formStorage_->save({FilenameEdit1->text(), DirectoryEdit1->text(), Edit1->text(), Edit2->text()});
    });
}

void TfrmBackup::siblingSetup()
{
    sibling::StartPageState state{RB1->isEnabled(), RB2->isEnabled(), RB3->isEnabled(),
                                  RB3->isChecked() ? 3 : RB2->isChecked() ? 2 : 1,
                                  FilenameEdit1->text(), AgendaDB->text()};
    const auto apply = qScopeGuard([&] {
        RB1->setEnabled(state.backupEnabled);
        RB2->setEnabled(state.restoreEnabled);
        RB3->setEnabled(state.scheduleEnabled);
        (state.selected == 3 ? RB3 : state.selected == 2 ? RB2 : RB1)->setChecked(true);
        FilenameEdit1->setText(state.backupDatabase);
        AgendaDB->setText(state.scheduleDatabase);
    });
    sibling::applySetup(registry_, state);
}

void TfrmBackup::standbyStartup()
{
    WindowStandbyView view(*this, [this] {
        FB1->setEnabled(false);
        FB2->setEnabled(false);
        AgendaAtivo->setText(QStringLiteral("1"));
        showPage(7);
        tag_ = 1;
        setTrayTip(LblWait->text());
        QApplication::processEvents();
    });
    if (!schedule::runStandbyStartup(registry_, view))
        s_.messages.warning(kUnreadableFtpPassword);
    warnWhenOverdue();
}

// ---- Wizard navigation --------------------------------------------------

void TfrmBackup::FB1Click()
{
    if (page() == 1 || page() == 4 || page() == 6)
        showPage(0);
}

void TfrmBackup::FB2Click()
{
    if (page() == 6 && checkSchedulePage() && s_.messages.confirm(kScheduleQuestion))
        confirmSchedule();
    if (page() == 4) {
        if (FilenameEdit2->text().isEmpty() || FilenameEdit3->text().isEmpty())
            return s_.messages.warning(kRestoreCheck);
        showPage(5);
        handOverToJob(BitBtn2);
    }
    if (page() == 1) {
        if (FilenameEdit1->text().trimmed().isEmpty() || DirectoryEdit1->text().trimmed().isEmpty())
            return s_.messages.warning(kBackupFieldsMissing);
        showPage(2);
        handOverToJob(BitBtn1);
    }
    if (page() == 0) {
        if (RB1->isChecked()) {
            showPage(1);
        } else if (RB2->isChecked()) {
            s_.messages.warning(kRestoreWarning);
            showPage(4);
        } else if (RB3->isChecked()) {
            showPage(6);
        }
        FB1->setEnabled(true);
    }
}

void TfrmBackup::handOverToJob(QPushButton* trigger)
{
    ++jobDepth_;
    const auto done = qScopeGuard([this] {
        if (--jobDepth_ == 0 && closePending_)
            QTimer::singleShot(0, this, &QWidget::close);
    });
    FB1->setEnabled(false);
    FB2->setEnabled(false);
    FB3->setEnabled(false);
    QApplication::processEvents();
    s_.clock.sleep(1000);
    trigger->click();
    // A failed job leaves its progress page as it was, with Close to leave it.
    if (page() == 2 || page() == 5)
        FB3->setEnabled(true);
}

bool TfrmBackup::checkSchedulePage()
{
    auto missing = [](QWidget* field) {
        field->setFocus();
        return false;
    };
    const auto time = schedule::normalizedTime(AgendaHora1->text5());
    if (AgendaHora1->text5() == QLatin1String("  :  ") || !time)
        return missing(AgendaHora1);
    AgendaHora1->setText5(*time);
    if (AgendaDB->text().isEmpty())
        return missing(AgendaDB);
    if (AgendaDiretorio->text().isEmpty() && RadioButton2->isChecked())
        return missing(AgendaDiretorio);
    if (RadioButton3->isChecked()) {
        for (QLineEdit* field : {AgendaHost, AgendaUsuario, AgendaSenha})
            if (field->text().isEmpty())
                return missing(field);
        // Otherwise the schedule would fail only at its minute, maybe days later.
        if (!s_.settings.hasArchivePassword()) {
            s_.messages.warning(kNoArchivePassword);
            return false;
        }
    }
    return true;
}

void TfrmBackup::confirmSchedule()
{
    AgendaAtivo->setText(QStringLiteral("1"));
    showPage(7);
    LblWait->setText(QStringLiteral("Realizar backup às ") + AgendaHora1->text5());
    FB1->setEnabled(false);
    FB2->setEnabled(false);
    s_.autostart.registerAtLogon(s_.executablePath, QStringLiteral("1"));
    schedule::storeSchedule(registry_, {AgendaDB->text(), AgendaHora1->text5(), RadioButton3->isChecked(),
                                        AgendaDiretorio->text(), AgendaHost->text(), AgendaUsuario->text(),
                                        AgendaSenha->text()});
    showMinimized();
}

void TfrmBackup::RadioButton3Click()
{
    const bool internet = RadioButton3->isChecked();
    for (QLineEdit* field : {AgendaHost, AgendaUsuario, AgendaSenha})
        field->setEnabled(internet);
    AgendaDiretorio->setEnabled(!internet);
}

bool TfrmBackup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == AgendaHost)
            runGuarded(&TfrmBackup::AgendaHostEnter);
        else if (watched == AgendaUsuario)
            runGuarded(&TfrmBackup::AgendaUsuarioEnter);
        else if (watched == AgendaSenha)
            runGuarded(&TfrmBackup::AgendaSenhaEnter);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmBackup::AgendaHostEnter()
{
    clearPlaceholder(AgendaHost, QStringLiteral("Digite o FTP"));
}

void TfrmBackup::AgendaUsuarioEnter()
{
    clearPlaceholder(AgendaUsuario, QStringLiteral("Usuario do FTP"));
}

void TfrmBackup::AgendaSenhaEnter()
{
    clearPlaceholder(AgendaSenha, QStringLiteral("Senha do FTP"));
}

void TfrmBackup::clearPlaceholder(QLineEdit* edit, const QString& placeholder)
{
    if (edit->text() == placeholder)
        edit->clear();
}

// ---- Jobs -----------------------------------------------------------------

void TfrmBackup::BitBtn1Click()
{
    BackupRows rows(*this);
    auto jobs = pipeline();
    Memo1->setPlainText(forMemo(runInteractiveBackup(jobs, FilenameEdit1->text(), DirectoryEdit1->text(), rows)));
    FB3->setEnabled(true);
    showPage(3);
}

void TfrmBackup::BitBtn2Click()
{
    RestoreRows rows(*this);
    const RestoreRequest request{FilenameEdit2->text(), FilenameEdit3->text(), Edit1->text(), Edit2->text(),
                                 s_.settings.hasArchivePassword() ? s_.settings.archivePassword() : QString()};
    Memo1->setPlainText(forMemo(runRestore(s_.processes, s_.databases, s_.archiver, s_.clock, request, rows, &s_.history)));
    FB3->setEnabled(true);
    showPage(3);
}

void TfrmBackup::Timer1Timer()
{
    warnWhenOverdue();
    const QDate lastRun = QDate::fromString(registry_.readString(schedule::kSettingsKey, schedule::kLastAutomaticRun),
                                            Qt::ISODate);
    if (!watcher_.tick(AgendaAtivo->text(), AgendaHora1->text5(), s_.clock.now(), s_.settings.catchUp(), lastRun))
        return;
    // Another process of this user waits for the same minute: it runs the day's backup.
    if (!AcquireStandbyLock())
        return;
    registry_.writeString(schedule::kSettingsKey, schedule::kLastAutomaticRun,
                          s_.clock.now().date().toString(Qt::ISODate));
    if (RadioButton2->isChecked())
        BtnAgendaLocal->click();
    if (RadioButton3->isChecked())
        BtnAgendaNet->click();
}

void TfrmBackup::BtnAgendaLocalClick()
{
    WindowStatusLine status(*this);
    auto jobs = pipeline();
    try {
        runAutomaticLocal(jobs, AgendaDB->text(), AgendaDiretorio->text(), status);
    } catch (const std::exception& error) {
        announceAutomaticRun(false, QString::fromUtf8(error.what()));
        throw; // and the error report, as always
    }
    announceAutomaticRun(true, LblStatus->text());
}

void TfrmBackup::BtnAgendaNetClick()
{
    WindowStatusLine status(*this);
    auto jobs = pipeline();
    bool arrived = false;
    try {
        arrived = runAutomaticInternet(jobs, s_.ftp, {AgendaHost->text(), AgendaUsuario->text(), AgendaSenha->text()},
                                       AgendaDB->text(), status);
    } catch (const std::exception& error) {
        announceAutomaticRun(false, QString::fromUtf8(error.what()));
        throw;
    }
    announceAutomaticRun(arrived, LblStatus->text());
}

void TfrmBackup::announceAutomaticRun(bool succeeded, const QString& detail)
{
    const QString when = s_.clock.now().toString(QStringLiteral("dd/MM HH:mm"));
    RxTrayIcon1->setIcon(QIcon(succeeded ? QStringLiteral(":/images/tray.png") : QStringLiteral(":/images/tray-falha.png")));
    RxTrayIcon1->setToolTip(trayTip_ + '\n'
                            + (succeeded ? QStringLiteral("Último backup: concluído em %1") : QStringLiteral("Último backup: FALHOU em %1"))
                                  .arg(when));
    if (succeeded && !s_.settings.notifySuccess())
        return;
    announce(
        succeeded ? Notice{QStringLiteral("Backup automático concluído"), detail, false}
                  : Notice{QStringLiteral("O backup automático FALHOU"),
                           detail + QStringLiteral("\nNenhuma cópia nova foi guardada. Verifique o banco de dados, o "
                                                   "destino e a conexão e veja a etapa que falhou com tormalin-history."),
                           true});
}

void TfrmBackup::announce(const Notice& notice)
{
    if (!s_.notifier.notify(notice))
        RxTrayIcon1->showMessage(notice.title, notice.body,
                                 notice.critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                                 notice.critical ? 0 : 8000);
    // Failures and overdue warnings also go by mail; a mail that cannot be
    // sent never changes or hides the backup's own result.
    if (notice.critical && s_.settings.mail().configured()) {
        try {
            s_.mailer.send(s_.settings.mail(), QStringLiteral("[Tormalin] ") + notice.title, notice.body);
        } catch (const std::exception& error) {
            RxTrayIcon1->showMessage(QStringLiteral("E-mail não enviado"), QString::fromUtf8(error.what()),
                                     QSystemTrayIcon::Warning, 8000);
        }
    }
}

void TfrmBackup::warnWhenOverdue()
{
    const QDateTime now = s_.clock.now();
    if (AgendaAtivo->text() != QLatin1String("1")
        || (lastOverdueCheck_.isValid() && lastOverdueCheck_.secsTo(now) < 4 * 3600))
        return;
    lastOverdueCheck_ = now;
    const QDateTime since = s_.history.automaticBackupOwedSince();
    if (!since.isValid() || since.secsTo(now) <= 26 * 3600)
        return;
    announce({QStringLiteral("Backup automático atrasado"),
              QStringLiteral("Nenhum backup automático foi concluído desde %1. Verifique se o computador fica ligado "
                             "no horário agendado e veja as falhas com tormalin-history.")
                  .arg(since.toString(QStringLiteral("dd/MM/yyyy HH:mm"))),
              true});
}
