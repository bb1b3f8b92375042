#pragma once
// <prefix>/<shop>/latest.json: what a shop's last run left in the object
// store, written by the object-store destination and read by the shops'
// overview. One type, one list of keys (in Portuguese like our other JSON).
#include <QByteArray>
#include <QDateTime>
#include <QString>

struct LatestArchive {
    QString shop;     // "loja"
    QString database; // "banco"
    QString key;      // "arquivo"
    qint64 size = 0;  // "tamanho"
    QString sha256;   // "sha256"
    bool verified = false; // "verificado": test-restored
    int tables = 0;        // "tabelas"
    qint64 records = 0;    // "registros"
    QDateTime when;        // "quando", UTC

    QByteArray toJson() const;
    // Missing or unreadable fields stay at their defaults (when: invalid).
    static LatestArchive fromJson(const QByteArray& json);
};
