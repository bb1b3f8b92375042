/*
 * Builds head office's list of shops from the status file each keeps in the object store. The
 * listing under the prefix is filtered down to those files, each is fetched and parsed, and the
 * result is sorted by shop. Nothing is caught here, so an exception from the store ends the whole
 * overview.
 */
#include "jobs/ShopOverview.h"

#include "destinations/LatestArchive.h"
#include "services/ObjectStore.h"


#include <algorithm>

QList<ShopStatus> shopOverview(IObjectStore& objects, const QString& bucket, const QString& prefix,
                               const QDateTime& now)
{
    // The closing slash keeps prefix lojas from also matching lojas2/.
    const QString folder = prefix.isEmpty() ? QString() : prefix + '/';
    QList<ShopStatus> shops;
    for (const StoredObject& object : objects.list(bucket, folder)) {
        // With prefix lojas, lojas/centro/latest.json splits into centro and latest.json; archives
        // and deeper keys fail the test.
        const QStringList parts = object.key.mid(folder.size()).split('/');
        if (parts.size() != 2 || parts[1] != QLatin1String("latest.json"))
            continue;
        ShopStatus status;
        status.shop = parts[0];
        const LatestArchive latest = LatestArchive::fromJson(objects.get(bucket, object.key));
        status.lastBackup = latest.when;
        status.size = latest.size;
        status.testRestored = latest.verified;
        status.archive = latest.key;
        // An unreadable date counts as overdue. The limit is 93600 seconds: exactly 26 hours still
        // passes, and a date ahead of now gives a negative distance and passes too.
        status.overdue = !status.lastBackup.isValid() || status.lastBackup.secsTo(now) > 26 * 3600;
        shops.append(status);
    }
    std::sort(shops.begin(), shops.end(), [](const ShopStatus& a, const ShopStatus& b) { return a.shop < b.shop; });
    return shops;
}
