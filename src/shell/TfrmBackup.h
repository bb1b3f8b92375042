#pragma once
#include "jobs/BackupPipeline.h"

#include <optional>
#include "schedule/ScheduleWatcher.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"
#include "shell/ErrorReport.h"

#include <QMainWindow>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
struct ArchiveCatalog;
class IArchiver;
class IAutostart;
class IBackupService;
class IClock;
class IDatabaseMonitor;
class IDatabaseProbe;
class IPageCopies;
class IFileDialogs;
class IMessageBoxes;
class IProcessRunner;
class IRunHistory;
class INotifier;
class IMailer;
class ISecretProtector;
class ISettingsStore;
class Announcements;
class FormStorage;
class SchedulePage;
class TrayIcon;
struct TfrmBackupUi;

// Everything outside the window that the window works with.
struct WindowServices {
    ISettingsStore& store;
    ISecretProtector& protector;
    IBackupService& backup;
    IArchiver& archiver;
    Transports transports; // where internet backups go
    IProcessRunner& processes;
    IDatabaseMonitor& databases;
    IDatabaseProbe& probe; // the health of the live database, after the automatic runs
    IPageCopies& pages;    // the hourly points ([increments])
    IClock& clock;
    IAutostart& autostart;
    IMessageBoxes& messages;
    IFileDialogs& fileDialogs;
    IRunHistory& history;
    INotifier& notifier;
    IMailer& mailer;
    SystemSettings settings;
    QString executablePath;   // for the logon registration and the form storage key
    QStringList arguments;    // command line without the program
    // Is there a notification area to show the tray icon?
    std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
};

// The main window "Backup": header, the eight wizard pages, bottom bar, tray.
// Handlers keep the names of the window's event bindings; each runs inside
// the error report.
class TfrmBackup : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmBackup(WindowServices services, QWidget* parent = nullptr);
    ~TfrmBackup() override;

    int Tag() const { return tag_; }
    ErrorReport& errorReport() { return errorReport_; }
    QSystemTrayIcon* trayIcon() const;
    QString trayTip() const;
    void setTrayTip(const QString& text);
    int page() const;
    void showPage(int page);
    void markRow(QLabel* image, QLabel* label);

    // Handlers.
    void FormShow();
    void FormActivate();
    void FB1Click();
    void FB2Click();
    void FB3Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BtnCopiasClick();
    void BtnAgendaLocalClick();
    void BtnAgendaNetClick();
    void Timer1Timer();
    void RadioButton3Click();
    void AgendaHostEnter();
    void AgendaUsuarioEnter();
    void AgendaSenhaEnter();
    void RxTrayIcon1DblClick();
    void AppEventsMinimize();
    void AppEventsRestore();

signals:
    // The window agreed to close: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectHandlers();
    void runGuarded(void (TfrmBackup::*handler)());
    void handOverToJob(QPushButton* trigger);
    void confirmSchedule();
    void restoreRememberedFields();
    void saveRememberedFields();
    void standbyStartup();
    void runScheduledNow();
    void checkHealthAfterRun();
    void drillStoredCopies();
    void retryOffsiteCopy();
    void makeIncrementIfDue();
    BackupPipeline pipeline();

    WindowServices s_;
    const std::unique_ptr<TfrmBackupUi> m_ui;
    ErrorReport errorReport_;
    Registry registry_;
    std::unique_ptr<FormStorage> formStorage_;
    std::unique_ptr<SchedulePage> schedulePage_;
    TrayIcon* tray_ = nullptr;
    std::unique_ptr<Announcements> announcements_;
    ScheduleWatcher watcher_;
    std::optional<QString> handoff_; // the --executar waiting for this run's result
    std::unique_ptr<ArchiveCatalog> stored_; // the archives BtnCopias listed
    int storedChoice_ = -1;                  // the one put in FilenameEdit2
    QDateTime offsiteRetryAt_; // a partial run's off-site copy is tried again then
    QDate offsiteSettled_;     // the day whose off-site copy arrived late
    int tag_ = 0;
    bool shownOnce_ = false;
    bool activatedOnce_ = false;
    int jobDepth_ = 0;
    bool closePending_ = false;
};
