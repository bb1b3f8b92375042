// The hourly points of a live database, against a private Firebird server
// (backup locks can take a server down): made, proven and stored in S3 or a
// directory, and a restore to the hour from S3 alone.
#include "adapters/firebird/FirebirdDatabaseMonitor.h"
#include "adapters/firebird/FirebirdDatabaseProbe.h"
#include "adapters/firebird/FirebirdPageCopies.h"
#include "increments/IncrementJob.h"
#include "increments/IncrementState.h"
#include "jobs/BackupPipeline.h"
#include "schedule/ScheduledIncrement.h"
#include "schedule/ShopStatusReport.h"
#include "services/Files.h"
#include "services/Handles.h"
#include "support/FtpServer.h"
#include "support/PrivateFirebird.h"
#include "support/S3Server.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/file.h>

namespace {
const QString kKey = "\\Software\\Tormalin\\TfrmBackup";
const QString kArchivePassword = "Chave de arquivo com 35 caracteres!";
const QDate kDay(2027, 1, 4);

class IncrementsTest : public WindowFixture {
protected:
    static inline std::unique_ptr<PrivateFirebird> server;
    static void SetUpTestSuite() { server = std::make_unique<PrivateFirebird>(); }
    static void TearDownTestSuite() { server.reset(); }

    QString live = env.databaseDir() + "/LOJA.FDB";
    // This process reaches the private server by its port; the tools it
    // starts, through $FIREBIRD.
    QString host = QString("localhost/%1").arg(server->port());
    FirebirdPageCopies pages{firebird, host};
    FirebirdDatabaseProbe probe{firebird, host};
    FirebirdDatabaseMonitor monitor{firebird, host + ":service_mgr"};

