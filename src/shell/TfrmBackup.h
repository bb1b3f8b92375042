#pragma once
#include "jobs/BackupPipeline.h"
#include "schedule/ScheduleWatcher.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"
#include "shell/ErrorReport.h"

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <functional>
#include <QStringList>
#include <memory>

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;
class QRadioButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QGroupBox;
class FileEdit;
class FolderEdit;
class MaskedTimeEdit;
class IArchiver;
class IAutostart;
class IBackupService;
class IClock;
class IDatabaseMonitor;
class IFileDialogs;
class IFtpClient;
class IMessageBoxes;
class IProcessRunner;
class IRunHistory;
class INotifier;
class IMailer;
struct Notice;
class ISecretProtector;
class ISettingsStore;
class FormStorage;

// Everything outside the window that the window works with.
struct WindowServices {
    ISettingsStore& store;
    ISecretProtector& protector;
    IBackupService& backup;
    IArchiver& archiver;
    IFtpClient& ftp;
    IProcessRunner& processes;
    IDatabaseMonitor& databases;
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
// Handlers keep the names of the window's event bindings.
class TfrmBackup : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmBackup(WindowServices services, QWidget* parent = nullptr);
    ~TfrmBackup() override;

    int Tag() const { return tag_; }
    ErrorReport& errorReport() { return errorReport_; }
    QSystemTrayIcon* trayIcon() const { return RxTrayIcon1; }
    QString trayTip() const { return trayTip_; }
    int page() const;

    // Handlers.
    void FormShow();
    void FormActivate();
    void FB1Click();
    void FB2Click();
    void FB3Click();
    void BitBtn1Click();
    void BitBtn2Click();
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

    // Used by the jobs' views.
    void showPage(int page);
    void markRow(QLabel* image, QLabel* label);
    void setStatus(const QString& text, bool repaintNow);
    void setTrayTip(const QString& text);
    // How far the current step of the page's job is (0..1).
    void showProgress(QProgressBar* bar, double done);

signals:
    // The window agreed to close: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TfrmBackupLayout;
    void buildLayout();
    void connectHandlers();
    void runGuarded(void (TfrmBackup::*handler)());
    void handOverToJob(QPushButton* trigger);
    bool checkSchedulePage();
    void confirmSchedule();
    void restoreRememberedFields();
    void saveRememberedFields();
    void siblingSetup();
    void standbyStartup();
    static void clearPlaceholder(QLineEdit* edit, const QString& placeholder);
    // The outcome of an automatic run for whoever sits at the machine: a
    // desktop notification (the tray's balloon where none answers), the
    // tray icon and its tooltip.
    void announceAutomaticRun(bool succeeded, const QString& detail);
    void announce(const Notice& notice);
    // With the schedule active: no successful automatic backup for more than 26 hours is
    // said at start-up and then every 4 hours.
    void warnWhenOverdue();
    BackupPipeline pipeline();

    WindowServices s_;
    ErrorReport errorReport_;
    Registry registry_;
    std::unique_ptr<FormStorage> formStorage_;
    ScheduleWatcher watcher_;
    int tag_ = 0;
    bool shownOnce_ = false;
    bool activatedOnce_ = false;
    int jobDepth_ = 0;
    bool closePending_ = false;
    QString trayTip_;
    QDateTime lastOverdueCheck_;

public:
    // Controls, under the names of the layout (also their object names).
    QFrame* Panel4 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label11 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BtnAgendaNet = nullptr;
    QPushButton* BtnAgendaLocal = nullptr;
    QStackedWidget* Tab = nullptr;
    QFrame* Panel3 = nullptr;
    QPushButton* FB1 = nullptr;
    QPushButton* FB2 = nullptr;
    QPushButton* FB3 = nullptr;
    // Page 0
    QLabel* Label3 = nullptr;
    QRadioButton* RB1 = nullptr;
    QRadioButton* RB2 = nullptr;
    QRadioButton* RB3 = nullptr;
    // Page 1
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    FileEdit* FilenameEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    FolderEdit* DirectoryEdit1 = nullptr;
    // Page 2
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Image4 = nullptr;
    QLabel* Image5 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QProgressBar* ProgressBar1 = nullptr; // the current step's share done
    // Page 3
    QLabel* Label10 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // Page 4
    QLabel* Label13 = nullptr;
    QLabel* Label12 = nullptr;
    FileEdit* FilenameEdit2 = nullptr;
    QLabel* Label18 = nullptr;
    FileEdit* FilenameEdit3 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    // Page 5
    QLabel* Image6 = nullptr;
    QLabel* Image7 = nullptr;
    QLabel* Image9 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label19 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    // Page 6
    QRadioButton* RadioButton1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label20 = nullptr;
    MaskedTimeEdit* AgendaHora1 = nullptr;
    QLabel* Label22 = nullptr;
    FileEdit* AgendaDB = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    FolderEdit* AgendaDiretorio = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QLineEdit* AgendaHost = nullptr;
    QLineEdit* AgendaUsuario = nullptr;
    QLineEdit* AgendaSenha = nullptr;
    QLineEdit* AgendaAtivo = nullptr;
    // Page 7
    QLabel* LblStatus = nullptr;
    QLabel* LblWait = nullptr;
    QLabel* RxClock1 = nullptr;
    // Components
    QTimer* Timer1 = nullptr;
    QTimer* clockTimer_ = nullptr;
    QSystemTrayIcon* RxTrayIcon1 = nullptr;
};
