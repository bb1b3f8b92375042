#pragma once
#include "services/ObjectStore.h"

#include <QMap>

#include <functional>

// S3 over libcurl (CURLOPT_AWS_SIGV4).
class CurlS3Client : public IObjectStore {
public:
    // Files above partThreshold bytes go as a multipart upload in parts of partSize.
    explicit CurlS3Client(long connectTimeoutMs = 60000, long stalledSeconds = 60,
                          qint64 partThreshold = 64 * 1024 * 1024, qint64 partSize = 16 * 1024 * 1024);

    void setSettings(const S3Settings& settings) override { settings_ = settings; }
    void checkBucket(const QString& bucket) override;
    void putFile(const QString& bucket, const QString& key, const QString& localFile) override;
    void putBytes(const QString& bucket, const QString& key, const QByteArray& data, const QString& contentType) override;
    QByteArray get(const QString& bucket, const QString& key) override;
    void getFile(const QString& bucket, const QString& key, int fd, const std::function<void(double)>& progress = {},
                 const QString& version = {}) override;
    QList<DeletedObject> deletedObjects(const QString& bucket, const QString& prefix) override;
    QList<StoredObject> list(const QString& bucket, const QString& prefix) override;
    void remove(const QString& bucket, const QString& key) override;
    QDateTime lockedUntil(const QString& bucket, const QString& key) override;

    // Called after each part (or the single upload) with bytes sent so far.
    void setProgressHandler(std::function<void(qint64)> handler) { progress_ = std::move(handler); }
    // Keys (and stored parts) asked per page; 0: the store's own (1000).
    void setPageSize(int keys) { pageSize_ = keys; }
    // The bytes the last multipart upload really sent (resumed parts not).
    qint64 lastSentBytes() const { return lastSentBytes_; }

private:
    struct Response;
    struct Request;
    Response send(const Request& request);
    QByteArray url(const QString& bucket, const QString& key, const QByteArray& query = {}) const;
    void abortLeftoverUploads(const QString& bucket, const QString& key);
    void uploadMultipart(const QString& bucket, const QString& key, const QString& localFile, qint64 size);
    qint64 storedSize(const QString& bucket, const QString& key);
    QMap<int, QByteArray> storedParts(const QString& bucket, const QString& key, const QString& uploadId);

    S3Settings settings_;
    long connectTimeoutMs_;
    long stalledSeconds_;
    qint64 partThreshold_;
    qint64 partSize_;
    std::function<void(qint64)> progress_;
    qint64 lastSentBytes_ = 0;
    int pageSize_ = 0;
};
