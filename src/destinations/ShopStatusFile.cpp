/*
 * Writes a shop's status as one JSON object and reads it back. toJson and fromJson must agree on
 * the key names and on what an absent value means: an invalid time becomes empty text, and the
 * health, drill and increment sections are left out when their time is invalid. fromJson refuses a
 * document it cannot parse or whose version is out of range, then fills missing keys with
 * defaults. It does not read "anterior" back, so earlier stays empty.
 */
#include "destinations/ShopStatusFile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// An invalid time gives empty text, which QDateTime::fromString reads back as invalid. Qt::ISODate
// keeps whole seconds, so milliseconds are lost on the way.
QString utc(const QDateTime& when)
{
    return when.isValid() ? when.toUTC().toString(Qt::ISODate) : QString();
}
} // namespace

QByteArray ShopStatusFile::toJson() const
{
    // The 64-bit sizes and counts go through double, which holds whole numbers exactly up to 2^53.
    QJsonObject o{
        {"versao", kVersion},
        {"loja", shop},
        {"banco", database},
        {"resultado", result},
        {"etapa_falha", failedStep},
        {"motivo", reason},
        {"inicio", utc(started)},
        {"fim", utc(finished)},
        {"arquivo", QJsonObject{{"chave", archive}, {"tamanho", double(size)}, {"sha256", sha256},
                                {"verificado", verified}, {"tabelas", tables}, {"registros", double(records)}}},
        {"agenda", QJsonObject{{"hora", time}, {"variante", variant}, {"dias", days}}},
        {"tolerancia_minutos", graceMinutes},
        {"proxima_execucao", utc(nextRun)},
        {"banco_tamanho", double(databaseSize)},
        {"espaco_livre", double(freeSpace)},
        {"versao_tormalin", version},
        {"versao_servidor", serverVersion},
    };
    // Nested as an object, not as text; bytes that do not parse give an empty object.
    if (!earlier.isEmpty())
        o.insert("anterior", QJsonDocument::fromJson(earlier).object());
    if (healthChecked.isValid())
        o.insert("saude", QJsonObject{{"quando", utc(healthChecked)}, {"avisos", healthWarnings}});
    if (drilled.isValid())
        o.insert("simulado", QJsonObject{{"quando", utc(drilled)}, {"resultado", drillResult}, {"detalhes", drillDetail}});
    if (incremented.isValid())
        o.insert("incremento", QJsonObject{{"quando", utc(incremented)}, {"resultado", incrementResult},
                                           {"detalhes", incrementDetail}});
    return QJsonDocument(o).toJson();
}

std::optional<ShopStatusFile> ShopStatusFile::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    // A missing or non-numeric "versao" reads as 0 and is refused like a newer one; with kVersion
    // at 1, just 1 passes.
    if (o.value("versao").toInt() < 1 || o.value("versao").toInt() > kVersion)
        return std::nullopt;
    ShopStatusFile s;
    s.shop = o.value("loja").toString();
    s.database = o.value("banco").toString();
    s.result = o.value("resultado").toString();
    s.failedStep = o.value("etapa_falha").toString();
    s.reason = o.value("motivo").toString();
    s.started = QDateTime::fromString(o.value("inicio").toString(), Qt::ISODate);
    s.finished = QDateTime::fromString(o.value("fim").toString(), Qt::ISODate);
    const QJsonObject a = o.value("arquivo").toObject();
    s.archive = a.value("chave").toString();
    // A missing size stays -1, the field's own default, so it can be told from a real 0.
    s.size = qint64(a.value("tamanho").toDouble(-1));
    s.sha256 = a.value("sha256").toString();
    s.verified = a.value("verificado").toBool();
    s.tables = a.value("tabelas").toInt();
    s.records = qint64(a.value("registros").toDouble());
    const QJsonObject g = o.value("agenda").toObject();
    s.time = g.value("hora").toString();
    s.variant = g.value("variante").toString();
    s.days = g.value("dias").toString();
    s.graceMinutes = o.value("tolerancia_minutos").toInt(120);
    s.nextRun = QDateTime::fromString(o.value("proxima_execucao").toString(), Qt::ISODate);
    s.databaseSize = qint64(o.value("banco_tamanho").toDouble(-1));
    s.freeSpace = qint64(o.value("espaco_livre").toDouble(-1));
    s.version = o.value("versao_tormalin").toString();
    s.serverVersion = o.value("versao_servidor").toString();
    // A section left out gives an empty object here, so its time comes out invalid and its texts
    // empty, the state in which toJson leaves it out again.
    const QJsonObject health = o.value("saude").toObject();
    s.healthChecked = QDateTime::fromString(health.value("quando").toString(), Qt::ISODate);
    s.healthWarnings = health.value("avisos").toString();
    const QJsonObject drill = o.value("simulado").toObject();
    s.drilled = QDateTime::fromString(drill.value("quando").toString(), Qt::ISODate);
    s.drillResult = drill.value("resultado").toString();
    s.drillDetail = drill.value("detalhes").toString();
    const QJsonObject point = o.value("incremento").toObject();
    s.incremented = QDateTime::fromString(point.value("quando").toString(), Qt::ISODate);
    s.incrementResult = point.value("resultado").toString();
    s.incrementDetail = point.value("detalhes").toString();
    return s;
}
