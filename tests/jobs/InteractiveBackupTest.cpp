/*
 * Runs interactive backups through the real window against a real database server and checks what
 * the user sees, what lands in the target folder and what stays in the temporary one. The fixture
 * prepares a database and a target; a test fills in the two paths, and the last click returns once
 * the job has ended, so results can be checked directly after it. Faults come from bad paths, a
 * blocked file name, an inactive index or a substitute service set in backupOverride before the
 * window starts. Later tests cover cleanup after killed runs, proof by test restore and a window
 * that stays responsive.
 */
#include "services/Files.h"
#include "support/FaultyBackup.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <QDir>
#include <QTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace {
class InteractiveBackupTest : public WindowFixture {
protected:
    QString database = env.databaseDir() + "/loja.fdb";
    QString target = env.root() + "/copias";

    void SetUp() override
    {
        firebird::createDatabase(database, 4);
        QDir().mkpath(target);
        storeSiblingKey();
    }

    // Leaves the window open on its final page so that the caller can inspect memo, buttons and
    // images. A test that runs it again, or whose substitute service is about to go out of scope,
    // calls closeWindow() itself.
    void backUp(const QString& db, const QString& dir)
    {
        start();
        click(ui<QPushButton>("FB2")); // page 0 -> 1
        ui<FileEdit>("FilenameEdit1")->setText(db);
        ui<FolderEdit>("DirectoryEdit1")->setText(dir);
        click(ui<QPushButton>("FB2")); // runs the backup
    }

