/*
 * Drives CurlFtpClient against FTP, FTPS and SFTP servers started by the tests, and judges the
 * result mainly by the files found in the server's directory. The fixture writes a fresh local
 * archive before each test; a test then starts its server, sets any transfer options, connects and
 * uploads, lists, removes or downloads. Options come before connect, because certificates and host
 * keys are checked while connecting. Failure tests expect a UserError, and where they read its
 * text, the password must not be in it. The last test kills a helper process to leave a partial
 * upload behind and continues it from this process.
 */
#include "adapters/curl/CurlFtpClient.h"
#include "services/Errors.h"
#include "services/Handles.h"
#include "support/FtpServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <fcntl.h>

namespace {
class FtpClientTest : public ::testing::Test {
protected:
    // Declared first because the initializer of local below already calls env.root(); members are
    // built in the order of their declaration.
    TestEnvironment env;
    QString local = env.root() + "/bkloja.zip";
    QByteArray payload = QByteArray(2 * 1024 * 1024, 'p');
    FtpTimeouts quick{5000, 3000, 3};

    // A failed assertion here makes the framework skip the test body. The file object closes at
    // the end of the scope, so the whole payload is on disk before a test uploads it.
    void SetUp() override
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(payload);
    }
    // Returns a marker for a file that cannot be opened, so a missing file never compares equal to
    // an empty one and the failure message says which it was.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. Opening for
    // writing alone truncates, so a file already there is replaced, not extended.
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
    // Yesterday's file is already in place, so the upload has to replace something and not merely
    // create it.
    write(server.root() + "/bkloja.zip", "ontem");
    CurlFtpClient ftp(quick);
    ftp.connect(server.host(), server.user(), server.password());
    EXPECT_TRUE(ftp.connected());
    ftp.upload(local, "bkloja.zip");
    EXPECT_EQ(read(server.root() + "/bkloja.zip"), payload);
    // The upload goes to this name first and takes its final name at the end; nothing may remain
    // under it after a success.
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
    // Each of these is refused for its form: a bracket that never closes, a letter that is no
    // hexadecimal digit, a port that is no number, an IPv4 address in brackets, a slash after the
    // address. The first loop checks the opposite, that a well-formed host fails for some other
    // reason.
    for (const char* host : {"[::1", "::g", "[::1]:x", "[127.0.0.1]", "a::b/c"})
        EXPECT_NE(errorOf([&] { ftp.connect(host, "u", "p"); }).find("Servidor FTP inválido"), std::string::npos)
            << host;
}

TEST_F(FtpClientTest, LoginFailuresNeverShowThePassword)
{
    FtpServer server(env.root() + "/ftp");
    CurlFtpClient ftp(quick);
    // Four different ways to fail: a live server refusing the password, a name that cannot resolve
    // because .invalid is reserved, a port where nobody is expected to listen, and a malformed
    // host. Each builds its message from different details, so each is checked for the password.
    const QString hosts[] = {server.host(), "host-que-nao-existe.invalid", "127.0.0.1:1", "user@evil/x"};
    for (const QString& host : hosts) {
        try {
            ftp.connect(host, server.user(), "senha-errada-123");
            // Reached only if connect did not throw; FAIL ends the whole test, so the remaining
            // hosts are not tried.
            FAIL() << host.toStdString();
        } catch (const UserError& e) {
            EXPECT_FALSE(e.message().contains("senha-errada-123")) << e.message().toStdString();
        }
        EXPECT_FALSE(ftp.connected());
    }
}

// One way for the server to misbehave and what the upload must come to. The text is handed to
// FtpServer as its mode and also names the test; it points to a string literal, so copies of the
// struct stay valid.
struct FaultCase {
    const char* fault;
    // True when the archive must arrive in spite of the fault; false when the upload must throw
    // and leave the old archive alone.
    bool renameFallbackWorks;
};

// Names the case in test listings (the bytes otherwise shown change with every build).
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.fault;
}

