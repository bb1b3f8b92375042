#include "support/FtpServer.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

FtpServer::FtpServer(const QString& root, const QString& fault, const QString& password)
    : process_(std::make_unique<QProcess>()), root_(root), fault_(fault), password_(password)
{
    QDir().mkpath(root);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start("/usr/bin/python3", {QString(TORMALIN_SOURCE_DIR) + "/tests/support/ftp_server.py",
                                         "--root", root, "--user", user(), "--password", password,
                                         "--fault", fault});
    if (!process_->waitForStarted(10000))
        ADD_FAILURE() << "FTP server did not start";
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
    return QString::fromUtf8(process_->readAllStandardError());
}
