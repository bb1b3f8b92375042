/*
 * Checks two agreements between parts of the program: how a host's spelling picks its destination,
 * and how the record of the latest archive is written and read. The first test runs a table of
 * spellings through schemeOf, needsLogin and the remote() factory, which must all reach the same
 * scheme. The second sends a filled LatestArchive through toJson and fromJson and compares the
 * fields.
 */
#include "adapters/curl/CurlFtpClient.h"
#include "adapters/curl/CurlHeartbeat.h"
#include "adapters/curl/CurlS3Client.h"
#include "adapters/sodium/SodiumRecoverySealer.h"
#include "destinations/DestinationFactory.h"
#include "destinations/LatestArchive.h"
#include "services/RemoteEndpoint.h"
#include "services/SystemSettings.h"
#include "support/TestEnvironment.h"

namespace {
// The host's scheme is read in one place, with one case rule: page 6's login
// check, tormalin-history --remote and the delivery agree on every spelling.
TEST(DestinationFactoryTest, OneSchemeRuleForEveryHost)
{
    const struct {
        const char* host;
        RemoteEndpoint::Scheme scheme;
        bool needsLogin;
        const char* connectFailure;
    } cases[] = {
        {"s3://loja/matriz", RemoteEndpoint::Scheme::S3, false, "Erro ao Conectar com o S3..."},
        {"S3://loja/matriz", RemoteEndpoint::Scheme::S3, false, "Erro ao Conectar com o S3..."},
        {" S3://loja", RemoteEndpoint::Scheme::S3, false, "Erro ao Conectar com o S3..."},
        {"SFTP://servidor:2222/copias", RemoteEndpoint::Scheme::Sftp, true, "Erro ao Conectar com o SFTP..."},
        {"Ftps://servidor", RemoteEndpoint::Scheme::Ftps, true, "Erro ao Conectar com o FTPS..."},
        {"ftp.loja.com.br", RemoteEndpoint::Scheme::Ftp, true, "Erro ao Conectar com o FTP..."},
        {"[::1]:2121", RemoteEndpoint::Scheme::Ftp, true, "Erro ao Conectar com o FTP..."},
    };
    TestEnvironment env;
    SystemSettings settings;
    CurlFtpClient fileServer;
    CurlS3Client objectStore;
    CurlHeartbeat heartbeat;
    SodiumRecoverySealer sealer;
    Transports transports{fileServer, objectStore, heartbeat, sealer};
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteEndpoint::schemeOf(c.host), c.scheme) << c.host;
        EXPECT_EQ(destinations::needsLogin(c.host), c.needsLogin) << c.host;
        if (c.scheme == RemoteEndpoint::Scheme::S3) {
            EXPECT_EQ(RemoteEndpoint::parse(c.host).scheme, RemoteEndpoint::Scheme::S3) << c.host;
        }
        // The destination is asked just for its failure text, which names the protocol and so
        // shows which kind the factory chose.
        const auto destination = destinations::remote({c.host, "u", "p"}, transports,
                                                      {settings, "/dados/LOJA.FDB", "loja", QDateTime::currentDateTime()});
        EXPECT_EQ(destination->connectFailure(), c.connectFailure) << c.host;
    }
}

// latest.json is one type: what the store destination writes, the shops'
// overview reads back, key for key.
TEST(DestinationFactoryTest, LatestArchiveRoundTrips)
{
    LatestArchive written;
    written.shop = "loja-norte";
    written.database = "/dados/LOJA.FDB";
    written.key = "matriz/loja-norte/loja-20261216.zip";
    // Larger than 32 bits can hold (4294967295), so a narrower integer on either side would change
    // it; still below 2^53, so a JSON number held as a double keeps it exact.
    written.size = 5'000'000'123;
    written.sha256 = QString(64, 'a');
    written.verified = true;
    written.tables = 14;
    written.records = 7'102'551;
    written.when = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    const LatestArchive read = LatestArchive::fromJson(written.toJson());
    EXPECT_EQ(read.shop, written.shop);
    EXPECT_EQ(read.database, written.database);
    EXPECT_EQ(read.key, written.key);
    EXPECT_EQ(read.size, written.size);
    EXPECT_EQ(read.sha256, written.sha256);
    EXPECT_EQ(read.verified, written.verified);
    EXPECT_EQ(read.tables, written.tables);
    EXPECT_EQ(read.records, written.records);
    EXPECT_EQ(read.when, written.when);
    // Comparing when only proves the same instant; this pins the key and the UTC spelling with Z
    // and whole seconds that readers of the JSON meet.
    EXPECT_TRUE(written.toJson().contains("\"quando\": \"2026-12-16T10:00:00Z\"")) << written.toJson().constData();
}
} // namespace
