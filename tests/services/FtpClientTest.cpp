/*
 * Runs CurlFtpClient against a local FtpServer whose root is an ordinary directory, so uploads are
 * judged by reading the files there. The flow is connect, upload, disconnect. The server's
 * optional second argument selects a variant, either IPv6 or a fault to play. A failed upload must
 * leave the archive already on the server as it was and no .parcial file beside it.
 */
#include "services/CurlFtpClient.h"
#include "services/Errors.h"
#include "support/FtpServer.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>

namespace {
class FtpClientTest : public ::testing::Test {
protected:
    TestEnvironment env;
    QString local = env.root() + "/bkloja.zip";
    QByteArray payload = QByteArray(2 * 1024 * 1024, 'p');
    // Passed to each client here in place of its defaults, so that the fault cases end well within
    // the 30 seconds asserted below.
    FtpTimeouts quick{5000, 3000, 3};

    void SetUp() override
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(payload);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    static void write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

TEST_F(FtpClientTest, UploadsInActiveModeReplacingTheOldFile)
{
    FtpServer server(env.root() + "/ftp");
    write(server.root() + "/bkloja.zip", "ontem");
    CurlFtpClient ftp(quick);
    ftp.connect(server.host(), server.user(), server.password());
    EXPECT_TRUE(ftp.connected());
    ftp.upload(local, "bkloja.zip");
    EXPECT_EQ(read(server.root() + "/bkloja.zip"), payload);
    EXPECT_FALSE(QFile::exists(server.root() + "/bkloja.zip.parcial"));
    ftp.disconnect();
    EXPECT_FALSE(ftp.connected());
}

TEST_F(FtpClientTest, Ipv6AddressesWithAndWithoutPort)
{
    FtpServer server(env.root() + "/ftp", "ipv6");
    CurlFtpClient ftp(quick);
    ftp.connect(server.host(), server.user(), server.password()); // "[::1]:<port>"
    ftp.upload(local, "bkloja.zip");
    EXPECT_EQ(read(server.root() + "/bkloja.zip"), payload);
    ftp.disconnect();
    // Bare and bracketed without a port are accepted (port 21: nobody listens).
    for (const char* host : {"::1", "[::1]"})
        EXPECT_EQ(errorOf([&] { ftp.connect(host, "u", "p"); }).find("inválido"), std::string::npos) << host;
    // Malformed in different ways: an unclosed bracket, a digit that is not hexadecimal, a port
    // that is no number, an IPv4 address in brackets, and a path after the address. The loop above
    // accepts a failed connection, just not one blamed on the address.
    for (const char* host : {"[::1", "::g", "[::1]:x", "[127.0.0.1]", "a::b/c"})
        EXPECT_NE(errorOf([&] { ftp.connect(host, "u", "p"); }).find("Servidor FTP inválido"), std::string::npos)
            << host;
}

TEST_F(FtpClientTest, LoginFailuresNeverShowThePassword)
{
    FtpServer server(env.root() + "/ftp");
    CurlFtpClient ftp(quick);
    // The hosts fail at different stages: the login at a working server, name lookup (.invalid
    // never resolves), the connection to a port, and the check of the address itself. Each builds
    // its message separately, so each is searched for the password.
    const QString hosts[] = {server.host(), "host-que-nao-existe.invalid", "127.0.0.1:1", "user@evil/x"};
    for (const QString& host : hosts) {
        try {
            ftp.connect(host, server.user(), "senha-errada-123");
            FAIL() << host.toStdString();
        } catch (const UserError& e) {
            EXPECT_FALSE(e.message().contains("senha-errada-123")) << e.message().toStdString();
        }
        EXPECT_FALSE(ftp.connected());
    }
}

// The fault's name goes to FtpServer and also names the test. renameFallbackWorks marks a fault
// the client must overcome, so the upload has to succeed.
struct FaultCase {
    const char* fault;
    bool renameFallbackWorks;
};

// TestWithParam would bring in a second ::testing::Test base beside the fixture's;
// WithParamInterface adds the parameter alone.
class FtpFaultTest : public FtpClientTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FtpFaultTest, FailedUploadKeepsYesterdaysArchive)
{
    FtpServer server(env.root() + "/ftp", GetParam().fault);
    write(server.root() + "/bkloja.zip", "ontem");
    CurlFtpClient ftp(quick);
    ftp.connect(server.host(), server.user(), server.password());
    // Started after connect, so the bound covers the upload alone.
    QElapsedTimer timer;
    timer.start();
    if (GetParam().renameFallbackWorks) {
        ftp.upload(local, "bkloja.zip");
        EXPECT_EQ(read(server.root() + "/bkloja.zip"), payload);
        return;
    }
    EXPECT_THROW(ftp.upload(local, "bkloja.zip"), UserError);
    EXPECT_LT(timer.elapsed(), 30000) << "bounded wait";
    EXPECT_EQ(read(server.root() + "/bkloja.zip"), "ontem");
    EXPECT_FALSE(QFile::exists(server.root() + "/bkloja.zip.parcial"));
}

// GoogleTest needs these name suffixes to be unique and alphanumeric, so a new fault's text must
// be too.
INSTANTIATE_TEST_SUITE_P(Faults, FtpFaultTest,
                         ::testing::Values(FaultCase{"stor550", false}, FaultCase{"stor452", false},
                                           FaultCase{"noconnect", false}, FaultCase{"drop", false},
                                           FaultCase{"norename", false},
                                           FaultCase{"renamenooverwrite", true}),
                         [](const auto& test) { return std::string(test.param.fault); });
} // namespace
