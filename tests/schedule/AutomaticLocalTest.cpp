/*
 * Drives the unattended local backup through the standby window and its timer handler, and checks
 * the target directory, the status line, the history and what a person is told.
 * standbyWithLocalSchedule stores a 09:05 schedule, sets the test clock just before it and opens
 * the window; tickAt then moves the time and calls the handler. NotificationsTest adds a private
 * session bus and a recorder process, whose log is read back as one line per notification. The bus
 * has to be up before the window opens, and the window has to close before the bus goes.
 */
#include "services/Files.h"
#include "support/SmtpServer.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QFileInfo>
#include <QRadioButton>
#include <atomic>

namespace {
// The unnamed namespace keeps this apart from the constant of the same name in the internet tests.
const QString kKey = "\\Software\\Tormalin\\TfrmBackup";

class AutomaticLocalTest : public WindowFixture {
protected:
    QString database = env.databaseDir() + "/LOJA.FDB";
    QString target = env.root() + "/copias";

    void SetUp() override
    {
        // Six rows, so a complete restore must give the summary 6:linha 6.
        firebird::createDatabase(database, 6);
        QDir().mkpath(target);
        storeSiblingKey();
    }
    // The directory is a parameter because the failure tests pass one that does not exist.
    // Database, time and kind of run are the same for every caller.
    void standbyWithLocalSchedule(const QString& directory)
    {
        Registry r = registry();
        r.writeString(kKey, "AgendaDB_Text", database);
        r.writeString(kKey, "AgendaHora1_Text", "09:05");
        // 1 selects the local run, where the internet tests store 2.
        r.writeInteger(kKey, "AgendaTipo", 1);
        r.writeString(kKey, "AgendaDiretorio_Text", directory);
        store->deleteValue(kKey, "UltimoBackupAutomatico"); // each case: a machine that has not run today
        // Two seconds before 09:05 on the last day of the year, so tests that go on to the next
        // night also cross into 2025.
        clock.set(QDateTime(QDate(2024, 12, 31), QTime(9, 4, 58)));
        start({"1"});
    }
    // Keeps the date of the test clock. A test that needs another day sets the clock itself and
    // calls the handler.
    void tickAt(const QTime& time)
    {
        clock.set(QDateTime(clock.now().date(), time));
        window->Timer1Timer();
    }
    QStringList tempFiles() const { return QDir(TempDir()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(AutomaticLocalTest, TickAtTheScheduledMinuteLeavesTheDaysArchive)
{
    standbyWithLocalSchedule(target);
    // Still before the scheduled minute, so this tick must do nothing. The next one comes 8
    // seconds into the minute: the run may not depend on hitting 09:05:00 exactly.
    tickAt(QTime(9, 4, 58));
    EXPECT_TRUE(QDir(target).isEmpty());
    tickAt(QTime(9, 5, 8));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    // The stamp is day, month, year, hour and minute: 31 12 2024 09 05.
    const QString archive = target + "/LOJA311220240905.zip";
    ASSERT_TRUE(QFileInfo::exists(archive));
    QString listing;
    // -Z1 prints bare entry names, one per line, so equality with one name also shows that there
    // is no second entry. Here the entry carries the stamp, unlike the LOJA.FBK of the internet
    // archive.
    ASSERT_EQ(runTool("unzip", {"-Z1", archive}, &listing), 0);
    EXPECT_EQ(listing.trimmed(), "LOJA311220240905.GBK");
    ASSERT_EQ(runTool("unzip", {"-q", archive, "-d", env.root() + "/x"}), 0);
    ASSERT_TRUE(firebird::gbakRestore(env.root() + "/x/LOJA311220240905.GBK", env.databaseDir() + "/volta.fdb"));
    EXPECT_EQ(firebird::tableSummary(env.databaseDir() + "/volta.fdb"), "6:linha 6");
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Local Finalizado em: 09:05:08, aguardando...");
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_EQ(window->page(), 7) << "no page change";

    tickAt(QTime(9, 5, 18));
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1) << "once a day";
}

// After the day's archive is in place, only the newest local_keep archives of
// that database stay; anything else in the directory is left alone.
TEST_F(AutomaticLocalTest, RetentionKeepsTheNewestArchivesOfThisDatabaseOnly)
{
    // The first number is the one for the local directory. Stamps have to be compared as dates:
    // the 15 June 2024 archive stays and the 30 January 2024 one goes, although 3001 sorts after
    // 1506 as text.
    settings.setRetention(3, 7);
    // None of these counts as an archive of LOJA: the first has an extra digit and fits a database
    // named LOJA2, the second has another name, the third another ending, the fourth no stamp, and
    // day 99 of month 13 is no date.
    const QStringList others{"LOJA2311220240905.zip", "OUTRA311220230905.zip", "LOJA311220230905.zip.bak",
                             "LOJA.zip", "LOJA991320249999.zip", "notas.txt"};
    for (const QString& name : others + QStringList{"LOJA010120230800.zip", "LOJA300120240800.zip",
                                                     "LOJA311220240800.zip", "LOJA150620240800.zip"}) {
        QFile f(target + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    standbyWithLocalSchedule(target);
    tickAt(QTime(9, 5, 8));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    QStringList expected = others + QStringList{"LOJA311220240905.zip", "LOJA311220240800.zip", "LOJA150620240800.zip"};
    expected.sort();
    QStringList left = QDir(target).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(AutomaticLocalTest, MissingTargetReportsAndKeepsTheTemporaryArchive)
{
    const QString missing = env.root() + "/nao-existe";
    standbyWithLocalSchedule(missing);
    tickAt(QTime(9, 5, 8));
    EXPECT_EQ(boxes.errors(), QStringList{QString::fromUtf8("Impossível criar arquivo \"") + missing
                                          + "/LOJA311220240905.zip\". No such file or directory."});
    // The status stays at the text of the running step, because this failure is told by the error
    // box and not on the status line.
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(),
              QString::fromUtf8("Realizando Backup Local Automático em: ") + missing);
    // The archive could not be delivered, so the finished copy stays in the temporary directory
    // instead of being lost.
    EXPECT_EQ(tempFiles(), QStringList{"LOJA311220240905.zip"});
}

TEST_F(AutomaticLocalTest, InternetSelectionSkipsTheLocalRun)
{
    standbyWithLocalSchedule(target);
    // Changes the choice in the open window while the registry still says local, so the run has to
    // follow the form.
    ui<QRadioButton>("RadioButton3")->setChecked(true);
    // Without an archive password the internet run stops before it connects, so this test needs no
    // server.
    settings.setArchivePassword("");
    tickAt(QTime(9, 5, 8));
    EXPECT_TRUE(QDir(target).isEmpty());
}
// A standby started after the day's time (machine off at the minute) runs
// the day's backup at its first tick; a restart the same day does not.
TEST_F(AutomaticLocalTest, LateStartCatchesUpOncePerDay)
{
    settings.setCatchUp(true);
    standbyWithLocalSchedule(target);
    // The archive is stamped with the time of the run, 11:42, and not with the scheduled 09:05.
    tickAt(QTime(11, 42, 0));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + "/LOJA311220241142.zip"));
    closeWindow();
    clock.set(QDateTime(QDate(2024, 12, 31), QTime(15, 0)));
    // Opens the window directly, since standbyWithLocalSchedule would delete the record of the
    // last run, which is what must prevent a second one.
    start({"1"});
    tickAt(QTime(15, 0, 10));
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1) << "never two runs in one day";
}

// No notification area (GNOME's default): minimising keeps the window, with
// its taskbar entry, instead of making it vanish.
TEST_F(AutomaticLocalTest, WithoutANotificationAreaStandbyStaysReachable)
{
    // Set before the window opens, so that it starts without a tray icon to hide behind.
    trayAvailable = false;
    standbyWithLocalSchedule(target);
    window->showMinimized();
    // Handling the first events may queue others, and the second pass delivers those before the
    // window is checked.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible()) << "still there to restore and close";
    window->showNormal();
    EXPECT_FALSE(window->isMinimized());
}
// The outcome reaches a person: a failed run raises a critical notification
// that stays (timeout 0), a success a short one, on a private session bus
// with a real notification service; with none, the tray icon still changes.
// A private session bus with a recording notification service on it.
class NotificationsTest : public AutomaticLocalTest {
protected:
    QProcess bus, recorder;
    QString log = env.root() + "/notificacoes.txt";
    void SetUp() override
    {
        AutomaticLocalTest::SetUp();
        // --print-address writes the bus address as a line on standard output, which is read
        // below. --nofork keeps the daemon as the direct child, so killing the process ends it.
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        // Has to be set before the recorder starts, because a child process inherits the
        // environment as it is at its start. The window runs in this process and finds the same
        // bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
        recorder.start(NOTIFICATION_RECORDER, {log});
        ASSERT_TRUE(recorder.waitForReadyRead(10000));
        // A notification sent before the recorder is ready could go unrecorded, so no test begins
        // until it has said so.
        ASSERT_EQ(recorder.readLine().trimmed(), "READY");
    }
    void TearDown() override
    {
        // The window closes while the bus still runs, then the recorder ends before the bus it is
        // connected to. The variable is removed last, so later tests do not look for a dead bus.
        closeWindow();
        for (QProcess* p : {&recorder, &bus}) {
            p->kill();
            p->waitForFinished();
        }
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Reads the whole log anew on each call. A log that does not exist yet gives an empty list,
    // which means no notification so far.
    QStringList calls() const
    {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
};

TEST_F(NotificationsTest, OutcomesAreNotifiedOnTheSessionBus)
{
    standbyWithLocalSchedule(env.root() + "/nao-existe");
    tickAt(QTime(9, 5, 8)); // the target directory is missing
    ASSERT_EQ(boxes.errors().size(), 1) << "the error report as always";
    EXPECT_TRUE(window->trayIcon()->toolTip().contains(QString::fromUtf8("Último backup: FALHOU em 31/12 09:05")))
        << window->trayIcon()->toolTip().toStdString();
    // Corrects the directory in the open window, and the next day makes a run due again.
    ui<FolderEdit>("AgendaDiretorio")->setText(target);
    clock.set(QDateTime(QDate(2025, 1, 1), QTime(9, 5, 8)));
    window->Timer1Timer();
    const QStringList lines = calls();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("O backup automático FALHOU|"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("nao-existe"));
    // The last two fields are urgency and timeout. In the desktop notification standard 2 is
    // critical and 0 never expires; the success below has 1, normal, and 8000 ms.
    EXPECT_TRUE(lines[0].endsWith("|2|0")) << "critical, stays until dismissed";
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("Backup automático concluído|")));
    EXPECT_TRUE(lines[1].endsWith("|1|8000"));
    EXPECT_TRUE(window->trayIcon()->toolTip().contains(QString::fromUtf8("concluído em 01/01 09:05")));