// Joins the fixture with the parameter, so each fault runs with its own directory, local archive
// and server.
class FtpFaultTest : public FtpClientTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FtpFaultTest, FailedUploadKeepsYesterdaysArchive)
{
    FtpServer server(env.root() + "/ftp", GetParam().fault);
    write(server.root() + "/bkloja.zip", "ontem");
    CurlFtpClient ftp(quick);
    ftp.connect(server.host(), server.user(), server.password());
    QElapsedTimer timer;
    // Started after connect, so the limit checked below covers the upload alone.
    timer.start();
    if (GetParam().renameFallbackWorks) {
        // Renames refused altogether: stored under the final name, and said so.
        const bool refused = QString(GetParam().fault) != "renamenooverwrite";
        // With "renamenooverwrite" the client still ends with a rename and must report renamed as
        // true; with "norename" and "uploadonly" it must report false.
        EXPECT_EQ(ftp.upload(local, "bkloja.zip").renamed, !refused);
        EXPECT_EQ(read(server.root() + "/bkloja.zip"), payload);
        // An account that may not delete keeps an emptied partial file.
        for (const QString& name : QDir(server.root()).entryList(QDir::Files)) {
            // Any other file left in the directory may stay only if it is empty.
            if (name != "bkloja.zip") {
                EXPECT_EQ(QFileInfo(server.root() + "/" + name).size(), 0) << name.toStdString();
            }
        }
        // Leaves before the expectations for a failed upload, which are the opposite of these.
        return;
    }
    EXPECT_THROW(ftp.upload(local, "bkloja.zip"), UserError);
    EXPECT_LT(timer.elapsed(), 30000) << "bounded wait";
    // The old content shows that the failed upload never wrote to the final name.
    EXPECT_EQ(read(server.root() + "/bkloja.zip"), "ontem");
    EXPECT_FALSE(QFile::exists(server.root() + "/bkloja.zip.parcial"));
}

// The fault text becomes part of the test name, so a new case needs a unique text of letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Faults, FtpFaultTest,
                         ::testing::Values(FaultCase{"stor550", false}, FaultCase{"stor452", false},
                                           FaultCase{"noconnect", false}, FaultCase{"drop", false},
                                           FaultCase{"norename", true}, FaultCase{"uploadonly", true},
                                           FaultCase{"renamenooverwrite", true}),
                         [](const auto& test) { return std::string(test.param.fault); });

// Every transport: the archive arrives under a directory in the URL, the
// listing shows it, a delete removes it, and the password never shows.
TEST_F(FtpClientTest, EncryptedTransportsUploadListAndDelete)
{
    const TestCertificate certificate(env.root() + "/tls");
    FtpServer ftps(env.root() + "/ftps", {}, "segredo 1", certificate.pemFile);
    QDir().mkpath(ftps.root() + "/copias");
    SftpServer sftp(env.root() + "/sftp");
    QDir().mkpath(sftp.root() + "/copias");
    // The test process created the directory, so the SFTP account needs to own it before it can
    // store files there.
    QProcess::execute("chown", {sftp.user(), sftp.root() + "/copias"});
    // "arrived" is the path on this machine where the archive must appear. In the SFTP host, "/~/"
    // makes the path relative to the account's home directory, which is the server's root here.
    const struct {
        const char* what;
        QString host;
        QString user;
        QString password;
        QString arrived;
    } cases[] = {
        {"ftps", ftps.host() + "/copias", ftps.user(), ftps.password(), ftps.root() + "/copias/bkloja.zip"},
        {"sftp", sftp.host("/~/copias"), sftp.user(), sftp.password(), sftp.root() + "/copias/bkloja.zip"},
    };
    for (const auto& c : cases) {
        CurlFtpClient client(quick);
        // One set of options serves both transports: the pin matters to FTPS and the known hosts
        // file to SFTP.
        client.setOptions({certificate.pin, sftp.writeKnownHosts(env.root() + "/known_hosts"), 0});
        client.connect(c.host, c.user, c.password);
        EXPECT_TRUE(client.upload(local, "bkloja.zip").renamed) << c.what;
        EXPECT_EQ(read(c.arrived), payload) << c.what;
        // The first archive is still there, so this rename has to replace an existing file.
        EXPECT_TRUE(client.upload(local, "bkloja.zip").renamed) << c.what << ": replacing works too";
        // Exactly one bare name: no partial file is left over, and the directory is not part of
        // the name.
        EXPECT_EQ(client.list(), QStringList{"bkloja.zip"}) << c.what;
        client.remove("bkloja.zip");
        EXPECT_FALSE(QFile::exists(c.arrived)) << c.what;
        try {
            client.upload(env.root() + "/nao-existe.zip", "x.zip");
        } catch (const UserError& e) {
            EXPECT_FALSE(e.message().contains(c.password)) << c.what;
        }
    }
}

