/*
 * Drives CurlS3Client against an S3 gateway that the fixture starts, and compares SHA-256 hashes
 * of the stored objects with those of the random files uploaded. The fixture creates the bucket
 * and gives the client its settings before each test, with a part size small enough for the larger
 * files to go up in several parts. Unfinished multipart uploads are looked up with s3cmd, apart
 * from the client under test. The tests cover whole transfers, refusals, paged listings, a gateway
 * that stops midway and an upload resumed after its process was killed.
 */
#include "adapters/curl/CurlS3Client.h"
#include "services/Errors.h"
#include "support/S3Server.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

class S3ClientTest : public ::testing::Test {
protected:
    TestEnvironment env;
    S3Server server;
    // Runs while the fixture is being built, so server has to stay declared above it.
    QString bucket = server.makeBucket("tormalin");
    // Parts of 5 MiB (the store's smallest) above 5 MiB, so a 12 MB file goes in three.
    CurlS3Client client{5000, 3, 5 * kMiB, 5 * kMiB};

    void SetUp() override { client.setSettings(server.settings()); }
    // Returns the hash of what it wrote, for comparison with storedHash. Random content means that
    // swapped or repeated parts change the hash.
    QByteArray writeRandom(const QString& path, qint64 size)
    {
        QByteArray data(size, '\0');
        // Fills whole 32-bit words, so when the size is not a multiple of 4 the last one to three
        // bytes stay zero.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), int(size / 4));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    }
    QByteArray storedHash(const QString& key)
    {
        // Fetches the whole object into memory through the client itself; comparing hashes keeps
        // failure messages short.
        return QCryptographicHash::hash(client.get(bucket, key), QCryptographicHash::Sha256);
    }
    // Lists the multipart uploads that were begun but neither completed nor aborted.
    QString pendingUploads()
    {
        QString out;
        server.s3cmd({"multipart", "s3://" + bucket}, &out);
        return out;
    }
};

TEST_F(S3ClientTest, SingleAndMultipartUploadsArriveWholeListAndDelete)
{
    const QByteArray small = writeRandom(env.root() + "/a.zip", 100 * 1024);
    // Above the 5 MiB limit: two parts of 5,242,880 bytes and a last one of 1,514,240.
    const QByteArray large = writeRandom(env.root() + "/b.zip", 12 * 1000 * 1000);
    client.putFile(bucket, "matriz/loja/a.zip", env.root() + "/a.zip");
    client.putFile(bucket, "matriz/loja/b.zip", env.root() + "/b.zip");
    const QList<StoredObject> objects = client.list(bucket, "matriz/");
    // An ASSERT, because the next lines index the list. S3 lists keys in order, so b.zip is the
    // second.
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[1].key, "matriz/loja/b.zip");
    EXPECT_EQ(objects[1].size, 12 * 1000 * 1000);
    EXPECT_EQ(storedHash("matriz/loja/a.zip"), small);
    EXPECT_EQ(storedHash("matriz/loja/b.zip"), large);
    EXPECT_FALSE(pendingUploads().contains("b.zip")) << pendingUploads().toStdString();
    client.remove(bucket, "matriz/loja/a.zip");
    EXPECT_EQ(client.list(bucket, "matriz/").size(), 1);
}

TEST_F(S3ClientTest, RefusalsSayWhyWithoutTheSecret)
{
    writeRandom(env.root() + "/a.zip", 1000);
    S3Settings wrongSecret = server.settings();
    wrongSecret.secretKey = "segredo-errado-0123456789";
    const struct {
        const char* what;
        S3Settings settings;
        QString bucket;
        QString expected;
    } cases[] = {
        {"wrong secret", wrongSecret, bucket, "credenciais"},
        {"missing bucket", server.settings(), "nao-existe-tormalin", "o bucket não existe"},
    };
    for (const auto& c : cases) {
        // A client of its own for each case, so the bad settings never reach the fixture's client.
        CurlS3Client refused(5000, 3);
        refused.setSettings(c.settings);
        // Both the bucket check and a real upload must give the reason. std::function lets two
        // lambdas of different types share one list.
        for (const auto& call : {std::function<void()>([&] { refused.checkBucket(c.bucket); }),
                                 std::function<void()>([&] { refused.putFile(c.bucket, "x.zip", env.root() + "/a.zip"); })}) {
            try {
                call();
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const UserError& e) {
                EXPECT_TRUE(e.message().contains(c.expected)) << c.what << ": " << e.message().toStdString();
                EXPECT_FALSE(e.message().contains(c.settings.secretKey)) << c.what;
            }
        }
    }
}

// The gateway goes away after the first part: the upload fails with the
// reason, yesterday's archive stays whole, and the parts left behind are
// cleared by the next upload of that name.
// A listing of more keys than one page (a provider's bucket of many shops)
// goes on page after page, each request signed as the store checks it.
TEST_F(S3ClientTest, ListingsGoOnPageAfterPage)
{
    for (int i = 0; i < 7; ++i)
        client.putBytes(bucket, QString("matriz/loja-%1/status.json").arg(i), "{}", "application/json");
    // Seven keys at two per page take four requests (2, 2, 2 and 1); a listing that stopped after
    // the first page would return 2.
    client.setPageSize(2);
    const QList<StoredObject> objects = client.list(bucket, "matriz/");
    EXPECT_EQ(objects.size(), 7);
}

