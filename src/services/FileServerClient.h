#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "services/RateSchedule.h"

// How the internet backup reaches its server, besides the host field.
struct TransferOptions {
    QString tlsPin;          // FTPS: "sha256//<base64>" of the server's public key (self-signed certificate)
    QString knownHosts;      // SFTP: the OpenSSH known_hosts file the host key must be in
    RateSchedule maxUpload; // upload rate cap (kilobits per second), by time of day
    RateSchedule maxDownload{}; // the same for downloads (restores, the drill)
};

// What an upload had to settle for.
struct UploadOutcome {
    // False when the server refuses renames: the file was stored under its
    // final name directly (and its size checked) instead of under a partial
    // name renamed into place.
    bool renamed = true;
};

// What an upload does with its partial file (<name>.parcial).
enum class PartialUpload {
    Drop,     // starts afresh; removed when the upload fails
    Keep,     // starts afresh; kept when the upload is cut short
    Continue, // continued from its size (FTP APPE, SFTP append): only for the
              // very bytes an earlier, cut upload was sending; kept when cut
};

// The client of the internet backup: FTP (active mode, binary), FTPS
// (explicit TLS) or SFTP, chosen by the host text. Every failure is raised
// as an error, never only returned.
class IFileServerClient {
public:
    virtual ~IFileServerClient() = default;
    virtual void setOptions(const TransferOptions& options) = 0;
    virtual bool connected() const = 0;
    // Sends QUIT when a connection is open, then closes it.
    virtual void disconnect() = 0;
    // host: "name", "name:port" (FTP, port 21 otherwise), "ftps://name[:port][/dir]"
    // or "sftp://name[:port][/dir]". Logs in.
    virtual void connect(const QString& host, const QString& user, const QString& password) = 0;
    // Stores localFile as remoteName in the remote directory. The old file of
    // that name is replaced only once the new one arrived whole, where the
    // server allows renames.
    virtual UploadOutcome upload(const QString& localFile, const QString& remoteName,
                                 PartialUpload partial = PartialUpload::Drop) = 0;
    // The bytes the last upload really sent (resumed ones not).
    virtual qint64 lastSentBytes() const = 0;
    // Appends remoteName's bytes to the file open at fd, from the offset of
    // its end: a download cut earlier goes on where it stopped.
    // progress: the share of the file that has arrived (0..1).
    virtual void download(const QString& remoteName, int fd, const std::function<void(double)>& progress = {}) = 0;
    // The file's size as the server counts it; -1 when it does not say.
    virtual qint64 size(const QString& remoteName) = 0;
    // The names in the remote directory.
    virtual QStringList list() = 0;
    virtual void remove(const QString& remoteName) = 0;
};
