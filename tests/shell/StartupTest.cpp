#include "shell/ErrorReport.h"
#include "services/Files.h"
#include "shell/Startup.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QProcess>
#include <QThread>
#include <unistd.h>
#include <csignal>
#include <QDir>
#include <QFile>
#include <QTime>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>

namespace {
const QString kSibling = "\\Software\\Ostrevalde\\Database";

class StartupTest : public WindowFixture {
protected:
    // What the real program needs to back database up into target: the
    // database, the directory, and the server's password in its settings.
    void prepareProgramRun(const QString& database, const QString& target)
    {
        QDir().mkpath(target);
        firebird::createDatabase(database, 3);
        QFile conf(env.root() + "/system.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[firebird]\ndefault_password=" + firebird::sysdbaPassword().toUtf8() + "\n");
        conf.close();
        storeSiblingKey();
    }
    struct StartPage {
        bool rb1, rb2, rb3;
        int selected;
        QString file1, agendaDb;
        bool operator==(const StartPage&) const = default;
    };
    StartPage startPage() const
    {
        return {ui<QRadioButton>("RB1")->isEnabled(), ui<QRadioButton>("RB2")->isEnabled(), ui<QRadioButton>("RB3")->isEnabled(),
                ui<QRadioButton>("RB3")->isChecked() ? 3 : ui<QRadioButton>("RB2")->isChecked() ? 2 : 1,
                ui<FileEdit>("FilenameEdit1")->text(), ui<FileEdit>("AgendaDB")->text()};
    }
};

TEST(ErrorReportTest, FullStopOnlyAfterCharactersSortingAfterIt)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"Falhou", "Falhou."}, {"Falhou.", "Falhou."}, {"Pronto!", "Pronto!"}, {"", ""},
                 {"Erro 42", "Erro 42."}, {"caminho/", "caminho/."}, {"x-", "x-"}};
    for (const auto& c : cases)
        EXPECT_EQ(ErrorReport::displayText(c.in), c.out) << c.in;
}

TEST_F(StartupTest, SiblingSetupTable)
{
    const QString remembered = "/lembrado/loja.fdb";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        StartPage expected;
        QString error;
    };
    Registry r = registry();
    auto conexao = [&](qint32 v) {
        r.writeInteger(kSibling, "Conexao", v);
        r.writeString(kSibling, "BancoDados", "/dados/loja.fdb");
    };
    const Case cases[] = {
        {"no key", [] {}, {true, true, true, 1, "", ""}, ""},
        {"conexao 1", [&] { conexao(1); }, {false, true, false, 2, "", ""}, ""},
        {"conexao 0", [&] { conexao(0); }, {true, true, true, 1, "/dados/loja.fdb", "/dados/loja.fdb"}, ""},
        {"conexao 2", [&] { conexao(2); }, {true, true, true, 1, "/dados/loja.fdb", "/dados/loja.fdb"}, ""},
        {"conexao -1", [&] { conexao(-1); }, {true, true, true, 1, "/dados/loja.fdb", "/dados/loja.fdb"}, ""},
        {"remembered path kept",
         [&] {
             conexao(0);
             r.writeString("Software\\Tormalin\\TfrmBackup", "FilenameEdit1_Text", remembered);
         },
         {true, true, true, 1, remembered, "/dados/loja.fdb"}, ""},
        {"conexao as text", [&] { r.writeString(kSibling, "Conexao", "1"); },
         {true, true, true, 1, "", ""}, QString::fromUtf8("Tipo de dados inválido para 'Conexao'")},
        {"conexao missing", [&] { r.createKey(kSibling); },
         {true, true, true, 1, "", ""}, "Falha ao passar dados para \"Conexao\""},
        {"bancodados of a wrong type",
         [&] {
             r.writeInteger(kSibling, "Conexao", 1);
             r.writeInteger(kSibling, "Conexao", 0);
             r.writeInteger(kSibling, "BancoDados", 7);
         },
         {true, true, true, 1, "", ""}, QString::fromUtf8("Tipo de dados inválido para 'BancoDados'")},
    };
    for (const Case& c : cases) {
        store->deleteKey("\\Software");
        boxes.boxes.clear();
        c.prepare();
        start();
        EXPECT_EQ(startPage(), c.expected) << c.name;
        EXPECT_EQ(boxes.errors(), c.error.isEmpty() ? QStringList{} : QStringList{c.error}) << c.name;
        EXPECT_EQ(window->page(), 0) << c.name;
        closeWindow();
    }
}

