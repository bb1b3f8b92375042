/*
 * Runs a Python mail server as a child process for the life of one object. The constructor blocks
 * until the script prints its port, for about ten seconds at most.
 */
#pragma once
#include <QProcess>
#include <QString>

// The aiosmtpd mail server of the tests, with scripted faults.
class SmtpServer {
public:
    SmtpServer(const QString& out, const QString& fault = {})
    {
        process_.start("/usr/bin/python3",
                       {QString(TORMALIN_SOURCE_DIR) + "/tests/support/smtp_server.py", "--out", out, "--fault", fault});
        for (int i = 0; i < 100 && port_ == 0; ++i) {
            process_.waitForReadyRead(100);
            // Each round takes one line and drops it unless it announces the port.
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith("PORT "))
                port_ = line.mid(5).toInt();
        }
    }
    ~SmtpServer()
    {
        process_.kill();
        process_.waitForFinished();
    }
    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};
