#pragma once
#include "destinations/Destination.h"
#include "destinations/RemoteTarget.h"

class IFileServerClient;

// An FTP, FTPS or SFTP server: bk<base>.zip (the latest) and the dated
// bk<base>-<yyyymmdd>.zip beside it; dated copies beyond remote_keep go.
class FileServerDestination : public Destination {
public:
    FileServerDestination(RemoteTarget target, IFileServerClient& client, DeliveryContext context);
    QString describe() const override { return target_.host + '/' + latest_; }
    // Plain FTP keeps its own text; FTPS and SFTP say which transport failed.
    QString connectFailure() const override;
    void connect() override;
    void deliver(const QString& archive, const VerificationResult& verified, RunRecorder& run,
                 const std::function<void(double)>& progress) override;
    void prune(RunRecorder& run) override;
    QList<StoredArchive> archives() override;
    void storeBeside(const QString& name, const QByteArray& data) override;
    std::optional<QByteArray> fetchBeside(const QString& name) override;
    void fetch(const StoredArchive& archive, int fd, const std::function<void(double)>& progress = {}) override;
    void deliverDated(const QString& archive, const QDate& day, RunRecorder& run) override;
    void storeFile(const QString& localFile, const QString& name) override;
    void fetchFile(const QString& name, int fd) override;
    QStringList storedNames() override;
    void removeFile(const QString& name) override;
    QString kind() const override { return QStringLiteral("servidor"); }

private:
    // A night's dated copy whose upload was cut short: continued now.
    void sendPendingUploads(RunRecorder& run);

    RemoteTarget target_;
    IFileServerClient& client_;
    DeliveryContext c_;
    QString remoteBase_;
    QString latest_;
};
