/*
 * Connects tests to a Ceph gateway, starting it when its s3.env file is absent, and drives it
 * through s3cmd, curl and radosgw-admin. The constructor reads the endpoint and keys from that
 * file and writes an s3cmd configuration from them; the other methods build on those values.
 * Failed setup steps are reported as test failures, yet the methods still return their names or
 * settings. The gateway is not stopped when the object goes away, so later tests can use it.
 */
#include "support/S3Server.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
// The text mixes standard output and standard error, as runTool merges them. The code is -1 when
// the program did not start or crashed.
QString run(const QString& program, const QStringList& arguments, int* code = nullptr)
{
    QString output;
    const int exit = runTool(program, arguments, &output);
    if (code)
        *code = exit;
    return output;
}
} // namespace

S3Server::S3Server() : dir_(qEnvironmentVariable("CEPH_DIR", "/tmp/s3-test-ceph/run"))
{
    QFile env(dir_ + "/s3.env");
    // The presence of s3.env is taken as the sign that a gateway was already set up. Otherwise the
    // script has to finish first, because the file is read right after.
    if (!env.exists()) {
        int code = 0;
        const QString out = run("/bin/bash", {QString(TORMALIN_SOURCE_DIR) + "/tests/support/ceph/start-rgw.sh"}, &code);
        if (code != 0)
            ADD_FAILURE() << "the Ceph gateway did not start: " << out.toStdString();
    }
    if (env.open(QIODevice::ReadOnly))
        for (const QByteArray& line : env.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            // Cuts at the first equals sign only, so a value that contains more of them stays
            // whole.
            const QString value = text.section('=', 1);
            if (text.startsWith("S3_ENDPOINT="))
                endpoint_ = value;
            else if (text.startsWith("S3_REGION="))
                region_ = value;
            else if (text.startsWith("S3_ACCESS_KEY="))
                accessKey_ = value;
            else if (text.startsWith("S3_SECRET_KEY="))
                secretKey_ = value;
        }
    s3cfg_ = dir_ + "/tormalin-s3cfg";
    QFile cfg(s3cfg_);
    if (cfg.open(QIODevice::WriteOnly))
        cfg.write(QString("[default]\naccess_key = %1\nsecret_key = %2\nhost_base = %3\nhost_bucket = %3\n"
                          "use_https = False\nsignature_v2 = False\nbucket_location = %4\n")
                      .arg(accessKey_, secretKey_, QString(endpoint_).remove("http://"), region_)
                      .toUtf8());
}

S3Settings S3Server::settings(const QString& shop) const
{
    S3Settings s;
    s.endpoint = endpoint_;
    s.region = region_;
    s.accessKey = accessKey_;
    s.secretKey = secretKey_;
    s.shop = shop;
    return s;
}

int S3Server::s3cmd(const QStringList& arguments, QString* output) const
{
    int code = 0;
    const QString out = run("s3cmd", QStringList{"-c", s3cfg_} + arguments, &code);
    if (output)
        *output = out;
    return code;
}

QString S3Server::makeBucket(const QString& hint)
{
    // Ten hex digits of a fresh UUID keep names apart between tests and runs on the same gateway:
    // "loja" becomes something like "loja-3f9a0c1b2d".
    const QString name = hint + "-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    QString out;
    if (s3cmd({"mb", "s3://" + name}, &out) != 0)
        ADD_FAILURE() << "s3cmd mb: " << out.toStdString();
    return name;
}

S3Settings S3Server::makeUser(const QString& uid)
{
    // Keeps the endpoint, region and default shop and replaces only the keys. The uid "ana" gets
    // the access key "ANA-ACESSO" and a secret with a random end.
    S3Settings user = settings();
    user.accessKey = (uid + "-acesso").toUpper();
    user.secretKey = uid + "-segredo-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QProcess admin;
    admin.start("radosgw-admin", {"-c", dir_ + "/ceph.conf", "-n", "client.admin", "user", "create", "--uid=" + uid,
                                  "--display-name=" + uid, "--access-key=" + user.accessKey,
                                  "--secret-key=" + user.secretKey});
    admin.waitForFinished(60000);
    if (admin.exitCode() != 0)
        ADD_FAILURE() << "radosgw-admin user create: " << admin.readAllStandardError().toStdString();
    return user;
}

QString S3Server::makeLockedBucket(const QString& hint)
{
    const QString name = hint + "-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    QProcess curl;
    // Object Lock is asked for with a header on the request that creates the bucket. The -f option
    // turns an HTTP error into a non-zero exit code, which the check below relies on.
    curl.start("curl", {"-sS", "-f", "-X", "PUT", "--aws-sigv4", "aws:amz:" + region_ + ":s3", "--user",
                        accessKey_ + ":" + secretKey_, "-H", "x-amz-bucket-object-lock-enabled: true", "-H",
                        "x-amz-content-sha256: UNSIGNED-PAYLOAD", endpoint_ + "/" + name});
    curl.waitForFinished(30000);
    if (curl.exitCode() != 0)
        ADD_FAILURE() << "locked bucket: " << curl.readAllStandardError().toStdString();
    return name;
}

int S3Server::request(const QString& method, const QString& pathAndQuery, QString* body) const
{
    QProcess curl;
    // There is no -f here, so an error status and its body reach the caller. The -w option adds
    // the status as a last line of its own.
    curl.start("curl", {"-sS", "-o", "-", "-w", "\n%{http_code}", "-X", method, "--aws-sigv4", "aws:amz:" + region_ + ":s3",
                        "--user", accessKey_ + ":" + secretKey_, "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD",
                        endpoint_ + pathAndQuery});
    curl.waitForFinished(30000);
    const QString out = QString::fromUtf8(curl.readAllStandardOutput());
    // For the output "a\nb\n404" the body is "a\nb" and the status 404. Without an HTTP answer the
    // result is 0.
    if (body)
        *body = out.section('\n', 0, -2);
    return out.section('\n', -1).toInt();
}

void S3Server::stopGateway()
{
    QFile pid(dir_ + "/run/client.rgw.gw.pid");
    if (pid.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(pid.readAll()).trimmed();
        // KILL gives the gateway no chance to shut down in order. The loop then waits up to 5
        // seconds for the process to vanish, so that a following startGateway does not meet the
        // old one. Without a readable pid file nothing happens.
        run("/bin/kill", {"-KILL", id});
        for (int i = 0; i < 50 && QDir("/proc/" + id).exists(); ++i)
            QThread::msleep(100);
    }
}

void S3Server::startGateway()
{
    // run waits for the program to end, so this relies on radosgw moving itself to the background.
    run("radosgw", {"-c", dir_ + "/ceph.conf", "-n", "client.rgw.gw"});
    for (int i = 0; i < 100; ++i) {
        int code = 0;
        // The unsigned request is repeated until it gives 200, up to 100 times with a 200 ms
        // pause. The limit of 2 seconds keeps one hanging connection from stopping the loop.
        const QString status = run("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "2", endpoint_ + "/"}, &code);
        if (status == "200")
            return;
        QThread::msleep(200);
    }
    ADD_FAILURE() << "the gateway did not come back";
}