    // Hidden is needed because some working files start with a dot and would otherwise be missed.
    QStringList tempFiles() const { return QDir(TempDir()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(InteractiveBackupTest, ArchiveRestoresAndHistoryReportsIt)
{
    QList<int> progress; // the progress bar of page 2, step by step
    start();
    // Connected before the job starts, since the whole run happens inside the last click and its
    // steps would otherwise be lost.
    QObject::connect(ui<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, [&](int v) { progress << v; });
    click(ui<QPushButton>("FB2"));
    ui<FileEdit>("FilenameEdit1")->setText(database);
    ui<FolderEdit>("DirectoryEdit1")->setText(target);
    click(ui<QPushButton>("FB2"));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    EXPECT_EQ(clock.slept, 1000);
    const QString archive = target + "/loja030220252105.zip";
    ASSERT_TRUE(QFileInfo::exists(archive));

    QString listing;
    ASSERT_EQ(runTool("unzip", {"-Z1", archive}, &listing), 0);
    EXPECT_EQ(listing.trimmed(), "loja030220252105.GBK");
    const QString extracted = env.root() + "/x";
    ASSERT_EQ(runTool("unzip", {"-q", archive, "-d", extracted}), 0);
    // The proof is made outside the program: unzip extracts the backup and gbak restores it into a
    // second database, whose content is then compared.
    ASSERT_TRUE(firebird::gbakRestore(extracted + "/loja030220252105.GBK", env.databaseDir() + "/volta.fdb"));
    EXPECT_EQ(firebird::tableSummary(env.databaseDir() + "/volta.fdb"), "4:linha 4");

    // The memo names the .GBK under the target folder, although the failure tests below find the
    // working file in TempDir(). The start and end lines carry the same second, so the text relies
    // on a clock that stands still during the run.
    const QString base = target + "/loja030220252105";
    EXPECT_EQ(ui<QPlainTextEdit>("Memo1")->toPlainText().split('\n'),
              QStringList({"Processo Realizado com Sucesso!", "", "Backup Iniciado em: 21:05:13",
                           "Backup realizado em: " + base + ".GBK", "Arquivo compactado em : " + base + ".zip",
                           "Verificado: 1 tabela, 4 registros restaurados", "Arquivo Deletado : " + base + ".GBK", QString::fromUtf8("Backup Concluído em: 21:05:13")}));
    EXPECT_EQ(window->page(), 3);
    EXPECT_TRUE(ui<QPushButton>("FB3")->isEnabled());
    EXPECT_FALSE(ui<QPushButton>("FB1")->isEnabled());
    EXPECT_FALSE(ui<QPushButton>("FB2")->isEnabled());
    for (QLabel* image : {ui<QLabel>("Image2"), ui<QLabel>("Image3"), ui<QLabel>("Image4"), ui<QLabel>("Image5")})
        EXPECT_FALSE(image->isHidden());
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(' ').toStdString();
    EXPECT_TRUE(progress.contains(100)) << "steps reach their end";
    EXPECT_TRUE(progress.contains(0)) << "each new step starts from nothing";
    EXPECT_FALSE(ui<QProgressBar>("ProgressBar1")->isHidden());
}

TEST_F(InteractiveBackupTest, QuotedPathFromTheBrowseButtonAndSameMinuteReplaces)
{
    const QString spaced = env.databaseDir() + "/com espaço";
    QDir().mkpath(spaced);
    // Each hex digit is one class (owner, user, group, others) and 7 grants read, write and
    // execute. A database server running under another account can then create its file in this
    // folder.
    QFile::setPermissions(spaced, QFileDevice::Permissions(0x7777));
    firebird::createDatabase(spaced + "/loja.fdb", 2);
    start();
    click(ui<QPushButton>("FB2"));
    pickers.nextFile = spaced + "/loja.fdb";
    ui<FileEdit>("FilenameEdit1")->browse();
    // The picker's result is put in quotes, and the run below must accept it that way, with the
    // space and the accented letter inside.
    EXPECT_EQ(ui<FileEdit>("FilenameEdit1")->text(), '"' + spaced + "/loja.fdb\"");
    ui<FolderEdit>("DirectoryEdit1")->setText(target);
    // File names go down to the minute, so a second backup in the same minute meets the first. The
    // old content is no zip, so unzip can list the archive only if it was truly replaced.
    QFile old(target + "/loja030220252105.zip");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("primeiro backup deste minuto");
    old.close();
    click(ui<QPushButton>("FB2"));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    QString listing;
    ASSERT_EQ(runTool("unzip", {"-Z1", target + "/loja030220252105.zip"}, &listing), 0);
    EXPECT_EQ(listing.trimmed(), "loja030220252105.GBK");
}

TEST_F(InteractiveBackupTest, WrongDatabaseShowsTheServerMessageAndStops)
{
    // The database is missing, so the run stops at its first stage: page 2 stays up, only FB3
    // works, and neither folder holds a file.
    backUp(env.databaseDir() + "/nao-existe.fdb", target);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains("nao-existe.fdb")) << boxes.errors()[0].toStdString();
    EXPECT_EQ(boxes.boxes.back().caption, "Sistema de Backup");
    EXPECT_EQ(window->page(), 2);
    EXPECT_FALSE(ui<QPushButton>("FB1")->isEnabled() || ui<QPushButton>("FB2")->isEnabled());
    EXPECT_TRUE(ui<QPushButton>("FB3")->isEnabled()) << "Close leaves the failed page";
    EXPECT_FALSE(ui<QLabel>("Image3")->isHidden());
    EXPECT_TRUE(ui<QLabel>("Image4")->isHidden());
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(InteractiveBackupTest, MissingTargetDirectoryKeepsTheTemporaryArchive)
{
    backUp(database, env.root() + "/nao-existe");
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(boxes.errors()[0], QString::fromUtf8("Impossível criar arquivo \"") + env.root()
                                     + "/nao-existe/loja030220252105.zip\". No such file or directory.");
    // The copy is the step that fails, after compression and verification. The .GBK is already
    // gone by then, so this archive is the only result of the run and must survive.
    EXPECT_EQ(tempFiles(), QStringList{"loja030220252105.zip"});
    EXPECT_FALSE(ui<QLabel>("Image5")->isHidden());
}

TEST_F(InteractiveBackupTest, FailedCompressionKeepsTheServerBackup)
{
    // A folder with something in it takes the archive's name: it can neither be opened as a file
    // nor removed by a plain delete. TempDir() ends in a slash, so the name is appended directly.
    QDir().mkpath(TempDir() + "loja030220252105.zip/blocked"); // the archive cannot be written
    backUp(database, target);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith("Erro ao compactar")) << boxes.errors()[0].toStdString();
    EXPECT_TRUE(QFileInfo(TempDir() + "loja030220252105.GBK").size() > 0) << "the day's backup is kept";
    EXPECT_TRUE(QDir(target).isEmpty());
}

TEST_F(InteractiveBackupTest, CloseRequestedDuringTheJobWaitsForIt)
{
    start();
    click(ui<QPushButton>("FB2"));
    ui<FileEdit>("FilenameEdit1")->setText(database);
    ui<FolderEdit>("DirectoryEdit1")->setText(target);
    bool closed = false;
    QObject::connect(window.get(), &TfrmBackup::closed, [&] { closed = true; });
    // A zero timer fires at the next turn of the event loop, which comes inside the click below
    // while the job is handling events. The close is held back until the job is over, and
    // processEvents() then lets it through.
    QTimer::singleShot(0, window.get(), &QWidget::close); // arrives while the job hands over
    click(ui<QPushButton>("FB2"));
    EXPECT_FALSE(closed) << "not while the job ran";
    EXPECT_TRUE(QFileInfo::exists(target + "/loja030220252105.zip"));
    QApplication::processEvents();
    EXPECT_TRUE(closed);
}

TEST_F(InteractiveBackupTest, EmptyFieldsAreCheckedBeforeStarting)
{
    start();
    click(ui<QPushButton>("FB2"));
    ui<FileEdit>("FilenameEdit1")->setText(database);
    ui<FolderEdit>("DirectoryEdit1")->setText("");
    click(ui<QPushButton>("FB2"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, "warning");
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("Informe o banco de dados e o diretório de backup."));
    // The page and the button stay usable, so the user can fill in the field and try again.
    EXPECT_EQ(window->page(), 1);
    EXPECT_TRUE(ui<QPushButton>("FB2")->isEnabled());
}
} // namespace

namespace {
// Starts a separate process that holds a lock on path, creating the file if needed; the caller
// owns the returned object. The -o option keeps the lock from passing to sleep, so killing flock
// frees it even while sleep goes on. waitForStarted() only tells that the process runs, not that
// it has the lock, hence the short pause.
QProcess* holdLock(const QString& path)
{
    auto* holder = new QProcess;
    holder->start("flock", {"-o", path, "sleep", "60"}); // the lock dies with flock itself
    holder->waitForStarted();
    QThread::msleep(300);
    return holder;
}

// A run killed midway (kill -9) leaves clear copies of the database behind;
// the next run removes them, and never what a live run is still writing.
TEST_F(InteractiveBackupTest, LeftoversOfEndedRunsAreRemovedLiveOnesKept)
{
    const QString root = TemporaryRoot();
    // Builds the folder of one run with a subfolder and three kinds of file: a finished backup, an
    // archive under a temporary suffix and a hidden partial copy. It comes before holdLock()
    // because mkpath also creates the root, where flock puts its lock file.
    const auto leftover = [&](const QString& dir) {
        QDir().mkpath(root + "/" + dir + "/.servidor-abc123");
        for (const char* name : {"/loja010120250000.GBK", "/loja010120250000.zip.Xa1b2c", "/.loja.GBK.parcial"}) {
            QFile f(root + "/" + dir + name);
            f.open(QIODevice::WriteOnly);
            f.write("cópia clara do banco");
        }
    };
    leftover("p999991");
    std::unique_ptr<QProcess> killed(holdLock(root + "/p999991.lock"));
    ::kill(pid_t(killed->processId()), SIGKILL);
    // The kernel drops the lock when flock dies, but the lock file stays. Waiting here makes sure
    // it is free before the backup looks for ended runs.
    killed->waitForFinished();
    leftover("p999992");
    std::unique_ptr<QProcess> live(holdLock(root + "/p999992.lock"));

    const QString ended = target + "/.loja010120250000.zip.parcial";
    const QString writing = target + "/.loja010120250001.zip.parcial";
    const QString foreign = target + "/.outro010120250000.zip.parcial";
    for (const QString& path : {ended, writing, foreign}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
    // For a copy in the target folder the lock is on the partial file itself, not on a .lock file
    // beside it. Of the three only this one is held, so only this one may stay.
    std::unique_ptr<QProcess> copying(holdLock(writing));
    // Left in the root by an earlier version: removed once a day old.
    const auto legacy = [&](const QString& name, int daysOld) {
        QFile f(root + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        // The data must be on disk before the time is set: a write still buffered would go out on
        // closing and move the modification time back to now.
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addDays(-daysOld), QFileDevice::FileModificationTime);
    };
    // Age goes by modification time, not by the date in the name: both names say 01/01/2024, yet
    // the file dated two days back goes and the one written now stays.
    legacy("loja010120240000.GBK", 2);
    legacy("padaria010120240000.zip", 0);

    backUp(database, target);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/p999991")) << "a killed run's files are removed";
    EXPECT_FALSE(QFileInfo::exists(root + "/p999991.lock"));
    EXPECT_TRUE(QFileInfo::exists(root + "/p999992/loja010120250000.GBK")) << "a live run's files stay";
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo::exists(writing)) << "a copy still being written stays";
    EXPECT_FALSE(QFileInfo::exists(foreign)) << "a dead run's partial copy of another database goes too";
    EXPECT_FALSE(QFileInfo::exists(root + "/loja010120240000.GBK"));
    EXPECT_TRUE(QFileInfo::exists(root + "/padaria010120240000.zip")) << "too recent to be sure";
    // Both holders would otherwise sleep on for up to a minute, and QProcess complains when it is
    // destroyed while its process runs.
    for (auto* p : {live.get(), copying.get()}) {
        p->kill();
        p->waitForFinished();
    }
}

// A relative database path is resolved against the working directory.
TEST_F(InteractiveBackupTest, RelativeDatabasePathIsMadeAbsolute)
{
    const QString before = QDir::currentPath();
    QDir::setCurrent(env.databaseDir());
    backUp("loja.fdb", target);
    // The working directory belongs to the whole process, so it is restored before the assertions:
    // a failed ASSERT returns at once and would leave later tests in the wrong folder.
    QDir::setCurrent(before);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + "/loja030220252105.zip"));
}
} // namespace

