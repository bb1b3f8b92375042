/*
 * Exercises the file services on real files: the private temporary directory, the copy of an
 * archive to its target, and the removal of what ended runs leave behind. A copy in progress has a
 * hidden name beside its target, .b.zip.parcial for b.zip, so the tests look both at the target's
 * content and for a leftover partial. A lock held on a partial tells a live writer from a dead
 * one. Failures arrive as UserError; errorOf turns them into text, or "(no error)" when nothing
 * was thrown. Some tests change process-wide state, such as the umask or the file size limit, and
 * must put it back.
 */
#include "services/Errors.h"
#include "services/Files.h"
#include "adapters/zip/ParallelDeflate.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QThread>
#include <csignal>

namespace {
// ASSERT_TRUE returns from this helper only: a failed open marks the test as failed, but the
// caller carries on.
void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The marker text keeps a missing file distinct from an empty one, so a comparison with expected
// content also proves that the file exists.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST(TempDirTest, PrivateDirectoryEndingWithSeparator)
{
    TestEnvironment env;
    const QString dir = TempDir();
    EXPECT_TRUE(dir.endsWith('/'));
    EXPECT_TRUE(dir.startsWith(env.root() + "/tmp/"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(TempDir(), dir);
}

TEST(CopyFileTest, CopiesAndReplacesAtomically)
{
    TestEnvironment env;
    const QString source = env.root() + "/a.zip", target = env.root() + "/b.zip";
    // The 17 extra bytes make the size no multiple of a power-of-two buffer, so the copy must also
    // handle a short last block.
    const QByteArray big(3 * 1024 * 1024 + 17, 'z');
    write(source, big);
    write(target, "old");
    // With this common umask a file created as 0666 would end up 0644. Setting it here makes the
    // 0600 check below depend on CopyFile and not on the umask of whoever runs the tests.
    const mode_t old = ::umask(022);
    CopyFile(source, target);
    ::umask(old);
    EXPECT_EQ(read(target), big);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the archive holds the whole database";
    // Partial names start with a dot, so without QDir::Hidden a leftover would not be listed and
    // the check would pass regardless.
    EXPECT_EQ(QDir(env.root()).entryList({"*parcial*"}, QDir::Files | QDir::Hidden), QStringList{});
}

// Every file service words the platform's errors alike and names the file
// that failed: the one it could not open or the one it could not create.
TEST(FileErrorsTest, NameTheFileThatFailed)
{
    TestEnvironment env;
    const QString source = env.root() + "/a.zip";
    write(source, "new");
    const QString missing = env.root() + "/missing.zip";
    const QString noDir = env.root() + "/no-dir/b.zip";
    const QString noSuch = ". No such file or directory";
    const struct {
        const char* what;
        std::function<void()> run;
        QString expected;
    } cases[] = {
        {"copy, missing source", [&] { CopyFile(missing, env.root() + "/b.zip"); },
         "Impossível abrir arquivo " + missing + noSuch},
        {"copy, missing target directory", [&] { CopyFile(source, noDir); },
         "Impossível criar arquivo \"" + noDir + "\"" + noSuch},
        {"deflate, missing source", [&] { deflateFileParallel(missing, env.root() + "/b.deflate", {}); },
         "Impossível abrir arquivo " + missing + noSuch},
        {"deflate, missing target directory", [&] { deflateFileParallel(source, noDir, {}); },
         "Impossível criar arquivo \"" + noDir + "\"" + noSuch},
    };
    // A case that does not throw reaches ADD_FAILURE, which records the failure without leaving
    // the loop, so the remaining cases still run.
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what;
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), c.expected) << c.what;
        }
    }
    // The first case copies a missing source to b.zip in this existing directory, so a partial
    // could have been made there; the failure must not leave one.
    EXPECT_FALSE(QFileInfo::exists(env.root() + "/.b.zip.parcial"));
}

