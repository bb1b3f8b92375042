#include "services/Errors.h"
#include "services/Files.h"
#include "services/ParallelDeflate.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>

namespace {
void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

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
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(TempDir(), dir);
}

TEST(CopyFileTest, CopiesAndReplacesAtomically)
{
    TestEnvironment env;
    const QString source = env.root() + "/a.zip", target = env.root() + "/b.zip";
    const QByteArray big(3 * 1024 * 1024 + 17, 'z');
    write(source, big);
    write(target, "old");
    const mode_t old = ::umask(022);
    CopyFile(source, target);
    ::umask(old);
    EXPECT_EQ(read(target), big);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the archive holds the whole database";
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
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what;
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), c.expected) << c.what;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(env.root() + "/.b.zip.parcial"));
}

TEST(CopyFileTest, TooLittleRoomIsSaidWithTheDirectoryAndTheSpaceNeeded)
{
    TestEnvironment env;
    EXPECT_NO_THROW(EnsureRoom(env.root(), 1024));
    try {
        EnsureRoom(env.root(), qint64(1) << 60);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().startsWith("Espaço insuficiente em " + env.root() + ": o backup precisa de 1099511627776 MB"))
            << e.message().toStdString();
    }
}

TEST(CopyFileTest, FullDiskMidwayKeepsOlderArchive)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TestEnvironment env;
    // A destination directory whose partial file is /dev/full: every write fails.
    const QString dir = env.root() + "/target";
    QDir().mkpath(dir);
    write(dir + "/b.zip", "older archive");
    ASSERT_TRUE(QFile::link("/dev/full", dir + "/.b.zip.parcial"));
    write(env.root() + "/a.zip", QByteArray(100000, 'x'));
    try {
        CopyFile(env.root() + "/a.zip", dir + "/b.zip");
        FAIL();
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "Erro gravando canal");
    }
    EXPECT_EQ(read(dir + "/b.zip"), "older archive");
    EXPECT_FALSE(QFileInfo::exists(dir + "/.b.zip.parcial"));
}
} // namespace