namespace {
TEST_F(InteractiveBackupTest, FailedVerificationFailsTheRunAndKeepsThePreviousArchive)
{
    const QString archive = target + "/loja030220252105.zip";
    // Two faults in turn, and wrongCounts picks which. The earlier archive is rewritten each round
    // under the very name the run would use, so any replacement shows.
    for (const bool wrongCounts : {true, false}) {
        QFile previous(archive);
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly | QIODevice::Truncate));
        previous.write("arquivo anterior");
        previous.close();
        FaultyBackup faulty(*backup, wrongCounts);
        backupOverride = &faulty;
        // Boxes pile up across runs; without this the second round would count two errors.
        boxes.boxes.clear();
        backUp(database, target);
        ASSERT_EQ(boxes.errors().size(), 1) << wrongCounts;
        EXPECT_TRUE(boxes.errors()[0].startsWith(QString::fromUtf8("A verificação do backup falhou"))) << boxes.errors()[0].toStdString();
        if (wrongCounts) {
            EXPECT_TRUE(boxes.errors()[0].contains("tabela T ")) << boxes.errors()[0].toStdString();
        }
        QFile after(archive);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), "arquivo anterior") << "never replaced by an unproven archive";
        EXPECT_TRUE(QFileInfo::exists(TempDir() + "loja030220252105.GBK")) << "kept for inspection";
        EXPECT_TRUE(QDir(TempDir()).entryList({".verificacao-*"}, QDir::Dirs | QDir::Hidden).isEmpty())
            << "the scratch database is removed";
        EXPECT_TRUE(ui<QProgressBar>("ProgressBar1")->isHidden()) << "no empty bar left under the rows";
        // The window is closed and the override cleared before faulty goes out of scope at the end
        // of the round, so nothing is left pointing to it.
        closeWindow();
        backupOverride = nullptr;
    }
}

