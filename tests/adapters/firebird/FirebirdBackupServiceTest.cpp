/*
 * Backs up Firebird databases through FirebirdBackupService and inspects the file, its owner and
 * its permissions. A run sets the names, attaches, starts, polls isRunning() until it is false and
 * detaches. The parameterized tests repeat this with the data streamed to the client and with the
 * transfer left to the service, where the server is expected to write the file. The file's owner
 * tells the two apart. Failures are checked for their message and for whether the service is still
 * attached afterwards.
 */
#include "services/Errors.h"
#include "adapters/firebird/FirebirdBackupService.h"
#include "services/Files.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One whole backup through the service, as the pipeline drives it.
void runBackup(IBackupService& service, const QString& database, const QString& backupFile)
{
    service.setDatabaseName(database);
    service.setBackupFile(backupFile);
    service.attach();
    service.startBackup();
    // The loop is empty because the call itself matters: an error during the backup comes out of
    // startBackup or isRunning, so polling must go on until it returns false or throws.
    while (service.isRunning()) {
    }
    service.detach();
}

// The parameter chooses the transfer, so each TEST_P below runs once per way of moving the data.
class FirebirdBackupServiceTest : public ::testing::TestWithParam<BackupTransfer> {
protected:
    // Comes first because the paths below are taken from the environment it sets up.
    TestEnvironment env;
    FirebirdBackupService service{FirebirdClientLibrary::load(), GetParam()};
    QString database = env.databaseDir() + "/loja.fdb";
    QString backupFile = TempDir() + "loja.GBK";

    void SetUp() override
    {
        QDir().mkpath(env.root() + "/out");
        firebird::createDatabase(database, 5);
        // Has to happen while detached, as an attached service refuses new parameters. They stay
        // set over several backups.
        service.setParams({"user_name=SYSDBA", "password=" + firebird::sysdbaPassword()});
    }

    // The member hides the free function of the same name, so the call needs the leading "::".
    void runBackup() { ::runBackup(service, database, backupFile); }

};

TEST_P(FirebirdBackupServiceTest, BackupIsPrivateToTheUserAndRestores)
{
    runBackup();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(backupFile).constData(), &st), 0);
    if (GetParam() == BackupTransfer::Stream) {
        // A streamed file is created by this process, so it belongs to our user and needs no ACL
        // for us to read it.
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
        // Written by the server's account: nobody else, and we may read it.
        EXPECT_EQ(st.st_mode & 07, 0u);
        // On a file with an ACL the group bits of st_mode show the mask, not the rights of the
        // owning group. getfacl is asked instead; -n prints numeric ids, so our entry reads like
        // "user:1000:rw".
        QString acl;
        runTool("getfacl", {"-c", "-n", backupFile}, &acl);
        EXPECT_TRUE(acl.contains("group::---")) << acl.toStdString();
        EXPECT_TRUE(acl.contains(QString("user:%1:rw").arg(::getuid())) || st.st_uid == ::getuid()) << acl.toStdString();
        QFile readable(backupFile);
        EXPECT_TRUE(readable.open(QIODevice::ReadOnly));
    }
    EXPECT_FALSE(service.active());
    // Hidden entries are listed too, so a leftover under a dot name would be found.
    EXPECT_EQ(QDir(TempDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"loja.GBK"})
        << "no partial file left beside it";

    const QString restored = env.databaseDir() + "/restored.fdb";
    QString output;
    ASSERT_TRUE(firebird::gbakRestore(backupFile, restored, &output)) << output.toStdString();
    // The database was made with 5 rows; the restored copy has to show the same number and the
    // text "linha 5".
    EXPECT_EQ(firebird::tableSummary(restored), "5:linha 5");
}

TEST_P(FirebirdBackupServiceTest, WrongPasswordFailsAtAttach)
{
    // A descrambled password can hold a 0 byte: still the server's login refusal.
    for (const QString& password : {QString("errada"), QString("err") + QChar(0) + "ada"}) {
        // Parameters can be set again in the second round only because the failed attach left the
        // service detached.
        service.setParams({"user_name=SYSDBA", "password=" + password});
        service.setDatabaseName(database);
        service.setBackupFile(backupFile);
        try {
            service.attach();
            FAIL() << "attach succeeded";
        } catch (const FirebirdError& e) {
            EXPECT_TRUE(e.message().contains("user name and password are not defined")) << e.message().toStdString();
            // The error must carry the engine's own code, not just a text.
            EXPECT_NE(e.engineCode(), 0);
        }
        EXPECT_FALSE(service.active());
    }
}

