#pragma once
// [internet] max_upload_kbps: a cap in kilobits per second, or a timetable
// of caps by time of day ("08:00-18:00=512,18:00-08:00=0"; 0: no cap). The
// cap in force is taken at the start of each transfer (each part of a
// multipart upload).
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

class RateSchedule {
public:
    RateSchedule() = default;
    RateSchedule(qint64 kbps) : flat_(kbps) {} // one cap all day
    // nullopt when the text is neither a number nor a timetable.
    static std::optional<RateSchedule> parse(const QString& text);
    // The cap at that time of day; 0: none. Outside every window: none.
    qint64 kbpsAt(const QTime& time) const;

private:
    struct Window {
        QTime from;
        QTime to; // exclusive; a window may run past midnight
        qint64 kbps = 0;
    };
    qint64 flat_ = 0;
    QList<Window> windows_;
};
