/*
 * Builds the text of the service and timer units, escaping the program path and checking the time
 * before either goes into its template.
 */
#include "schedule/SystemdUnits.h"

#include "services/Errors.h"

#include <QTime>

namespace systemd_units {

QString service(const QString& executable)
{
    // One quoted word: backslash and quote escaped, % and $ doubled (specifiers, variables).
    QString quoted = executable;
    // The backslash goes first; otherwise the one added before a quote would be doubled too. A
    // path /opt/50%/app becomes /opt/50%%/app.
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('%', "%%").replace('$', "$$");
    return QStringLiteral("[Unit]\nDescription=Backup automático do Tormalin (Sistema de Backup)\n"
                          "After=network-online.target\n\n"
                          "[Service]\nType=oneshot\nExecStart=\"%1\" --executar\n")
        .arg(quoted);
}

QString timer(const QString& time)
{
    // Parsing and formatting again lets a real time of day through alone: "25:00" throws instead
    // of reaching OnCalendar.
    const QTime at = QTime::fromString(time, QStringLiteral("HH:mm"));
    if (!at.isValid())
        throw UserError(QStringLiteral("Horário de agendamento inválido: \"%1\".").arg(time));
    return QStringLiteral("[Unit]\nDescription=Horário do backup automático do Tormalin\n\n"
                          "[Timer]\nOnCalendar=*-*-* %1:00\nPersistent=true\n\n"
                          "[Install]\nWantedBy=timers.target\n")
        .arg(at.toString(QStringLiteral("HH:mm")));
}

} // namespace systemd_units