TEST_F(StartupTest, OtherArgumentsSkipTheSiblingSetup)
{
    registry().writeInteger(kSibling, "Conexao", 1);
    for (const QStringList& args : {QStringList{"2"}, QStringList{"2", "1"}, QStringList{"11"}}) {
        start(args);
        EXPECT_EQ(startPage(), (StartPage{true, true, true, 1, "", ""}));
        EXPECT_EQ(window->Tag(), 0);
        EXPECT_EQ(window->page(), 0);
        closeWindow();
    }
}

TEST_F(StartupTest, StandbyWithoutScheduleShowsOneErrorAndTheWizard)
{
    start({"1"});
    EXPECT_EQ(boxes.errors(), QStringList{"Falha ao passar dados para \"AgendaTipo\""});
    EXPECT_EQ(window->page(), 0);
    EXPECT_EQ(window->Tag(), 0);
    EXPECT_EQ(ui<QLineEdit>("AgendaAtivo")->text(), "0");
    EXPECT_EQ(window->trayTip(), "Orvelin Backup");
    EXPECT_TRUE(ui<QPushButton>("FB2")->isEnabled());
    EXPECT_TRUE(store->keyExists("\\Software\\Tormalin\\TfrmBackup"));
    window->FormActivate();
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(StartupTest, MinimiseHidesToTrayAndDoubleClickBringsItBack)
{
    start();
    EXPECT_TRUE(window->trayIcon()->isVisible());
    window->showMinimized();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->trayIcon()->isVisible());
    window->RxTrayIcon1DblClick();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(StartupTest, TrayTipStopsAtBarAndSixtyThreeCharacters)
{
    start();
    window->setTrayTip("Realizar Backup Local às 09:30|resto");
    EXPECT_EQ(window->trayTip(), QString::fromUtf8("Realizar Backup Local às 09:30"));
    window->setTrayTip(QString(80, 'x'));
    EXPECT_EQ(window->trayTip().size(), 63);
}

TEST_F(StartupTest, MissingClientLibraryEndsWithExitCodeOne)
{
    const int code = runTormalin(*qApp, boxes, pickers, "libfbclient-ausente.so.2", {});
    EXPECT_EQ(code, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, QString::fromUtf8("Erro na aplicação"));
    EXPECT_EQ(boxes.boxes[0].text, "InterBase library libfbclient-ausente.so.2 not found in the path. "
                                   "Please install InterBase to use this functionality");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
}

// Autostart plus a manual start: the second standby process says so and ends.
TEST_F(StartupTest, SecondStandbyProcessEnds)
{
    QProcess first; // another process of this user already waiting
    first.start("flock", {"-o", TemporaryRoot() + QString("/tormalin-espera-%1.lock").arg(::getuid()), "sleep", "60"});
    ASSERT_TRUE(first.waitForStarted());
    QThread::msleep(300);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(runTormalin(*qApp, boxes, pickers, FirebirdClientLibrary::kDefaultName, {"1"}), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kStandbyAlreadyRunning);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    first.kill();
    first.waitForFinished();
}

// After a backup (the Firebird client has attached and installed its own
// handlers) SIGTERM still ends the standby process, as a normal close does.
TEST_F(StartupTest, StandbyEndsOnSigtermAfterABackup)
{
    const QString database = env.databaseDir() + "/loja.fdb";
    const QString target = env.root() + "/copias";
    prepareProgramRun(database, target);
    if (QTime::currentTime().second() > 50)
        QThread::sleep(11);
    Registry r = registry();
    const QString key = "\\Software\\Tormalin\\TfrmBackup";
    r.writeString(key, "AgendaDB_Text", database);
    r.writeString(key, "AgendaHora1_Text", QTime::currentTime().toString("HH:mm"));
    r.writeInteger(key, "AgendaTipo", 1);
    r.writeString(key, "AgendaDiretorio_Text", target);

    QProcess standby;
    standby.setProcessChannelMode(QProcess::MergedChannels);
    standby.start(TORMALIN_BINARY, {"1"});
    ASSERT_TRUE(standby.waitForStarted());
    for (int i = 0; i < 300 && QDir(target).entryList({"*.zip"}, QDir::Files).isEmpty(); ++i)
        QThread::msleep(100);
    ASSERT_FALSE(QDir(target).entryList({"*.zip"}, QDir::Files).isEmpty()) << standby.readAll().toStdString();
    QThread::msleep(500);
    ::kill(pid_t(standby.processId()), SIGTERM);
    const bool ended = standby.waitForFinished(15000);
    if (!ended)
        standby.kill();
    ASSERT_TRUE(ended) << "SIGTERM was ignored";
    EXPECT_EQ(standby.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(store->value(key, "FormVersion")) << "the remembered fields were saved";
}

// Tormalin --executar: the configured automatic backup once, no display,
// exit code 0 / 1 / 2, messages on standard error.
TEST_F(StartupTest, ExecutarRunsTheScheduleOnceWithoutADisplay)
{
    const QString database = env.databaseDir() + "/loja.fdb";
    const QString target = env.root() + "/copias";
    prepareProgramRun(database, target);
    auto executar = [&](QString* errors) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        run.setProcessEnvironment(environment);
        run.start(TORMALIN_BINARY, {"--executar"});
        run.waitForFinished(120000);
        *errors = QString::fromUtf8(run.readAllStandardError());
        return run.exitCode();
    };
    QString errors;
    EXPECT_EQ(executar(&errors), 2) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8("Nenhum backup automático"))) << errors.toStdString();

    Registry r = registry();
    const QString key = "\\Software\\Tormalin\\TfrmBackup";
    r.writeString(key, "AgendaDB_Text", database);
    r.writeString(key, "AgendaHora1_Text", "21:00");
    r.writeInteger(key, "AgendaTipo", 1);
    r.writeString(key, "AgendaDiretorio_Text", target);
    EXPECT_EQ(executar(&errors), 0) << errors.toStdString();
    EXPECT_EQ(QDir(target).entryList({"loja*.zip"}, QDir::Files).size(), 1);
    EXPECT_TRUE(errors.contains("Backup Local Finalizado em: ")) << errors.toStdString();
    EXPECT_EQ(r.readString(key, "UltimoBackupAutomatico"), QDate::currentDate().toString(Qt::ISODate));

    r.writeString(key, "AgendaDB_Text", env.databaseDir() + "/nao-existe.fdb");
    EXPECT_EQ(executar(&errors), 1);
    EXPECT_TRUE(errors.contains("nao-existe.fdb")) << errors.toStdString();

    // A standby process of the user waits for the schedule: it runs it, not us.
    r.writeString(key, "AgendaDB_Text", database);
    qunsetenv("XDG_RUNTIME_DIR"); // the lock then lives in the temporary root, for both of us
    QProcess standby;
    standby.start("flock", {"-o", TemporaryRoot() + QString("/tormalin-espera-%1.lock").arg(::getuid()), "sleep", "60"});
    ASSERT_TRUE(standby.waitForStarted());
    QThread::msleep(300);
    EXPECT_EQ(executar(&errors), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8("em espera"))) << errors.toStdString();
    EXPECT_EQ(QDir(target).entryList({"loja*.zip"}, QDir::Files).size(), 1) << "no second archive";
    standby.kill();
    standby.waitForFinished();
}

