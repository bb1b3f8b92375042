/*
 * These tests run real gbak restores against the local Firebird server, in two ways: through the
 * window's restore page, and by calling runRestore directly with a runner that records what was
 * launched. Each test starts from a fresh backup of a seven-row database, restores it somewhere
 * and then reads the table back, so success is judged by the rows and not only by the message.
 * Failing cases start from a target with three rows, which must still be there afterwards. Row
 * summaries such as "7:linha 7" begin with the number of rows.
 */
#include "jobs/RestoreJob.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "support/FtpServer.h"
#include "support/WindowFixture.h"

#include <QComboBox>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Passes runs on to the real runner and remembers what was launched.
class RecordingRunner : public IProcessRunner {
public:
    // The launch is recorded before it is passed on, so a run that fails is remembered too. The
    // fields keep the last launch until a test clears them, which is why tests that expect no
    // launch empty program first.
    ProcessResult run(const QString& program_, const QStringList& arguments_,
                      const QMap<QString, QString>& environment_, const StandardInput& input,
                      const std::function<void(qint64)>& stdinRead) override
    {
        program = program_;
        arguments = arguments_;
        environment = environment_;
        return real.run(program, arguments, environment, input, stdinRead);
    }
    QtProcessRunner real;
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment;
};

// Stands in for the window when runRestore is called directly: the view is required, but these
// tests judge only the result and the files.
class NoRows : public RestoreView {
public:
    void markRow(int) override {}
    void setProgress(double) override {}
};

// The paths below are built from env, which belongs to the base class and so exists before these
// initializers run.
class RestoreTest : public WindowFixture {
protected:
    QString backupFile = env.root() + "/backups/loja.fbk";
    QString target = env.databaseDir() + "/loja.fdb";

    // Makes the backup the tests restore from. The source has seven rows, a number no prepared
    // target shares, so a summary of 7 shows that the rows came from the backup. The target itself
    // is not created here; tests that need an existing one make it.
    void SetUp() override
    {
        QDir().mkpath(env.root() + "/backups");
        const QString source = env.databaseDir() + "/origem.fdb";
        firebird::createDatabase(source, 7);
        QString out;
        ASSERT_EQ(runTool("gbak", {"-b", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(),
                                   "localhost:" + source, backupFile}, &out), 0) << out.toStdString();
    }

    // Starts the window, chooses restore and fills in the form. FB2 is clicked twice: first to
    // reach the form, then to run the restore with the values entered. Nothing is checked here, so
    // the caller must look at the error boxes, the report and the database.
    void restoreThroughWindow(const QString& from, const QString& into, const QString& password)
    {
        start();
        ui<QRadioButton>("RB2")->setChecked(true);
        click(ui<QPushButton>("FB2")); // dialog 2, page 4
        ui<FileEdit>("FilenameEdit2")->setText(from);
        ui<FileEdit>("FilenameEdit3")->setText(into);
        ui<QLineEdit>("Edit1")->setText("SYSDBA");
        ui<QLineEdit>("Edit2")->setText(password);
        click(ui<QPushButton>("FB2"));
    }

    // Turns the outcome into text: "ok" when runRestore returns, or the message the user would
    // read when it throws UserError. Any other exception passes through and fails the test.
    QString run(RecordingRunner& runner, const RestoreRequest& request)
    {
        NoRows rows;
        try {
            runRestore(runner, *databases, archiver, clock, request, rows);
            return "ok";
        } catch (const UserError& e) {
            return e.message();
        }
    }
};

TEST_F(RestoreTest, NewAndExistingTargetsGetTheRowsBack)
{
    restoreThroughWindow(backupFile, target, firebird::sysdbaPassword());
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    EXPECT_EQ(firebird::tableSummary(target), "7:linha 7");
    const QStringList lines = ui<QPlainTextEdit>("Memo1")->toPlainText().split('\n');
    // Stops here on a different count, because the checks below index up to lines[5].
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "Processo Realizado com Sucesso!");
    EXPECT_EQ(lines[1], "");
    // Start and end show the same second because the fixture's clock does not advance while gbak
    // works.
    EXPECT_EQ(lines[2], QString::fromUtf8("Restauração Iniciada em: 21:05:13"));
    EXPECT_EQ(lines[3], QString::fromUtf8("Restauração  realizada em: ") + target);
    EXPECT_EQ(lines[4], QString::fromUtf8("Restauração Concluída em: 21:05:13"));
    // The command as it really ran: on the real target, the backup on its
    // standard input, the password only in its environment.
    EXPECT_EQ(lines[5], "gbak -c -v -p 4096 -rep -se localhost:service_mgr stdin " + target
                            + " -user SYSDBA -FIX_FSS_D WIN1252 -FIX_FSS_M WIN1252 < " + backupFile);
    EXPECT_FALSE(lines[5].contains(firebird::sysdbaPassword()));
    EXPECT_EQ(window->page(), 3);
    EXPECT_TRUE(ui<QPushButton>("FB3")->isEnabled());
    // After a finished run only FB3 stays enabled, so the same restore cannot be started again
    // from this page.
    EXPECT_FALSE(ui<QPushButton>("FB1")->isEnabled() || ui<QPushButton>("FB2")->isEnabled());

    // The same target again: replaced by the new restore.
    firebird::isql(target, "delete from t where id > 2;\ncommit;\n");
    // Cutting the table to two rows first makes the later count of seven prove that the second
    // restore replaced the database, rather than the first one's rows still being there.
    ASSERT_EQ(firebird::tableSummary(target), "2:linha 2");
    restoreThroughWindow(backupFile, target, firebird::sysdbaPassword());
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    EXPECT_EQ(firebird::tableSummary(target), "7:linha 7");
    // The working file's name begins with a dot, so the listing needs QDir::Hidden to notice one
    // left behind.
    EXPECT_EQ(QDir(env.databaseDir()).entryList({"*restaurando*"}, QDir::Files | QDir::Hidden), QStringList{});
}

