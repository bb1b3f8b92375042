/*
 * Builds a complete backup window for a test, over real services confined to a temporary
 * directory. Construction makes the services and fills the settings; no window exists until
 * start() creates one from those members. Closing or restarting replaces only the window, so
 * stored data, settings and the fake clock carry over to the next one.
 */
#include "support/WindowFixture.h"

#include <QApplication>
#include <QTest>

namespace {
RealServicesOptions quickServices(const TestEnvironment& env)
{
    RealServicesOptions o;
    o.configDirectory = env.configDir();
    o.autostartDirectory = env.root() + "/autostart";
    o.transferTimeouts.replyMs = 5000;
    o.transferTimeouts.acceptMs = 3000;
    o.transferTimeouts.stalledSeconds = 3;
    o.objectStoreConnectMs = 5000;
    o.objectStoreStalledSeconds = 3;
    o.mailTimeoutSeconds = 3;
    o.notifyTimeoutMs = 1000;
    return o;
}
} // namespace

// Members initialise in the order the header declares them: env first, since its paths configure
// the services, then real, which the pointers and references after it look into.
WindowFixture::WindowFixture()
    : real(std::make_unique<RealServices>(quickServices(env))),
      store(&real->store),
      protector(&real->protector),
      firebird(real->firebird),
      backup(&real->backup),
      databases(&real->databases),
      archiver(real->archiver),
      ftp(&real->fileServer),
      objects(real->objectStore),
      processes(real->processes),
      history(&real->history),
      notifier(real->notifier),
      mailer(real->mailer)
{
    // Same directory as autostartDirectory in quickServices().
    autostart = std::make_unique<XdgAutostart>(env.root() + "/autostart");
    settings.setDefaultAdminPassword(firebird::sysdbaPassword());
    settings.setScrambleKey("AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGhIjKlMnOpQrStUvWx");
    settings.setArchivePassword("Chave de arquivo com 35 caracteres!");
    settings.setCatchUp(false); // the tests of the exact minute; catch-up has its own
    HealthSettings health;
    health.enabled = false; // the runs' own rows and notices; the health check has its own
    settings.setHealth(health);
    RestoreSettings restore;
    restore.drillWeekday = 0; // likewise the weekly drill of the remote copies
    settings.setRestore(restore);
}

// Drops the window while the services and fakes it refers to still exist.
WindowFixture::~WindowFixture()
{
    window.reset();
}

TfrmBackup& WindowFixture::start(const QStringList& arguments)
{
    QStringList args = arguments;
    // The default {"--"} means no arguments; {"--", "x"} would pass through unchanged.
    if (args == QStringList{"--"})
        args.clear();
    IBackupService& service = backupOverride ? *backupOverride : *backup;
    // Overrides and settings must be in place by now, but the lambda reads trayAvailable at each
    // call, so a test can change it later.
    window = std::make_unique<TfrmBackup>(WindowServices{*store, *protector, service, archiver, real->transports(), processes,
                                                         *databases, real->probe, real->pages, clock, *autostart, boxes, pickers, *history, notifier,
                                                         mailerOverride ? *mailerOverride : mailer, settings,
                                                         executablePath(), args,
                                                         [this] { return trayAvailable; }});
    window->show();
    QApplication::processEvents();
    return *window;
}

void WindowFixture::restart(const QStringList& arguments)
{
    // Destroys the old window before the new one is constructed.
    closeWindow();
    start(arguments);
}

void WindowFixture::closeWindow()
{
    if (window)
        window->close();
    // Destroys the window even if it ignored the close request.
    window.reset();
}

void WindowFixture::click(QWidget* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowFixture::storeSiblingKey(const QString& databasePath)
{
    // Writes through the same store and protector the window receives.
    Registry r = registry();
    r.writeInteger("\\Software\\Ostrevalde\\Database", "Conexao", 0);
    r.writeString("\\Software\\Ostrevalde\\Database", "BancoDados", databasePath);
    r.writeString("\\Software\\Ostrevalde\\Database", "Password", firebird::sysdbaPassword());
}
