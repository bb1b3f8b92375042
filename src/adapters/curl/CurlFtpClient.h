#pragma once
#include "services/FileServerClient.h"
#include "services/RemoteEndpoint.h"

#include <memory>

typedef void CURL;
struct CurlEasyCleanup {
    void operator()(CURL* handle) const noexcept;
};

// Bounds on every wait, so a silent server cannot hold the window forever.
struct FtpTimeouts {
    long replyMs = 60000;          // each reply on the control connection; connecting and handshakes
    long acceptMs = 60000;         // the server connecting back in active mode
    long stalledSeconds = 60;      // a transfer moving less than 1 byte/s this long
};

// FTP, FTPS and SFTP over libcurl (SFTP through libssh2, TLS through OpenSSL).
class CurlFtpClient : public IFileServerClient {
public:
    explicit CurlFtpClient(FtpTimeouts timeouts = {});
    ~CurlFtpClient() override;
    CurlFtpClient(const CurlFtpClient&) = delete;
    CurlFtpClient& operator=(const CurlFtpClient&) = delete;

    void setOptions(const TransferOptions& options) override { options_ = options; }
    bool connected() const override { return connected_; }
    void disconnect() override;
    void connect(const QString& host, const QString& user, const QString& password) override;
    UploadOutcome upload(const QString& localFile, const QString& remoteName,
                         PartialUpload partial = PartialUpload::Drop) override;
    qint64 lastSentBytes() const override { return lastSentBytes_; }
    void download(const QString& remoteName, int fd, const std::function<void(double)>& progress = {}) override;
    qint64 size(const QString& remoteName) override { return remoteSize(remoteName); }
    QStringList list() override;
    void remove(const QString& remoteName) override;

private:
    void perform(const QString& what);
    // Commands (rename, delete) in the protocol's own words, in order.
    void command(const QStringList& commands, bool fresh = false);
    void rename(const QString& from, const QString& to);
    void store(const QString& localFile, const QString& remoteName, bool resume = false);
    void storeEmpty(const QString& remoteName);
    qint64 remoteSize(const QString& remoteName);
    void resetRequest(const QByteArray& url);
    // The certificate's or host key's fingerprint for a refused server, with
    // how to accept it; empty when the failure was something else.
    QString untrustedServerText(int code);

    FtpTimeouts timeouts_;
    TransferOptions options_;
    std::unique_ptr<CURL, CurlEasyCleanup> curl_;
    RemoteEndpoint endpoint_;
    QByteArray user_;
    QByteArray password_;
    bool connected_ = false;
    qint64 lastSentBytes_ = 0;
    QString hostKeyFingerprint_; // SFTP: the key the server offered, when refused
    QString hostKeyProblem_;
    char errorBuffer_[256] = {};
};
