/*
 * Parses an upload cap, either one number or a comma-separated timetable, and looks up the cap for
 * a time of day. A parsed schedule holds either a flat cap or windows, and kbpsAt uses the flat
 * one only when there are no windows.
 */
#include "services/RateSchedule.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<RateSchedule> RateSchedule::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool number = false;
    const qint64 flat = trimmed.toLongLong(&number);
    if (number)
        return flat >= 0 ? std::optional<RateSchedule>(RateSchedule(flat)) : std::nullopt;
    static const QRegularExpression window(
        QStringLiteral("^\\s*(\\d{2}:\\d{2})\\s*-\\s*(\\d{2}:\\d{2})\\s*=\\s*(\\d+)\\s*$"));
    RateSchedule schedule;
    // One bad entry rejects the whole text. Empty entries are skipped, so a trailing comma does no
    // harm.
    for (const QString& part : trimmed.split(',', Qt::SkipEmptyParts)) {
        const auto m = window.match(part);
        if (!m.hasMatch())
            return std::nullopt;
        const QTime from = QTime::fromString(m.captured(1), QStringLiteral("HH:mm"));
        const QTime to = QTime::fromString(m.captured(2), QStringLiteral("HH:mm"));
        if (!from.isValid() || !to.isValid())
            return std::nullopt;
        schedule.windows_.append({from, to, m.captured(3).toLongLong()});
    }
    if (schedule.windows_.isEmpty())
        return std::nullopt;
    return schedule;
}

qint64 RateSchedule::kbpsAt(const QTime& time) const
{
    if (windows_.isEmpty())
        return flat_;
    for (const Window& w : windows_) {
        // With 18:00-08:00, from is after to: 23:30 and 07:00 are inside, 12:00 is not. Where
        // windows overlap, the first in the text wins.
        const bool inside = w.from <= w.to ? (time >= w.from && time < w.to) : (time >= w.from || time < w.to);
        if (inside)
            return w.kbps;
    }
    return 0;
}