TEST_P(FirebirdBackupServiceTest, MissingDatabaseFailsTheRunningBackupAndLeavesNoFile)
{
    service.setDatabaseName(env.databaseDir() + "/nao-existe.fdb");
    service.setBackupFile(backupFile);
    // Succeeds although the database is missing: attaching concerns the service, and the file is
    // first needed by the backup.
    service.attach();
    // Covers start and polling together, since the server may report the missing file in either.
    const std::string error = errorOf([&] {
        service.startBackup();
        while (service.isRunning()) {
        }
    });
    // "(no error)" is what errorOf gives when nothing was thrown.
    EXPECT_NE(error, "(no error)");
    EXPECT_TRUE(QString::fromStdString(error).contains("nao-existe.fdb")) << error;
    EXPECT_FALSE(service.active()) << "a failed call leaves the object detached";
    EXPECT_TRUE(QDir(env.root() + "/out").entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The next backup in the same process works.
    runBackup();
    // The login parameters from SetUp survived the failure; runBackup sets just the two names
    // again.
    EXPECT_TRUE(QFileInfo::exists(backupFile));
}

TEST_P(FirebirdBackupServiceTest, EmptyDatabaseNameKeepsTheAttachment)
{
    service.setDatabaseName("");
    service.setBackupFile(backupFile);
    service.attach();
    // The empty name is refused before a backup starts, so unlike a failure of the running backup
    // it leaves the service attached.
    EXPECT_EQ(errorOf([&] { service.startBackup(); }), "start Parameters missing or incorrect");
    EXPECT_TRUE(service.active());
    // Kept to show that the refused setParams changed nothing.
    const QStringList before = service.params();
    EXPECT_EQ(errorOf([&] { service.setParams({}); }), "Cannot perform operation -- service is attached");
    EXPECT_EQ(service.params(), before);
    service.detach();
    EXPECT_NO_THROW(service.setParams({}));
}

// Auto is listed as "ServerWrites" because that is the path it is expected to take in this setup.
INSTANTIATE_TEST_SUITE_P(Transfers, FirebirdBackupServiceTest,
                         ::testing::Values(BackupTransfer::Stream, BackupTransfer::Auto),
                         [](const auto& test) { return test.param == BackupTransfer::Stream ? "Stream" : "ServerWrites"; });

// The server writes the file itself on every run, not only the first: a
// later run must not fall back to the slower streamed path.
TEST(FirebirdServerWritesTest, EveryRunInTheSameTemporaryDirectoryTakesTheServerPath)
{
    TestEnvironment env;
    FirebirdBackupService service{FirebirdClientLibrary::load()};
    const QString database = env.databaseDir() + "/loja.fdb";
    firebird::createDatabase(database, 5);
    service.setParams({"user_name=SYSDBA", "password=" + firebird::sysdbaPassword()});
    for (int run = 1; run <= 3; ++run) {
        const QString backupFile = TempDir() + QString("loja%1.GBK").arg(run);
        // The same service object is used for all three runs, so anything kept from an earlier run
        // is in play.
        runBackup(service, database, backupFile);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(backupFile).constData(), &st), 0) << run;
        // A file owned by our own user would have been streamed; one written by the server belongs
        // to the server's account.
        EXPECT_NE(st.st_uid, ::getuid()) << "run " << run << " was streamed";
    }
}

// $TMPDIR under a directory the server cannot enter (a 0700 home): the
// backup is streamed at once instead of failing with the server's error.
TEST(FirebirdServerWritesTest, ClosedParentStreamsAtOnce)
{
    TestEnvironment env;
    const QString home = env.root() + "/casa";
    QDir().mkpath(home + "/tmp");
    ::chmod(QFile::encodeName(home).constData(), 0700);
    // Set before TempDir() is called below, so that the backup path falls inside the closed
    // directory.
    qputenv("TMPDIR", QFile::encodeName(home + "/tmp"));
    FirebirdBackupService service{FirebirdClientLibrary::load()};
    const QString database = env.databaseDir() + "/loja.fdb";
    firebird::createDatabase(database, 5);
    service.setParams({"user_name=SYSDBA", "password=" + firebird::sysdbaPassword()});
    const QString backupFile = TempDir() + "loja.GBK";
    // Without this the test could pass with a path outside the closed directory and prove nothing.
    ASSERT_TRUE(backupFile.startsWith(home));
    runBackup(service, database, backupFile);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(backupFile).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QString acl;
    runTool("getfacl", {"-c", "-n", home}, &acl);
    // The owner's entry reads "user::rwx" and does not match; an entry added for another account,
    // such as "user:1000:--x", would.
    EXPECT_FALSE(acl.contains(QRegularExpression("user:\\d"))) << "the home directory is left as it was: " << acl.toStdString();
}

TEST(FirebirdClientLibraryTest, MissingLibraryNamesIt)
{
    try {
        // The name passed to load() must come back in the message, which is compared in full.
        FirebirdClientLibrary::load("libfbclient-nao-existe.so.2");
        FAIL();
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "InterBase library libfbclient-nao-existe.so.2 not found in the path. "
                               "Please install InterBase to use this functionality");
    }
}
} // namespace