    recorder.kill(); // no notification service answers now: nothing blocks, nothing fails
    recorder.waitForFinished();
    clock.set(QDateTime(QDate(2025, 1, 2), QTime(9, 5, 8)));
    window->Timer1Timer();
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Local Finalizado em: 09:05:08, aguardando...");
}

// No successful automatic backup for more than 26 hours: said at start-up,
// then every 4 hours.
TEST_F(NotificationsTest, OverdueBackupIsSaidAtStartAndEveryFourHours)
{
    RunRecord last;
    last.kind = "automatico-local";
    last.succeeded = true;
    // From here to the start at 09:04:58 the next day is 26 h 4 min 58 s, just past the limit. The
    // row is recorded before the window opens because the first warning comes at start-up.
    last.started = QDateTime(QDate(2024, 12, 30), QTime(7, 0));
    history->record(last);
    standbyWithLocalSchedule(target); // 2024-12-31 09:04:58: 26 h and more
    const auto overdue = [&] { return calls().filter(QString::fromUtf8("Backup automático atrasado|")).size(); };
    EXPECT_EQ(overdue(), 1);
    EXPECT_TRUE(calls().value(0).contains("30/12/2024 07:00")) << calls().value(0).toStdString();
    tickAt(QTime(11, 0));
    EXPECT_EQ(overdue(), 1) << "not again within 4 hours";
    // 13:05:00 is 4 h and 2 s after the warning at 09:04:58, while 11:00 was less than 2 hours
    // after it.
    tickAt(QTime(13, 5));
    EXPECT_EQ(overdue(), 2);
}
// [mail]: a failed run is mailed too; a mail server that refuses the login
// changes nothing of the run's own report.
TEST_F(NotificationsTest, FailuresAreMailedAndAMailFailureChangesNothing)
{
    // The fault is also part of the output file's name, so in the refused round a missing file
    // cannot be confused with the mail of the first round.
    for (const QString& fault : {QString(), QString("refuselogin")}) {
        const QString out = env.root() + "/correio" + fault + ".txt";
        SmtpServer smtp(out, fault);
        ASSERT_NE(smtp.port(), 0);
        MailSettings mail;
        mail.server = "127.0.0.1";
        mail.port = smtp.port();
        mail.tls = "nenhum";
        mail.user = "loja";
        mail.password = "senha-do-correio";
        mail.from = "backup@loja.example";
        mail.to = {"dono@loja.example"};
        settings.setMail(mail);
        // Empties the recorded boxes, so that each round counts its own single error.
        boxes.boxes.clear();
        standbyWithLocalSchedule(env.root() + "/nao-existe");
        tickAt(QTime(9, 5, 8));
        EXPECT_EQ(boxes.errors().size(), 1) << fault.toStdString() << ": the error report as always";
        EXPECT_TRUE(ui<QLabel>("LblStatus")->text().startsWith("Realizando Backup Local")) << fault.toStdString();
        closeWindow(); // the mail goes on its own thread; closing waits for it
        QFile f(out);
        if (fault.isEmpty()) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            EXPECT_TRUE(text.contains("nao-existe")) << text.toStdString();
        } else {
            EXPECT_FALSE(f.exists()) << "refused: nothing delivered";
        }
    }
}

// A mail server that never answers holds neither the window nor the run:
// the mail is sent off the window's thread, within its own bound.
TEST_F(NotificationsTest, ASilentMailServerHoldsNothing)
{
    SmtpServer smtp(env.root() + "/nada.txt", "silent");
    ASSERT_NE(smtp.port(), 0);
    MailSettings mail;
    mail.server = "127.0.0.1";
    mail.port = smtp.port();
    mail.tls = "nenhum";
    mail.from = "backup@loja.example";
    mail.to = {"dono@loja.example"};
    settings.setMail(mail);
    // Forwards to the real mailer and swallows what it throws, so finished is set whether the mail
    // went out or not.
    class Watched : public IMailer {
    public:
        explicit Watched(IMailer& real) : real_(real) {}
        void send(const MailSettings& s, const QString& subject, const QString& body) override
        {
            try {
                real_.send(s, subject, body);
            } catch (...) {
            }
            finished = true;
        }
        // Atomic because send runs on the mail's thread while the test reads the flag from its
        // own.
        std::atomic<bool> finished{false};

    private:
        IMailer& real_;
    } watched(mailer);
    mailerOverride = &watched;
    standbyWithLocalSchedule(env.root() + "/nao-existe");
    tickAt(QTime(9, 5, 8));
    EXPECT_EQ(boxes.errors().size(), 1u);
    // The server never answers, so a flag still false right after the tick shows that the run left
    // the sending to the other thread.
    EXPECT_FALSE(watched.finished) << "the run and its report did not wait for the mail";
    closeWindow();
    EXPECT_TRUE(watched.finished) << "closing waits for the mail's bounded end";
}

// Archives stamped in the future (a clock once set ahead) never push the
// day's archive out: it stays, they stay, and they are reported.
TEST_F(NotificationsTest, FutureStampedArchivesAreKeptAndReported)
{
    // Two archives may stay, and the two stamped 2027 would fill that quota alone. All three files
    // must remain, so future stamps may not take the place of the day's archive.
    settings.setRetention(2, 7);
    for (const char* name : {"LOJA010120270900.zip", "LOJA020120270900.zip"}) {
        QFile f(target + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    standbyWithLocalSchedule(target);
    tickAt(QTime(9, 5, 8));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    QStringList left = QDir(target).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"LOJA010120270900.zip", "LOJA020120270900.zip", "LOJA311220240905.zip"}));
    const QStringList warned = calls().filter(QString::fromUtf8("Backup automático: verifique|"));
    ASSERT_EQ(warned.size(), 1) << calls().join('\n').toStdString();
    EXPECT_TRUE(warned[0].contains("LOJA020120270900.zip")) << warned[0].toStdString();
    const QList<RunRecord> runs = history->list(1);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].succeeded);
    EXPECT_TRUE(runs[0].note.contains("LOJA010120270900.zip")) << runs[0].note.toStdString();
}
// After the automatic run, the live database's health: a condition is
// notified once (critical, so mailed too), and recorded with every check.
TEST_F(NotificationsTest, HealthIsCheckedAfterTheRunAndSaidOnce)
{
    HealthSettings health;
    settings.setHealth(health);
    // Turns forced writes off in the live database before the run, which is the condition the
    // health check has to report. The backup itself must still succeed.
    ASSERT_EQ(runTool("gfix", {"-write", "async", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(),
                               "localhost:" + database}), 0);
    standbyWithLocalSchedule(target);
    tickAt(QTime(9, 5, 8));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + "/LOJA311220240905.zip")) << "the backup's result is its own";
    QStringList said = calls().filter(QString::fromUtf8("Saúde do banco de dados: atenção|"));
    ASSERT_EQ(said.size(), 1) << calls().join('\n').toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("gravação forçada"))) << said[0].toStdString();
    QList<RunRecord> runs = history->list();
    ASSERT_GE(runs.size(), 2);
    // The newest row comes first, so the health check was recorded after the backup it follows.
    EXPECT_EQ(runs[0].kind, "saude");
    EXPECT_EQ(runs[1].kind, "automatico-local");
    EXPECT_TRUE(runs[1].succeeded);

    // Forced writes are still off on the second night, so the condition is found again and only
    // its notification is held back.
    clock.set(QDateTime(QDate(2025, 1, 1), QTime(9, 5, 8)));
    window->Timer1Timer();
    EXPECT_EQ(calls().filter(QString::fromUtf8("Saúde do banco de dados: atenção|")).size(), 1)
        << "the same condition is not said every night";
    runs = history->list();
    // Two nights, each with one backup row and one health row, make 4.
    ASSERT_EQ(runs.size(), 4) << "the second night ran too";
    EXPECT_EQ(runs[0].kind, "saude") << "and every check is recorded";
}
} // namespace