TEST_F(RestoreTest, BlanksQuotesAndDashesStayOneArgument)
{
    const QString odd = env.databaseDir() + "/-pasta com \"aspas\"";
    QDir().mkpath(odd);
    // The Firebird server creates the database under its own account, so the new directory must be
    // open to other users. Qt's permission flags use one hexadecimal digit per class of user,
    // hence 0x7777.
    QFile::setPermissions(odd, QFileDevice::Permissions(0x7777));
    QFile::copy(backupFile, odd + "/loja 1.fbk");

    RecordingRunner runner;
    const QString into = odd + "/novo banco.fdb";
    const QString pass = firebird::sysdbaPassword();
    // The backup path is wrapped in a pair of quotes while the directory name holds quotes of its
    // own. Only the outer pair may be removed; dropping the inner ones would point to a directory
    // that does not exist.
    EXPECT_EQ(run(runner, {'"' + odd + "/loja 1.fbk\"", into, "SYSDBA", pass}).toStdString(), "ok");
    EXPECT_EQ(runner.program, "gbak");
    // gbak writes to a hidden file beside the target, named with a leading dot and the suffix
    // .restaurando, and the finished database ends up under the requested name.
    EXPECT_TRUE(runner.arguments.contains(odd + "/.novo banco.fdb.restaurando"));
    // Joining the arguments also finds the password inside a longer argument, not just as one of
    // its own. It travels in ISC_PASSWORD, which the Firebird client reads.
    EXPECT_FALSE(runner.arguments.join('\n').contains(pass));
    EXPECT_EQ(runner.environment.value("ISC_PASSWORD"), pass);
    EXPECT_EQ(firebird::tableSummary(into), "7:linha 7");
}

TEST(RestoreCommandTest, PasswordIsNeverAnArgumentAndIsShownMasked)
{
    // Nothing is launched here. The user name looks like an option and contains quotes, yet must
    // remain a single list element. The displayed text is a separate form: an argument with blanks
    // or quotes is wrapped in quotes and its inner quotes get a backslash, while plain arguments
    // stay bare.
    const RestoreCommand command = restoreCommand("/d/-x \"y\".fdb", "-USER \"Z\"");
    EXPECT_EQ(command.arguments,
              QStringList({"-c", "-v", "-p", "4096", "-rep", "-se", "localhost:service_mgr", "stdin",
                           "/d/-x \"y\".fdb", "-user", "-USER \"Z\"", "-FIX_FSS_D", "WIN1252", "-FIX_FSS_M",
                           "WIN1252"}));
    EXPECT_EQ(command.displayed,
              "gbak -c -v -p 4096 -rep -se localhost:service_mgr stdin \"/d/-x \\\"y\\\".fdb\" "
              "-user \"-USER \\\"Z\\\"\" -FIX_FSS_D WIN1252 -FIX_FSS_M WIN1252");
}

