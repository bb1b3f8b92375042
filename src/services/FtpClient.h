#pragma once
#include <QString>

// The FTP client of the internet backup: plain FTP, active mode, binary.
// Every failure is raised as an error, never only returned.
class IFtpClient {
public:
    virtual ~IFtpClient() = default;
    virtual bool connected() const = 0;
    // Sends QUIT when a connection is open, then closes it.
    virtual void disconnect() = 0;
    // host may be "name" or "name:port" (port 21 otherwise). Logs in.
    virtual void connect(const QString& host, const QString& user, const QString& password) = 0;
    // Stores localFile as remoteName in the login directory. The old file of
    // that name is replaced only once the new one arrived whole.
    virtual void upload(const QString& localFile, const QString& remoteName) = 0;
};
