#pragma once
#include "services/RateSchedule.h"
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

// An S3-compatible object store ([s3] in tormalin.conf).
struct S3Settings {
    QString endpoint;                         // e.g. https://s3.amazonaws.com or http://127.0.0.1:7480
    QString region = QStringLiteral("us-east-1");
    QString accessKey;
    QString secretKey;
    QString shop;                             // this machine's folder under the prefix; default: host name
    RateSchedule maxUpload;                   // [internet] max_upload_kbps, applied to each part
    RateSchedule maxDownload;                 // [internet] max_download_kbps, applied to each download
    // Where a multipart upload keeps its upload id, so that one cut short
    // goes on from the parts already stored (when its bytes' SHA-256 match);
    // empty: a failed upload is aborted and starts again.
    QString resumeDirectory;
    // [s3] lock_days, lock_mode: every archive uploaded is locked (S3 Object
    // Lock) until now + lockDays; 0: no lock.
    int lockDays = 0;
    QString lockMode = QStringLiteral("COMPLIANCE"); // or GOVERNANCE
    bool configured() const { return !endpoint.isEmpty() && !accessKey.isEmpty() && !secretKey.isEmpty(); }
};

struct StoredObject {
    QString key;
    qint64 size = 0;
};

// A key whose newest entry is a delete marker, and its newest real version
// (in a versioned or locked bucket it is still there and restorable).
struct DeletedObject {
    QString key;
    QString version;
    qint64 size = 0;
};

// Path-style requests signed with AWS Signature V4. Every failure is raised
// as an error with the store's reason in Portuguese; no secret in any text.
class IObjectStore {
public:
    virtual ~IObjectStore() = default;
    virtual void setSettings(const S3Settings& settings) = 0;
    // The bucket exists and the keys open it.
    virtual void checkBucket(const QString& bucket) = 0;
    // Larger files go in parts, each retried on its own; a failed upload is
    // aborted so no parts stay behind. The stored size is checked.
    virtual void putFile(const QString& bucket, const QString& key, const QString& localFile) = 0;
    virtual void putBytes(const QString& bucket, const QString& key, const QByteArray& data,
                          const QString& contentType) = 0;
    virtual QByteArray get(const QString& bucket, const QString& key) = 0;
    // Appends the object's bytes to the file open at fd, from the offset of
    // its end (a Range request): a download cut earlier goes on.
    // progress: the share of the object that has arrived (0..1).
    // version: one version of the key (a "deleted" one); empty: the current.
    virtual void getFile(const QString& bucket, const QString& key, int fd,
                         const std::function<void(double)>& progress = {}, const QString& version = {}) = 0;
    // Keys under prefix that were deleted but keep a version; empty where the
    // bucket keeps no versions.
    virtual QList<DeletedObject> deletedObjects(const QString& bucket, const QString& prefix) = 0;
    virtual QList<StoredObject> list(const QString& bucket, const QString& prefix) = 0;
    virtual void remove(const QString& bucket, const QString& key) = 0;
    // Until when the object is locked (S3 Object Lock); invalid: not locked.
    virtual QDateTime lockedUntil(const QString& bucket, const QString& key) = 0;
};
