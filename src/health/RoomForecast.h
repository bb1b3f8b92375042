#pragma once
// How fast a volume fills at the pace of the archives the history recorded.
#include <QDateTime>
#include <QList>
#include <optional>

struct ArchivePoint {
    QDateTime when;
    qint64 size = 0;
};

struct RoomPace {
    double archivesPerDay = 0; // bytes a day the archives of the directory take
    double databasePerDay = 0; // bytes a day the database grows (at the archives' pace)
};

// archives: one database's, oldest first. keep: how many retention keeps
// (0: all), stored: how many are there now. While fewer than keep are
// stored every run adds a whole archive; after that each run replaces the
// oldest, and only the growth of the kept ones takes space.
RoomPace paceOf(const QList<ArchivePoint>& archives, int keep, int stored, qint64 databaseSize);

// Whole days until freeBytes are used at perDay; nullopt when it never fills.
std::optional<int> daysUntilFull(qint64 freeBytes, double perDay);
