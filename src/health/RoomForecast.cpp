/*
 * Fits a straight line through recorded archive sizes and turns its slope into bytes a day, for
 * the archive directory and for the database. daysUntilFull then divides free space by such a
 * rate.
 */
#include "health/RoomForecast.h"

#include <cmath>

namespace {
constexpr double kDay = 86400.0;

// Least-squares slope of size over time, in bytes a day.
double growthPerDay(const QList<ArchivePoint>& archives)
{
    if (archives.size() < 2)
        return 0;
    const QDateTime origin = archives.first().when;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const ArchivePoint& a : archives) {
        const double x = origin.secsTo(a.when) / kDay;
        sx += x;
        sy += double(a.size);
        sxx += x * x;
        sxy += x * double(a.size);
    }
    const double n = archives.size();
    // Zero when all archives share one time; no slope exists then.
    const double spread = n * sxx - sx * sx;
    return spread <= 0 ? 0 : (n * sxy - sx * sy) / spread;
}
} // namespace

RoomPace paceOf(const QList<ArchivePoint>& archives, int keep, int stored, qint64 databaseSize)
{
    RoomPace pace;
    if (archives.isEmpty())
        return pace;
    // Shrinking archives count as no growth, so neither rate goes negative.
    const double growth = std::max(0.0, growthPerDay(archives));
    const qint64 newest = archives.last().size;
    const double span = archives.first().when.secsTo(archives.last().when) / kDay;
    // Gaps, not archives, are counted: 15 archives over 7 days make 14 / 7 = 2 runs a day. Under a
    // day of span, one run is assumed.
    const double runsPerDay = archives.size() < 2 || span < 1 ? 1.0 : (archives.size() - 1) / span;
    pace.archivesPerDay = keep == 0 || stored < keep ? runsPerDay * double(newest) + growth : growth * keep;
    if (newest > 0)
        pace.databasePerDay = growth * double(databaseSize) / double(newest);
    return pace;
}

std::optional<int> daysUntilFull(qint64 freeBytes, double perDay)
{
    if (perDay <= 0)
        return std::nullopt;
    return int(std::floor(double(std::max<qint64>(0, freeBytes)) / perDay));
}