    void SetUp() override
    {
        if (!server->problem().isEmpty())
            GTEST_SKIP() << server->problem().toStdString();
        firebird::createDatabase(live, 5);
        storeSiblingKey();
        Registry r = registry();
        r.writeString(kKey, "AgendaDB_Text", live);
        r.writeString(kKey, "AgendaHora1_Text", "21:00");
        IncrementSettings every;
        every.everyMinutes = 60;
        settings.setIncrements(every);
    }
    void scheduleInto(const QString& directory)
    {
        QDir().mkpath(directory);
        Registry r = registry();
        r.writeInteger(kKey, "AgendaTipo", 1);
        r.writeString(kKey, "AgendaDiretorio_Text", directory);
    }
    // The point due at hh:mm of the test's day.
    IncrementResult pointAt(const QString& hhmm)
    {
        clock.set(QDateTime(kDay, QTime::fromString(hhmm, "HH:mm")));
        Registry r = registry();
        const IncrementContext context{settings, pages, probe, monitor, archiver, clock, history};
        const auto result = makeScheduledIncrementIfDue(r, context, real->transports());
        return result ? *result : IncrementResult{false, {}, "nada devido"};
    }
    void mark(int n)
    {
        bool ok = false;
        firebird::isql(live, QString("insert into t values (%1, 'marcador %1'); commit;").arg(n), &ok);
        ASSERT_TRUE(ok);
    }
    // What the restoring processes left (the points keep their level 0 unpacked).
    QStringList leftovers() const
    {
        const QString own = QDir::cleanPath(TempDir()), unpacked = increments::unpackedDirectory();
        QStringList left;
        for (QDirIterator it(env.root() + "/tmp", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            if (const QString file = it.next(); !file.startsWith(own) && !file.startsWith(unpacked))
                left << file;
        return left;
    }
};

// Five hours, a marker row before each; the machine is lost; on another
// machine, only S3 and the archive password: the third hour comes back with
// exactly its three markers. A link missing from the chain is refused before
// anything is written.
TEST_F(IncrementsTest, TheThirdHourComesBackFromS3Alone)
{
    S3Server s3;
    const QString bucket = s3.makeBucket("horas");
    settings.setS3(s3.settings("centro"));
    Registry r = registry();
    r.writeInteger(kKey, "AgendaTipo", 2);
    r.writeString(kKey, "AgendaHost_Text", "s3://" + bucket + "/matriz");
    r.writeString(kKey, "AgendaUsuario_Text", "");
    r.writeSecret(kKey, "AgendaSenha_Text", "");

    QList<IncrementResult> points;
    for (int hour = 8; hour <= 12; ++hour) {
        mark(hour - 7);
        points << pointAt(QString("%1:00").arg(hour, 2, 10, QChar('0')));
        ASSERT_TRUE(points.last().made) << hour << ": " << points.last().failure.toStdString();
    }
    EXPECT_EQ(pointAt("12:30").failure, "nada devido") << "not before the interval";
    EXPECT_EQ(points[0].point.level, 0);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(points[i].point.level, 1) << i;
    // The shop's status in the bucket carries the day's last point.
    RunRecord daily;
    daily.kind = "automatico-internet";
    daily.started = daily.finished = QDateTime(kDay.addDays(-1), QTime(21, 0));
    daily.succeeded = true;
    history->record(daily);
    BackupContext published{r, *backup, archiver, clock, settings, processes, *databases, real->transports(), history};
    shop_status::publish(published);
    objects.setSettings(s3.settings());
    const QJsonObject status = QJsonDocument::fromJson(objects.get(bucket, "matriz/centro/status.json")).object();
    EXPECT_EQ(status.value("incremento").toObject().value("resultado").toString(), "sucesso");
    EXPECT_TRUE(status.value("incremento").toObject().value("detalhes").toString().contains("1200-n1"));
    QStringList keys;
    for (const StoredObject& o : objects.list(bucket, "matriz/centro/"))
        keys << o.key.section('/', 2);
    EXPECT_TRUE(keys.contains("loja-20270104.cadeia.json")) << keys.join(' ').toStdString();
    EXPECT_TRUE(keys.contains("loja-20270104-0800-n0.zip"));
    EXPECT_TRUE(keys.contains("loja-20270104-1200-n1.zip"));

    // Another machine: its own settings, tormalin.conf with the store and the password.
    QFile::remove(live);
    const S3Settings k = s3.settings();
    QFile conf(env.root() + "/system.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QString("[firebird]\nuser=SYSDBA\npassword=%1\n[internet]\narchive_password=%2\n"
                       "[s3]\nendpoint=%3\nregion=%4\naccess_key=%5\nsecret_key=%6\n")
                   .arg(firebird::sysdbaPassword(), kArchivePassword, k.endpoint, k.region, k.accessKey, k.secretKey)
                   .toUtf8());
    conf.close();
    const QByteArray ownConfig = qgetenv("TORMALIN_CONFIG_DIR");
    qputenv("TORMALIN_CONFIG_DIR", QFile::encodeName(env.root() + "/outra-maquina"));
    const auto restoreOwn = qScopeGuard([&] { qputenv("TORMALIN_CONFIG_DIR", ownConfig); });
    const auto restore = [&](const QString& target, QString* out) {
        return runTool(TORMALIN_BINARY, {"--restaurar", "s3://" + bucket + "/matriz", "--loja", "centro", "--banco",
                                         "LOJA", "--destino", target, "--ate", "2027-01-04T10:59"},
                       out);
    };
    QString out;
    ASSERT_EQ(restore(live, &out), 0) << out.toStdString();
    EXPECT_EQ(firebird::tableSummary(live), "8:marcador 3");
    EXPECT_TRUE(out.contains("ponto de 04/01/2027 10:00")) << out.toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // The 10:00 link damaged, then gone: refused against the digest recorded
    // then, and naming it; nothing written either time.
    const QString other = env.databaseDir() + "/OUTRA.FDB";
    const QString key = "matriz/centro/loja-20270104-1000-n1.zip";
    const QString link = env.root() + "/elo.zip";
    QFile::remove(link);
    ASSERT_EQ(s3.s3cmd({"get", "s3://" + bucket + "/" + key, link}), 0);
    ASSERT_TRUE(flipMiddleByte(link));
    objects.putFile(bucket, key, link);
    for (const char* says : {"não confere com o manifesto", "Falta o elo"}) {
        EXPECT_EQ(restore(other, &out), 1);
        EXPECT_TRUE(out.contains(QString::fromUtf8(says)) && out.contains("loja-20270104-1000-n1.zip")) << out.toStdString();
        EXPECT_FALSE(QFile::exists(other));
        EXPECT_EQ(QDir(env.databaseDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"LOJA.FDB"});
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        objects.remove(bucket, key);
    }
}

// A copy interrupted during its lock left the database locked: the next
// point ends the lock first (said in the history), loses no row and is
// made; the server still answers afterwards.
TEST_F(IncrementsTest, ABackupLockLeftBehindIsEndedFirst)
{
    scheduleInto(env.root() + "/pontos");
    const IncrementResult first = pointAt("08:00");
    ASSERT_TRUE(first.made) << first.failure.toStdString();
    bool ok = false;
    firebird::isql(live, "alter database begin backup; insert into t values (50, 'durante a trava'); commit;", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(probe.header({"user_name=SYSDBA", "password=" + firebird::sysdbaPassword()}, live).backup,
              DatabaseHeader::Backup::Locked);
    const IncrementResult next = pointAt("09:00");
    ASSERT_TRUE(next.made) << next.failure.toStdString();
    EXPECT_EQ(next.point.level, 1);
    EXPECT_EQ(probe.header({"user_name=SYSDBA", "password=" + firebird::sysdbaPassword()}, live).backup,
              DatabaseHeader::Backup::Normal);
    EXPECT_EQ(firebird::tableSummary(live), "6:linha 5");
    EXPECT_TRUE(history->list(1).value(0).note.contains("END BACKUP")) << history->list(1).value(0).note.toStdString();

    // Never two at once: while another holds the database's lock, none is made.
    const UniqueFd held(::open(QFile::encodeName(increments::stateDirectory() + "/loja.lock").constData(), O_RDWR));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    const IncrementResult blocked = pointAt("10:00");
    EXPECT_FALSE(blocked.made);
    EXPECT_TRUE(blocked.failure.contains("em andamento")) << blocked.failure.toStdString();
}

// A gbak restore over the database resets its copy history: the next point
// is a new level 0, said as such; the directory holds both chains' files.
TEST_F(IncrementsTest, AGbakRestoreStartsANewLevelZero)
{
    const QString dir = env.root() + "/pontos";
    scheduleInto(dir);
    ASSERT_TRUE(pointAt("08:00").made);
    ASSERT_EQ(pointAt("09:00").point.level, 1);
    // A chain without its level 0 is refused by the server and leaves no file.
    const QString lone = archiver.extractEntry(dir + "/loja-20270104-0900-n1.zip", kArchivePassword, env.root(), {".nbk"});
    const QString partial = env.databaseDir() + "/PARCIAL.FDB";
    EXPECT_NE(errorOf([&] { pages.restore({"user_name=SYSDBA", "password=" + firebird::sysdbaPassword()}, {lone}, partial); }),
              "(no error)");
    EXPECT_FALSE(QFile::exists(partial));
    const QString fbk = env.root() + "/LOJA.FBK";
    QString out;
    ASSERT_EQ(runTool("gbak", {"-b", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(), "localhost:" + live, fbk},
                      &out),
              0)
        << out.toStdString();
    ASSERT_TRUE(QFile::remove(live));
    ASSERT_TRUE(firebird::gbakRestore(fbk, live, &out)) << out.toStdString();
    const IncrementResult next = pointAt("10:00");
    ASSERT_TRUE(next.made) << next.failure.toStdString();
    EXPECT_EQ(next.point.level, 0);
    EXPECT_TRUE(history->list(1).value(0).note.contains("recomeça")) << history->list(1).value(0).note.toStdString();
    EXPECT_TRUE(QFile::exists(dir + "/loja-20270104-0900-n1.zip"));
    EXPECT_TRUE(QFile::exists(dir + "/loja-20270104-1000-n0.zip"));
    EXPECT_TRUE(QFile::exists(dir + "/loja-20270104.cadeia.json"));

    // A week later the day's first point takes that day's files with it
    // ([increments] keep_days, 7); the daily archives are not its business.
    QFile::copy(dir + "/loja-20270104.cadeia.json", dir + "/LOJA040120272100.zip");
    clock.set(QDateTime(kDay.addDays(7), QTime(8, 0)));
    Registry r = registry();
    const IncrementContext context{settings, pages, probe, monitor, archiver, clock, history};
    ASSERT_TRUE(makeScheduledIncrementIfDue(r, context, real->transports())->made);
    QStringList left = QDir(dir).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"LOJA040120272100.zip", "loja-20270111-0800-n0.zip", "loja-20270111.cadeia.json"}));
}
} // namespace

