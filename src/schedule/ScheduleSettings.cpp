/*
 * Keeps the confirmed schedule in the settings store and feeds it back to the standby view.
 * storeSchedule() writes AgendaTipo 1 for a local backup or 2 for an internet one, and
 * runStandbyStartup() branches on the same numbers. The date of the last automatic run lives under
 * the same key, shared by the processes of one user.
 */
#include "schedule/ScheduleSettings.h"

#include "services/SettingsStore.h"

namespace schedule {

std::optional<QString> normalizedTime(const QString& text)
{
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    QString t = text;
    // A blank is accepted in the first place alone: " 9:30" becomes "09:30", while "09: 5" fails
    // the digit check below.
    if (t[0] == ' ')
        t[0] = '0';
    for (int i : {0, 1, 3, 4})
        if (!t[i].isDigit())
            return std::nullopt;
    if (t.left(2).toInt() > 23 || t.mid(3, 2).toInt() > 59)
        return std::nullopt;
    return t;
}

void storeSchedule(Registry& registry, const ScheduleFields& f)
{
    registry.writeString(kSettingsKey, "AgendaDB_Text", f.database);
    registry.writeString(kSettingsKey, "AgendaHora1_Text", f.time);
    if (!f.internet) {
        registry.writeInteger(kSettingsKey, "AgendaTipo", 1);
        registry.writeString(kSettingsKey, "AgendaDiretorio_Text", f.directory);
    } else {
        registry.writeInteger(kSettingsKey, "AgendaTipo", 2);
        registry.writeString(kSettingsKey, "AgendaHost_Text", f.host);
        registry.writeString(kSettingsKey, "AgendaUsuario_Text", f.user);
        registry.writeSecret(kSettingsKey, "AgendaSenha_Text", f.password);
    }
}

bool runStandbyStartup(Registry& registry, StandbyView& view)
{
    registry.createKey(kSettingsKey);
    bool passwordRead = true;
    view.setScheduleDatabase(registry.readString(kSettingsKey, "AgendaDB_Text"));
    view.setScheduleTime(registry.readString(kSettingsKey, "AgendaHora1_Text"));
    if (registry.readInteger(kSettingsKey, "AgendaTipo") == 1) {
        view.setStatus(QStringLiteral("Aguardando, horário para Backup Automático Local..."));
        // The time is read back from the view, which ignores an empty or blank stored time, so
        // this line agrees with the time on display.
        view.setNextRun(QStringLiteral("Realizar Backup Local às ") + view.scheduleTime());
        view.selectInternet(false);
        view.setDirectory(registry.readString(kSettingsKey, "AgendaDiretorio_Text"));
    }
    if (registry.readInteger(kSettingsKey, "AgendaTipo") == 2) {
        view.setStatus(QStringLiteral("Aguardando, horário para Backup Automático na Internet..."));
        view.setNextRun(QStringLiteral("Realizar Backup Internet às ") + view.scheduleTime());
        view.selectInternet(true);
        const QString host = registry.readString(kSettingsKey, "AgendaHost_Text");
        const QString user = registry.readString(kSettingsKey, "AgendaUsuario_Text");
        const auto password = registry.tryReadSecret(kSettingsKey, "AgendaSenha_Text");
        passwordRead = password.has_value();
        // An unreadable password is shown as empty and start-up goes on; the return value tells
        // the caller.
        view.setFtp(host, user, password.value_or(QString()));
    }
    view.enterStandby();
    return passwordRead;
}

} // namespace schedule

QDate schedule::lastAutomaticRun(const Registry& registry)
{
    // Text that is not an ISO date gives an invalid QDate, which ScheduleWatcher::tick() takes as
    // no run known.
    return QDate::fromString(registry.readString(kSettingsKey, kLastAutomaticRun), Qt::ISODate);
}

void schedule::recordAutomaticRun(Registry& registry, const QDate& day)
{
    registry.writeString(kSettingsKey, kLastAutomaticRun, day.toString(Qt::ISODate));
}