TEST_F(S3ClientTest, GatewayStoppedMidUploadKeepsThePreviousArchive)
{
    const QByteArray yesterday = writeRandom(env.root() + "/ontem.zip", 12 * 1000 * 1000);
    writeRandom(env.root() + "/hoje.zip", 12 * 1000 * 1000);
    client.putFile(bucket, "matriz/loja/loja.zip", env.root() + "/ontem.zip");
    bool stopped = false;
    // Stops the gateway at the first progress report, from inside the running upload; the flag
    // keeps later reports from stopping it again.
    client.setProgressHandler([&](qint64) {
        if (!stopped)
            server.stopGateway();
        stopped = true;
    });
    try {
        client.putFile(bucket, "matriz/loja/loja.zip", env.root() + "/hoje.zip");
        ADD_FAILURE() << "the upload went on without the gateway";
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().contains("falha na comunicação com o S3")) << e.message().toStdString();
    }
    server.startGateway();
    // The handler refers to a local variable and would otherwise stay in place for the second
    // upload.
    client.setProgressHandler({});
    // S3 puts a multipart object in place only when the upload is completed, so the old one is
    // still served.
    EXPECT_EQ(storedHash("matriz/loja/loja.zip"), yesterday);
    EXPECT_TRUE(pendingUploads().contains("loja.zip")) << "the abort could not reach the gateway";
    client.putFile(bucket, "matriz/loja/loja.zip", env.root() + "/hoje.zip");
    EXPECT_FALSE(pendingUploads().contains("loja.zip")) << pendingUploads().toStdString();
}
// An upload killed midway (kill -9) goes on in the next process from the
// parts the gateway holds, only when they are of the same bytes; the object
// arrives whole either way.
TEST_F(S3ClientTest, KilledMidUploadGoesOnFromTheStoredParts)
{
    // The helper and the client here share this directory; the state saved by the killed process
    // is found through it.
    const QString resume = env.root() + "/envios";
    QDir().mkpath(resume);
    // Three parts of 5,242,880 bytes and a last one of 4,271,360.
    const qint64 size = 20 * 1000 * 1000; // four parts
    const S3Settings k = server.settings();
    // Uploads the file from a helper process and kills it once at least two parts have been sent.
    // A failed ASSERT inside leaves only this lambda, not the test.
    const auto killedAtHalf = [&](const QString& file) {
        QProcess helper;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("S3_ENDPOINT", k.endpoint);
        e.insert("S3_REGION", k.region);
        e.insert("S3_ACCESS_KEY", k.accessKey);
        e.insert("S3_SECRET_KEY", k.secretKey);
        helper.setProcessEnvironment(e);
        helper.start(UPLOAD_HELPER, {"s3", bucket, "matriz/loja/loja-20250203.zip", file, resume, "40000"});
        ASSERT_TRUE(helper.waitForStarted());
        qint64 sent = 0;
        while (sent < 2 * 5 * kMiB && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(200);
            // Only complete lines are read, so a number is never cut in half; the newest line
            // wins. The figure starts after the first eight characters.
            while (helper.canReadLine())
                sent = helper.readLine().trimmed().mid(8).toLongLong();
        }
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished();
        ASSERT_GE(sent, 2 * 5 * kMiB) << helper.readAllStandardError().toStdString();
        ASSERT_LT(sent, size) << "killed before the end";
    };
    S3Settings resumable = k;
    resumable.resumeDirectory = resume;
    client.setSettings(resumable);
    client.setPageSize(1); // the stored parts too come page after page
    // With two parts stored, 9,514,240 of 20,000,000 bytes are left, a share of 0.48, which 0.55
    // allows. Reusing a single part would leave 14,757,120 bytes, or 0.74, and fail.
    const struct {
        const char* name;
        bool sameBytes;
        double atMostSent;
    } cases[] = {
        {"the same archive", true, 0.55},
        {"other bytes under the same name", false, 1.0},
    };
    for (const auto& c : cases) {
        const QByteArray expected = writeRandom(env.root() + "/hoje.zip", size);
        killedAtHalf(env.root() + "/hoje.zip");
        // Written after the kill, under the same name and with the same size, so only the content
        // can tell the client that the stored parts do not belong to it.
        const QByteArray stored =
            c.sameBytes ? expected : writeRandom(env.root() + "/hoje.zip", size); // the night made another
        client.putFile(bucket, "matriz/loja/loja-20250203.zip", env.root() + "/hoje.zip");
        EXPECT_LE(client.lastSentBytes(), qint64(c.atMostSent * double(size))) << c.name;
        if (!c.sameBytes) {
            EXPECT_EQ(client.lastSentBytes(), size) << c.name << ": nothing of the other bytes reused";
        }
        EXPECT_EQ(storedHash("matriz/loja/loja-20250203.zip"), stored) << c.name;
        EXPECT_FALSE(pendingUploads().contains("loja-20250203.zip")) << c.name << pendingUploads().toStdString();
        EXPECT_TRUE(QDir(resume).entryList(QDir::Files).isEmpty()) << c.name << ": the state goes with the upload";
    }
}
} // namespace
