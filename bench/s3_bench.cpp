// Uploads one file to an S3-compatible store the way the internet backup
// does (CurlS3Client: single PUT or multipart, size checked), for
// bench/s3-benchmark.sh. Keys from S3_ENDPOINT, S3_REGION, S3_ACCESS_KEY,
// S3_SECRET_KEY.
//   tormalin-bench-s3 <bucket> <key> <file>
#include "adapters/curl/CurlS3Client.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "uso: tormalin-bench-s3 <bucket> <key> <arquivo>\n");
        return 2;
    }
    S3Settings settings;
    settings.endpoint = qEnvironmentVariable("S3_ENDPOINT");
    settings.region = qEnvironmentVariable("S3_REGION", "us-east-1");
    settings.accessKey = qEnvironmentVariable("S3_ACCESS_KEY");
    settings.secretKey = qEnvironmentVariable("S3_SECRET_KEY");
    CurlS3Client client;
    client.setSettings(settings);
    try {
        client.putFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
