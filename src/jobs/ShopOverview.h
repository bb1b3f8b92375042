#pragma once
// Head office's view of every shop: the latest.json each shop's Tormalin
// writes beside its archives in the object store.
#include <QDateTime>
#include <QList>
#include <QString>

class IObjectStore;

struct ShopStatus {
    QString shop;
    QDateTime lastBackup; // UTC; invalid when the shop's latest.json cannot be read
    qint64 size = 0;
    bool testRestored = false;
    QString archive;
    bool overdue = false; // no proven backup for more than 26 hours
};

// Every <prefix>/<shop>/latest.json under bucket, by shop name.
QList<ShopStatus> shopOverview(IObjectStore& objects, const QString& bucket, const QString& prefix,
                               const QDateTime& now);
