// The provider's view of many shops: N shops' status.json, latest.json and
// historico.json put into a bucket, then shopOverview (what tormalin-history
// --remote reads) timed, for bench/fleet-benchmark.sh. Keys from S3_ENDPOINT,
// S3_REGION, S3_ACCESS_KEY, S3_SECRET_KEY.
//   tormalin-bench-fleet <bucket> <shops>
#include "adapters/curl/CurlS3Client.h"
#include "destinations/LatestArchive.h"
#include "destinations/ShopStatusFile.h"
#include "jobs/ShopOverview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

// Exits with 0 when the overview holds as many shops as were asked for, 1 when the counts differ
// or a request throws, and 2 on wrong arguments.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    S3Settings settings;
    settings.endpoint = qEnvironmentVariable("S3_ENDPOINT");
    settings.region = qEnvironmentVariable("S3_REGION", "us-east-1");
    settings.accessKey = qEnvironmentVariable("S3_ACCESS_KEY");
    settings.secretKey = qEnvironmentVariable("S3_SECRET_KEY");
    CurlS3Client objects;
    objects.setSettings(settings);
    const QString bucket = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number gives 0, and then no shop is put.
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    // One instant serves the whole run, so the times written below and the moment the overview
    // judges them by agree.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    try {
    for (int i = 0; i < count; ++i) {
        // Padded to three digits: 7 gives loja-007, while 1000 gives loja-1000, so names stay
        // distinct beyond 999.
        const QString shop = QStringLiteral("loja-%1").arg(i, 3, 10, QChar('0'));
        ShopStatusFile s;
        s.shop = shop;
        // One shop in ten reports a failure: with 25 shops those are 0, 10 and 20.
        s.result = i % 10 == 0 ? QStringLiteral("falhou") : QStringLiteral("sucesso");
        s.nextRun = now.addSecs(3600);
        LatestArchive latest;
        latest.shop = shop;
        latest.when = now.addSecs(-3600);
        latest.size = 1000 + i;
        objects.putBytes(bucket, "matriz/" + shop + "/status.json", s.toJson(), QStringLiteral("application/json"));
        objects.putBytes(bucket, "matriz/" + shop + "/latest.json", latest.toJson(), QStringLiteral("application/json"));
        objects.putBytes(bucket, "matriz/" + shop + "/historico.json", R"({"versao": 1, "execucoes": []})",
                         QStringLiteral("application/json"));
    }
    // Started after the uploads, so only the overview's own reading and judging is timed.
    QElapsedTimer took;
    took.start();
    const QList<ShopStatus> shops = shopOverview(objects, bucket, QStringLiteral("matriz"), now);
    std::printf("%lld shops listed and judged in %.2f s\n", static_cast<long long>(shops.size()),
                double(took.elapsed()) / 1000.0);
    return shops.size() == count ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
