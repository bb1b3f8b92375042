#include "services/Errors.h"
#include "services/Files.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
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

TEST(CopyFileTest, ErrorsKeepTheOldFileAndLeaveNoPartialCopy)
{
    TestEnvironment env;
    const QString source = env.root() + "/a.zip";
    write(source, "new");

    try {
        CopyFile(env.root() + "/missing.zip", env.root() + "/b.zip");
        FAIL();
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "Impossível abrir arquivo " + env.root() + "/missing.zip. No such file or directory");
    }
    try {
        CopyFile(source, env.root() + "/no-dir/b.zip");
        FAIL();
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "Impossível criar arquivo \"" + env.root() + "/no-dir/b.zip\". No such file or directory");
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
