// upload-helper s3 BUCKET KEY FILE RESUME_DIR KBPS
// upload-helper server HOST USER PASSWORD KNOWN_HOSTS FILE NAME KBPS
// One upload through the internet backup's clients (S3 in parts of 5 MiB;
// a file server keeping its partial file), capped, in a process of its own,
// so a test can kill it midway. S3 keys from S3_ENDPOINT, S3_REGION,
// S3_ACCESS_KEY, S3_SECRET_KEY. Prints the bytes sent after each S3 part.
#include "adapters/curl/CurlFtpClient.h"
#include "adapters/curl/CurlS3Client.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
QString arg(char** argv, int i)
{
    return QString::fromLocal8Bit(argv[i]);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        if (argc == 7 && arg(argv, 1) == QLatin1String("s3")) {
            S3Settings settings;
            settings.endpoint = qEnvironmentVariable("S3_ENDPOINT");
            settings.region = qEnvironmentVariable("S3_REGION", "us-east-1");
            settings.accessKey = qEnvironmentVariable("S3_ACCESS_KEY");
            settings.secretKey = qEnvironmentVariable("S3_SECRET_KEY");
            settings.resumeDirectory = arg(argv, 5);
            settings.maxUpload = *RateSchedule::parse(arg(argv, 6));
            constexpr qint64 kPart = 5 * 1024 * 1024;
            CurlS3Client client(5000, 5, kPart, kPart);
            client.setSettings(settings);
            client.setProgressHandler([](qint64 sent) {
                std::printf("enviado %lld\n", static_cast<long long>(sent));
                std::fflush(stdout);
            });
            client.putFile(arg(argv, 2), arg(argv, 3), arg(argv, 4));
            return 0;
        }
        if (argc == 9 && arg(argv, 1) == QLatin1String("server")) {
            CurlFtpClient client;
            TransferOptions options;
            options.knownHosts = arg(argv, 5);
            options.maxUpload = *RateSchedule::parse(arg(argv, 8));
            client.setOptions(options);
            client.connect(arg(argv, 2), arg(argv, 3), arg(argv, 4));
            client.upload(arg(argv, 6), arg(argv, 7), PartialUpload::Keep);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