TEST(CopyFileTest, TooLittleRoomIsSaidWithTheDirectoryAndTheSpaceNeeded)
{
    TestEnvironment env;
    EXPECT_NO_THROW(EnsureRoom(env.root(), 1024));
    try {
        // 2^60 bytes divided by 2^20 gives the 1099511627776 MB in the expected message. The cast
        // matters: shifting a plain int by 60 would be undefined.
        EnsureRoom(env.root(), qint64(1) << 60);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().startsWith("Espaço insuficiente em " + env.root() + ": o backup precisa de 1099511627776 MB"))
            << e.message().toStdString();
    }
}

TEST(CopyFileTest, FullDiskMidwayKeepsOlderArchive)
{
    TestEnvironment env;
    const QString dir = env.root() + "/target";
    QDir().mkpath(dir);
    write(dir + "/b.zip", "older archive");
    write(env.root() + "/a.zip", QByteArray(100000, 'x'));
    // The kernel refuses writes past 50000 bytes, as a full disk does midway.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that CopyFile can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    small.rlim_cur = 50000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // errorOf catches the exception, so the limit and the signal handler are restored before any
    // check runs. The 100000 byte source is twice the limit, which makes the copy fail after part
    // of it could be written.
    const std::string error = errorOf([&] { CopyFile(env.root() + "/a.zip", dir + "/b.zip"); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, "Erro gravando canal");
    EXPECT_EQ(read(dir + "/b.zip"), "older archive");
    EXPECT_FALSE(QFileInfo::exists(dir + "/.b.zip.parcial"));
}

// In a shared target directory another user plants the partial copy's name:
// a link to a file of ours is never written through, whatever it points to;
// a dead partial copy of ours is replaced; a live one (its writer holds the
// lock) is left alone.
TEST(CopyFileTest, PlantedPartialNamesAreNeverWrittenThrough)
{
    TestEnvironment env;
    const QString dir = env.root() + "/compartilhado";
    QDir().mkpath(dir);
    write(env.root() + "/a.zip", "new archive");
    const QString victim = env.root() + "/documento.txt";
    const QString partial = dir + "/.loja161220261000.zip.parcial";
    const QString final = dir + "/loja161220261000.zip";
    enum class Plant { LinkToOurFile, DanglingLink, DeadCopyOfOurs, LiveCopyOfOurs };
    const struct {
        const char* what;
        Plant plant;
        bool copied;
    } cases[] = {
        {"link to a file of ours", Plant::LinkToOurFile, false},
        {"link to where a file would be made", Plant::DanglingLink, false},
        {"a dead run's partial copy", Plant::DeadCopyOfOurs, true},
        {"a live run's partial copy", Plant::LiveCopyOfOurs, false},
    };
    for (const auto& c : cases) {
        // Each round starts clean. QFile::remove deletes a link itself and not the file it points
        // to, and the partial must go before the next plant: link() fails on a taken name, and
        // write() would follow an old link into the victim.
        QFile::remove(final);
        QFile::remove(partial);
        QFile::remove(victim);
        write(victim, "precious");
        // Started only for the live copy. In the other rounds kill() and waitForFinished() below
        // act on a process that never ran, which does nothing.
        QProcess holder;
        switch (c.plant) {
        case Plant::LinkToOurFile:
            ASSERT_TRUE(QFile::link(victim, partial));
            break;
        case Plant::DanglingLink:
            QFile::remove(victim);
            ASSERT_TRUE(QFile::link(victim, partial));
            break;
        case Plant::DeadCopyOfOurs:
            write(partial, "half");
            break;
        case Plant::LiveCopyOfOurs:
            write(partial, "half");
            holder.start("flock", {partial, "sleep", "30"});
            ASSERT_TRUE(holder.waitForStarted());
            // waitForStarted only tells that flock was launched, not that it already holds the
            // lock. The pause gives it time to take it; a copy started too early would see a dead
            // partial.
            QThread::msleep(300);
            break;
        }
        const std::string error = errorOf([&] { CopyFile(env.root() + "/a.zip", final); });
        EXPECT_EQ(error == "(no error)", c.copied) << c.what << ": " << error;
        // A refused copy must leave no file under the final name, since the target was removed at
        // the start of the round.
        EXPECT_EQ(read(final), c.copied ? QByteArray("new archive") : QByteArray("(missing)")) << c.what;
        if (c.plant == Plant::DanglingLink)
            EXPECT_FALSE(QFileInfo::exists(victim)) << c.what << ": nothing made through the link";
        else
            EXPECT_EQ(read(victim), "precious") << c.what;
        holder.kill();
        holder.waitForFinished();
    }
}

// Partial copies of any database whose writer has ended are removed from a
// shared target directory; live ones, links and other names stay.
TEST(CopyFileTest, AbandonedCopiesOfEveryDatabaseGo)
{
    TestEnvironment env;
    const QString dir = env.root() + "/alvo";
    QDir().mkpath(dir);
    for (const char* name : {".loja161220261000.zip.parcial", ".estoque010120260900.zip.parcial",
                             ".vivo010120260900.zip.parcial", ".nota.txt.parcial", "loja161220261000.zip"})
        write(dir + '/' + name, "x");
    // The link's target is never created, so the link dangles. It fits the name pattern and nobody
    // locks it: being a link is what must keep it.
    ASSERT_TRUE(QFile::link(env.root() + "/outro", dir + "/.link010120260900.zip.parcial"));
    QProcess live;
    live.start("flock", {dir + "/.vivo010120260900.zip.parcial", "sleep", "30"});
    ASSERT_TRUE(live.waitForStarted());
    QThread::msleep(300);
    RemoveAbandonedCopies(dir);
    // QDir leaves dangling links out unless QDir::System is given. Of the six entries only the
    // unlocked loja and estoque partials go; .nota.txt.parcial stays because it is no .zip.parcial
    // name.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{".link010120260900.zip.parcial", ".nota.txt.parcial", ".vivo010120260900.zip.parcial",
                           "loja161220261000.zip"}));
    live.kill();
    live.waitForFinished();
}