// An unknown or changed SSH host key and an untrusted or wrongly pinned
// certificate are refused, never accepted silently; the message shows the
// fingerprint and how to accept it, never the password.
TEST_F(FtpClientTest, UntrustedServersAreRefusedWithTheirFingerprint)
{
    const TestCertificate certificate(env.root() + "/tls");
    FtpServer ftps(env.root() + "/ftps", {}, "segredo 1", certificate.pemFile);
    SftpServer sftp(env.root() + "/sftp");
    const QString empty = env.root() + "/vazio";
    // An empty known hosts file makes the server's key unknown, as opposed to changed.
    write(empty, "");
    const QString changed = env.root() + "/mudou";
    // Names the same address and port with another key, so the key counts as changed. The
    // "[address]:port" form is how known_hosts writes a port other than 22, hence the port taken
    // from the running server.
    write(changed, QString("[127.0.0.1]:%1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHbnm4ieXi/cAi8ic2PQbPx3Zb8h8K9+Og3zQjS3v2Dx\n")
                       .arg(sftp.port())
                       .toUtf8());
    // 43 characters and one "=" are the length of a SHA-256 in Base64, so this pin has the right
    // form and is refused for not matching.
    const QString wrongPin = "sha256//" + QString(43, 'B') + "=";
    // Every fragment in "expected" must appear in the message: the fingerprint the server showed
    // and the setting or command that deals with it.
    const struct {
        const char* what;
        QString host, user, password;
        TransferOptions options;
        QStringList expected;
    } cases[] = {
        {"ftps, self-signed", ftps.host(), ftps.user(), ftps.password(), {}, {certificate.pin, "tls_pin="}},
        {"ftps, wrong pin", ftps.host(), ftps.user(), ftps.password(), {wrongPin, {}, 0}, {certificate.pin, "tls_pin="}},
        {"sftp, unknown key", sftp.host(), sftp.user(), sftp.password(), {{}, empty, 0},
         {sftp.fingerprint(), "ssh-keyscan -p " + QString::number(sftp.port()) + " 127.0.0.1 >> " + empty}},
        {"sftp, changed key", sftp.host(), sftp.user(), sftp.password(), {{}, changed, 0},
         {sftp.fingerprint(), "MUDOU", "ssh-keygen -R"}},
    };
    for (const auto& c : cases) {
        CurlFtpClient client(quick);
        client.setOptions(c.options);
        try {
            client.connect(c.host, c.user, c.password);
            // Unlike FAIL, this records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const UserError& e) {
            for (const QString& part : c.expected)
                EXPECT_TRUE(e.message().contains(part)) << c.what << ": " << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(c.password)) << c.what;
        }
        EXPECT_FALSE(client.connected());
    }
    EXPECT_FALSE(QFile::exists(sftp.root() + "/bkloja.zip"));
}

// A server that accepts and then never says a word is given up within the
// bounded waits, whatever the transport.
TEST_F(FtpClientTest, SilentServersAreGivenUpOnEveryTransport)
{
    QProcess silent;
    // Binding to port 0 lets the system pick a free port, which the script prints. The list keeps
    // the accepted sockets referenced; without it Python would close them, and the client would
    // meet a hang-up instead of silence.
    silent.start("/usr/bin/python3", {"-c", "import socket, time\n"
                                            "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)\n"
                                            "print(s.getsockname()[1], flush=True)\n"
                                            "held = []\n"
                                            "while True: held.append(s.accept())\n"});
    // The port can be read only once the script is listening, so this also makes sure that
    // connections are accepted.
    ASSERT_TRUE(silent.waitForReadyRead(10000));
    const QString port = QString::fromUtf8(silent.readLine()).trimmed();
    // One port serves all three schemes, because the listener never answers and so speaks no
    // protocol at all.
    for (const QString& host : {"127.0.0.1:" + port, "ftps://127.0.0.1:" + port, "sftp://127.0.0.1:" + port}) {
        CurlFtpClient client(quick);
        QElapsedTimer timer;
        timer.start();
        EXPECT_THROW(client.connect(host, "backup", "segredo"), UserError) << host.toStdString();
        EXPECT_LT(timer.elapsed(), 20000) << host.toStdString();
    }
    // The script loops forever and has to be killed; waiting afterwards collects the process.
    silent.kill();
    silent.waitForFinished();
}
} // namespace

