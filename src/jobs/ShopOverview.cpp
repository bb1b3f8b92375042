#include "jobs/ShopOverview.h"

#include "destinations/LatestArchive.h"
#include "destinations/ShopStatusFile.h"
#include "services/ObjectStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

QString ShopStatus::situation() const
{
    switch (state) {
    case ShopState::Ok:
        return QStringLiteral("OK");
    case ShopState::Failed:
        return QStringLiteral("FALHOU (%1)").arg(reason);
    case ShopState::Partial:
        return QStringLiteral("PARCIAL (%1)").arg(reason);
    case ShopState::Overdue:
        return QStringLiteral("ATRASADO (%1)").arg(reason);
    case ShopState::Unreadable:
        break;
    }
    return QStringLiteral("ILEGÍVEL (%1)").arg(reason);
}

namespace {
void judge(ShopStatus& s, const ShopStatusFile& file, const QDateTime& now)
{
    s.nextRun = file.nextRun;
    s.lastAttempt = file.finished;
    s.result = file.result;
    if (file.started.isValid() && file.finished.isValid())
        s.durationSeconds = file.started.secsTo(file.finished);
    const QString oneLine = QString(file.reason).replace(QLatin1String("\r\n"), QLatin1String(" ")).replace('\n', ' ');
    if (file.nextRun.isValid() && file.nextRun.addSecs(qint64(file.graceMinutes) * 60) < now) {
        s.state = ShopState::Overdue;
        s.reason = QStringLiteral("nenhuma execução desde a prevista para %1")
                       .arg(file.nextRun.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    } else if (file.result == QLatin1String("falhou")) {
        s.state = ShopState::Failed;
        s.reason = oneLine.isEmpty() ? file.failedStep : oneLine;
    } else if (file.result == QLatin1String("parcial")) {
        s.state = ShopState::Partial;
        s.reason = oneLine;
    } else {
        s.state = ShopState::Ok;
    }
}
} // namespace

QList<ShopStatus> shopOverview(IObjectStore& objects, const QString& bucket, const QString& prefix,
                               const QDateTime& now)
{
    const QString folder = prefix.isEmpty() ? QString() : prefix + '/';
    QMap<QString, QSet<QString>> files; // shop -> its status files
    QMap<QString, QList<QPair<QDate, qint64>>> sizes;
    static const QRegularExpression dated(QStringLiteral("-(\\d{8})\\.zip$"));
    for (const StoredObject& object : objects.list(bucket, folder)) {
        const QStringList parts = object.key.mid(folder.size()).split('/');
        if (parts.size() != 2)
            continue;
        if (parts[1] == QLatin1String("latest.json") || parts[1] == QLatin1String("status.json")
            || parts[1] == QLatin1String("historico.json"))
            files[parts[0]].insert(parts[1]);
        else if (const auto m = dated.match(parts[1]); m.hasMatch())
            sizes[parts[0]].append({QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")), object.size});
    }
    QList<ShopStatus> shops;
    for (auto it = files.begin(); it != files.end(); ++it) {
        ShopStatus status;
        status.shop = it.key();
        const QString base = folder + it.key() + '/';
        if (it->contains(QStringLiteral("latest.json"))) {
            const LatestArchive latest = LatestArchive::fromJson(objects.get(bucket, base + QStringLiteral("latest.json")));
            status.lastBackup = latest.when;
            status.size = latest.size;
            status.testRestored = latest.verified;
            status.archive = latest.key;
        }
        if (!it->contains(QStringLiteral("status.json")) && !it->contains(QStringLiteral("latest.json")))
            continue; // a history alone is not a shop's state
        if (it->contains(QStringLiteral("status.json"))) {
            if (const auto file = ShopStatusFile::fromJson(objects.get(bucket, base + QStringLiteral("status.json")))) {
                judge(status, *file, now);
            } else {
                status.state = ShopState::Unreadable;
                status.reason = QStringLiteral("status.json não é JSON ou é de uma versão mais nova do Tormalin");
            }
        } else if (!status.lastBackup.isValid() || status.lastBackup.secsTo(now) > 26 * 3600) {
            status.state = ShopState::Overdue;
            status.reason = QStringLiteral("mais de 26 h sem backup verificado");
        }
        if (it->contains(QStringLiteral("historico.json"))) {
            const QJsonArray runs = QJsonDocument::fromJson(objects.get(bucket, base + QStringLiteral("historico.json")))
                                        .object()
                                        .value("execucoes")
                                        .toArray();
            for (const QJsonValue& run : runs)
                status.durations.append(
                    {QDateTime::fromString(run["inicio"].toString(), Qt::ISODate).toLocalTime().date(),
                     qint64(run["duracao_s"].toDouble())});
        }
        status.overdue = status.state == ShopState::Overdue;
        status.sizes = sizes.value(it.key());
        std::sort(status.sizes.begin(), status.sizes.end());
        shops.append(status);
    }
    // Worst first, then by name.
    std::stable_sort(shops.begin(), shops.end(), [](const ShopStatus& a, const ShopStatus& b) {
        const auto rank = [](ShopState s) {
            switch (s) {
            case ShopState::Failed: return 0;
            case ShopState::Overdue: return 1;
            case ShopState::Unreadable: return 2;
            case ShopState::Partial: return 3;
            case ShopState::Ok: break;
            }
            return 4;
        };
        return rank(a.state) != rank(b.state) ? rank(a.state) < rank(b.state) : a.shop < b.shop;
    });
    return shops;
}
