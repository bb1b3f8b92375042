#include "support/WindowFixture.h"

#include <QApplication>
#include <QTest>

WindowFixture::WindowFixture()
{
    store = std::make_unique<SqliteSettingsStore>(env.configDir() + "/settings.sqlite");
    history = std::make_unique<SqliteRunHistory>(env.configDir() + "/history.sqlite");
    protector = std::make_unique<SodiumSecretProtector>(env.configDir() + "/secret.key");
    firebird = FirebirdClientLibrary::load();
    backup = std::make_unique<FirebirdBackupService>(firebird);
    databases = std::make_unique<FirebirdDatabaseMonitor>(firebird);
    FtpTimeouts quick;
    quick.replyMs = 5000;
    quick.acceptMs = 3000;
    quick.stalledSeconds = 3;
    ftp = std::make_unique<CurlFtpClient>(quick);
    autostart = std::make_unique<XdgAutostart>(env.root() + "/autostart");
    settings.setDefaultAdminPassword(firebird::sysdbaPassword());
    settings.setScrambleKey("AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGhIjKlMnOpQrStUvWx");
    settings.setArchivePassword("Chave de arquivo com 35 caracteres!");
    settings.setCatchUp(false); // the tests of the exact minute; catch-up has its own
}

WindowFixture::~WindowFixture()
{
    window.reset();
}

TfrmBackup& WindowFixture::start(const QStringList& arguments)
{
    QStringList args = arguments;
    if (args == QStringList{"--"})
        args.clear();
    IBackupService& service = backupOverride ? *backupOverride : *backup;
    window = std::make_unique<TfrmBackup>(WindowServices{*store, *protector, service, archiver, *ftp, objects, processes,
                                                         *databases, clock, *autostart, boxes, pickers, *history, notifier,
                                                         mailerOverride ? *mailerOverride : mailer, settings,
                                                         executablePath(), args,
                                                         [this] { return trayAvailable; }});
    window->show();
    QApplication::processEvents();
    return *window;
}

void WindowFixture::restart(const QStringList& arguments)
{
    closeWindow();
    start(arguments);
}

void WindowFixture::closeWindow()
{
    if (window)
        window->close();
    window.reset();
}

void WindowFixture::click(QWidget* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowFixture::storeSiblingKey(const QString& databasePath)
{
    Registry r = registry();
    r.writeInteger("\\Software\\Ostrevalde\\Database", "Conexao", 0);
    r.writeString("\\Software\\Ostrevalde\\Database", "BancoDados", databasePath);
    r.writeString("\\Software\\Ostrevalde\\Database", "Password", firebird::sysdbaPassword());
}