namespace {
// Page 4's list offers the points; one picked comes back as a copy beside
// the live database, which keeps its later rows.
TEST_F(IncrementsTest, APointPickedOnPageFourComesBackAsACopy)
{
    scheduleInto(env.root() + "/pontos");
    mark(1);
    ASSERT_TRUE(pointAt("08:00").made);
    mark(2);
    ASSERT_TRUE(pointAt("09:00").made);
    mark(3);
    start();
    ui<QRadioButton>("RB2")->setChecked(true);
    click(ui<QPushButton>("FB2"));
    pickers.nextChoice = 1;
    click(ui<QPushButton>("BtnCopias"));
    ASSERT_EQ(pickers.lastItems.size(), 2) << boxes.errors().join('\n').toStdString();
    EXPECT_TRUE(pickers.lastItems[1].startsWith("04/01/2027 08:00")) << pickers.lastItems[1].toStdString();
    EXPECT_TRUE(pickers.lastItems[1].contains("ponto incremental")) << pickers.lastItems[1].toStdString();
    ui<QComboBox>("CmbModo")->setCurrentIndex(1);
    ui<QLineEdit>("Edit2")->setText(firebird::sysdbaPassword());
    click(ui<QPushButton>("FB2"));
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    const QString copy = env.databaseDir() + "/LOJA-restaurado-" + clock.now().toString("yyyyMMddHHmm") + ".fdb";
    EXPECT_EQ(firebird::tableSummary(copy), "6:marcador 1");
    EXPECT_EQ(firebird::tableSummary(live), "8:marcador 3") << "the live database untouched";
    EXPECT_TRUE(history->list().first().succeeded);
}
} // namespace

