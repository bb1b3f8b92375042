// The window's plumbing: which event reaches which handler, each inside the
// error report; the show, activation and close rules; what the tests read.
#include "shell/TfrmBackup.h"

#include "services/Clock.h"
#include "shell/Announcements.h"
#include "shell/Fields.h"
#include "shell/SchedulePage.h"
#include "shell/TfrmBackupUi.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>

// Routes button clicks, timer ticks, field focus and window events to the window's member
// handlers. Most travel as member pointers through this function, so an error in a handler ends in
// the report's guard. connectHandlers reads the controls, the tray icon and the schedule page, so
// those must exist before it is called. shownOnce_ and activatedOnce_ decide whether a show or an
// activation counts, while jobDepth_ and closePending_ put off a close during a job.
void TfrmBackup::runGuarded(void (TfrmBackup::*handler)())
{
    errorReport_.guard([&] { (this->*handler)(); });
}

void TfrmBackup::connectHandlers()
{
    // The handler is captured by value because bind's parameters are gone by the time a click
    // arrives.
    auto bind = [this](QPushButton* button, void (TfrmBackup::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { runGuarded(handler); });
    };
    bind(m_ui->FB1, &TfrmBackup::FB1Click);
    bind(m_ui->FB2, &TfrmBackup::FB2Click);
    bind(m_ui->FB3, &TfrmBackup::FB3Click);
    bind(m_ui->BitBtn1, &TfrmBackup::BitBtn1Click);
    bind(m_ui->BitBtn2, &TfrmBackup::BitBtn2Click);
    bind(m_ui->BtnCopias, &TfrmBackup::BtnCopiasClick);
    bind(m_ui->BtnAgendaLocal, &TfrmBackup::BtnAgendaLocalClick);
    bind(m_ui->BtnAgendaNet, &TfrmBackup::BtnAgendaNetClick);
    connect(m_ui->Timer1, &QTimer::timeout, this, [this] { runGuarded(&TfrmBackup::Timer1Timer); });
    connect(m_ui->clockTimer, &QTimer::timeout, this,
            [this] { m_ui->RxClock1->setText(s_.clock.now().toString(QStringLiteral("HH:mm:ss"))); });
    // Switching sends toggled twice, once from the button going off and once from the one going
    // on; testing on runs the handler once per switch.
    for (auto* option : {m_ui->RadioButton2, m_ui->RadioButton3})
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                runGuarded(&TfrmBackup::RadioButton3Click);
        });
    for (auto* edit : {m_ui->AgendaHost, m_ui->AgendaUsuario, m_ui->AgendaSenha})
        edit->installEventFilter(this);
    connect(tray_, &TrayIcon::doubleClicked, this, [this] { runGuarded(&TfrmBackup::RxTrayIcon1DblClick); });
    connect(m_ui->AgendaHora1, &MaskedTimeEdit::invalidInput, this,
            [this] { schedulePage_->reportInvalidTime(errorReport_); });
    // Raised when the session is ending, so the fields are written without waiting for closeEvent.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { saveRememberedFields(); });
    // Activation is raised again only after another window of ours (a message
    // box, a file picker) has had the focus.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        // A null window means the focus went to another program; the flag then stays set, and
        // coming back does not run FormActivate again.
        if (focused && focused != windowHandle())
            activatedOnce_ = false;
    });
}

// For the tests: the window as its user sees it.
QSystemTrayIcon* TfrmBackup::trayIcon() const { return tray_->icon(); }
QString TfrmBackup::trayTip() const { return tray_->tip(); }
void TfrmBackup::setTrayTip(const QString& text) { tray_->setTip(text); }
int TfrmBackup::page() const { return int(m_ui->page()); }
void TfrmBackup::showPage(int page) { m_ui->showPage(Page(page)); }
void TfrmBackup::markRow(QLabel* image, QLabel* label) { m_ui->markRow(image, label); }

void TfrmBackup::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again when the window is restored or unhidden, so the rest is for the first
    // one.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // Precedes FormShow, which therefore runs with the remembered values already in the fields.
    restoreRememberedFields();
    runGuarded(&TfrmBackup::FormShow);
}

void TfrmBackup::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange is sent on losing activation too; isActiveWindow drops that half.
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

void TfrmBackup::closeEvent(QCloseEvent* event)
{
    if (jobDepth_ > 0) {
        // Honoured once the running job's handler has returned.
        closePending_ = true;
        event->ignore();
        return;
    }
    saveRememberedFields();
    tray_->hide();
    event->accept();
    emit closed();
}

bool TfrmBackup::eventFilter(QObject* watched, QEvent* event)
{
    // Focus is observed, not consumed: the base class result is returned, so the edit still
    // handles the event itself.
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_ui->AgendaHost)
            runGuarded(&TfrmBackup::AgendaHostEnter);
        else if (watched == m_ui->AgendaUsuario)
            runGuarded(&TfrmBackup::AgendaUsuarioEnter);
        else if (watched == m_ui->AgendaSenha)
            runGuarded(&TfrmBackup::AgendaSenhaEnter);
    }
    return QMainWindow::eventFilter(watched, event);
}
