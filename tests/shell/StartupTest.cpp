/*
 * Exercises start-up and the command line in two ways. Some tests open the window inside the test
 * process and read its fields and recorded message boxes; others launch the real binary and judge
 * it by exit code, output and the files it leaves. Both sides share the registry store,
 * system.conf under the test's root and the standby lock file, so settings must be written before
 * a child process starts. Where a test uses prepareProgramRun, it has to come before
 * appendSystemConf, because it writes system.conf anew.
 */
#include "shell/ErrorReport.h"
#include "services/Files.h"
#include "shell/Startup.h"
#include "support/FtpServer.h"
#include "support/SmtpServer.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QProcess>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>

namespace {
// Start-up with no arguments reads Conexao and BancoDados from this key. The tests fill it, give
// its values a wrong type or leave them out.
const QString kSibling = "\\Software\\Ostrevalde\\Database";

// Whether process pid holds a flock on path, read from /proc/locks without
// touching the lock.
bool holdsFlock(qint64 pid, const QString& path)
{
    // The lock is matched by inode number, since /proc/locks lists no paths. A lock file that does
    // not exist yet gives false, so a caller can simply ask again later.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // In the sample line f[1] is FLOCK, f[4] the pid 1234 and f[5] is 08:01:56789, whose third
        // part is the inode 56789. A process still waiting for the lock is listed with "->" in
        // f[1], so it does not count as a holder. The size test skips the empty piece after the
        // last newline.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[4].toLongLong() == pid
            && f[5].split(':').value(2).toULongLong() == quint64(st.st_ino))
            return true;
    }
    return false;
}

class StartupTest : public WindowFixture {
protected:
    // More settings for the program's own runs, after prepareProgramRun's.
    void appendSystemConf(const QByteArray& text)
    {
        // Append keeps the [firebird] password already written there, without which the child
        // could not log in. It also creates the file for tests that prepared none.
        QFile conf(env.root() + "/system.conf");
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write(text);
    }
    // A confirmed local schedule of database into target at time.
    void storeLocalSchedule(const QString& database, const QString& target, const QString& time = "21:00")
    {
        // The child processes read these values from the same store, so call this before starting
        // the one that should see them.
        Registry r = registry();
        const QString key = "\\Software\\Tormalin\\TfrmBackup";
        r.writeString(key, "AgendaDB_Text", database);
        r.writeString(key, "AgendaHora1_Text", time);
        r.writeInteger(key, "AgendaTipo", 1);
        r.writeString(key, "AgendaDiretorio_Text", target);
    }
    // A real `Tormalin 1` as the desktop session starts it, once it holds its lock.
    void startDesktopStandby(QProcess& standby)
    {
        // With both channels merged, the readAll() in the failure messages also shows what the
        // standby wrote to standard error.
        standby.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment desktop = QProcessEnvironment::systemEnvironment();
        // The standby gets a runtime directory that executar() takes away from its own child. The
        // two therefore meet only if the lock and the hand-over do not depend on this variable.
        desktop.insert("XDG_RUNTIME_DIR", env.root() + "/runtime");
        QDir().mkpath(env.root() + "/runtime");
        standby.setProcessEnvironment(desktop);
        standby.start(TORMALIN_BINARY, {"1"});
        // A fatal assertion in a helper leaves only the helper. Callers wrap this method in
        // ASSERT_NO_FATAL_FAILURE so that the test itself stops too.
        ASSERT_TRUE(standby.waitForStarted());
        // Start-up can be slow on a loaded machine: wait for the lock itself,
        // as long as the process lives, looking in /proc/locks (a probe that
        // took the lock could make the standby believe another one waits).
        const auto holds = [&] { return holdsFlock(qint64(standby.processId()), StandbyLockPath()); };
        // 2400 rounds of 100 ms allow up to four minutes, but a standby that dies ends the wait at
        // once and its output is shown by the assertion below.
        for (int i = 0; i < 2400 && standby.state() == QProcess::Running && !holds(); ++i)
            QThread::msleep(100);
        ASSERT_TRUE(holds()) << "the standby holds its lock: " << standby.readAll().toStdString();
    }
    // Tormalin --executar as cron or a systemd timer starts it: no display.
    int executar(QString* errors, const QMap<QString, QString>& extra = {})
    {
        // Returns the exit code and replaces *errors with this run's standard error, so checks
        // after a second call never see text from the first.
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            environment.remove(name);
        // Extras go in after the removals, so a test could put one of the removed variables back
        // on purpose.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        run.setProcessEnvironment(environment);
        run.start(TORMALIN_BINARY, {"--executar"});
        run.waitForFinished(120000);
        *errors = QString::fromUtf8(run.readAllStandardError());
        return run.exitCode();
    }
    // What the real program needs to back database up into target: the
    // database, the directory, and the server's password in its settings.
    void prepareProgramRun(const QString& database, const QString& target)
    {
        QDir().mkpath(target);
        firebird::createDatabase(database, 3);
        // WriteOnly empties the file: anything a test had appended before this call would be lost.
        QFile conf(env.root() + "/system.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[firebird]\ndefault_password=" + firebird::sysdbaPassword().toUtf8() + "\n");
        conf.close();
        storeSiblingKey();
    }
    // A snapshot of the first page. The defaulted comparison lets a test check the buttons and
    // both paths in one go.
    struct StartPage {
        bool rb1, rb2, rb3;
        int selected;
        QString file1, agendaDb;
        bool operator==(const StartPage&) const = default;
    };
    StartPage startPage() const
    {
        // The last choice is a fallback: selected is 1 whenever neither RB3 nor RB2 is checked,
        // without looking at RB1.
        return {ui<QRadioButton>("RB1")->isEnabled(), ui<QRadioButton>("RB2")->isEnabled(), ui<QRadioButton>("RB3")->isEnabled(),
                ui<QRadioButton>("RB3")->isChecked() ? 3 : ui<QRadioButton>("RB2")->isChecked() ? 2 : 1,
                ui<FileEdit>("FilenameEdit1")->text(), ui<FileEdit>("AgendaDB")->text()};
    }
};

