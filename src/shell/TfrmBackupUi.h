#pragma once
// The window's controls, under the names of the layout (also their object names).
class QFrame;
class QGroupBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QString;
class QWidget;
class QTimer;
class FileEdit;
class FolderEdit;
class MaskedTimeEdit;
class IFileDialogs;

// The wizard's pages, in the order of Tab.
enum class Page {
    Start = 0,          // "Inicio"
    Backup = 1,
    BackupProgress = 2, // "Backup Andamento"
    History = 3,        // "Conclusão"
    Restore = 4,
    RestoreProgress = 5,
    Schedule = 6,       // "Agendamento"
    Standby = 7,        // "Agendamento StandBy"
};

struct TfrmBackupUi {
    // Creates every control inside window. The pickers serve the file fields;
    // adminPassword is the restore page's initial password.
    void setupUi(QMainWindow* window, IFileDialogs& pickers, const QString& adminPassword);

    Page page() const;
    void showPage(Page page);
    // A job's step starts: its star shows, its caption turns bold, the bar restarts.
    void markRow(QLabel* image, QLabel* label);
    // How far the current step of the page's job is (0..1).
    static void showProgress(QProgressBar* bar, double done);
    // After a failed job: neither bar (nor its figures) stays under the rows.
    void hideProgress();
    static void makeBold(QLabel* label);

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
    // Page::Start
    QLabel* Label3 = nullptr;
    QRadioButton* RB1 = nullptr;
    QRadioButton* RB2 = nullptr;
    QRadioButton* RB3 = nullptr;
    // Page::Backup
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    FileEdit* FilenameEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    FolderEdit* DirectoryEdit1 = nullptr;
    // Page::BackupProgress
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Image4 = nullptr;
    QLabel* Image5 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    // Page::History
    QLabel* Label10 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // Page::Restore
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
    QPushButton* BtnCopias = nullptr; // fills FilenameEdit2 from the archives kept anywhere
    QComboBox* CmbModo = nullptr;     // into FilenameEdit3's file, as a copy beside it, or over the live one
    // Page::RestoreProgress
    QLabel* Image6 = nullptr;
    QLabel* Image7 = nullptr;
    QLabel* Image9 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label19 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    // Page::Schedule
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
    // Page::Standby
    QLabel* LblStatus = nullptr;
    QLabel* LblWait = nullptr;
    QLabel* RxClock1 = nullptr;
    // Components
    QTimer* Timer1 = nullptr;
    QTimer* clockTimer = nullptr;

private:
    void setupHeader(QMainWindow* window, QWidget* parent);
    void setupStartPage(QMainWindow* window);
    void setupBackupPage(IFileDialogs& pickers);
    void setupBackupProgressPage();
    void setupHistoryPage();
    void setupRestorePage(QMainWindow* window, IFileDialogs& pickers, const QString& adminPassword);
    void setupRestoreProgressPage();
    void setupSchedulePage(QMainWindow* window, IFileDialogs& pickers);
    void setupStandbyPage();
    void setupBottomBar(QWidget* parent);
};