namespace {
// The hourly timer's command: a point when due, nothing when the last one is
// fresh, and a word when the points are off.
TEST_F(IncrementsTest, TheTimersCommandMakesThePointThatIsDue)
{
    const QString dir = env.root() + "/pontos";
    scheduleInto(dir);
    const auto conf = [&](const QString& increments) {
        QFile file(env.root() + "/system.conf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The sibling key stored by the fixture holds the factory default.
        file.write(QString("[firebird]\ndefault_password=%1\n[internet]\narchive_password=%2\n[drill]\nweekday=none\n"
                           "[increments]\n%3")
                       .arg(firebird::sysdbaPassword(), kArchivePassword, increments)
                       .toUtf8());
    };
    conf("every_minutes=60\nhours=00:00-23:59\n");
    QString out;
    ASSERT_EQ(runTool(TORMALIN_BINARY, {"--executar", "--incremental"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8("nível 0"))) << out.toStdString();
    const QStringList made = QDir(dir).entryList({"loja-*-n0.zip"});
    ASSERT_EQ(made.size(), 1) << out.toStdString();
    EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, dir + "/" + made[0]}, &out), 0) << out.toStdString();
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--executar", "--incremental"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Nenhuma")) << "the point is fresh: " << out.toStdString();
    conf("every_minutes=0\n");
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--executar", "--incremental"}, &out), 2) << out.toStdString();
    EXPECT_TRUE(out.contains("desligadas")) << out.toStdString();
}
} // namespace

