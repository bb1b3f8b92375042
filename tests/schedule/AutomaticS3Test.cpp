/*
 * Runs the scheduled backup against a real S3-compatible gateway and checks what ends up in the
 * bucket, in the run history and in the command-line tools that read the bucket back. The fixture
 * prepares one database and one registry key; runAs then plays a night for a named shop by setting
 * the S3 settings and the clock before it builds a pipeline. Nights of one test share the
 * database, settings, history and bucket, so the order of runs matters and a test that alters a
 * registry value puts it back where a later run needs the old one. The store is read through the
 * shared client, or through s3cmd, signed requests and the tools as separate processes. Those
 * processes see the system clock, not the one set here, which is why some tests use today's date
 * and others fixed days in February 2025.
 */
#include "jobs/BackupPipeline.h"
#include "schedule/ArchiveCatalog.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/RestoreDrill.h"
#include "schedule/ShopStatusReport.h"
#include "jobs/Verification.h"
#include "adapters/sodium/SodiumRecoverySealer.h"
#include "services/Files.h"
#include "schedule/ScheduledRun.h"
#include "destinations/ShopStatusFile.h"
#include "jobs/ShopOverview.h"
#include "support/FaultyBackup.h"
#include "support/S3Server.h"
#include "support/SmtpServer.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QScopeGuard>

#include <unistd.h>

namespace {
// The fixture and the tests write their schedule values under this one key, so a change to one of
// them acts on the next run of the same test, whichever shop that run is for.
const QString kKey = "\\Software\\Tormalin\\TfrmBackup";
// This has to be the password the runs really pack with: the 7z check opens an archive with it,
// and later tests search pings, the sealed object and the recovery sheet for it. With a different
// value those searches would find nothing and prove nothing.
const QString kArchivePassword = "Chave de arquivo com 35 caracteres!";

// Each new text overwrites the one before, so after a run it holds the final message shown to the
// user. The second argument is ignored.
class RecordedStatus : public StatusLine {
public:
    void setStatus(const QString& text, bool) override { last = text; }
    QString last;
};

// The daily internet backup into an S3-compatible store (a real Ceph gateway),
// run as Tormalin --executar runs it.
class AutomaticS3Test : public WindowFixture {
protected:
    QString database = env.databaseDir() + "/LOJA.FDB";
    S3Server s3;
    // Members are initialised in the order they are declared, so s3 has to stay above bucket,
    // whose initialiser already calls it. The helpers read bucket when they are called, which lets
    // the Object Lock test assign another one halfway through.
    QString bucket = s3.makeBucket("rede");

