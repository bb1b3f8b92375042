/*
 * Builds the text of the systemd units: a oneshot service and a timer for the daily backup, and a
 * second pair for the increments. Nothing is written here; callers get strings. The executable's
 * path is escaped before it enters ExecStart.
 */
#include "schedule/SystemdUnits.h"

#include "services/Errors.h"

#include <QTime>

namespace systemd_units {

namespace {
// One quoted word: backslash and quote escaped, % and $ doubled (specifiers, variables).
QString quotedWord(const QString& executable)
{
    QString quoted = executable;
    // The backslash goes first, or it would double the ones added before quotes. A path a"b%c
    // becomes a\"b%%c.
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('%', "%%").replace('$', "$$");
    return quoted;
}
} // namespace

QString service(const QString& executable)
{
    const QString quoted = quotedWord(executable);
    return QStringLiteral("[Unit]\nDescription=Backup automático do Tormalin (Sistema de Backup)\n"
                          "After=network-online.target\n\n"
                          "[Service]\nType=oneshot\nExecStart=\"%1\" --executar\n")
        .arg(quoted);
}

QString timer(const QString& time)
{
    // An invalid time throws, so no timer text with a broken OnCalendar is returned.
    const QTime at = QTime::fromString(time, QStringLiteral("HH:mm"));
    if (!at.isValid())
        throw UserError(QStringLiteral("Horário de agendamento inválido: \"%1\".").arg(time));
    // "09:30" becomes *-*-* 09:30:00, which fires daily.
    return QStringLiteral("[Unit]\nDescription=Horário do backup automático do Tormalin\n\n"
                          "[Timer]\nOnCalendar=*-*-* %1:00\nPersistent=true\n\n"
                          "[Install]\nWantedBy=timers.target\n")
        .arg(at.toString(QStringLiteral("HH:mm")));
}

QString incrementService(const QString& executable)
{
    return QStringLiteral("[Unit]\nDescription=Cópia incremental do Tormalin (Sistema de Backup)\n"
                          "After=network-online.target\n\n"
                          "[Service]\nType=oneshot\nExecStart=\"%1\" --executar --incremental\n")
        .arg(quotedWord(executable));
}

QString incrementTimer(int everyMinutes)
{
    // First fires five minutes after boot, then counts from the service's last activation. Zero or
    // less is raised to one minute.
    return QStringLiteral("[Unit]\nDescription=Intervalo das cópias incrementais do Tormalin\n\n"
                          "[Timer]\nOnBootSec=5min\nOnUnitActiveSec=%1min\n\n"
                          "[Install]\nWantedBy=timers.target\n")
        .arg(qMax(1, everyMinutes));
}

} // namespace systemd_units