// Each failure comes from a different stage: a broken backup, a refused login, a missing tool, a
// database in use and a directory the server cannot write to. The three-row target is read again
// along the way to show that none of them touched it.
TEST_F(RestoreTest, FailuresNeverReportSuccessAndKeepTheDatabase)
{
    firebird::createDatabase(target, 3);
    QFile full(backupFile);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QString truncated = env.root() + "/backups/truncado.fbk";
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half of the file still begins like a valid backup, so gbak starts restoring and fails
    // midway, when a working file may already exist.
    cut.write(full.read(full.size() / 2));
    // Closing flushes the bytes to disk before gbak's input is read from the same path.
    cut.close();

    RecordingRunner runner;
    const QString pass = firebird::sysdbaPassword();
    EXPECT_TRUE(run(runner, {truncated, target, "SYSDBA", pass}).contains("gbak: ERROR"));
    EXPECT_EQ(firebird::tableSummary(target), "3:linha 3") << "the old database is intact";

    EXPECT_TRUE(run(runner, {backupFile, target, "SYSDBA", "errada"}).contains("password"));
    EXPECT_EQ(firebird::tableSummary(target), "3:linha 3");

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    const QString missingTool = run(runner, {backupFile, target, "SYSDBA", pass});
    // PATH is put back before the result is checked, since isql-fb below and the later tests need
    // it to find their tools.
    qputenv("PATH", path);
    EXPECT_TRUE(missingTool.startsWith(QString::fromUtf8("Não foi possível executar gbak"))) << missingTool.toStdString();

    QProcess holder; // keeps an attachment open on the target
    holder.start("isql-fb", {"-q", "-user", "SYSDBA", "-password", pass, "localhost:" + target});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("select count(*) from t;\n");
    // Waiting for the query's output gives isql time to attach; a restore tried before that would
    // find the database free.
    holder.waitForReadyRead(10000);
    EXPECT_TRUE(run(runner, {backupFile, target, "SYSDBA", pass}).contains(QString::fromUtf8("está em uso")));
    // The session must end for the attachment to go away, and the process is waited for before the
    // table is read again.
    holder.write("quit;\n");
    holder.closeWriteChannel();
    holder.waitForFinished();
    EXPECT_EQ(firebird::tableSummary(target), "3:linha 3");

    // A directory the server's account cannot write: said before gbak runs.
    const QString closed = env.root() + "/fechado";
    // Unlike the directory in the quoting test, this one keeps its default permissions, so the
    // server's account is not given write access.
    QDir().mkpath(closed);
    // The earlier runs left "gbak" in the recorder; without this the check that nothing was
    // started would fail on an old value.
    runner.program.clear();
    const QString refused = run(runner, {backupFile, closed + "/loja.fdb", "SYSDBA", pass});
    EXPECT_TRUE(refused.startsWith(QString::fromUtf8("O servidor Firebird não pode criar o banco de dados em ") + closed))
        << refused.toStdString();
    EXPECT_TRUE(runner.program.isEmpty()) << "gbak was not started";
    // Looks back over the failures above: none of them may leave a working file beside the
    // database.
    EXPECT_EQ(QDir(env.databaseDir()).entryList({"*restaurando*"}, QDir::Files | QDir::Hidden), QStringList{});
}