namespace {
// Points kept in two places: a link one of them lost is taken from the other.
TEST_F(IncrementsTest, ALinkOnePlaceLostComesFromTheOther)
{
    const QString first = env.root() + "/pontos", second = env.root() + "/segunda";
    scheduleInto(first);
    QDir().mkpath(second);
    CopiesSettings copies;
    copies.localDir = second;
    settings.setCopies(copies);
    mark(1);
    ASSERT_TRUE(pointAt("08:00").made);
    mark(2);
    ASSERT_TRUE(pointAt("09:00").made);
    mark(3);
    ASSERT_TRUE(QFile::exists(second + "/loja-20270104-0900-n1.zip"));
    ASSERT_TRUE(QFile::remove(first + "/loja-20270104-0900-n1.zip"));
    QFile conf(env.root() + "/system.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QString("[firebird]\ndefault_password=%1\n[internet]\narchive_password=%2\n[copies]\nlocal_dir=%3\n")
                   .arg(firebird::sysdbaPassword(), kArchivePassword, second)
                   .toUtf8());
    conf.close();
    const QString copy = env.databaseDir() + "/COPIA.FDB";
    QString out;
    ASSERT_EQ(runTool(TORMALIN_BINARY, {"--restaurar", "--ate", "2027-01-04T09:30", "--destino", copy}, &out), 0)
        << out.toStdString();
    EXPECT_EQ(firebird::tableSummary(copy), "7:marcador 2");
    // The list names the points of both places, with their level.
    ASSERT_EQ(runTool(TORMALIN_BINARY, {"--restaurar", "--listar", "--json"}, &out), 0) << out.toStdString();
    const QJsonArray listed = QJsonDocument::fromJson(out.mid(out.indexOf('[')).toUtf8()).array();
    int levelOne = 0;
    for (const QJsonValue& v : listed)
        levelOne += v.toObject().value("nivel").toInt(-1) == 1;
    EXPECT_EQ(levelOne, 1) << "the 09:00 point, only where it still is: " << out.toStdString();
    EXPECT_EQ(listed.size(), 3) << out.toStdString();
}
} // namespace

namespace {
// A file server keeps the points like S3 does, and gives the hour back.
TEST_F(IncrementsTest, PointsTravelToAFileServerAndBack)
{
    FtpServer files(env.root() + "/ftp");
    Registry r = registry();
    r.writeInteger(kKey, "AgendaTipo", 2);
    r.writeString(kKey, "AgendaHost_Text", files.host());
    r.writeString(kKey, "AgendaUsuario_Text", files.user());
    r.writeSecret(kKey, "AgendaSenha_Text", files.password());
    mark(1);
    ASSERT_TRUE(pointAt("08:00").made);
    mark(2);
    const IncrementResult second = pointAt("09:00");
    ASSERT_TRUE(second.made) << second.failure.toStdString();
    QStringList kept = QDir(files.root()).entryList(QDir::Files);
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"loja-20270104-0800-n0.zip", "loja-20270104-0900-n1.zip", "loja-20270104.cadeia.json"}));
    QFile conf(env.root() + "/system.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QString("[firebird]\ndefault_password=%1\n[internet]\narchive_password=%2\n")
                   .arg(firebird::sysdbaPassword(), kArchivePassword)
                   .toUtf8());
    conf.close();
    const QString copy = env.databaseDir() + "/COPIA.FDB";
    QString out;
    ASSERT_EQ(runTool(TORMALIN_BINARY, {"--restaurar", files.host(), "--banco", "LOJA", "--destino", copy, "--ate",
                                        "2027-01-04T08:30"},
                      &out),
              0)
        << out.toStdString();
    EXPECT_EQ(firebird::tableSummary(copy), "6:marcador 1");
}
} // namespace
