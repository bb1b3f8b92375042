#pragma once
#include "services/ObjectStore.h"

#include <QString>
#include <QStringList>

// The single-node Ceph RADOS Gateway the test run started (CTest fixture
// "ceph": tests/support/ceph/start-rgw.sh), or started here when a test
// binary runs alone. Buckets are made and archives fetched with s3cmd.
class S3Server {
public:
    S3Server();
    S3Settings settings(const QString& shop = QStringLiteral("loja")) const;
    QString endpoint() const { return endpoint_; }
    // A new, empty bucket with a name of its own.
    QString makeBucket(const QString& hint);
    // Another S3 user of the gateway (its own keys, no buckets).
    S3Settings makeUser(const QString& uid);
    // The same with S3 Object Lock enabled (and so versioning).
    QString makeLockedBucket(const QString& hint);
    // One signed request with curl (/bucket/key?query); its HTTP status.
    int request(const QString& method, const QString& pathAndQuery, QString* body = nullptr) const;
    // s3cmd with this server's keys; the exit code.
    int s3cmd(const QStringList& arguments, QString* output = nullptr) const;
    // The gateway alone stops and starts again (the cluster keeps its data).
    void stopGateway();
    void startGateway();

private:
    QString dir_;
    QString endpoint_;
    QString region_;
    QString accessKey_;
    QString secretKey_;
    QString s3cfg_;
};
