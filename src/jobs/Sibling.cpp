#include "jobs/Sibling.h"

#include "jobs/Basics.h"
#include "services/BackupService.h"
#include "services/Errors.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

namespace sibling {

const QString kNoServerLogin = QStringLiteral(
    "Não há usuário para o servidor Firebird: o produto Ostrevalde não está configurado "
    "(chave \\Software\\Ostrevalde\\Database). Defina \"user\" e \"password\" na seção [firebird] de "
    "/etc/tormalin/tormalin.conf ou de ~/.config/tormalin/tormalin.conf.");

void applySetup(const Registry& registry, StartPageState& state)
{
    if (!registry.keyExists(kDatabaseKey))
        return;
    const qint32 connection = registry.readInteger(kDatabaseKey, QStringLiteral("Conexao"));
    // Value 1 leaves just the restore page enabled and selected, and returns before the database
    // fields are filled.
    if (connection == 1) {
        state.backupEnabled = false;
        state.restoreEnabled = true;
        state.scheduleEnabled = false;
        state.selected = 2;
        return;
    }
    state.backupEnabled = state.restoreEnabled = state.scheduleEnabled = true;
    state.selected = 1;
    // Only blank fields are filled, so a database already chosen is kept.
    if (state.backupDatabase.isEmpty())
        state.backupDatabase = registry.readString(kDatabaseKey, QStringLiteral("BancoDados"));
    if (state.scheduleDatabase.isEmpty())
        state.scheduleDatabase = registry.readString(kDatabaseKey, QStringLiteral("BancoDados"));
}

QStringList ServerLogin(const Registry& registry, const SystemSettings& settings)
{
    if (!registry.keyExists(kDatabaseKey)) {
        // Without the sibling product Tormalin logs in with its own settings.
        if (settings.serverUser().isEmpty())
            throw UserError(kNoServerLogin);
        return {QStringLiteral("user_name=") + settings.serverUser(),
                QStringLiteral("password=") + settings.serverPassword()};
    }
    const QString stored = registry.readString(kDatabaseKey, QStringLiteral("Password"));
    const QString factoryDefault = settings.defaultAdminPassword();
    QString password;
    if (stored == factoryDefault) // exact, letter case included
        password = factoryDefault;
    else if (!stored.isEmpty())
        password = QString::fromLatin1(
            Basics::DescramblePassword(stored.toLatin1(), settings.scrambleKey().toLatin1()));
    return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + password};
}

void SetServerCredentials(const Registry& registry, IBackupService& backup, const SystemSettings& settings)
{
    // Cleared with the user line first: a failed password read leaves just that.
    if (registry.keyExists(kDatabaseKey))
        backup.setParams({QStringLiteral("user_name=SYSDBA")});
    backup.setParams(ServerLogin(registry, settings));
}

} // namespace sibling
