#pragma once
#include <QString>

// systemd user units that run the automatic backup without anybody logged in
// (with `loginctl enable-linger`): a service running `Tormalin --executar`
// and a timer at the scheduled time that catches up a missed day (Persistent).
namespace systemd_units {
inline const QString kService = QStringLiteral("tormalin-backup.service");
inline const QString kTimer = QStringLiteral("tormalin-backup.timer");

QString service(const QString& executable);
// The second pair, with [increments] every_minutes set: the hourly points
// (the command itself keeps to the hours and the interval).
inline const QString kIncrementService = QStringLiteral("tormalin-incremento.service");
inline const QString kIncrementTimer = QStringLiteral("tormalin-incremento.timer");
QString incrementService(const QString& executable);
QString incrementTimer(int everyMinutes);
// time: "HH:mm" as stored for the schedule.
QString timer(const QString& time);
} // namespace systemd_units
