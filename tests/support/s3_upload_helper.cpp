// s3-upload-helper BUCKET KEY FILE RESUME_DIR KBPS: one upload through the
// internet backup's S3 client (parts of 5 MiB), printing the bytes sent after
// each part, so a test can kill it midway. Keys from S3_ENDPOINT, S3_REGION,
// S3_ACCESS_KEY, S3_SECRET_KEY.
#include "adapters/curl/CurlS3Client.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 6)
        return 2;
    S3Settings settings;
    settings.endpoint = qEnvironmentVariable("S3_ENDPOINT");
    settings.region = qEnvironmentVariable("S3_REGION", "us-east-1");
    settings.accessKey = qEnvironmentVariable("S3_ACCESS_KEY");
    settings.secretKey = qEnvironmentVariable("S3_SECRET_KEY");
    settings.resumeDirectory = QString::fromLocal8Bit(argv[4]);
    settings.maxUpload = *RateSchedule::parse(QString::fromLocal8Bit(argv[5]));
    constexpr qint64 kPart = 5 * 1024 * 1024;
    CurlS3Client client(5000, 5, kPart, kPart);
    client.setSettings(settings);
    client.setProgressHandler([](qint64 sent) {
        std::printf("enviado %lld\n", static_cast<long long>(sent));
        std::fflush(stdout);
    });
    try {
        client.putFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