TEST(ErrorReportTest, FullStopOnlyAfterCharactersSortingAfterIt)
{
    // The last character decides, by its code against the full stop's 46. "!" (33) and "-" (45)
    // sort before it and get nothing, a full stop is not doubled, while "/" (47), digits and
    // letters get one. Empty text stays empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"Falhou", "Falhou."}, {"Falhou.", "Falhou."}, {"Pronto!", "Pronto!"}, {"", ""},
                 {"Erro 42", "Erro 42."}, {"caminho/", "caminho/."}, {"x-", "x-"}};
    for (const auto& c : cases)
        EXPECT_EQ(ErrorReport::displayText(c.in), c.out) << c.in;
}

// Conexao 1 leaves only RB2 enabled and selected and ignores the stored path. The other integers
// tried, 0, 2 and -1, leave all three buttons enabled and copy BancoDados into both path fields. A
// missing or mistyped value gives one error and the untouched page.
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
    // The prepare functions are only stored here. They run inside the loop, after the registry has
    // been emptied; run any earlier, their values would be deleted again.
    const Case cases[] = {
        {"no key", [] {}, {true, true, true, 1, "", ""}, ""},
        {"conexao 1", [&] { conexao(1); }, {false, true, false, 2, "", ""}, ""},
        {"conexao 0", [&] { conexao(0); }, {true, true, true, 1, "/dados/loja.fdb", "/dados/loja.fdb"}, ""},
        {"conexao 2", [&] { conexao(2); }, {true, true, true, 1, "/dados/loja.fdb", "/dados/loja.fdb"}, ""},
        {"conexao -1", [&] { conexao(-1); }, {true, true, true, 1, "/dados/loja.fdb", "/dados/loja.fdb"}, ""},
        {"remembered path kept",
         [&] {
             // A path the user already had wins in FilenameEdit1, while AgendaDB, with nothing
             // remembered, still takes the sibling's path.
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
             // Conexao stands at 0 by now, the kind of value for which the path is wanted, so
             // start-up meets an integer where it expects text.
             r.writeInteger(kSibling, "BancoDados", 7);
         },
         {true, true, true, 1, "", ""}, QString::fromUtf8("Tipo de dados inválido para 'BancoDados'")},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty tree. Otherwise "conexao missing" would still find the
        // text "1" left by the case before it and report the wrong error.
        store->deleteKey("\\Software");
        boxes.boxes.clear();
        c.prepare();
        start();
        EXPECT_EQ(startPage(), c.expected) << c.name;
        // Compares the whole list, so a second box fails the case just as a missing one does.
        EXPECT_EQ(boxes.errors(), c.error.isEmpty() ? QStringList{} : QStringList{c.error}) << c.name;
        EXPECT_EQ(window->page(), 0) << c.name;
        closeWindow();
    }
}