    void SetUp() override
    {
        // The 5 is the starting row count. The drill test builds on it: it inserts one row before
        // each of three runs and expects 6 records in the first archive and 8 in the last.
        firebird::createDatabase(database, 5);
        storeSiblingKey();
        Registry r = registry();
        r.writeString(kKey, "AgendaDB_Text", database);
        r.writeString(kKey, "AgendaHora1_Text", "21:00");
        r.writeInteger(kKey, "AgendaTipo", 2);
        // Bucket and common prefix only. The shop's name comes from the S3 settings and forms the
        // next level, so a run as loja-centro writes below matriz/loja-centro/ while this value
        // stays the same for all shops.
        r.writeString(kKey, "AgendaHost_Text", "s3://" + bucket + "/matriz");
        r.writeString(kKey, "AgendaUsuario_Text", "");
        r.writeSecret(kKey, "AgendaSenha_Text", "");
    }
    // One shop's run at when.
    ScheduledRunResult runAs(const QString& shop, const QDateTime& when, RecordedStatus* status = nullptr,
                             const S3Settings* custom = nullptr)
    {
        // When custom is given it replaces the settings whole and the shop argument has no effect,
        // so the caller must have put the right shop into custom itself.
        settings.setS3(custom ? *custom : s3.settings(shop));
        // The archive's name takes its date from this clock: a run set to 3 February 2025 stores
        // loja-20250203.zip. Two runs on the same day therefore aim at the same object.
        clock.set(when);
        Registry r = registry();
        // Built anew for each call, so one night passes to the next just what settings, registry,
        // history, disk and store hold, as separate processes would.
        BackupPipeline pipeline({r, *backup, archiver, clock, settings, processes, *databases, real->transports(), history});
        RecordedStatus own;
        return runScheduledBackupOnce(r, pipeline, status ? *status : own);
    }
    QStringList keys(const QString& prefix)
    {
        // This leaves the shared client on the store's default settings. Tests lean on that when
        // they call objects.get afterwards, and a test that wants to act with other keys has to
        // set them after its last call of this helper.
        objects.setSettings(s3.settings());
        QStringList out;
        for (const StoredObject& o : objects.list(bucket, prefix))
            out << o.key;
        return out;
    }
    // tormalin-history --remote with the store's keys in the system file.
    int remoteView(const QStringList& extra, QString* output, const QString& moreConf = {})
    {
        // Opening for writing truncates the file, so each call starts from a fresh configuration
        // and an earlier [mail] section does not linger unless it is passed again.
        QFile conf(env.root() + "/system.conf");
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        const S3Settings k = s3.settings();
        // The four values go into one arg call, which replaces all markers in a single pass; a
        // percent sign inside a key is then not taken for another marker. moreConf is appended
        // after that and so is never scanned.
        conf.write((QString("[s3]\nendpoint=%1\nregion=%2\naccess_key=%3\nsecret_key=%4\n")
                        .arg(k.endpoint, k.region, k.accessKey, k.secretKey)
                    + moreConf)
                       .toUtf8());
        // The file must be closed before the tool starts, because QFile buffers its writes and the
        // child process would otherwise read an empty or partial configuration.
        conf.close();
        // The result is the tool's exit code. The tests expect 0 while no shop needs attention and
        // 1 as soon as one does, whatever output format is asked for.
        return runTool(TORMALIN_HISTORY_BINARY, QStringList{"--remote", "s3://" + bucket + "/matriz"} + extra, output);
    }
};

TEST_F(AutomaticS3Test, TwoShopsInOneBucketAndTheHeadOfficeView)
{
    // Today's date is needed here: tormalin-history runs as its own process and judges lateness by
    // the system clock, so runs at a fixed past date would come out as overdue.
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_EQ(runAs("loja-centro", now), ScheduledRunResult::Succeeded);
    ASSERT_EQ(runAs("loja-norte", now), ScheduledRunResult::Succeeded);
    const QString day = now.date().toString("yyyyMMdd");
    // The whole list is compared, not just looked up in, so a leftover partial upload or an extra
    // object would fail the test too. S3 lists keys in name order, which fixes the sequence
    // expected here.
    EXPECT_EQ(keys("matriz/"), (QStringList{"matriz/loja-centro/historico.json", "matriz/loja-centro/latest.json",
                                            "matriz/loja-centro/loja-" + day + ".zip", "matriz/loja-centro/status.json",
                                            "matriz/loja-norte/historico.json", "matriz/loja-norte/latest.json",
                                            "matriz/loja-norte/loja-" + day + ".zip", "matriz/loja-norte/status.json"}));
    // What head office fetches opens with the archive password.
    QString out;
    // Fetched with s3cmd rather than with the program's own client, so the object is shown to be
    // readable by an independent tool. The same local file then serves the 7z check and the size
    // comparison.
    ASSERT_EQ(s3.s3cmd({"get", "s3://" + bucket + "/matriz/loja-norte/loja-" + day + ".zip", env.root() + "/baixado.zip"},
                       &out),
              0)
        << out.toStdString();
    EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, env.root() + "/baixado.zip"}, &out), 0) << out.toStdString();
    const QJsonObject latest =
        QJsonDocument::fromJson(objects.get(bucket, "matriz/loja-norte/latest.json")).object();
    EXPECT_EQ(latest["loja"].toString(), "loja-norte");
    EXPECT_EQ(latest["arquivo"].toString(), "matriz/loja-norte/loja-" + day + ".zip");
    EXPECT_EQ(latest["tamanho"].toDouble(), QFileInfo(env.root() + "/baixado.zip").size());
    EXPECT_TRUE(latest["verificado"].toBool());
    // A SHA-256 digest is 32 bytes, which makes 64 hexadecimal digits.
    EXPECT_EQ(latest["sha256"].toString().size(), 64);

    ASSERT_EQ(remoteView({}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("loja-centro") && out.contains("loja-norte")) << out.toStdString();
    EXPECT_FALSE(out.contains("ATRASADO")) << out.toStdString();

    // A shop silent for two days is marked, and the exit code says so.
    objects.putBytes(bucket, "matriz/loja-sul/latest.json",
                     QJsonDocument(QJsonObject{{"loja", "loja-sul"},
                                               {"quando", now.addDays(-2).toUTC().toString(Qt::ISODate)},
                                               {"tamanho", 1000}})
                         .toJson(),
                     "application/json");
    // loja-sul has a latest.json and no status.json, so its lateness has to come from the time in
    // quando. The other two shops have just run, which leaves this one as the reason for the exit
    // code changing from 0 to 1.
    EXPECT_EQ(remoteView({}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("loja-sul") && out.contains("ATRASADO")) << out.toStdString();
    EXPECT_EQ(remoteView({"--json"}, &out), 1);
    const QJsonArray shops = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(shops.size(), 3) << out.toStdString();
    // By name loja-centro would come first, so finding loja-sul here shows that the order follows
    // the state.
    EXPECT_EQ(shops[0].toObject()["loja"].toString(), "loja-sul") << "worst first";
    EXPECT_TRUE(shops[0].toObject()["atrasado"].toBool());
}

TEST_F(AutomaticS3Test, RetentionKeepsRemoteKeepDatedArchivesPerShop)
{
    // The second value is the number of dated archives kept in the store. Four nights with a limit
    // of 2 leave 3 and 4 February and drop 1 and 2 February.
    settings.setRetention(30, 2);
    // This shop runs first, on the oldest date, so its archive is the one that pruning would take
    // if it counted across the whole prefix. Its 4 objects are one archive and the three JSON
    // files.
    ASSERT_EQ(runAs("loja-norte", QDateTime(QDate(2025, 2, 1), QTime(21, 0))), ScheduledRunResult::Succeeded);
    for (int day = 1; day <= 4; ++day)
        ASSERT_EQ(runAs("loja-centro", QDateTime(QDate(2025, 2, day), QTime(21, 0))), ScheduledRunResult::Succeeded);
    EXPECT_EQ(keys("matriz/loja-centro/"),
              (QStringList{"matriz/loja-centro/historico.json", "matriz/loja-centro/latest.json",
                           "matriz/loja-centro/loja-20250203.zip", "matriz/loja-centro/loja-20250204.zip",
                           "matriz/loja-centro/status.json"}));
    EXPECT_EQ(keys("matriz/loja-norte/").size(), 4) << "another shop's archives are its own";

    // The shop's archives as a restore lists them: newest first, sizes from
    // the store, the last one test-restored as its latest.json says.
    Registry r = registry();
    // The listing has no shop argument: it works from settings, which still name loja-centro
    // because that shop made the last run.
    const ArchiveCatalog catalog = listStoredArchives(r, settings, real->transports(), clock, {});
    ASSERT_TRUE(catalog.unreachable.isEmpty()) << catalog.unreachable.join('\n').toStdString();
    ASSERT_EQ(catalog.archives.size(), 2);
    EXPECT_EQ(catalog.archives[0].location, "s3://" + bucket + "/matriz/loja-centro/loja-20250204.zip");
    // latest.json describes one archive, the newest, and so vouches for 20250204 alone. The older
    // archive gets -1, which stands for not known.
    EXPECT_EQ(catalog.archives[0].verified, 1);
    EXPECT_GT(catalog.archives[0].size, 0);
    EXPECT_EQ(catalog.archives[1].when.date(), QDate(2025, 2, 3));
    EXPECT_EQ(catalog.archives[1].verified, -1) << "no record of it here";
}

TEST_F(AutomaticS3Test, WrongSecretAndMissingBucketFailClearlyAndKeepThePreviousArchive)
{
    const QDateTime day(QDate(2025, 2, 3), QTime(21, 0));
    ASSERT_EQ(runAs("loja", day), ScheduledRunResult::Succeeded);
    const QByteArray before = objects.get(bucket, "matriz/loja/loja-20250203.zip");
    // A copy of the good settings with one field changed, so the endpoint, region and shop are
    // right and the secret is the sole cause of the failure.
    S3Settings wrong = s3.settings("loja");
    wrong.secretKey = "segredo-errado-0123456789";
    RecordedStatus status;
    // The same day is used on purpose: this run would write to the very object fetched above, so
    // an upload that began in spite of the error could show up in the final comparison.
    EXPECT_EQ(runAs("loja", day, &status, &wrong), ScheduledRunResult::Failed);
    EXPECT_EQ(status.last, "Erro ao Conectar com o S3...");
    // The newest record is at index 0. Its text must tell the user that the credentials are at
    // fault without repeating the secret that was tried.
    EXPECT_TRUE(history->list()[0].error.contains("credenciais")) << history->list()[0].error.toStdString();
    EXPECT_FALSE(history->list()[0].error.contains(wrong.secretKey));

    // No custom settings are passed from here on, so the keys are good again and the missing
    // bucket alone explains the second failure.
    registry().writeString(kKey, "AgendaHost_Text", "s3://nao-existe-tormalin/matriz");
    EXPECT_EQ(runAs("loja", day, &status), ScheduledRunResult::Failed);
    EXPECT_TRUE(history->list()[0].error.contains("o bucket não existe")) << history->list()[0].error.toStdString();
    // The working keys are set explicitly before the read, so the comparison does not depend on
    // which settings the failed runs used last.
    objects.setSettings(s3.settings());
    EXPECT_EQ(objects.get(bucket, "matriz/loja/loja-20250203.zip"), before);
}
// The weekly drill: on its weekday the newest remote archive and an older
// one are fetched, opened and test-restored, counted against what their runs
// recorded; once that day. A copy damaged in the store is said as unreadable.
TEST_F(AutomaticS3Test, TheDrillReadsBackTheNewestAndAnOlderCopy)
{
    // One row goes in before each run, so each archive has its own record count: 6 on the 6th, 7
    // on the 7th and 8 on the 8th. That tells later which copy a drill really restored.
    for (int day : {6, 7, 8}) {
        firebird::isql(database, QString("insert into t values (%1, 'dia %1');\ncommit;\n").arg(day));
        ASSERT_EQ(runAs("loja", QDateTime(QDate(2025, 2, day), QTime(21, 0))), ScheduledRunResult::Succeeded);
    }
    RestoreSettings restore;
    // Domingo is Sunday, and 9 February 2025 is a Sunday. The last backup, on the 8th, falls on
    // the Saturday before it.
    restore.drillWeekday = RestoreSettings::weekdayOf("domingo");
    settings.setRestore(restore);
    BackupVerifier verifier(archiver, processes, *databases);
    Registry r = registry();
    const auto drill = [&](const QDateTime& when, bool force = false) {
        clock.set(when);
        // The final member replaces the draw of the older copy by a fixed index, so the outcome
        // can be predicted. The older copies, newest first, are 20250207 and 20250206, and index 1
        // gives 20250206. force lets a drill run again on a day that already had one.
        return runDrillIfDue({r, settings, real->transports(), archiver, verifier, clock, *history, [](int) { return 1; }},
                             force);
    };
    EXPECT_FALSE(drill(QDateTime(QDate(2025, 2, 8), QTime(22, 0))).ran) << "Saturday: not its day";
    const DrillOutcome sunday = drill(QDateTime(QDate(2025, 2, 9), QTime(21, 5)));
    ASSERT_TRUE(sunday.ran);
    EXPECT_TRUE(sunday.failed.isEmpty()) << sunday.failed.join('\n').toStdString();
    ASSERT_EQ(sunday.proven.size(), 2);
    EXPECT_TRUE(sunday.proven[0].contains("loja-20250208.zip")) << "the newest";
    EXPECT_TRUE(sunday.proven[1].contains("loja-20250206.zip")) << "the older one drawn";
    // A drill leaves one history row per archive tested, so the two latest rows belong to Sunday's
    // drill. The count is looked up by the destination's date, which keeps the check independent
    // of the order of the two rows.
    const QList<RunRecord> rows = history->list(2);
    for (const RunRecord& row : rows) {
        EXPECT_EQ(row.kind, "simulado");
        EXPECT_TRUE(row.succeeded) << row.error.toStdString();
        EXPECT_TRUE(row.verified);
        EXPECT_EQ(row.records, row.destination.contains("20250208") ? 8 : 6) << row.destination.toStdString();
    }
    EXPECT_FALSE(drill(QDateTime(QDate(2025, 2, 9), QTime(23, 0))).ran) << "once that day";
    // A drill without failures yields no notice at all, so the user is left alone.
    EXPECT_FALSE(drillNotice(sunday));
    // The shop's status says so too.
    BackupContext published{r, *backup, archiver, clock, settings, processes, *databases, real->transports(), history};
    // Published by hand because no backup run follows the drill here, and the status.json in the
    // store was written on the 8th, before there was a drill result to report.
    shop_status::publish(published);
    const QJsonObject status = QJsonDocument::fromJson(objects.get(bucket, "matriz/loja/status.json")).object();
    EXPECT_EQ(status["simulado"].toObject()["resultado"].toString(), "sucesso")
        << QJsonDocument(status).toJson().toStdString();
    EXPECT_TRUE(status["simulado"].toObject()["detalhes"].toString().contains("loja-20250206.zip"));

    // The newest object damaged in the store after its digest was recorded.
    QString out;
    const QString damaged = env.root() + "/danificado.zip";
    ASSERT_EQ(s3.s3cmd({"get", "s3://" + bucket + "/matriz/loja/loja-20250208.zip", damaged}, &out), 0) << out.toStdString();
    // Changing a byte in place keeps the file's length, so a comparison of sizes would not notice
    // the damage. The digest recorded by the run has to reveal it.
    ASSERT_TRUE(flipMiddleByte(damaged));
    ASSERT_EQ(s3.s3cmd({"put", damaged, "s3://" + bucket + "/matriz/loja/loja-20250208.zip"}, &out), 0);
    // Force is needed since Sunday's drill has already taken place. Exactly one failure is
    // expected: the damaged 20250208, while the older copy is still intact.
    const DrillOutcome bad = drill(QDateTime(QDate(2025, 2, 9), QTime(23, 30)), true);
    ASSERT_EQ(bad.failed.size(), 1) << bad.failed.join('\n').toStdString();
    EXPECT_TRUE(bad.failed[0].contains("SHA-256")) << bad.failed[0].toStdString();
    const auto notice = drillNotice(bad);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->critical);
    EXPECT_TRUE(notice->title.contains("cópia remota ilegível"));
    // Hidden files are listed as well, so a download kept under a dot name would be found. This
    // also covers the failed drill, which has to clean up like a successful one.
    EXPECT_TRUE(QDir(TempDir()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "downloads removed";
}
// An upload cut short (here: the gateway gone once the server backup is
// written) leaves that night's archive waiting in the private state
// directory; the next night sends it as its own day's copy before its own.
TEST_F(AutomaticS3Test, ACutUploadIsSentByTheNextNight)
{
    // Wraps the real backup service and times the outage by its polling: the first time isRunning
    // answers false, the server's part is complete and the gateway is stopped before that answer
    // reaches the pipeline. The upload that follows then meets a store that is gone.
    class GatewayGoesAway : public FaultyBackup {
    public:
        GatewayGoesAway(IBackupService& real, S3Server& s3) : FaultyBackup(real, false), s3_(s3) { honest = true; }
        bool isRunning() override
        {
            const bool running = FaultyBackup::isRunning();
            // The flag makes the outage happen once, however many more times the pipeline asks
            // after the backup has ended.
            if (!running && !stopped_) {
                s3_.stopGateway();
                stopped_ = true;
            }
            return running;
        }

    private:
        S3Server& s3_;
        bool stopped_ = false;
    };
    // The steps of runAs are repeated here because that helper always hands the plain backup
    // service to the pipeline, and this night needs the wrapped one.
    settings.setS3(s3.settings("loja"));
    Registry r = registry();
    GatewayGoesAway cut(*backup, s3);
    clock.set(QDateTime(QDate(2025, 2, 6), QTime(21, 0)));
    RecordedStatus status;
    {
        // The inner block ends this pipeline's life before the second night, so the waiting
        // archive has to be found again from the disk and not from memory.
        BackupPipeline pipeline({r, cut, archiver, clock, settings, processes, *databases, real->transports(), history});
        EXPECT_EQ(runScheduledBackupOnce(r, pipeline, status), ScheduledRunResult::Failed);
    }
    s3.startGateway();
    const QString waiting = env.configDir() + "/envios";
    // Matched by part of the name, so the file may carry more than the archive's own name. There
    // must be exactly one: none would mean the night's work was lost, two that it was queued
    // twice.
    EXPECT_EQ(QDir(waiting).entryList(QDir::Files).filter("loja-20250206.zip").size(), 1)
        << QDir(waiting).entryList().join(' ').toStdString();
    ASSERT_EQ(runAs("loja", QDateTime(QDate(2025, 2, 7), QTime(21, 0))), ScheduledRunResult::Succeeded);
    const QStringList stored = keys("matriz/loja/");
    // The late copy keeps the date of its own night. Stored under the 7th it would collide with
    // that night's archive, and the 6th would be missing from the store.
    EXPECT_TRUE(stored.contains("matriz/loja/loja-20250206.zip")) << stored.join(' ').toStdString();
    EXPECT_TRUE(stored.contains("matriz/loja/loja-20250207.zip")) << stored.join(' ').toStdString();
    EXPECT_TRUE(history->list(1).first().note.contains("loja-20250206.zip concluído")) << history->list(1).first().note.toStdString();
    EXPECT_TRUE(QDir(waiting).entryList({"*.zip"}, QDir::Files).isEmpty()) << "nothing waits any more";
}
// The provider's view judges each shop by its own schedule: a shop closed on
// Sunday is not red on Monday morning; a failed run is red at once with its
// reason; a shop that stopped running turns red after its next run and the
// grace; a status that cannot be read is said as such, never a crash.
TEST_F(AutomaticS3Test, TheFleetIsJudgedByEachShopsSchedule)
{
    // From seg to sab is Monday to Saturday. The range is written out day by day in status.json,
    // as checked below.
    settings.setRunDays(*SystemSettings::parseRunDays("seg-sab"));
    settings.setGraceMinutes(120);
    const QDateTime saturday(QDate(2025, 2, 8), QTime(21, 0));
    ASSERT_EQ(runAs("loja-boa", saturday), ScheduledRunResult::Succeeded);
    // The registry key is shared by the shops, so the missing database is set for this one run and
    // the real one put back before loja-parada runs.
    registry().writeString(kKey, "AgendaDB_Text", env.databaseDir() + "/NADA.FDB");
    ASSERT_EQ(runAs("loja-ruim", saturday), ScheduledRunResult::Failed);
    registry().writeString(kKey, "AgendaDB_Text", database);
    // Its last run is on Saturday 1 February, so the next was due on Monday the 3rd at 21:00. By
    // the 10th that is long past, even with the 120 minutes of grace.
    ASSERT_EQ(runAs("loja-parada", saturday.addDays(-7)), ScheduledRunResult::Succeeded);
    const QJsonObject written = QJsonDocument::fromJson(objects.get(bucket, "matriz/loja-ruim/status.json")).object();
    EXPECT_EQ(written["resultado"].toString(), "falhou");
    EXPECT_EQ(written["etapa_falha"].toString(), "backup no servidor");
    EXPECT_EQ(written["agenda"].toObject()["dias"].toString(), "seg,ter,qua,qui,sex,sab");
    // Counted from the failed run itself: after Saturday the 8th at 21:00 comes a closed Sunday,
    // so the next run is Monday the 10th at 21:00. The file stores it in UTC, hence the
    // conversion.
    EXPECT_EQ(written["proxima_execucao"].toString(), QDateTime(QDate(2025, 2, 10), QTime(21, 0)).toUTC().toString(Qt::ISODate))
        << "Monday: Sunday is closed";
    const QJsonObject good = QJsonDocument::fromJson(objects.get(bucket, "matriz/loja-boa/status.json")).object();
    EXPECT_EQ(good["arquivo"].toObject()["sha256"].toString().size(), 64);
    EXPECT_TRUE(good["arquivo"].toObject()["verificado"].toBool());
    EXPECT_GT(good["banco_tamanho"].toDouble(), 0);
    // Three statuses that no run here writes: an unknown version, text that is not JSON, and a
    // default one under a folder with spaces and accents. None of them is given a shop name
    // inside, so the overview has to take the name from the object's key.
    for (const auto& [shop, text] : {std::pair{"loja-nova", QByteArray(R"({"versao": 99, "resultado": "sucesso"})")},
                                     std::pair{"loja-lixo", QByteArray("isto não é JSON")},
                                     std::pair{"Loja São João", ShopStatusFile{}.toJson()}})
        objects.putBytes(bucket, QString("matriz/%1/status.json").arg(shop), text, "application/json");

    // The moment is a parameter, so the same stored objects can be judged at several times without
    // another run. The result is keyed by shop, which frees these checks from the order of the
    // list.
    const auto stateOf = [&](const QDateTime& now) {
        QMap<QString, QString> out;
        for (const ShopStatus& s : shopOverview(objects, bucket, "matriz", now.toUTC()))
            out.insert(s.shop, s.situation());
        return out;
    };
    const auto monday = stateOf(QDateTime(QDate(2025, 2, 10), QTime(8, 0)));
    EXPECT_EQ(monday.value("loja-boa"), "OK") << "closed Sunday: not overdue on Monday morning";
    EXPECT_TRUE(monday.value("loja-ruim").startsWith("FALHOU (Erro ao Realizar o Backup...")) << monday.value("loja-ruim").toStdString();
    EXPECT_TRUE(monday.value("loja-parada").startsWith("ATRASADO")) << monday.value("loja-parada").toStdString();
    EXPECT_TRUE(monday.value("loja-nova").startsWith("ILEGÍVEL")) << monday.value("loja-nova").toStdString();
    EXPECT_TRUE(monday.value("loja-lixo").startsWith("ILEGÍVEL"));
    EXPECT_TRUE(monday.contains("Loja São João"));
    // Judged on Monday the 10th at 23:30. The run was due at 21:00 and the grace of 120 minutes
    // ended at 23:00, so the shop that was fine at 08:00 is now half an hour too late.
    const auto tuesday = stateOf(QDateTime(QDate(2025, 2, 10), QTime(23, 30)));
    EXPECT_TRUE(tuesday.value("loja-boa").startsWith("ATRASADO")) << "Monday's run and its grace passed";

    QString out;
    EXPECT_EQ(remoteView({}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Loja São João") && out.contains("ILEGÍVEL")) << out.toStdString();
    const QList<ShopStatus> ordered = shopOverview(objects, bucket, "matriz", QDateTime(QDate(2025, 2, 10), QTime(8, 0)).toUTC());
    ASSERT_FALSE(ordered.isEmpty());
    EXPECT_EQ(ordered.first().shop, "loja-ruim") << "worst first";
    EXPECT_EQ(ordered.last().state, ShopState::Ok);
}
// [monitor] url: each run pings <url>/start, then <url>/0 or <url>/<exit
// code> with the reason; a monitor out of reach changes nothing.
TEST_F(AutomaticS3Test, EachRunPingsTheMonitor)
{
    const QString log = env.root() + "/pings.log";
    QProcess monitor;
    monitor.start("/usr/bin/python3", {QString(TORMALIN_SOURCE_DIR) + "/tests/support/heartbeat_server.py", log});
    // The server picks its port and announces it on its first line of output, so the test must
    // wait for that line before it can build the URL. The first five characters of the line are a
    // label and are cut off.
    ASSERT_TRUE(monitor.waitForReadyRead(10000));
    const QString port = QString::fromUtf8(monitor.readLine()).trimmed().mid(5);
    settings.setMonitorUrl("http://127.0.0.1:" + port + "/ping/loja-centro");
    ASSERT_EQ(runAs("loja-centro", QDateTime(QDate(2025, 2, 6), QTime(21, 0))), ScheduledRunResult::Succeeded);
    registry().writeString(kKey, "AgendaDB_Text", env.databaseDir() + "/NADA.FDB");
    ASSERT_EQ(runAs("loja-centro", QDateTime(QDate(2025, 2, 7), QTime(21, 0))), ScheduledRunResult::Failed);
    QFile pings(log);
    ASSERT_TRUE(pings.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(pings.readAll()).split('\n', Qt::SkipEmptyParts);
    // Two runs with two pings each: start and 0 for the good one, start and 1 for the one whose
    // database does not exist. The exact count also rules out repeated pings.
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0].trimmed(), "POST /ping/loja-centro/start");
    EXPECT_EQ(lines[1].trimmed(), "POST /ping/loja-centro/0");
    EXPECT_EQ(lines[2].trimmed(), "POST /ping/loja-centro/start");
    EXPECT_TRUE(lines[3].startsWith("POST /ping/loja-centro/1 Erro ao Realizar o Backup...")) << lines[3].toStdString();
    for (const QString& secret : {s3.settings().secretKey, firebird::sysdbaPassword(), kArchivePassword})
        EXPECT_FALSE(lines.join(' ').contains(secret)) << "no secret in a ping";
    monitor.kill();
    // The wait makes sure the process has ended and its port is closed before the next run, which
    // then meets a refused connection and must succeed all the same.
    monitor.waitForFinished();

    // Nobody listens there any more: the run is what it is.
    registry().writeString(kKey, "AgendaDB_Text", database);
    EXPECT_EQ(runAs("loja-centro", QDateTime(QDate(2025, 2, 8), QTime(21, 0))), ScheduledRunResult::Succeeded);
}
// tormalin-history --remote --alertar mails once when a shop turns red and
// once when it recovers, never on every check.
TEST_F(AutomaticS3Test, TheProviderIsMailedOnChangesOnly)
{
    const QString out = env.root() + "/correio.txt";
    SmtpServer smtp(out);
    const QString mail = QString("[mail]\nserver=127.0.0.1\nport=%1\ntls=nenhum\nfrom=backup@ti.example\nto=ti@ti.example\n")
                             .arg(smtp.port());
    // Writes a shop's status directly, without a backup. The next run is set a day ahead so that
    // the shop is not overdue, and the result alone decides whether it is red.
    const auto statusOf = [&](const QString& shop, const QString& result) {
        ShopStatusFile s;
        s.shop = shop;
        s.result = result;
        s.reason = result == "falhou" ? "Erro ao Realizar o Backup..." : "";
        s.nextRun = QDateTime::currentDateTimeUtc().addDays(1);
        objects.putBytes(bucket, "matriz/" + shop + "/status.json", s.toJson(), "application/json");
    };
    // Counts subject headers in the file the mail server writes to. A file that cannot be opened
    // counts as 0, which covers the time before the first mail.
    const auto mails = [&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count("Subject:") : 0;
    };
    // No run and no listing comes before this in the test, so the client has to be given its keys
    // here before the first status is stored.
    objects.setSettings(s3.settings());
    statusOf("loja-a", "sucesso");
    statusOf("loja-b", "falhou");
    QString printed;
    EXPECT_EQ(remoteView({"--alertar"}, &printed, mail), 1) << printed.toStdString();
    EXPECT_EQ(mails(), 1) << "loja-b turned red";
    // Each call is a new process, so what the tool knows about the previous check has to be kept
    // outside it. Without that memory this second look at the same red shop would send another
    // mail.
    EXPECT_EQ(remoteView({"--alertar"}, &printed, mail), 1);
    EXPECT_EQ(mails(), 1) << "still red: no new mail";
    statusOf("loja-b", "sucesso");
    EXPECT_EQ(remoteView({"--alertar"}, &printed, mail), 0) << printed.toStdString();
    EXPECT_EQ(mails(), 2) << "recovered";
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("loja-b: FALHOU (Erro ao Realizar o Backup...)")) << text.toStdString();
    EXPECT_TRUE(text.contains("Voltaram ao normal:")) << text.toStdString();
}
// --prometheus FILE: the text exposition format, as promtool checks it, per
// shop; written whole (a temporary file renamed).
TEST_F(AutomaticS3Test, TheFleetInPrometheusFormat)
{
    ASSERT_EQ(runAs("loja-centro", QDateTime::currentDateTime()), ScheduledRunResult::Succeeded);
    ShopStatusFile odd;
    // The quotes test the label escaping: the exposition format wants a quote inside a label value
    // written with a backslash before it, and an unescaped one would end the value early and spoil
    // the whole file for the reader.
    odd.shop = "Loja \"São\" João";
    odd.result = "falhou";
    odd.nextRun = QDateTime::currentDateTimeUtc().addDays(1);
    objects.setSettings(s3.settings());
    objects.putBytes(bucket, "matriz/Loja \"São\" João/status.json", odd.toJson(), "application/json");
    const QString file = env.root() + "/tormalin.prom";
    QString out;
    EXPECT_EQ(remoteView({"--prometheus", file}, &out), 1) << out.toStdString();
    QFile metrics(file);
    ASSERT_TRUE(metrics.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(metrics.readAll());
    EXPECT_TRUE(text.contains("tormalin_last_attempt_success{loja=\"loja-centro\"} 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("tormalin_archive_verified{loja=\"loja-centro\"} 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("tormalin_needs_attention{loja=\"Loja \\\"São\\\" João\"} 1")) << text.toStdString();
    QProcess promtool;
    // promtool check metrics reads the metrics from standard input, so the file is attached as
    // such instead of being named as an argument.
    promtool.setStandardInputFile(file);
    promtool.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForFinished(30000)) << "promtool (Debian's prometheus package) is needed";
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardOutput().toStdString()
                                      << promtool.readAllStandardError().toStdString();
    EXPECT_TRUE(QDir(env.root()).entryList({"tormalin.prom*"}, QDir::Files | QDir::Hidden).size() == 1)
        << "no temporary file left";
}
// --html FILE: one self-contained page, worst first, each state with its
// text; a real browser (headless Chromium) renders it, also phone-wide.
TEST_F(AutomaticS3Test, TheFleetOnOneWebPage)
{
    // The days run from the day before yesterday to today, each at 01:00. Three runs give the
    // shop's two curves several points to draw.
    for (int day : {1, 2, 3})
        ASSERT_EQ(runAs("loja-centro", QDateTime(QDate::currentDate().addDays(day - 3), QTime(1, 0))),
                  ScheduledRunResult::Succeeded);
    ShopStatusFile bad;
    // The angle brackets test the HTML escaping, and the %1 tests how the page is put together: a
    // name inserted by one arg call and scanned by another would have its %1 replaced by some
    // other value.
    bad.shop = "Loja <São> João %1";
    bad.result = "falhou";
    bad.reason = "Erro ao Realizar o Backup... <script>alert(1)</script>";
    bad.nextRun = QDateTime::currentDateTimeUtc().addDays(1);
    objects.setSettings(s3.settings());
    objects.putBytes(bucket, "matriz/Loja <São> João %1/status.json", bad.toJson(), "application/json");
    const QString page = env.root() + "/lojas.html";
    QString out;
    EXPECT_EQ(remoteView({"--html", page}, &out), 1) << out.toStdString();
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(html.contains("http://") || html.contains("https://") || html.contains("src=")) << "self-contained";
    EXPECT_FALSE(html.contains("<script>")) << "texts are escaped";

    QStringList flags{"--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync", "--user-data-dir=" + env.root() + "/chromium"};
    // Chromium refuses to start with its sandbox when run as root, as is common in containers.
    if (::geteuid() == 0)
        flags << "--no-sandbox";
    QString dom;
    ASSERT_EQ(runTool("chromium", flags + QStringList{"--dump-dom", "file://" + page}, &dom), 0) << dom.toStdString();
    // OK is searched for between tags, as the full text of an element, so the same letters inside
    // another word do not count. If it were missing, its position of -1 would fail the comparison
    // that follows.
    const int failed = int(dom.indexOf("FALHOU")), fine = int(dom.indexOf(">OK<"));
    EXPECT_GE(failed, 0) << dom.toStdString();
    EXPECT_GT(fine, failed) << "worst first";
    EXPECT_TRUE(dom.contains("Loja &lt;São&gt; João %1")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("1 de 2 lojas precisam de atenção")) << dom.toStdString();
    // One curve for sizes and one for durations, both of loja-centro. The other shop has just a
    // status without a history and adds none.
    EXPECT_EQ(dom.count("<polyline"), 2) << "the sizes and durations over the last days: " << dom.toStdString();
    EXPECT_FALSE(dom.contains("alert(1)</script>")) << dom.toStdString();
    for (const QString size : {"1280,900", "390,844"}) {
        const QString shot = env.root() + "/lojas-" + QString(size).replace(',', 'x') + ".png";
        QString log;
        // The exit code is not looked at. A screenshot that was not written has size 0 and fails
        // the next check, which prints the browser's log.
        runTool("chromium", flags + QStringList{"--window-size=" + size, "--screenshot=" + shot, "file://" + page}, &log);
        EXPECT_GT(QFileInfo(shot).size(), 1000) << size.toStdString() << log.toStdString();
        EXPECT_FALSE(log.contains("Uncaught")) << log.toStdString();
    }
}
// [recovery] public_key: beside every remote copy the archive password
// sealed to the provider's key; with the shop's home gone (no settings, no
// archive password) the provider's private key restores the archive.
TEST_F(AutomaticS3Test, TheProvidersKeyOpensALostShopsArchives)
{
    // This local hides the fixture's keys() for the rest of the test, so objects are fetched here
    // through the client by their full names.
    const QString keys = env.root() + "/provedor";
    QString out;
    ASSERT_EQ(runTool(TORMALIN_CHAVE_BINARY, {"gerar", keys}, &out), 0) << out.toStdString();
    const QString publicKey = out.section("public_key=", 1).trimmed();
    EXPECT_EQ(QFile(keys + "/recuperacao.chave").permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions()) << "owner only";
    // A second call on the same directory must fail: replacing the private key would make each
    // password already sealed to the old public key impossible to open.
    EXPECT_NE(runTool(TORMALIN_CHAVE_BINARY, {"gerar", keys}, &out), 0) << "never overwritten";
    settings.setRecoveryPublicKey(QByteArray::fromBase64(publicKey.toLatin1()));
    firebird::isql(database, "insert into t values (77, 'zz recuperada');\ncommit;\n");
    ASSERT_EQ(runAs("loja", QDateTime::currentDateTime()), ScheduledRunResult::Succeeded);
    const QByteArray sealed = objects.get(bucket, "matriz/loja/recuperacao.selada");
    EXPECT_FALSE(sealed.contains(kArchivePassword.toUtf8())) << "sealed, not in the clear";
    SodiumRecoverySealer sealer;
    // The pair is generated on the spot, so this shows that the content is bound to the provider's
    // key and not merely encoded.
    EXPECT_FALSE(sealer.open(sealed, sealer.generate().secretKey)) << "another key does not open it";

    // A new machine: only a read-only key of the provider's and the server login.
    const S3Settings reader = s3.makeUser("provedor-leitura");
    const QString policy = env.root() + "/leitura.json";
    QFile rules(policy);
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write(QString(R"({"Version": "2012-10-17", "Statement": [
  {"Effect": "Allow", "Principal": {"AWS": ["arn:aws:iam:::user/provedor-leitura"]},
   "Action": ["s3:ListBucket", "s3:GetObject"], "Resource": ["arn:aws:s3:::%1", "arn:aws:s3:::%1/*"]}]})")
                    .arg(bucket)
                    .toUtf8());
    rules.close();
    ASSERT_EQ(s3.s3cmd({"setpolicy", policy, "s3://" + bucket}, &out), 0) << out.toStdString();
    const QByteArray oldConfig = qgetenv("TORMALIN_CONFIG_DIR");
    const QString fresh = env.root() + "/maquina-nova";
    QDir().mkpath(fresh);
    qputenv("TORMALIN_CONFIG_DIR", QFile::encodeName(fresh));
    // The variable belongs to the whole test process and is inherited by the tools it starts. The
    // guard puts the old value back even when a failed ASSERT returns early, so later tests keep
    // their own directory.
    const auto restoreConfig = qScopeGuard([&] { qputenv("TORMALIN_CONFIG_DIR", oldConfig); });
    QFile conf(env.root() + "/system.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    const S3Settings k = reader;
    // The server login and the read-only store keys are given, but no archive password. The first
    // restore has to fail for that reason, and the second has nothing but the recovery key to get
    // the password from.
    conf.write(QString("[firebird]\nuser=SYSDBA\npassword=%1\n[s3]\nendpoint=%2\nregion=%3\naccess_key=%4\nsecret_key=%5\n")
                   .arg(firebird::sysdbaPassword(), k.endpoint, k.region, k.accessKey, k.secretKey)
                   .toUtf8());
    conf.close();
    const QString back = env.databaseDir() + "/VOLTA.FDB";
    const QStringList restore{"--restaurar", "s3://" + bucket + "/matriz", "--loja", "loja", "--banco", "LOJA", "--destino", back};
    EXPECT_NE(runTool(TORMALIN_BINARY, restore, &out), 0) << "no archive password, no key";
    // A refused restore must not leave a database file behind, and the next attempt needs this
    // path to be free.
    EXPECT_FALSE(QFileInfo::exists(back));
    EXPECT_EQ(runTool(TORMALIN_BINARY, restore + QStringList{"--chave-recuperacao", keys + "/recuperacao.chave"}, &out), 0)
        << out.toStdString();
    EXPECT_EQ(firebird::tableSummary(back), firebird::tableSummary(database));

    // The recovery sheet: printable, every fact a technician needs, no secret.
    const QString sheet = env.root() + "/folha.html";
    ASSERT_EQ(runTool(TORMALIN_CHAVE_BINARY, {"folha", keys, "s3://" + bucket + "/matriz", "loja", "LOJA", sheet}, &out), 0)
        << out.toStdString();
    QStringList flags{"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync", "--user-data-dir=" + env.root() + "/chromium",
                      "--print-to-pdf=" + env.root() + "/folha.pdf", "--no-pdf-header-footer"};
    if (::geteuid() == 0)
        flags << "--no-sandbox";
    runTool("chromium", flags + QStringList{"file://" + sheet}, &out);
    QString text;
    ASSERT_EQ(runTool("pdftotext", {"-layout", env.root() + "/folha.pdf", "-"}, &text), 0) << out.toStdString();
    EXPECT_TRUE(text.contains("Folha de recuperação da loja loja")) << text.toStdString();
    EXPECT_TRUE(text.contains("--chave-recuperacao")) << text.toStdString();
    QFile secretFile(keys + "/recuperacao.chave");
    ASSERT_TRUE(secretFile.open(QIODevice::ReadOnly));
    // Trimming matters for the search below: with the file's trailing line break still attached,
    // the key would not be found in the page even if it were printed there.
    const QString privateKey = QString::fromLatin1(secretFile.readAll().trimmed());
    QFile html(sheet);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    for (const QString& secret : {privateKey, kArchivePassword, k.secretKey, firebird::sysdbaPassword()}) {
        EXPECT_FALSE(page.contains(secret)) << "the sheet holds no secret";
        // Printing can wrap a line in the middle of the archive password, which contains spaces.
        // Folding all whitespace to single spaces makes such a split text findable again.
        EXPECT_FALSE(text.simplified().contains(secret)) << "the printed sheet holds no secret";
    }
}
// [s3] lock_days: each archive is locked (S3 Object Lock) for that many
// days; a delete of its version is refused by the store; retention keeps
// what is still locked and says so; a bucket without Object Lock is said at
// connect, before anything is uploaded.
TEST_F(AutomaticS3Test, LockedCopiesOutliveRetentionAndDeletes)
{
    S3Settings locked = s3.settings("loja");
    locked.lockDays = 3;
    RecordedStatus status;
    // Asking for a lock in a bucket without Object Lock must fail as a whole. Uploading anyway
    // would leave archives that the shop believes to be protected.
    ASSERT_EQ(runAs("loja", QDateTime(QDate(2025, 2, 1), QTime(21, 0)), &status, &locked), ScheduledRunResult::Failed)
        << "this bucket has no Object Lock";
    EXPECT_TRUE(history->list(1).first().error.contains("Object Lock")) << history->list(1).first().error.toStdString();
    EXPECT_TRUE(keys("matriz/loja/").filter(".zip").isEmpty()) << "nothing uploaded";

    // The member itself is replaced, so keys() and the later requests follow, but the registry
    // still names the first bucket and has to be changed along with it.
    bucket = s3.makeLockedBucket("trava");
    registry().writeString(kKey, "AgendaHost_Text", "s3://" + bucket + "/matriz");
    settings.setRetention(30, 2);
    // The runs go from four days ago up to today. Real dates are needed because the gateway
    // measures a lock by its own clock, not by the one set here.
    for (int day = 1; day <= 5; ++day)
        ASSERT_EQ(runAs("loja", QDateTime::currentDateTime().addDays(day - 5), &status, &locked),
                  ScheduledRunResult::Succeeded)
            << status.last.toStdString();
    objects.setSettings(locked);
    const QString newest = "matriz/loja/loja-" + QDate::currentDate().toString("yyyyMMdd") + ".zip";
    const QDateTime until = objects.lockedUntil(bucket, newest);
    // The lock was set at upload time, a little before this line, so two minutes of slack are
    // allowed.
    EXPECT_GE(until, QDateTime::currentDateTimeUtc().addDays(3).addSecs(-120)) << until.toString(Qt::ISODate).toStdString();
    const QStringList kept = keys("matriz/loja/").filter(".zip");
    // The limit of 2 would drop three of the five archives; the lock has to win, and the run's
    // note must say until when the copy is held.
    EXPECT_EQ(kept.size(), 5) << "every one is still locked: " << kept.join(' ').toStdString();
    EXPECT_TRUE(history->list(1).first().note.contains("retido até")) << history->list(1).first().note.toStdString();
    // The shop's own key cannot erase a locked version.
    QString versions;
    // Query in name order, each with its "=": how libcurl signs what the store checks.
    ASSERT_EQ(s3.request("GET", "/" + bucket + "?prefix=" + QUrl::toPercentEncoding(newest) + "&versions=", &versions), 200)
        << versions.toStdString();
    // Cuts out the text between the first pair of VersionId tags. The object was uploaded once, so
    // that is its one version.
    const QString version = versions.section("<VersionId>", 1).section("</VersionId>", 0, 0);
    ASSERT_FALSE(version.isEmpty()) << versions.toStdString();
    QString refused;
    // Naming the version asks for permanent removal, which the lock forbids. A delete without a
    // version, as further down, is accepted because it just adds a marker and leaves the data in
    // place.
    EXPECT_EQ(s3.request("DELETE", "/" + bucket + "/" + newest + "?versionId=" + QUrl::toPercentEncoding(version), &refused), 403)
        << refused.toStdString();
    EXPECT_EQ(objects.lockedUntil(bucket, newest), until) << "still there, still locked";

    // Deleted without a version: a delete marker hides it, and the restore
    // still brings that day back from the version kept.
    const QDate earlier = QDate::currentDate().addDays(-2);
    const QString hidden = "matriz/loja/loja-" + earlier.toString("yyyyMMdd") + ".zip";
    ASSERT_EQ(s3.request("DELETE", "/" + bucket + "/" + hidden), 204);
    EXPECT_FALSE(keys("matriz/loja/").contains(hidden)) << "hidden from the listing";
    QFile conf(env.root() + "/system.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QString("[firebird]\nuser=SYSDBA\npassword=%1\n[internet]\narchive_password=%2\n[s3]\nendpoint=%3\n"
                       "region=%4\naccess_key=%5\nsecret_key=%6\n")
                   .arg(firebird::sysdbaPassword(), kArchivePassword, locked.endpoint, locked.region, locked.accessKey,
                        locked.secretKey)
                   .toUtf8());
    conf.close();
    const QString back = env.databaseDir() + "/APAGADO.FDB";
    const QByteArray oldConfig = qgetenv("TORMALIN_CONFIG_DIR"); // another machine: only tormalin.conf
    qputenv("TORMALIN_CONFIG_DIR", QFile::encodeName(env.root() + "/outra-maquina"));
    const auto restoreConfig = qScopeGuard([&] { qputenv("TORMALIN_CONFIG_DIR", oldConfig); });
    QString out;
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--restaurar", "s3://" + bucket + "/matriz", "--loja", "loja", "--banco", "LOJA",
                                        "--data", earlier.toString(Qt::ISODate), "--destino", back},
                      &out),
              0)
        << out.toStdString();
    // No rows are inserted in this test, so the archive from two days ago must match the database
    // as it is now.
    EXPECT_EQ(firebird::tableSummary(back), firebird::tableSummary(database));
}
// Least privilege: a shop's own key that may write and read its prefix but
// not delete (the provider's bucket policy) still gets its archives every
// night; retention says once that pruning is the provider's, never a failure.
TEST_F(AutomaticS3Test, AShopKeyThatCannotDeleteStillBacksUp)
{
    const S3Settings shop = s3.makeUser("loja-restrita");
    const QString policy = env.root() + "/politica.json";
    QFile f(policy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Listing is granted on the bucket, reading and writing on the shop's own prefix. A delete
    // appears in no statement, and what a policy does not allow is refused to a user who has no
    // other rights there.
    f.write(QString(R"({"Version": "2012-10-17", "Statement": [
  {"Effect": "Allow", "Principal": {"AWS": ["arn:aws:iam:::user/loja-restrita"]},
   "Action": ["s3:ListBucket", "s3:ListBucketMultipartUploads"], "Resource": ["arn:aws:s3:::%1"]},
  {"Effect": "Allow", "Principal": {"AWS": ["arn:aws:iam:::user/loja-restrita"]},
   "Action": ["s3:PutObject", "s3:GetObject", "s3:AbortMultipartUpload", "s3:ListMultipartUploadParts"],
   "Resource": ["arn:aws:s3:::%1/matriz/loja/*"]}]})")
                .arg(bucket)
                .toUtf8());
    f.close();
    QString out;
    ASSERT_EQ(s3.s3cmd({"setpolicy", policy, "s3://" + bucket}, &out), 0) << out.toStdString();
    S3Settings restricted = shop;
    // The shop name has to match the prefix in the policy. Since these settings replace the usual
    // ones whole, runAs would not correct it, and the uploads would go to a folder the key may not
    // write to.
    restricted.shop = "loja";
    settings.setRetention(30, 2);
    RecordedStatus status;
    // Four nights with a limit of 2 make retention try to prune from the third night on, so
    // refused deletes do occur and the run must still count as succeeded.
    for (int day = 1; day <= 4; ++day)
        ASSERT_EQ(runAs("loja", QDateTime(QDate(2025, 2, day), QTime(21, 0)), &status, &restricted),
                  ScheduledRunResult::Succeeded)
            << day << ": " << status.last.toStdString() << history->list(1).first().error.toStdString();
    EXPECT_EQ(keys("matriz/loja/").filter(".zip").size(), 4) << "nothing could be deleted";
    const QString note = history->list(1).first().note;
    // Counting instead of just searching catches a note that repeats the sentence for each archive
    // that could not be deleted.
    EXPECT_EQ(note.count("retenção remota fica a cargo do provedor"), 1) << note.toStdString();
    // And it is really kept from deleting.
    objects.setSettings(restricted);
    // The restricted keys have to be set after the listing above, because keys() puts the default
    // ones back. Without this check the four archives could also be explained by retention not
    // having tried.
    EXPECT_NE(errorOf([&] { objects.remove(bucket, "matriz/loja/loja-20250201.zip"); }), "(no error)");
}
} // namespace
