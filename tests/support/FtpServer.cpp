/*
 * Runs the FTP and SFTP test servers as child processes and makes a certificate for TLS. Each
 * server constructor blocks until its child prints its connection details on standard output, and
 * the accessors depend on those values. A failed start is reported as a test failure without an
 * exception, so the object still exists, with port 0 if none was announced. The destructors ask
 * the child to end and kill it only after a time limit.
 */
#include "support/FtpServer.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

FtpServer::FtpServer(const QString& root, const QString& fault, const QString& password,
                     const QString& tlsCertificate, int port)
    : process_(std::make_unique<QProcess>()), root_(root), fault_(fault), password_(password),
      tls_(!tlsCertificate.isEmpty())
{
    QDir().mkpath(root);
    // Standard output carries the PORT line read below, while standard error is kept apart for
    // log().
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start("/usr/bin/python3", {QString(TORMALIN_SOURCE_DIR) + "/tests/support/ftp_server.py",
                                         "--root", root, "--user", user(), "--password", password,
                                         "--fault", fault, "--tls", tlsCertificate, "--port",
                                         QString::number(port)});
    if (!process_->waitForStarted(10000))
        ADD_FAILURE() << "FTP server did not start";
    // Waits about 10 seconds at most, 100 rounds of 100 ms, reading one line a round. A line "PORT
    // 2121" sets port_ to 2121; other lines are dropped.
    for (int i = 0; i < 100 && port_ == 0; ++i) {
        process_->waitForReadyRead(100);
        const QString line = QString::fromUtf8(process_->readLine()).trimmed();
        if (line.startsWith("PORT "))
            port_ = line.mid(5).toInt();
    }
    if (port_ == 0)
        ADD_FAILURE() << "FTP server gave no port: " << process_->readAllStandardError().toStdString();
}

FtpServer::~FtpServer()
{
    process_->terminate();
    if (!process_->waitForFinished(3000))
        process_->kill();
    process_->waitForFinished(3000);
}

QString FtpServer::log() const
{
    // Gives late output up to 300 ms to arrive. Reading empties the buffer, so a second call
    // returns only what came after the first.
    process_->waitForReadyRead(300);
    return QString::fromUtf8(process_->readAllStandardError());
}

namespace {
// Goes through /bin/sh because the callers use pipes and redirections. Trimming removes the final
// newline, which would otherwise end up inside the pin or the known_hosts line.
QString shell(const QString& command)
{
    QProcess p;
    p.start("/bin/sh", {"-c", command});
    p.waitForFinished(30000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << command.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

TestCertificate::TestCertificate(const QString& directory)
{
    QDir().mkpath(directory);
    pemFile = directory + "/servidor.pem";
    // The key has no passphrase (-nodes), so a server can load it unattended. The certificate and
    // the key are then joined into one file.
    shell(QString("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '%1/chave.pem' "
                  "-out '%1/cert.pem' 2>/dev/null && cat '%1/cert.pem' '%1/chave.pem' > '%2'")
              .arg(directory, pemFile));
    // The pin is the base64 of the SHA-256 of the public key in DER form. It depends on the key
    // alone, not on the other certificate fields.
    pin = "sha256//" + shell(QString("openssl x509 -in '%1' -pubkey -noout | openssl pkey -pubin -outform der | "
                                     "openssl dgst -sha256 -binary | base64")
                                 .arg(pemFile));
}

SftpServer::SftpServer(const QString& workDirectory)
    : process_(std::make_unique<QProcess>()), work_(workDirectory)
{
    process_->start("/bin/bash", {QString(TORMALIN_SOURCE_DIR) + "/tests/support/sftp_server.sh", workDirectory});
    if (!process_->waitForStarted(10000))
        ADD_FAILURE() << "sftp server script did not start";
    // The password ends the wait (about 30 seconds at most), so the script has to print PORT, ROOT
    // and USER before it or together with it.
    for (int i = 0; i < 300 && password_.isEmpty(); ++i) {
        if (!process_->canReadLine())
            process_->waitForReadyRead(100);
        while (process_->canReadLine()) {
            const QString line = QString::fromUtf8(process_->readLine()).trimmed();
            // Everything after the first space, so a root path that contains spaces stays whole.
            const QString value = line.section(' ', 1);
            if (line.startsWith("PORT "))
                port_ = value.toInt();
            else if (line.startsWith("ROOT "))
                root_ = value;
            else if (line.startsWith("USER "))
                user_ = value;
            else if (line.startsWith("PASSWORD "))
                password_ = value;
        }
    }
    if (password_.isEmpty())
        ADD_FAILURE() << "sshd did not start: " << process_->readAllStandardError().toStdString();
}

SftpServer::~SftpServer()
{
    process_->terminate(); // the script stops sshd and removes the account
    // Waits longer than for the FTP server, because a kill would cut the script's cleanup short.
    if (!process_->waitForFinished(10000))
        process_->kill();
    process_->waitForFinished(3000);
}

QString SftpServer::writeKnownHosts(const QString& path) const
{
    QFile f(path);
    // The brackets are how known_hosts writes a host with a port other than 22.
    if (f.open(QIODevice::WriteOnly))
        f.write(QString("[127.0.0.1]:%1 %2\n").arg(port_).arg(shell("cat '" + work_ + "/host_ed25519.pub'")).toUtf8());
    return path;
}

QString SftpServer::fingerprint() const
{
    // ssh-keygen prints the key size, the fingerprint, the comment and the type; field 1, counted
    // from 0, is the fingerprint.
    return shell("ssh-keygen -lf '" + work_ + "/host_ed25519.pub'").section(' ', 1, 1);
}