// For a server nobody logs in to: systemd user units that systemd accepts,
// at the stored time, catching up a missed day; removed with the schedule.
TEST_F(StartupTest, SystemdUnitsOfTheScheduleVerifyAndGo)
{
    Registry r = registry();
    const QString key = "\\Software\\Tormalin\\TfrmBackup";
    r.writeString(key, "AgendaHora1_Text", "21:30");
    r.writeInteger(key, "AgendaTipo", 1);
    QString out;
    runTool(TORMALIN_BINARY, {"--instalar-agendamento"}, &out); // no user manager here: written, not enabled
    const QString dir = env.root() + "/xdg/systemd/user";
    QFile timer(dir + "/tormalin-backup.timer");
    ASSERT_TRUE(timer.open(QIODevice::ReadOnly)) << out.toStdString();
    const QString text = QString::fromUtf8(timer.readAll());
    EXPECT_TRUE(text.contains("OnCalendar=*-*-* 21:30:00"));
    EXPECT_TRUE(text.contains("Persistent=true"));
    ASSERT_EQ(runTool("systemd-analyze", {"verify", dir + "/tormalin-backup.timer", dir + "/tormalin-backup.service"},
                      &out), 0) << out.toStdString();
    runTool(TORMALIN_BINARY, {"--remover-agendamento"}, &out);
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty()) << out.toStdString();
}

TEST(VersionTest, ProgramReportsItsVersion)
{
    QString out;
    ASSERT_EQ(runTool(TORMALIN_BINARY, {"--version"}, &out), 0);
    EXPECT_TRUE(out.contains("1.0.0.136"));
    EXPECT_TRUE(out.contains(QString::fromUtf8("Utilitário Firebird")));
}
} // namespace