TEST_F(StartupTest, OtherArgumentsSkipTheSiblingSetup)
{
    // Had the setup run, this value would disable RB1 and RB3 and select RB2. The default page
    // below is what proves that it was skipped.
    registry().writeInteger(kSibling, "Conexao", 1);
    // The lists cover a different argument, a "1" that is not in first place, and "11", which
    // begins with 1 but is not equal to it.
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
    // With nothing stored, reading AgendaTipo fails. The program then falls back to the usable
    // first page, with the schedule inactive ("0") and FB2 enabled, instead of waiting unseen for
    // a run that cannot come.
    start({"1"});
    EXPECT_EQ(boxes.errors(), QStringList{"Falha ao passar dados para \"AgendaTipo\""});
    EXPECT_EQ(window->page(), 0);
    EXPECT_EQ(window->Tag(), 0);
    EXPECT_EQ(ui<QLineEdit>("AgendaAtivo")->text(), "0");
    EXPECT_EQ(window->trayTip(), "Orvelin Backup");
    EXPECT_TRUE(ui<QPushButton>("FB2")->isEnabled());
    EXPECT_TRUE(store->keyExists("\\Software\\Tormalin\\TfrmBackup"));
    // Activation is called by hand to show that it does not minimise the window in this state,
    // which would hide the wizard from the user.
    window->FormActivate();
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(StartupTest, MinimiseHidesToTrayAndDoubleClickBringsItBack)
{
    start();
    EXPECT_TRUE(window->trayIcon()->isVisible());
    window->showMinimized();
    // The window learns of its new state through events. The second pass handles whatever the
    // first one posted, so the checks do not run before the window is hidden.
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
    // Everything from the bar on is dropped, so "|resto" must not show. Without a bar only the
    // length counts: 80 characters come back as 63.
    window->setTrayTip("Realizar Backup Local às 09:30|resto");
    EXPECT_EQ(window->trayTip(), QString::fromUtf8("Realizar Backup Local às 09:30"));
    window->setTrayTip(QString(80, 'x'));
    EXPECT_EQ(window->trayTip().size(), 63);
}

TEST_F(StartupTest, MissingClientLibraryEndsWithExitCodeOne)
{
    // runTormalin is called inside the test process, with a library name that cannot be found. It
    // has to return by itself, with code 1 and one box, and leave no window showing.
    const int code = runTormalin(*qApp, boxes, pickers, "libfbclient-ausente.so.2", {});
    EXPECT_EQ(code, 1);
    // Fatal on purpose: the next lines index boxes[0], which would be out of range if no box had
    // been shown.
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
    // The flock command creates a missing lock file but not a missing directory.
    QDir().mkpath(QFileInfo(StandbyLockPath()).path());
    // With -o the sleep does not inherit the lock, so flock alone holds it. Killing flock then
    // frees the lock at once, even if the sleep lives on.
    first.start("flock", {"-o", StandbyLockPath(), "sleep", "60"});
    ASSERT_TRUE(first.waitForStarted());
    // waitForStarted only tells that flock was launched. The pause gives it time to take the lock
    // before the program looks.
    QThread::msleep(300);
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
    // The schedule is set to the current minute, so the standby must be up before that minute
    // ends. From second 51 on the test moves into the next one: 51 + 11 is second 2, 59 + 11 is
    // second 10.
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
    // Waits up to 30 seconds (300 times 100 ms) for the archive, the sign that the Firebird client
    // has been in use in that process.
    for (int i = 0; i < 300 && QDir(target).entryList({"*.zip"}, QDir::Files).isEmpty(); ++i)
        QThread::msleep(100);
    ASSERT_FALSE(QDir(target).entryList({"*.zip"}, QDir::Files).isEmpty()) << standby.readAll().toStdString();
    // The archive can be visible shortly before the run has ended, so the signal is held back a
    // little.
    QThread::msleep(500);
    ::kill(pid_t(standby.processId()), SIGTERM);
    const bool ended = standby.waitForFinished(15000);
    if (!ended)
        standby.kill();
    ASSERT_TRUE(ended) << "SIGTERM was ignored";
    // A process killed by the signal itself would count as CrashExit. NormalExit shows that the
    // program caught SIGTERM and closed on its own.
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
    QString errors;
    // Nothing is scheduled yet, which has its own code, 2, distinct from the 1 of a backup that
    // was tried and failed.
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
    // The day is stored as an ISO date once the run has succeeded.
    EXPECT_EQ(r.readString(key, "UltimoBackupAutomatico"), QDate::currentDate().toString(Qt::ISODate));
    // A process that ends normally leaves neither its directory nor its lock file.
    const QStringList left = QDir(env.root() + QString("/tmp/tormalin-%1").arg(::getuid()))
                                 .entryList({"p*"}, QDir::AllEntries | QDir::Hidden)
                                 .filter(QRegularExpression(QString("^p(?!%1(\\.lock)?$)").arg(::getpid())));
    // The pattern leaves out this test process, which is still alive. With pid 4321 it skips p4321
    // and p4321.lock but still reports p43210, so only what the finished children left is counted.
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();

    // Today's run is already recorded, yet with no standby around --executar tries again instead
    // of skipping the day, and so meets the missing database.
    r.writeString(key, "AgendaDB_Text", env.databaseDir() + "/nao-existe.fdb");
    EXPECT_EQ(executar(&errors), 1);
    EXPECT_TRUE(errors.contains("nao-existe.fdb")) << errors.toStdString();

    // Something holds the standby lock but never takes the run up: no false
    // success, a code of its own.
    r.writeString(key, "AgendaDB_Text", database);
    // Two seconds keep the test short, since the holder below is a plain sleep that will never
    // answer. The file is appended to so that the password stays in it.
    QFile conf(env.root() + "/system.conf");
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("[schedule]\nhandoff_wait_seconds=2\n");
    conf.close();
    QProcess standby;
    QDir().mkpath(QFileInfo(StandbyLockPath()).path());
    standby.start("flock", {"-o", StandbyLockPath(), "sleep", "60"});
    ASSERT_TRUE(standby.waitForStarted());
    QThread::msleep(300);
    EXPECT_EQ(executar(&errors), 4) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8("não informou o resultado"))) << errors.toStdString();
    // The count is still the one from the successful run: while the lock is held, --executar must
    // not fall back to making the backup itself.
    EXPECT_EQ(QDir(target).entryList({"loja*.zip"}, QDir::Files).size(), 1) << "no second archive";
    standby.kill();
    standby.waitForFinished();
}