// The same wrong password as in the direct test, now seen by the user: exactly one error box, no
// success text in the report, and page 5 instead of the page 3 shown after a success.
TEST_F(RestoreTest, FailureThroughTheWindowGoesToTheErrorReport)
{
    restoreThroughWindow(backupFile, target, "errada");
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_FALSE(ui<QPlainTextEdit>("Memo1")->toPlainText().contains("Sucesso"));
    EXPECT_EQ(window->page(), 5);
    EXPECT_TRUE(ui<QPushButton>("FB3")->isEnabled()) << "Close leaves the failed page";
    EXPECT_FALSE(ui<QPushButton>("FB1")->isEnabled() || ui<QPushButton>("FB2")->isEnabled());
}
// Tormalin's own archives restore directly: read back first (CRC, AES with
// the configured password), refused before gbak runs when damaged or locked.
TEST_F(RestoreTest, OwnArchivesRestoreAndBadOnesAreRefusedFirst)
{
    const QString pass = firebird::sysdbaPassword();
    const QString sealed = env.root() + "/backups/bkloja.zip";
    const QString plain = env.root() + "/backups/loja160120260900.zip";
    // The password contains a semicolon and a comma, so the test also shows that such characters
    // reach the archiver unchanged both when sealing and when opening.
    archiver.archive(sealed, backupFile, "senha;do,arquivo");
    archiver.archive(plain, backupFile);
    QFile::copy(plain, env.root() + "/backups/virado.zip");
    ASSERT_TRUE(flipMiddleByte(env.root() + "/backups/virado.zip"));
    // Three rows against the backup's seven: a refused archive must leave 3, an accepted one must
    // give 7.
    firebird::createDatabase(target, 3);

    RecordingRunner runner;
    const struct {
        const char* name;
        QString archive, password, expected;
    } refused[] = {
        {"wrong password", sealed, "errada", "senha do arquivo"},
        {"no password configured", sealed, "", "senha do arquivo"},
        {"flipped byte", env.root() + "/backups/virado.zip", "", "danificado"},
    };
    for (const auto& c : refused) {
        runner.program.clear();
        RestoreRequest request{c.archive, target, "SYSDBA", pass, c.password};
        // The second run, inside the message, happens only when the expectation fails, because
        // gtest evaluates the streamed text only then. In a passing test each case runs once.
        EXPECT_TRUE(run(runner, request).contains(c.expected)) << c.name << ": " << run(runner, request).toStdString();
        EXPECT_TRUE(runner.program.isEmpty()) << c.name << ": gbak never ran";
        EXPECT_EQ(firebird::tableSummary(target), "3:linha 3") << c.name;
    }
    // The archive password is given for both archives: the plain one must restore even though a
    // password is configured that it does not need.
    for (const QString& archive : {sealed, plain}) {
        // Emptying the table first means that the second archive cannot pass on the rows the first
        // one restored.
        firebird::isql(target, "delete from t;\ncommit;\n");
        EXPECT_EQ(run(runner, {archive, target, "SYSDBA", pass, "senha;do,arquivo"}), "ok") << archive.toStdString();
        EXPECT_EQ(firebird::tableSummary(target), "7:linha 7");
    }
    // Covers the refused archives as well as the restored ones, since all of them ran before this
    // point.
    EXPECT_TRUE(QDir(TempDir()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the extracted backup is removed";
}
// Page 4's list of the kept archives: one on the file server is picked,
// fetched, checked and restored beside the live database, which stays as it
// was; the history names where it came from and how.
TEST_F(RestoreTest, PickedRemoteArchiveRestoresAsACopy)
{
    FtpServer files(env.root() + "/ftp");
    const QString live = env.databaseDir() + "/LOJA.FDB";
    firebird::createDatabase(live, 3);
    // The archive is written straight into the server's root directory, so no upload is involved
    // and the list has exactly one file to show.
    archiver.archive(files.root() + "/bkloja-20250202.zip", backupFile, "senha do arquivo");
    settings.setArchivePassword("senha do arquivo");
    // The restore page finds the file server through the backup schedule, so these values must be
    // stored before start(). Type 2 together with the host selects the remote destination, and the
    // password goes in through writeSecret, not as a plain string.
    Registry r = registry();
    const QString key = "\\Software\\Tormalin\\TfrmBackup";
    r.writeString(key, "AgendaDB_Text", live);
    r.writeInteger(key, "AgendaTipo", 2);
    r.writeString(key, "AgendaHost_Text", files.host());
    r.writeString(key, "AgendaUsuario_Text", files.user());
    r.writeSecret(key, "AgendaSenha_Text", files.password());
    start();
    ui<QRadioButton>("RB2")->setChecked(true);
    click(ui<QPushButton>("FB2"));
    // The answer must be set before the click, because the picker is opened and answered during
    // it.
    pickers.nextChoice = 0;
    click(ui<QPushButton>("BtnCopias"));
    ASSERT_EQ(pickers.lastItems.size(), 1) << boxes.errors().join('\n').toStdString();
    // The file was written just now, so this date can only come from the 20250202 in its name.
    EXPECT_TRUE(pickers.lastItems[0].startsWith("02/02/2025")) << pickers.lastItems[0].toStdString();
    EXPECT_EQ(ui<FileEdit>("FilenameEdit2")->text(), files.host() + "/bkloja-20250202.zip");
    EXPECT_EQ(ui<FileEdit>("FilenameEdit3")->text(), live) << "the scheduled database, when empty";
    // Index 1 restores as a copy: the file name field still holds the live database, but the
    // result goes to a new file beside it.
    ui<QComboBox>("CmbModo")->setCurrentIndex(1);
    ui<QLineEdit>("Edit2")->setText(firebird::sysdbaPassword());
    click(ui<QPushButton>("FB2"));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    // The copy's name carries the clock's minute; as the test clock stands still, the name can be
    // worked out after the restore.
    const QString copy = env.databaseDir() + "/LOJA-restaurado-" + clock.now().toString("yyyyMMddHHmm") + ".fdb";
    EXPECT_EQ(firebird::tableSummary(copy), "7:linha 7");
    EXPECT_EQ(firebird::tableSummary(live), "3:linha 3") << "the live database untouched";
    EXPECT_TRUE(ui<QPlainTextEdit>("Memo1")->toPlainText().contains(copy));
    // The history must name the copy as the database written, not the live one that was shown in
    // the form, and its first step must be the download.
    const RunRecord row = history->list().first();
    EXPECT_TRUE(row.succeeded);
    EXPECT_EQ(row.destination, files.host() + "/bkloja-20250202.zip");
    EXPECT_EQ(row.database, copy);
    EXPECT_TRUE(row.note.contains("como cópia")) << row.note.toStdString();
    EXPECT_EQ(row.steps.value(0).first, "download");
    EXPECT_TRUE(QDir(TempDir()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the download is removed";
}
} // namespace
