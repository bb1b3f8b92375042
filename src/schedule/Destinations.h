#pragma once
// Where the internet backup's archive goes: an FTP, FTPS or SFTP server, or
// an S3-compatible object store. Each connects, delivers the proven archive
// and keeps its dated copies to the configured count.
#include "jobs/Verification.h"

#include <QDateTime>
#include <QString>
#include <memory>

class IFtpClient;
class IObjectStore;
class RunRecorder;
class SystemSettings;
struct FtpTarget;

class Destination {
public:
    virtual ~Destination() = default;
    // Where the archive lands, for the history.
    virtual QString describe() const = 0;
    // Text of the status line when connecting fails.
    virtual QString connectFailure() const = 0;
    virtual void connect() = 0;
    virtual void deliver(const QString& archive, const VerificationResult& verified, RunRecorder& run) = 0;
    // Only after delivery: dated copies beyond the count go. Failures are noted, never fatal.
    virtual void prune(RunRecorder& run) = 0;
};

struct DeliveryContext {
    const SystemSettings& settings;
    QString database;   // as the server names it
    QString base;       // of the archive names (lower-case ASCII)
    QDateTime now;
};

// The host text decides: s3://bucket/prefix goes to the object store,
// anything else to the FTP client. Never fails: a host that cannot be used
// is said by connect().
std::unique_ptr<Destination> destinationFor(const FtpTarget& target, IFtpClient& ftp, IObjectStore& objects,
                                            const DeliveryContext& context);
