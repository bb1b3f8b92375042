// Tormalin --restaurar from what is kept off-site: a new machine with only
// tormalin.conf, bad archives and cut transfers, and a restore over the live
// database. Runs against a private Firebird server (shutdowns).
#include "adapters/zip/LibzipArchiver.h"
#include "destinations/LatestArchive.h"
#include "support/FtpServer.h"
#include "support/PrivateFirebird.h"
#include "support/S3Server.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {
// Default for archiveOf and also the archive_password that writeConf stores, so archives open
// unless a test passes another password. It contains spaces, so the value has to come through the
// conf file whole.
const QString kArchivePassword = "senha do arquivo 2027";

// Hex SHA-256 of a file, used both as the digest sealed in latest.json and to compare the live
// database before and after a restore.
QByteArray digestOf(const QString& path)
{
    QFile f(path);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    // The && order matters: the file is opened, then read through the hash, and only then is the
    // result taken. A file that cannot be opened or read gives an empty array.
    return f.open(QIODevice::ReadOnly) && sha.addData(&f) ? sha.result().toHex() : QByteArray();
}

// Fixture for running the real binary against stored archives. A test builds archives with
// archiveOf, puts them on an S3 or FTP server, writes the matching conf, calls restore, then
// checks the exit code, the message, the rows in the database and leftovers. The Firebird server
// is shared by the suite, while the environment is new for each test.
class StoredRestoreTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<PrivateFirebird> server;
    TestEnvironment env;
    // Initialised from env, so it must stay declared after it.
    QString live = env.databaseDir() + "/LOJA.FDB";

    static void SetUpTestSuite() { server = std::make_unique<PrivateFirebird>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        // Without a usable Firebird server the tests are skipped with the reason, not failed; a
        // skip in SetUp keeps the test body from running.
        if (!server->problem().isEmpty())
            GTEST_SKIP() << server->problem().toStdString();
    }

    // An archive of the database as a run makes it: gbak, then a sealed zip.
    QString archiveOf(int rows, const QString& name, const QString& password = kArchivePassword)
    {
        // The source is LOJA.FDB whatever the zip is called, so each archive made here holds a
        // backup of the same database name. Only the zip outlives the next call; the database and
        // the .FBK are removed and made again.
        const QString db = env.root() + "/fonte/LOJA.FDB";
        QDir().mkpath(env.root() + "/fonte");
        QFile::remove(db);
        // The row count marks the archive: 5 rows are later read back by tableSummary as "5:linha
        // 5", which tells which archive was restored.
        firebird::createDatabase(db, rows);
        const QString fbk = env.root() + "/fonte/LOJA.FBK";
        QFile::remove(fbk);
        QString out;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // QString. The "localhost:" prefix makes gbak connect through the server.
        EXPECT_EQ(runTool("gbak", {"-b", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(), "localhost:" + db, fbk},
                          &out),
                  0)
            << out.toStdString();
        const QString zip = env.root() + "/fonte/" + name;
        QFile::remove(zip);
        LibzipArchiver().archive(zip, fbk, password);
        return zip;
    }
    // Replaces the whole conf on each call, so settings from an earlier call do not carry over.
    // The text must start with its own section header, or its keys would fall under [internet].
    void writeConf(const QString& text)
    {
        // A local QFile, closed and flushed on return, so the process started by the next restore
        // reads the complete text.
        QFile conf(env.root() + "/system.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(("[firebird]\nuser=SYSDBA\npassword=" + firebird::sysdbaPassword() + "\n[internet]\narchive_password="
                    + kArchivePassword + "\n" + text)
                       .toUtf8());
    }
    // Runs the program as a separate process and returns its exit code. The tests expect 0 for a
    // restored database, 1 for a refused or failed restore and 2 when the day has no archive.
    int restore(const QStringList& arguments, QString* out)
    {
        return runTool(TORMALIN_BINARY, QStringList{"--restaurar"} + arguments, out);
    }
    // Files left in the temporary directory (any depth) or beside the database.
    QStringList leftovers() const
    {
        QStringList left;
        for (QDirIterator it(env.root() + "/tmp", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            left << it.next();
        // Only the live database, restored copies and previous databases may stay here. Any other
        // file is reported, including a partly made target such as NOVO.FDB.
        for (const QString& name : QDir(env.databaseDir()).entryList(QDir::Files | QDir::Hidden))
            if (name != "LOJA.FDB" && !name.startsWith("LOJA-restaurado-") && !name.startsWith("LOJA.anterior-"))
                left << name;
        return left;
    }
};

// With only tormalin.conf: the day asked for, else the newest, from S3 and
// from a file server; the sealed SHA-256 of the newest is checked.
TEST_F(StoredRestoreTest, NewMachineRestoresTheDayFromEachKindOfPlace)
{
    S3Server s3;
    const QString bucket = s3.makeBucket("restaurar");
    FtpServer ftp(env.root() + "/ftp");
    // Different row counts, so the summary shows which day was restored: 5 for the 30th, 7 for the
    // 31st.
    const QString older = archiveOf(5, "velho.zip"), newer = archiveOf(7, "novo.zip");
    // S3: <prefix>/<shop>/loja-<day>.zip and latest.json naming the newest.
    QString out;
    ASSERT_EQ(s3.s3cmd({"put", older, "s3://" + bucket + "/matriz/centro/loja-20261230.zip"}, &out), 0) << out.toStdString();
    ASSERT_EQ(s3.s3cmd({"put", newer, "s3://" + bucket + "/matriz/centro/loja-20261231.zip"}, &out), 0) << out.toStdString();
    LatestArchive latest;
    latest.key = "matriz/centro/loja-20261231.zip";
    latest.size = QFileInfo(newer).size();
    // Digest of the intact archive. latest.json is not uploaded again, so this value still stands
    // when the object is replaced below.
    latest.sha256 = QString::fromLatin1(digestOf(newer));
    latest.when = QDateTime::currentDateTimeUtc();
    QFile json(env.root() + "/latest.json");
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(latest.toJson());
    // Closed before the upload so that s3cmd reads the full content, not what is still buffered.
    json.close();
    ASSERT_EQ(s3.s3cmd({"put", json.fileName(), "s3://" + bucket + "/matriz/centro/latest.json"}, &out), 0);
    // The file server: bkloja-<day>.zip and bkloja.zip.
    QFile::copy(older, ftp.root() + "/bkloja-20261230.zip");
    QFile::copy(newer, ftp.root() + "/bkloja-20261231.zip");
    QFile::copy(newer, ftp.root() + "/bkloja.zip");
    const S3Settings k = s3.settings();
    // One conf serves both kinds of place. The six values go in with a single arg call, so a
    // percent sign inside a key or password is not taken for a placeholder.
    writeConf(QString("[s3]\nendpoint=%1\nregion=%2\naccess_key=%3\nsecret_key=%4\n[copies]\noffsite_user=%5\n"
                      "offsite_password=%6\n")
                  .arg(k.endpoint, k.region, k.accessKey, k.secretKey, ftp.user(), ftp.password()));

    // The S3 cases name the prefix as origin and the shop with --loja; the file server cases need
    // only the host. Without --data the newest, with 7 rows, is expected.
    const struct {
        QString origin;
        QStringList extra;
        QString expected;
    } cases[] = {
        {"s3://" + bucket + "/matriz", {"--loja", "centro", "--data", "2026-12-30"}, "5:linha 5"},
        {"s3://" + bucket + "/matriz", {"--loja", "centro"}, "7:linha 7"},
        {ftp.host(), {"--data", "2026-12-30"}, "5:linha 5"},
        {ftp.host(), {}, "7:linha 7"},
    };
    for (const auto& c : cases) {
        // Each case starts with no database, as on a new machine, so rows left by the case before
        // cannot make it pass.
        QFile::remove(live);
        const int code = restore(QStringList{c.origin, "--destino", live} + c.extra, &out);
        ASSERT_EQ(code, 0) << c.origin.toStdString() << out.toStdString();
        EXPECT_EQ(firebird::tableSummary(live), c.expected) << c.origin.toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
    // A day with no archive, and the object flipped after its digest was sealed.
    EXPECT_EQ(restore({"s3://" + bucket + "/matriz", "--loja", "centro", "--data", "2026-12-01", "--banco", "LOJA",
                       "--destino", env.databaseDir() + "/NOVO.FDB"},
                      &out),
              2);
    EXPECT_TRUE(out.contains("Não há arquivo de backup de 01/12/2026 de LOJA")) << out.toStdString();
    // A copy is altered so that newer stays intact. Flipping a byte keeps the size equal to the
    // one in latest.json, leaving the digest to show the change.
    const QString flipped = env.root() + "/virado.zip";
    QFile::copy(newer, flipped);
    ASSERT_TRUE(flipMiddleByte(flipped));
    ASSERT_EQ(s3.s3cmd({"put", flipped, "s3://" + bucket + "/matriz/centro/loja-20261231.zip"}, &out), 0);
    EXPECT_EQ(restore({"s3://" + bucket + "/matriz", "--loja", "centro", "--banco", "LOJA", "--destino",
                       env.databaseDir() + "/NOVO.FDB"},
                      &out),
              1);
    EXPECT_TRUE(out.contains("não confere com o SHA-256")) << out.toStdString();
    // The archive was refused before any database appeared at the target.
    EXPECT_FALSE(QFileInfo::exists(env.databaseDir() + "/NOVO.FDB"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Each bad archive or place: a clear message, the live database
// byte-identical, nothing left in the temporary or database directories.
TEST_F(StoredRestoreTest, BadArchivesLeaveTheLiveDatabaseAlone)
{
    firebird::createDatabase(live, 9);
    // Taken once, before the first restore; each case must leave the file with this same digest.
    const QByteArray before = digestOf(live);
    const QString good = archiveOf(5, "bom.zip");
    const QString wrongPassword = archiveOf(5, "outra-senha.zip", "outra senha");
    // Built by hand because archiveOf always backs up a database called LOJA.
    const QString otherDatabase = env.root() + "/fonte/OUTRO.zip";
    {
        const QString db = env.root() + "/fonte/OUTRO.FDB";
        firebird::createDatabase(db, 2);
        runTool("gbak", {"-b", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(), "localhost:" + db,
                         env.root() + "/fonte/OUTRO.FBK"});
        LibzipArchiver().archive(otherDatabase, env.root() + "/fonte/OUTRO.FBK", kArchivePassword);
    }
    const QString cut = env.root() + "/fonte/cortado.zip";
    QFile::copy(good, cut);
    QFile::resize(cut, QFileInfo(good).size() / 2);
    // fault is handed to the FTP server, empty for normal transfers. The first three cases send a
    // bad archive whole; the last sends a good one that never arrives complete.
    const struct {
        const char* name;
        QString archive;
        QString fault;
        QString says;
    } cases[] = {
        {"wrong archive password", wrongPassword, "", "senha"},
        {"archive of another database", otherDatabase, "", "outro banco"},
        {"archive cut short", cut, "", "arquivo"},
        {"transfer cut every time", good, "dropretr", "incompleto"},
    };
    QString out;
    for (const auto& c : cases) {
        // Each case gets its own server and directory, so no archive from an earlier case is
        // there: "archive cut short" uses ftp-archive-cut-short.
        FtpServer ftp(env.root() + "/ftp-" + QString(c.name).replace(' ', '-'), c.fault);
        // The stored name is the same in each case, so the program can tell the faults apart only
        // by content or transfer.
        QFile::copy(c.archive, ftp.root() + "/bkloja-20261231.zip");
        writeConf(QString("[copies]\noffsite_user=%1\noffsite_password=%2\n").arg(ftp.user(), ftp.password()));
        // --substituir asks for the live database to be replaced, so the fault has to stop the
        // restore before that happens.
        EXPECT_EQ(restore({ftp.host(), "--destino", live, "--substituir"}, &out), 1) << c.name;
        EXPECT_TRUE(out.contains(c.says, Qt::CaseInsensitive)) << c.name << ": " << out.toStdString();
        EXPECT_EQ(digestOf(live), before) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
    }
    // A transfer cut once goes on where it stopped and restores.
    FtpServer once(env.root() + "/ftp-uma-vez", "dropretronce");
    QFile::copy(good, once.root() + "/bkloja-20261231.zip");
    writeConf(QString("[copies]\noffsite_user=%1\noffsite_password=%2\n").arg(once.user(), once.password()));
    const QString copyDb = env.databaseDir() + "/COPIA.FDB";
    EXPECT_EQ(restore({once.host(), "--banco", "LOJA", "--destino", copyDb}, &out), 0) << out.toStdString();
    EXPECT_EQ(firebird::tableSummary(copyDb), "5:linha 5");
    // REST is the FTP command that sets the offset for the next transfer, so finding it in the log
    // shows that the download was resumed.
    EXPECT_TRUE(once.log().contains("REST ")) << "resumed, not fetched again";
}

// In place: the live database is shut down (the session attached to it is
// ended), kept as LOJA.anterior-<stamp>.fdb, and replaced; as a copy it is
// never touched. A session that will not end in time stops the replace.
TEST_F(StoredRestoreTest, ReplaceEndsTheSessionsAndKeepsThePrevious)
{
    firebird::createDatabase(live, 9);
    const QString good = archiveOf(5, "bom.zip");
    FtpServer ftp(env.root() + "/ftp");
    QFile::copy(good, ftp.root() + "/bkloja-20261231.zip");
    const QString conf = QString("[copies]\noffsite_user=%1\noffsite_password=%2\n").arg(ftp.user(), ftp.password());

    // A session that stays attached, as a shop's sales program does.
    QProcess session;
    // isql's errors must arrive in the same stream as its results, since the end of the test looks
    // for the shutdown message with readAll.
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start("isql-fb", {"-q", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(), "localhost:" + live});
    ASSERT_TRUE(session.waitForStarted());
    session.write("select count(*) from t;\n");
    // A started process is not yet an attached one; output from the query shows that the session
    // is connected. Reading it away afterwards leaves only later output for the final check.
    ASSERT_TRUE(session.waitForReadyRead(10000));
    session.readAll();

    QString out;
    // With force=false and one second to wait, the idle isql session outlasts the shutdown and the
    // replace has to give up.
    writeConf(conf + "[restore]\nforce=false\nshutdown_seconds=1\n");
    const QByteArray before = digestOf(live);
    EXPECT_EQ(restore({ftp.host(), "--destino", live, "--substituir"}, &out), 1);
    EXPECT_TRUE(out.contains("não pôde ser fechado")) << out.toStdString();
    EXPECT_TRUE(out.contains("isql")) << "names who is attached: " << out.toStdString();
    // Reading the rows also shows that the failed shutdown left the database accepting
    // connections.
    EXPECT_EQ(firebird::tableSummary(live), "9:linha 9") << "still online, unchanged";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    (void)before;

    // The conf is rewritten without force, so the default applies from here on.
    writeConf(conf + "[restore]\nshutdown_seconds=2\n");
    // Run while isql is still attached: making a copy does not need the live database closed.
    ASSERT_EQ(restore({ftp.host(), "--destino", live, "--como-copia"}, &out), 0) << out.toStdString();
    // Each ? matches one character, so the stamp must be exactly twelve long.
    const QStringList copies = QDir(env.databaseDir()).entryList({"LOJA-restaurado-????????????.fdb"});
    ASSERT_EQ(copies.size(), 1) << out.toStdString();
    EXPECT_EQ(firebird::tableSummary(env.databaseDir() + "/" + copies[0]), "5:linha 5");
    EXPECT_EQ(firebird::tableSummary(live), "9:linha 9") << "as a copy: the live one untouched";

    // The same command that failed above now succeeds with the session still attached, because the
    // default setting lets it be ended.
    ASSERT_EQ(restore({ftp.host(), "--destino", live, "--substituir"}, &out), 0) << out.toStdString();
    EXPECT_EQ(firebird::tableSummary(live), "5:linha 5");
    const QStringList previous = QDir(env.databaseDir()).entryList({"LOJA.anterior-*.fdb"});
    // Has to be ASSERT, since previous[0] is read next.
    ASSERT_EQ(previous.size(), 1);
    EXPECT_EQ(firebird::tableSummary(env.databaseDir() + "/" + previous[0]), "9:linha 9") << "kept, and opens";
    // Read to the end: isql's error comes in more than one write.
    session.write("select count(*) from t;\n");
    // End of input makes isql quit; without it waitForFinished would run into its ten-second
    // limit.
    session.closeWriteChannel();
    ASSERT_TRUE(session.waitForFinished(10000));
    const QString ended = QString::fromUtf8(session.readAll());
    EXPECT_TRUE(ended.contains("shutdown", Qt::CaseInsensitive)) << "the session was ended: " << ended.toStdString();

    // Two more replaces: the newest two previous databases stay.
    ASSERT_EQ(restore({ftp.host(), "--destino", live, "--substituir"}, &out), 0) << out.toStdString();
    ASSERT_EQ(restore({ftp.host(), "--destino", live, "--substituir"}, &out), 0) << out.toStdString();
    // Three replaces have each set a database aside, so a count of 2 shows that one was dropped.
    EXPECT_EQ(QDir(env.databaseDir()).entryList({"LOJA.anterior-*.fdb"}).size(), 2);
}
} // namespace
