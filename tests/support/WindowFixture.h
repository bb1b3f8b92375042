#pragma once
#include "adapters/RealServices.h"
#include "shell/Fields.h"
#include "shell/TfrmBackup.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QGroupBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <memory>
#include <stdexcept>

// The real window over the real services, with fake boxes, pickers and clock.
class WindowFixture : public ::testing::Test {
protected:
    WindowFixture();
    ~WindowFixture() override;

    // Creates and shows the window with these command-line arguments.
    TfrmBackup& start(const QStringList& arguments = {"--"});
    void restart(const QStringList& arguments = {"--"});
    void closeWindow();

    void click(QWidget* button);
    // A control of the window, found by its object name as the user's view names it.
    template <typename T>
    T* ui(const char* name) const
    {
        T* control = window->findChild<T*>(QString::fromLatin1(name));
        if (!control)
            throw std::runtime_error(std::string("no control named ") + name);
        return control;
    }
    // Stores the sibling key with the server password so backups can log in.
    void storeSiblingKey(const QString& databasePath = {});
    Registry registry() { return Registry(*store, protector); }
    QString executablePath() const { return env.root() + "/meu programa/Tormalin"; }

    TestEnvironment env;
    SystemSettings settings;
    // Every real service, built as the program builds them (short waits).
    std::unique_ptr<RealServices> real;
    SqliteSettingsStore* store;
    SodiumSecretProtector* protector;
    std::shared_ptr<FirebirdClientLibrary> firebird;
    FirebirdBackupService* backup;
    FirebirdDatabaseMonitor* databases;
    LibzipArchiver& archiver;
    CurlFtpClient* ftp;
    CurlS3Client& objects;
    QtProcessRunner& processes;
    FakeClock clock;
    std::unique_ptr<XdgAutostart> autostart; // in the test's own directory
    FakeMessageBoxes boxes;
    FakeFileDialogs pickers;
    SqliteRunHistory* history;
    DBusNotifier& notifier;
    CurlMailer& mailer; // a server that never answers is given up after 3 s
    std::unique_ptr<TfrmBackup> window;
    // A test's stand-in for the backup service, when set before start().
    IBackupService* backupOverride = nullptr;
    IMailer* mailerOverride = nullptr; // a wrapper around mailer, set before start()
    bool trayAvailable = true; // what the window is told of the notification area
};