// The server answers a status query only when it has something to say: while
// it writes a large table the query waits. Window messages still get
// through meanwhile (the wrapper holds each query the way the server does
// on a large database).
TEST_F(InteractiveBackupTest, WindowAnswersWhileTheServerWrites)
{
    class QuietServer : public FaultyBackup {
    public:
        using FaultyBackup::FaultyBackup;
        // Holds each status query for 400 ms with the flag raised. If the window's own thread made
        // the call, the ticker could not fire while the flag is up and the count would stay at
        // zero.
        bool isRunning() override
        {
            inQuery = true;
            QThread::msleep(400);
            inQuery = false;
            return FaultyBackup::isRunning();
        }
        // Atomic because the query sets it on one thread while the timer's handler reads it on the
        // window's thread.
        std::atomic<bool> inQuery{false};
    } quiet(*backup, true);
    quiet.honest = true;
    backupOverride = &quiet;
    int ticksDuringQueries = 0;
    QTimer ticker;
    // At 20 ms a single query of 400 ms leaves room for about 20 ticks; one is enough to pass.
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksDuringQueries += quiet.inQuery ? 1 : 0; });
    ticker.start();
    backUp(database, target);
    ticker.stop();
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    EXPECT_GT(ticksDuringQueries, 0) << "nothing was handled while the server was being asked";
    backupOverride = nullptr;
}

