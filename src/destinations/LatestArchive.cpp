/*
 * Turns the record of a run's archive into JSON and back; both directions must keep the same keys,
 * since a key that differs reads silently as a default.
 */
#include "destinations/LatestArchive.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray LatestArchive::toJson() const
{
    // Size and record count travel as doubles, exact up to 2^53; the time is written in UTC, to
    // the whole second.
    return QJsonDocument(QJsonObject{
                             {"loja", shop},
                             {"banco", database},
                             {"arquivo", key},
                             {"tamanho", double(size)},
                             {"sha256", sha256},
                             {"verificado", verified},
                             {"tabelas", tables},
                             {"registros", double(records)},
                             {"quando", when.toUTC().toString(Qt::ISODate)},
                         })
        .toJson();
}

LatestArchive LatestArchive::fromJson(const QByteArray& json)
{
    // Text that does not parse yields an empty object, so callers get defaults rather than an
    // exception.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    LatestArchive out;
    out.shop = o.value("loja").toString();
    out.database = o.value("banco").toString();
    out.key = o.value("arquivo").toString();
    out.size = qint64(o.value("tamanho").toDouble());
    out.sha256 = o.value("sha256").toString();
    out.verified = o.value("verificado").toBool();
    out.tables = o.value("tabelas").toInt();
    out.records = qint64(o.value("registros").toDouble());
    out.when = QDateTime::fromString(o.value("quando").toString(), Qt::ISODate);
    return out;
}