namespace {
// [internet] max_upload_kbps and max_download_kbps hold the transfer near
// the cap (generous bounds: a loaded machine only ever makes it slower).
TEST_F(FtpClientTest, TransfersKeepToTheirCaps)
{
    FtpServer server(env.root() + "/ftp");
    const QByteArray data(200 * 1024, 'c');
    // Replaces the fixture's 2 MiB with 200 KiB, which is 1638.4 kbit: about two seconds at 800
    // kbit/s.
    write(local, data);
    CurlFtpClient client;
    TransferOptions options;
    // Two windows with the same rate cover the whole day, so the result does not depend on the
    // hour at which the test runs.
    options.maxUpload = *RateSchedule::parse("00:00-12:00=800,12:00-00:00=800");
    options.maxDownload = *RateSchedule::parse("8000");
    client.setOptions(options);
    client.connect(server.host(), server.user(), server.password());
    QElapsedTimer took;
    took.start();
    client.upload(local, "bkloja.zip");
    // Bytes times 8 over 1000 are kilobits, and milliseconds over 1000 are seconds. The bounds of
    // 240 and 1000 kbit/s accept an upload of roughly 1.6 to 6.8 seconds.
    const double upKbps = data.size() * 8.0 / 1000.0 / (double(took.elapsed()) / 1000.0);
    EXPECT_LT(upKbps, 800 * 1.25) << "upload at " << upKbps << " kbit/s";
    EXPECT_GT(upKbps, 800 * 0.3) << "upload at " << upKbps << " kbit/s";
    const QString back = env.root() + "/baixado.zip";
    // The download writes to a descriptor that the caller owns; UniqueFd closes it at the end of
    // the test.
    const UniqueFd fd(::open(QFile::encodeName(back).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600));
    // The clock also covers creating the large file below, which can only lower the measured rate.
    took.restart();
    // Larger: what the socket buffers before the cap bites arrives at once.
    const QByteArray big(2 * 1024 * 1024, 'd');
    write(server.root() + "/grande.zip", big);
    QList<double> shares;
    // 2 MiB are about 16777 kbit, a little over two seconds at 8000 kbit/s. The handler collects
    // the share done so far, from 0 to 1.
    client.download("grande.zip", fd.get(), [&](double done) { shares << done; });
    const double downKbps = big.size() * 8.0 / 1000.0 / (double(took.elapsed()) / 1000.0);
    EXPECT_LT(downKbps, 8000 * 1.5) << "download at " << downKbps << " kbit/s";
    EXPECT_GT(downKbps, 8000 * 0.3) << "download at " << downKbps << " kbit/s";
    EXPECT_EQ(read(back), big);
    // Has to be an ASSERT: last() below must not be called on an empty list.
    ASSERT_GT(shares.size(), 2) << "the download's progress was said as it went";
    EXPECT_DOUBLE_EQ(shares.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
}
} // namespace

namespace {
// An upload killed midway (kill -9) leaves its partial file; the next one of
// the same bytes continues it (FTP APPE, SFTP append) and sends about the
// rest only; the file arrives whole under its name.
TEST_F(FtpClientTest, KilledUploadIsContinuedFromThePartialFile)
{
    FtpServer ftp(env.root() + "/ftp");
    SftpServer sftp(env.root() + "/sftp");
    const QString knownHosts = sftp.writeKnownHosts(env.root() + "/known_hosts");
    const QByteArray data = [] {
        QByteArray d(2 * 1024 * 1024, '\0');
        // The pattern repeats every 251 bytes, a length that divides no power of two. Continuing
        // at an offset wrong by a whole block would therefore shift the bytes and fail the
        // comparison.
        for (qsizetype i = 0; i < d.size(); ++i)
            d[i] = char((i * 7919) % 251);
        return d;
    }();
    write(local, data);
    const struct {
        QString host, user, password, root;
    } places[] = {
        {ftp.host(), ftp.user(), ftp.password(), ftp.root()},
        {sftp.host(), sftp.user(), sftp.password(), sftp.root()},
    };
    for (const auto& p : places) {
        const QString partial = p.root + "/bkloja-20250203.zip.parcial";
        QProcess helper;
        // The upload runs in a process of its own because SIGKILL allows no cleanup and would end
        // the test run too.
        helper.start(UPLOAD_HELPER, {"server", p.host, p.user, p.password, knownHosts, local, "bkloja-20250203.zip", "4000"});
        ASSERT_TRUE(helper.waitForStarted());
        // Looks every 50 ms, up to 200 times, so about ten seconds at most. It stops once half of
        // the file has arrived or the helper has ended; a partial file that does not exist yet has
        // size 0.
        for (int i = 0; i < 200 && QFileInfo(partial).size() < data.size() / 2 && helper.state() == QProcess::Running; ++i)
            helper.waitForFinished(50);
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished();
        const qint64 arrived = QFileInfo(partial).size();
        // The two assertions prove that the kill came midway; otherwise there would be nothing, or
        // everything, to continue.
        ASSERT_GE(arrived, data.size() / 2) << p.host.toStdString() << helper.readAllStandardError().toStdString();
        ASSERT_LT(arrived, data.size()) << p.host.toStdString() << ": killed before the end";

        CurlFtpClient client;
        client.setOptions({{}, knownHosts, 0});
        client.connect(p.host, p.user, p.password);
        // Continuing is asked for with this argument, and the name must be the same for the
        // partial file to be found.
        client.upload(local, "bkloja-20250203.zip", PartialUpload::Continue);
        // Allows 64 KiB beyond the missing rest. With 1,200,000 of 2,097,152 bytes arrived, at
        // most 897,152 + 65,536 = 962,688 may be sent; starting over would exceed that.
        EXPECT_LE(client.lastSentBytes(), data.size() - arrived + 64 * 1024) << p.host.toStdString();
        EXPECT_EQ(read(p.root + "/bkloja-20250203.zip"), data) << p.host.toStdString();
        EXPECT_FALSE(QFileInfo::exists(partial)) << p.host.toStdString();
        client.disconnect();
    }
}
} // namespace
