// A shop's work while we back up: one row committed every 50 ms into the
// live database, for SECONDS; prints the commits and their 95th percentile.
//   tormalin-bench-commits DATABASE SECONDS
// $FBHOST names the server (default localhost), $ISC_PASSWORD the SYSDBA's.
// The table BENCH_TICKS (ID BIGINT, S VARCHAR(20)) must exist.
#include "adapters/firebird/FirebirdClientLibrary.h"
#include "adapters/firebird/FirebirdSql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s BANCO SEGUNDOS\n", argv[0]);
        return 2;
    }
    const QString host = qEnvironmentVariable("FBHOST", QStringLiteral("localhost"));
    try {
        auto library = FirebirdClientLibrary::load();
        DatabaseAttachment db(*library, host + ':' + QString::fromLocal8Bit(argv[1]),
                              {"user_name=SYSDBA", "password=" + qEnvironmentVariable("ISC_PASSWORD")}, 20);
        std::vector<double> ms;
        QElapsedTimer timer;
        timer.start();
        const qint64 until = qint64(std::atof(argv[2]) * 1000);
        for (qint64 i = 0; timer.elapsed() < until; ++i) {
            QElapsedTimer one;
            one.start();
            db.execute(QStringLiteral("INSERT INTO BENCH_TICKS (ID, S) VALUES (%1, 'venda')")
                           .arg(qint64(QCoreApplication::applicationPid()) * 1000000 + i));
            ms.push_back(double(one.nsecsElapsed()) / 1e6);
            QThread::msleep(50);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("commits=%zu p95_ms=%.2f\n", ms.size(), ms[size_t(double(ms.size() - 1) * 0.95)]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