// A standby process waits in the desktop session; cron starts --executar
// without XDG_RUNTIME_DIR and with another TMPDIR. The standby runs the
// backup once and --executar returns its real result.
TEST_F(StartupTest, ExecutarHandsTheRunToTheStandbyAndReturnsItsResult)
{
    const QString database = env.databaseDir() + "/loja.fdb";
    const QString target = env.root() + "/copias";
    prepareProgramRun(database, target);
    // Two hours ahead can wrap past midnight: at 23:00 the stored time becomes 01:00, already gone
    // by today. With catch-up on, the standby would then start the backup by itself and the test
    // would no longer show who asked for it.
    appendSystemConf("[schedule]\ncatch_up=false\n");
    storeLocalSchedule(database, target, QTime::currentTime().addSecs(7200).toString("HH:mm")); // not now
    QProcess standby;
    ASSERT_NO_FATAL_FAILURE(startDesktopStandby(standby));

    QString errors;
    QDir().mkpath(env.root() + "/cron-tmp");
    // A temporary directory of its own, as cron may have, shows that the two processes find each
    // other without sharing TMPDIR.
    const auto cron = [&] { return executar(&errors, {{"TMPDIR", env.root() + "/cron-tmp"}}); };
    EXPECT_EQ(cron(), 0) << errors.toStdString() << standby.readAll().toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8("concluído pelo Tormalin em espera"))) << errors.toStdString();
    EXPECT_EQ(QDir(target).entryList({"loja*.zip"}, QDir::Files).size(), 1);
    // The standby has already run today, so the second request is answered with that result: code
    // 0 again and still a single archive.
    EXPECT_EQ(cron(), 0) << "today's run, not another" << errors.toStdString();
    EXPECT_EQ(QDir(target).entryList({"loja*.zip"}, QDir::Files).size(), 1);
    standby.kill();
    standby.waitForFinished();
}