// A real fault the server shows: a restore that leaves an index inactive.
TEST_F(InteractiveBackupTest, InactiveIndexAfterTheTestRestoreFailsTheRun)
{
    // The index is switched off in the source, and the backup carries that state along, so the
    // test restore brings it back inactive. Each statement is committed because Firebird applies
    // such changes at commit.
    firebird::isql(database, "create index ix_nome on t(name);\ncommit;\nalter index ix_nome inactive;\ncommit;\n");
    backUp(database, target);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(QString::fromUtf8("índices inativos"))) << boxes.errors()[0].toStdString();
    EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty()) << "nothing copied";
}

// A streamed backup carries no counts: the scratch database must pass the
// server's online validation instead.
TEST_F(InteractiveBackupTest, StreamedBackupIsValidatedByTheServer)
{
    FirebirdBackupService streamed(firebird, BackupTransfer::Stream);
    backupOverride = &streamed;
    backUp(database, target);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    EXPECT_TRUE(ui<QPlainTextEdit>("Memo1")->toPlainText().contains("Verificado: 1 tabela, 4 registros restaurados"))
        << ui<QPlainTextEdit>("Memo1")->toPlainText().toStdString();
    // streamed is a local object, so the window that uses it is closed first.
    closeWindow();
    backupOverride = nullptr;
}

TEST_F(InteractiveBackupTest, TestRestoreCanBeSwitchedOffReadBackStays)
{
    settings.setTestRestore(false);
    backUp(database, target);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join("\n").toStdString();
    // With the test restore off there are no tables or records to report. The memo must say so,
    // and claim only that the archive was read to its end.
    EXPECT_TRUE(ui<QPlainTextEdit>("Memo1")->toPlainText().contains(
        QString::fromUtf8("Verificado: arquivo lido por inteiro (restauração de teste desligada)")));
}
} // namespace
