#pragma once
#include <QProcess>
#include <QString>
#include <memory>

// A real FTP server (pyftpdlib) on 127.0.0.1 for one test, with scripted faults:
// "" (none), "stor550", "stor452", "noconnect", "drop", "slow", "norename",
// "renamenooverwrite", "uploadonly" (an account without rename and delete
// rights), "ipv6". With a certificate (PEM with its key) it requires
// explicit TLS (FTPS).
class FtpServer {
public:
    explicit FtpServer(const QString& root, const QString& fault = {}, const QString& password = "segredo 1",
                       const QString& tlsCertificate = {}, int port = 0);
    ~FtpServer();
    int port() const { return port_; }
    QString host() const
    {
        return QString(fault_ == "ipv6" ? "[::1]:%1" : tls_ ? "ftps://127.0.0.1:%1" : "127.0.0.1:%1").arg(port_);
    }
    QString user() const { return "backup"; }
    QString password() const { return password_; }
    QString root() const { return root_; }
    QString log() const;

private:
    std::unique_ptr<QProcess> process_;
    QString root_;
    QString fault_;
    QString password_;
    int port_ = 0;
    bool tls_ = false;
};

// A self-signed certificate and key for 127.0.0.1 (one PEM file), and the
// sha256// pin of its public key, made with openssl.
struct TestCertificate {
    explicit TestCertificate(const QString& directory);
    QString pemFile;
    QString pin;
};

// OpenSSH's sshd in the foreground on a high port of 127.0.0.1 with a
// generated host key and a test account (tests/support/sftp_server.sh).
class SftpServer {
public:
    explicit SftpServer(const QString& workDirectory);
    ~SftpServer();
    QString host(const QString& directory = {}) const { return QString("sftp://127.0.0.1:%1%2").arg(port_).arg(directory); }
    int port() const { return port_; }
    QString root() const { return root_; }
    QString user() const { return user_; }
    QString password() const { return password_; }
    // A known_hosts file holding the server's key.
    QString writeKnownHosts(const QString& path) const;
    // The key's fingerprint as ssh-keygen -l shows it (SHA256:...).
    QString fingerprint() const;

private:
    std::unique_ptr<QProcess> process_;
    QString work_;
    QString root_;
    QString user_;
    QString password_;
    int port_ = 0;
};
