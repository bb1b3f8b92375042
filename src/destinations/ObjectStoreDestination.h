#pragma once
#include "destinations/Destination.h"

class IObjectStore;

// An S3-compatible store (host s3://bucket/prefix): the dated archive
// <prefix>/<shop>/<base>-<yyyymmdd>.zip, then latest.json beside it; dated
// archives of the shop beyond remote_keep go.
class ObjectStoreDestination : public Destination {
public:
    // A host or shop that cannot name a key is said when connecting.
    ObjectStoreDestination(const QString& host, IObjectStore& objects, DeliveryContext context);
    QString describe() const override { return described_; }
    QString connectFailure() const override { return QStringLiteral("Erro ao Conectar com o S3..."); }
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
    QString kind() const override { return QStringLiteral("s3"); }

private:
    // A night's archive whose upload was cut short: sent now, as its day's copy.
    void sendPendingUploads(RunRecorder& run);

    IObjectStore& objects_;
    DeliveryContext c_;
    QString described_;
    QString problem_;
    QString bucket_;
    QString folder_;
    QString name_; // of the dated archive, within folder_
};