// Another local user made $TMPDIR/tormalin-<uid> first (a directory, a link):
// refused, and the backups go on in a fresh private directory, said once.
TEST(TempDirTest, TakenRootIsReplacedByAFreshPrivateOne)
{
    TestEnvironment env;
    const QString usual = QDir::tempPath() + QString("/tormalin-%1").arg(::getuid());
    QDir(usual).removeRecursively();
    ASSERT_TRUE(QFile::link(env.root(), usual)); // planted: a link to somewhere else
    const QString dir = TempDir();
    EXPECT_TRUE(dir.startsWith(usual + "-")) << dir.toStdString();
    struct stat st {};
    // lstat looks at the name itself. With stat, a link to a private directory would pass as a
    // directory.
    ASSERT_EQ(::lstat(QFile::encodeName(TemporaryRoot()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Taking the notice also clears it, so the second call must return an empty text.
    const QString notice = TakeTemporaryRootNotice();
    EXPECT_TRUE(notice.contains(usual)) << notice.toStdString();
    EXPECT_TRUE(TakeTemporaryRootNotice().isEmpty()) << "said once";
    // Removes the planted link only; the environment's root that it points to is untouched.
    QFile::remove(usual);
}

// A killed run's scratch database under /tmp (the server could not reach our
// directory) is recorded in the run's own directory and removed with it.
TEST(TempDirTest, EndedRunsScratchOutsideIsRemovedWithIt)
{
    TestEnvironment env;
    const QString root = TemporaryRoot();
    const QString dead = root + "/p999999";
    QDir().mkpath(dead);
    // The lock file exists but no process holds it, so the run counts as ended.
    write(dead + ".lock", "");
    QByteArray scratch = "/tmp/.verificacao-XXXXXX";
    // mkdtemp creates the directory and overwrites the XXXXXX in this buffer, so from here on
    // scratch holds the real path.
    ASSERT_TRUE(::mkdtemp(scratch.data()));
    write(QString::fromLatin1(scratch) + "/teste.fdb", QByteArray(4096, 'd'));
    // The list holds one path per line. Removing the run's directory first would lose the only
    // record of the scratch directory.
    write(dead + "/fora.lista", scratch + '\n');
    RemoveLeftoversOfEndedRuns();
    EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(scratch)));
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(dead + ".lock"));
}
} // namespace
