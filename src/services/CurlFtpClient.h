#pragma once
#include "services/FtpClient.h"

#include <memory>

typedef void CURL;
struct CurlEasyCleanup {
    void operator()(CURL* handle) const noexcept;
};

// Bounds on every wait, so a silent server cannot hold the window forever.
struct FtpTimeouts {
    long replyMs = 60000;          // each reply on the control connection
    long acceptMs = 60000;         // the server connecting back in active mode
    long stalledSeconds = 60;      // a transfer moving less than 1 byte/s this long
};

class CurlFtpClient : public IFtpClient {
public:
    explicit CurlFtpClient(FtpTimeouts timeouts = {});
    ~CurlFtpClient() override;
    CurlFtpClient(const CurlFtpClient&) = delete;
    CurlFtpClient& operator=(const CurlFtpClient&) = delete;

    bool connected() const override { return connected_; }
    void disconnect() override;
    void connect(const QString& host, const QString& user, const QString& password) override;
    void upload(const QString& localFile, const QString& remoteName) override;

private:
    void perform(const QString& what);
    void command(const QStringList& commands);
    void resetRequest();

    FtpTimeouts timeouts_;
    std::unique_ptr<CURL, CurlEasyCleanup> curl_;
    QByteArray baseUrl_;
    bool ipv6_ = false;
    QByteArray user_;
    QByteArray password_;
    bool connected_ = false;
    char errorBuffer_[256] = {};
};
