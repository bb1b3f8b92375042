#pragma once
#include <QString>

class Registry;

// Tormalin --instalar-agendamento / --remover-agendamento: the systemd user
// units of the stored schedule ($XDG_CONFIG_HOME/systemd/user), then
// systemctl --user; say on standard error what they did or what is left to
// run. Exit code 0 when the units are in place (or gone), 1 when they could
// not be written (or removed), 2 when nothing is scheduled.
// incrementMinutes ([increments] every_minutes): above 0, a second timer
// for the hourly points.
int installSystemdUnits(Registry& registry, const QString& executable, int incrementMinutes = 0);
int removeSystemdUnits();