// A handed-over run that is partial comes back as partial (code 3).
TEST_F(StartupTest, AHandedOverPartialRunIsPartial)
{
    const QString database = env.databaseDir() + "/loja.fdb";
    const QString target = env.root() + "/copias";
    prepareProgramRun(database, target);
    appendSystemConf("[schedule]\ncatch_up=false\n[internet]\narchive_password=senha do arquivo\n"
                     "[copies]\noffsite=127.0.0.1:1\noffsite_user=loja\noffsite_password=x\n");
    storeLocalSchedule(database, target, QTime::currentTime().addSecs(7200).toString("HH:mm"));
    QProcess standby;
    ASSERT_NO_FATAL_FAILURE(startDesktopStandby(standby));
    QString errors;
    // Code 3 has to travel from the standby back through --executar. A hand-over that passed on
    // only success or failure would lose it.
    EXPECT_EQ(executar(&errors), 3) << errors.toStdString() << standby.readAll().toStdString();
    EXPECT_TRUE(errors.contains("PARCIAL")) << errors.toStdString();
    EXPECT_EQ(QDir(target).entryList({"loja*.zip"}, QDir::Files).size(), 1);
    standby.kill();
    standby.waitForFinished();
}

// [copies] offsite with the local variant: the off-site server cannot be
// reached, the local archive is made; --executar says "parcial" with code 3.
TEST_F(StartupTest, ExecutarSaysAPartialRunWithCodeThree)
{
    const QString database = env.databaseDir() + "/loja.fdb";
    const QString target = env.root() + "/copias";
    prepareProgramRun(database, target);
    appendSystemConf("[internet]\narchive_password=senha do arquivo\n[copies]\noffsite=127.0.0.1:1\n"
                     "offsite_user=loja\noffsite_password=x\n");
    storeLocalSchedule(database, target);
    QString errors;
    // No standby holds the lock here, so --executar does the work itself and must give the same
    // code as a handed-over run.
    EXPECT_EQ(executar(&errors), 3) << errors.toStdString();
    EXPECT_EQ(QDir(target).entryList({"loja*.zip"}, QDir::Files).size(), 1);
    EXPECT_TRUE(errors.contains("PARCIAL")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("127.0.0.1:1")) << "names the failed destination: " << errors.toStdString();
}

