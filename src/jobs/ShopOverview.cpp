#include "jobs/ShopOverview.h"

#include "services/ObjectStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QList<ShopStatus> shopOverview(IObjectStore& objects, const QString& bucket, const QString& prefix,
                               const QDateTime& now)
{
    const QString folder = prefix.isEmpty() ? QString() : prefix + '/';
    QList<ShopStatus> shops;
    for (const StoredObject& object : objects.list(bucket, folder)) {
        const QStringList parts = object.key.mid(folder.size()).split('/');
        if (parts.size() != 2 || parts[1] != QLatin1String("latest.json"))
            continue;
        ShopStatus status;
        status.shop = parts[0];
        const QJsonObject latest = QJsonDocument::fromJson(objects.get(bucket, object.key)).object();
        status.lastBackup = QDateTime::fromString(latest.value("quando").toString(), Qt::ISODate);
        status.size = qint64(latest.value("tamanho").toDouble());
        status.testRestored = latest.value("verificado").toBool();
        status.archive = latest.value("arquivo").toString();
        status.overdue = !status.lastBackup.isValid() || status.lastBackup.secsTo(now) > 26 * 3600;
        shops.append(status);
    }
    std::sort(shops.begin(), shops.end(), [](const ShopStatus& a, const ShopStatus& b) { return a.shop < b.shop; });
    return shops;
}
