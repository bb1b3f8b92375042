#pragma once
#include "services/CurlFtpClient.h"
#include "services/CurlMailer.h"
#include "services/CurlS3Client.h"
#include "services/DBusNotifier.h"
#include "services/FirebirdBackupService.h"
#include "services/FirebirdDatabaseMonitor.h"
#include "services/LibzipArchiver.h"
#include "services/QtProcessRunner.h"
#include "services/SodiumSecretProtector.h"
#include "services/SqliteRunHistory.h"
#include "services/SqliteSettingsStore.h"
#include "services/XdgAutostart.h"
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
    Registry registry() { return Registry(*store, protector.get()); }
    QString executablePath() const { return env.root() + "/meu programa/Tormalin"; }

    TestEnvironment env;
    SystemSettings settings;
    std::unique_ptr<SqliteSettingsStore> store;
    std::unique_ptr<SodiumSecretProtector> protector;
    std::shared_ptr<FirebirdClientLibrary> firebird;
    std::unique_ptr<FirebirdBackupService> backup;
    std::unique_ptr<FirebirdDatabaseMonitor> databases;
    LibzipArchiver archiver;
    std::unique_ptr<CurlFtpClient> ftp;
    CurlS3Client objects{5000, 3};
    QtProcessRunner processes;
    FakeClock clock;
    std::unique_ptr<XdgAutostart> autostart;
    FakeMessageBoxes boxes;
    FakeFileDialogs pickers;
    std::unique_ptr<SqliteRunHistory> history;
    DBusNotifier notifier{1000};
    CurlMailer mailer{3}; // a server that never answers is given up after 3 s
    std::unique_ptr<TfrmBackup> window;
    // A test's stand-in for the backup service, when set before start().
    IBackupService* backupOverride = nullptr;
    IMailer* mailerOverride = nullptr; // a wrapper around mailer, set before start()
    bool trayAvailable = true; // what the window is told of the notification area
};
