#pragma once
#include <QString>
#include <QStringList>

class Registry;
class IBackupService;
class SystemSettings;

// What the sibling commerce product (Ostrevalde) lends us: its database path,
// a connection mode and the administrator password. Read only.
namespace sibling {

inline const QString kDatabaseKey = QStringLiteral("\\Software\\Ostrevalde\\Database");

struct StartPageState {
    bool backupEnabled = true;    // RB1
    bool restoreEnabled = true;   // RB2
    bool scheduleEnabled = true;  // RB3
    int selected = 1;             // 1..3
    QString backupDatabase;       // FilenameEdit1
    QString scheduleDatabase;     // AgendaDB
};

// Updates state step by step; on an error the steps done so far stay done.
void applySetup(const Registry& registry, StartPageState& state);

// Without the sibling key and without a login in tormalin.conf.
extern const QString kNoServerLogin;

// The server login as "user_name=", "password=" lines: the sibling
// product's when its key exists, else tormalin.conf's [firebird] user/password.
QStringList ServerLogin(const Registry& registry, const SystemSettings& settings);
// Sets the service's parameter lines to that login.
void SetServerCredentials(const Registry& registry, IBackupService& backup, const SystemSettings& settings);

} // namespace sibling
