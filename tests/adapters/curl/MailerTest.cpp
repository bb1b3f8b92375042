/*
 * Sends mail through CurlMailer to a local SMTP test server and checks the text that server wrote
 * to a file, then the errors from servers that refuse the login or stay silent.
 */
#include "adapters/curl/CurlMailer.h"
#include "services/Errors.h"
#include "support/SmtpServer.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {
// The caller passes the port because each SmtpServer has its own; the rest is the same for success
// and failure.
MailSettings mailTo(int port)
{
    MailSettings m;
    m.server = "127.0.0.1";
    m.port = port;
    m.tls = "nenhum";
    m.user = "loja";
    m.password = "s3nh@-do-correio";
    m.from = "backup@loja.example";
    m.to = {"dono@loja.example", "ti@loja.example"};
    return m;
}

TEST(MailerTest, FailureMailArrivesWithItsText)
{
    TestEnvironment env;
    const QString out = env.root() + "/correio.txt";
    SmtpServer server(out);
    // Port 0 means the server did not start, and the test stops here instead of blaming the
    // mailer.
    ASSERT_NE(server.port(), 0);
    CurlMailer mailer(5);
    mailer.send(mailTo(server.port()), "[Tormalin] O backup automático FALHOU", "Erro ao Conectar com o FTP...\nlinha 2");
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString mail = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(mail.contains("TO dono@loja.example,ti@loja.example")) << mail.toStdString();
    EXPECT_TRUE(mail.contains("Erro ao Conectar com o FTP...")) << mail.toStdString();
    // The subject has non-ASCII letters, which a mail header carries as a base64 encoded word, so
    // the plain text cannot be searched for here.
    EXPECT_TRUE(mail.contains("Subject: =?UTF-8?B?")) << mail.toStdString();
}

// Bad servers: a refused login and a server that never answers end within
// the bounded wait with a reason, never the password.
TEST(MailerTest, RefusedLoginAndSilentServerFailBoundedWithoutThePassword)
{
    TestEnvironment env;
    for (const QString& fault : {QString("refuselogin"), QString("silent")}) {
        SmtpServer server(env.root() + "/x.txt", fault);
        ASSERT_NE(server.port(), 0) << fault.toStdString();
        CurlMailer mailer(3);
        QElapsedTimer timer;
        timer.start();
        const std::string error = errorOf([&] { mailer.send(mailTo(server.port()), "assunto", "texto"); });
        EXPECT_NE(error.find("Falha ao enviar e-mail"), std::string::npos) << fault.toStdString() << ": " << error;
        // The first five characters of the password are enough to catch it even when cut short.
        EXPECT_EQ(error.find("s3nh@"), std::string::npos);
        EXPECT_LT(timer.elapsed(), 15000) << fault.toStdString();
    }
}
} // namespace
