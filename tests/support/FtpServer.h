#pragma once
#include <QProcess>
#include <QString>
#include <memory>

// A real FTP server (pyftpdlib) on 127.0.0.1 for one test, with scripted faults:
// "" (none), "stor550", "stor452", "noconnect", "drop", "slow", "norename",
// "renamenooverwrite".
class FtpServer {
public:
    explicit FtpServer(const QString& root, const QString& fault = {}, const QString& password = "segredo 1");
    ~FtpServer();
    int port() const { return port_; }
    QString host() const { return QString(fault_ == "ipv6" ? "[::1]:%1" : "127.0.0.1:%1").arg(port_); }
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
};
