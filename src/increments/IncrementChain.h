#pragma once
// The day's chain of page-level copies of one database, as its manifest
// (<base>-<yyyymmdd>.cadeia.json) kept beside the points at every place.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct ChainPoint {
    int level = 0;
    QString file;   // <base>-<yyyymmdd>-<hhmm>-n<level>.zip
    QString guid;   // the copy's own, from the database's history
    qint64 scn = 0;
    qint64 size = 0; // of the zip
    QString sha256;  // of the zip
    QDateTime when;  // the copy's time
};

struct IncrementChain {
    QString base; // of the names
    QDate day;
    QList<ChainPoint> points; // in the order they were made

    static QString manifestName(const QString& base, const QDate& day);
    static QString pointName(const QString& base, const QDateTime& when, int level);

    QByteArray toJson() const;
    // nullopt when the text is no manifest.
    static std::optional<IncrementChain> fromJson(const QByteArray& json);

    // What restores the state at at: the newest level 0 made by then, and
    // after it the newest point of each higher level; empty when none.
    QList<ChainPoint> chainTo(const QDateTime& at) const;
    // Points made later than this one's level 0 but before it, of a lower
    // level: the chain a new point of level extends.
    QList<ChainPoint> chainFor(int level) const;
};
