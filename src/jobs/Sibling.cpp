#include "jobs/Sibling.h"

#include "jobs/Basics.h"
#include "services/BackupService.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

namespace sibling {

void applySetup(const Registry& registry, StartPageState& state)
{
    if (!registry.keyExists(kDatabaseKey))
        return;
    const qint32 connection = registry.readInteger(kDatabaseKey, QStringLiteral("Conexao"));
    if (connection == 1) {
        state.backupEnabled = false;
        state.restoreEnabled = true;
        state.scheduleEnabled = false;
        state.selected = 2;
        return;
    }
    state.backupEnabled = state.restoreEnabled = state.scheduleEnabled = true;
    state.selected = 1;
    if (state.backupDatabase.isEmpty())
        state.backupDatabase = registry.readString(kDatabaseKey, QStringLiteral("BancoDados"));
    if (state.scheduleDatabase.isEmpty())
        state.scheduleDatabase = registry.readString(kDatabaseKey, QStringLiteral("BancoDados"));
}

void SetServerCredentials(const Registry& registry, IBackupService& backup, const SystemSettings& settings)
{
    if (!registry.keyExists(kDatabaseKey))
        return;
    // Cleared with the user line first: a failed password read leaves just that.
    const QString user = QStringLiteral("user_name=SYSDBA");
    backup.setParams({user});
    const QString stored = registry.readString(kDatabaseKey, QStringLiteral("Password"));
    const QString factoryDefault = settings.defaultAdminPassword();
    QString password;
    if (stored == factoryDefault) // exact, letter case included
        password = factoryDefault;
    else if (!stored.isEmpty())
        password = QString::fromLatin1(
            Basics::DescramblePassword(stored.toLatin1(), settings.scrambleKey().toLatin1()));
    backup.setParams({user, QStringLiteral("password=") + password});
}

} // namespace sibling