// Tormalin --restaurar --listar: every archive of the scheduled database,
// in the local directory and off-site, newest first, with what the history
// knows of their proof.
TEST_F(StartupTest, EveryStoredArchiveIsListed)
{
    const QString database = env.databaseDir() + "/loja.fdb";
    const QString target = env.root() + "/copias";
    prepareProgramRun(database, target);
    FtpServer server(env.root() + "/ftp");
    appendSystemConf(QString("[internet]\narchive_password=senha do arquivo\n[copies]\noffsite=%1\n"
                             "offsite_user=%2\noffsite_password=%3\n")
                         .arg(server.host(), server.user(), server.password())
                         .toUtf8());
    storeLocalSchedule(database, target);
    // An empty file with an archive's name is enough to be listed. The history knows nothing of
    // it, which the null further down relies on.
    QFile older(target + "/loja010120250800.zip");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.close();
    QString errors;
    ASSERT_EQ(executar(&errors), 0) << errors.toStdString();
    // Reversed name order puts the new archive ahead of the loja0101 file. value(0) gives an empty
    // name if there is none, and the lookup below then fails cleanly.
    const QString made = QDir(target).entryList({"loja*.zip"}, QDir::Files, QDir::Name | QDir::Reversed).value(0);

    QString out;
    ASSERT_EQ(runTool(TORMALIN_BINARY, {"--restaurar", "--listar", "--json"}, &out), 0) << out.toStdString();
    // The captured output may begin with messages, so parsing starts at the first "[".
    const QJsonArray list = QJsonDocument::fromJson(out.mid(out.indexOf('[')).toUtf8()).array(); // after any stderr
    // Two of the four are the local files, the one just made and the empty one, which leaves two
    // for the server.
    ASSERT_EQ(list.size(), 4) << out.toStdString();
    EXPECT_EQ(list[0].toObject()["lugar"].toString(), "servidor");
    EXPECT_EQ(list[0].toObject()["data"].toString(), "") << "bk<base>.zip, the latest upload";
    // Only the first and last places are checked by position; the local entries are looked up by
    // path.
    QMap<QString, QJsonObject> byPath;
    for (const auto& entry : list)
        byPath.insert(entry.toObject()["arquivo"].toString(), entry.toObject());
    ASSERT_TRUE(byPath.contains(target + "/" + made)) << out.toStdString();
    EXPECT_EQ(byPath[target + "/" + made]["verificado"], QJsonValue(true));
    // Null means that no proof is known. It must stay distinct from false, which would claim a
    // failed check.
    EXPECT_EQ(byPath[target + "/loja010120250800.zip"]["verificado"], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(list[3].toObject()["arquivo"].toString(), target + "/loja010120250800.zip") << "oldest last";
}

// On a machine nobody logs in to, --executar is the only path: its failures
// are mailed as the standby's are.
TEST_F(StartupTest, ExecutarMailsItsFailure)
{
    const QString database = env.databaseDir() + "/loja.fdb";
    prepareProgramRun(database, env.root() + "/copias");
    const QString out = env.root() + "/correio.txt";
    SmtpServer smtp(out);
    // The port goes into the settings next, so the mail server has to be up before they are
    // written.
    ASSERT_NE(smtp.port(), 0);
    appendSystemConf(QString("[mail]\nserver=127.0.0.1\nport=%1\ntls=nenhum\nfrom=backup@loja\nto=dono@loja\n")
                         .arg(smtp.port())
                         .toUtf8());
    // The directory prepared above is left aside for one that does not exist, which makes the
    // backup fail while database and password are in order.
    storeLocalSchedule(database, env.root() + "/nao-existe");
    QString errors;
    EXPECT_EQ(executar(&errors), 1) << errors.toStdString();
    // Read only after --executar has returned, so the mail must have gone out before the process
    // ended.
    QFile mail(out);
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly)) << errors.toStdString();
    const QString text = QString::fromUtf8(mail.readAll());
    EXPECT_TRUE(text.contains("nao-existe")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Nenhuma cópia nova foi guardada"))) << text.toStdString();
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
    // No user manager here: written, not enabled; the units are in place, so 0.
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--instalar-agendamento"}, &out), 0) << out.toStdString();
    // The units are looked for under the test's own root, away from those of the user running the
    // tests.
    const QString dir = env.root() + "/xdg/systemd/user";
    QFile timer(dir + "/tormalin-backup.timer");
    ASSERT_TRUE(timer.open(QIODevice::ReadOnly)) << out.toStdString();
    const QString text = QString::fromUtf8(timer.readAll());
    EXPECT_TRUE(text.contains("OnCalendar=*-*-* 21:30:00"));
    EXPECT_TRUE(text.contains("Persistent=true"));
    // Text checks alone would miss a unit that systemd refuses, so timer and service are both
    // given to its own checker.
    ASSERT_EQ(runTool("systemd-analyze", {"verify", dir + "/tormalin-backup.timer", dir + "/tormalin-backup.service"},
                      &out), 0) << out.toStdString();
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--remover-agendamento"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty()) << out.toStdString();
    // With hourly points: their own timer too, and both go with the schedule.
    appendSystemConf("[increments]\nevery_minutes=30\n");
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--instalar-agendamento"}, &out), 0) << out.toStdString();
    QFile points(dir + "/tormalin-incremento.timer");
    ASSERT_TRUE(points.open(QIODevice::ReadOnly)) << out.toStdString();
    // every_minutes=30 becomes an interval counted from the last activation, unlike the daily
    // timer's fixed time of day.
    EXPECT_TRUE(QString::fromUtf8(points.readAll()).contains("OnUnitActiveSec=30min"));
    ASSERT_EQ(runTool("systemd-analyze", {"verify", dir + "/tormalin-incremento.timer", dir + "/tormalin-incremento.service"},
                      &out), 0) << out.toStdString();
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--remover-agendamento"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty()) << out.toStdString();
    // Units that cannot be removed: the schedule stays installed, and says so.
    runTool(TORMALIN_BINARY, {"--instalar-agendamento"}, &out);
    ::chmod(QFile::encodeName(dir).constData(), 0500);
    // Deleting a file needs write permission on its directory, which 0500 takes away. The mode is
    // put back before anything is checked, so the temporary tree can be removed whatever the
    // outcome.
    const int code = runTool(TORMALIN_BINARY, {"--remover-agendamento"}, &out);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    if (::geteuid() != 0) { // root removes them anyway
        EXPECT_EQ(code, 1) << out.toStdString();
        EXPECT_TRUE(out.contains("continua instalado")) << out.toStdString();
    }
}

// Uses no fixture, because --version has to answer without a schedule, settings or a window.
TEST(VersionTest, ProgramReportsItsVersion)
{
    QString out;
    ASSERT_EQ(runTool(TORMALIN_BINARY, {"--version"}, &out), 0);
    EXPECT_TRUE(out.contains("1.0.0.136"));
    EXPECT_TRUE(out.contains(QString::fromUtf8("Utilitário Firebird")));
}
} // namespace
