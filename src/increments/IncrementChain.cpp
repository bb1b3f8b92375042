/*
 * Keeps one day's points in the order they were made, converts them to and from the JSON manifest,
 * and works out which of them form a restorable chain. chainTo replays the points up to a moment,
 * and chainFor trims that result to what a new point builds on.
 */
#include "increments/IncrementChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString IncrementChain::manifestName(const QString& base, const QDate& day)
{
    return base + '-' + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".cadeia.json");
}

QString IncrementChain::pointName(const QString& base, const QDateTime& when, int level)
{
    return base + '-' + when.toString(QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral("-n%1.zip").arg(level);
}

// The keys must match those fromJson reads. ISODate drops milliseconds, so times read back are
// whole seconds.
QByteArray IncrementChain::toJson() const
{
    QJsonArray list;
    for (const ChainPoint& p : points)
        list.append(QJsonObject{{"nivel", p.level},
                                {"arquivo", p.file},
                                {"guid", p.guid},
                                {"scn", p.scn},
                                {"tamanho", p.size},
                                {"sha256", p.sha256},
                                {"hora", p.when.toString(Qt::ISODate)}});
    return QJsonDocument(QJsonObject{{"versao", 1},
                                     {"banco", base},
                                     {"dia", day.toString(Qt::ISODate)},
                                     {"pontos", list}})
        .toJson();
}

std::optional<IncrementChain> IncrementChain::fromJson(const QByteArray& json)
{
    // Text that is not JSON gives an empty object, whose version reads as 0 and is refused below.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    if (o.value("versao").toInt() != 1 || !o.value("pontos").isArray())
        return std::nullopt;
    IncrementChain chain;
    chain.base = o.value("banco").toString();
    chain.day = QDate::fromString(o.value("dia").toString(), Qt::ISODate);
    // One unusable file name rejects the whole manifest, not just its point.
    for (const QJsonValue& v : o.value("pontos").toArray()) {
        const QJsonObject p = v.toObject();
        ChainPoint point;
        point.level = p.value("nivel").toInt();
        point.file = p.value("arquivo").toString();
        point.guid = p.value("guid").toString();
        // JSON numbers pass through double, which is exact for whole values up to 2^53.
        point.scn = qint64(p.value("scn").toDouble());
        point.size = qint64(p.value("tamanho").toDouble());
        point.sha256 = p.value("sha256").toString();
        point.when = QDateTime::fromString(p.value("hora").toString(), Qt::ISODate);
        // A name from outside becomes a local file name: never a path.
        if (point.file.isEmpty() || point.file.contains('/') || point.file.contains('\\') || point.file.startsWith('.'))
            return std::nullopt;
        chain.points << point;
    }
    return chain;
}

QList<ChainPoint> IncrementChain::chainTo(const QDateTime& at) const
{
    QList<ChainPoint> chain;
    for (const ChainPoint& p : points) {
        // Stopping here relies on points being in time order; a point made exactly at at still
        // counts.
        if (p.when > at)
            break;
        // A new point replaces those of its own level and above. With level 0 at 08:00 and level 1
        // at 09:00 and 10:00, a request for 10:30 drops the 09:00 point and yields 08:00, 10:00.
        while (!chain.isEmpty() && chain.last().level >= p.level)
            chain.removeLast();
        // The chain's length is the next level it can take: after a lone level 0 it is 1, so a
        // level 2 is skipped.
        if (p.level == chain.size()) // a point whose lower levels are all there
            chain << p;
    }
    return chain;
}

QList<ChainPoint> IncrementChain::chainFor(int level) const
{
    QList<ChainPoint> chain = chainTo(points.isEmpty() ? QDateTime() : points.last().when);
    // Level 0 empties the chain; level 1 leaves just the current level 0.
    while (!chain.isEmpty() && chain.last().level >= level)
        chain.removeLast();
    return chain;
}
