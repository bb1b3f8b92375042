#pragma once
#include <QDate>
#include <QString>
#include <optional>

class Registry;

namespace schedule {

inline const QString kSettingsKey = QStringLiteral("\\Software\\Tormalin\\TfrmBackup");
// yyyy-MM-dd of the last automatic backup any process of the user started.
inline const QString kLastAutomaticRun = QStringLiteral("UltimoBackupAutomatico");

// Said at standby start-up when the stored FTP password cannot be opened.
inline const QString kUnreadableFtpPassword = QStringLiteral(
    "A senha do FTP guardada para o backup automático não pôde ser lida: o arquivo de chave "
    "(secret.key) deste usuário foi trocado ou removido. O backup pela internet vai falhar até que a senha "
    "seja digitada de novo: abra o Tormalin, escolha o agendamento e confirme-o com a senha.");

// The day of the last automatic backup any process of the user started.
QDate lastAutomaticRun(const Registry& registry);
void recordAutomaticRun(Registry& registry, const QDate& day);

// The schedule page as confirmed by the user.
struct ScheduleFields {
    QString database;  // AgendaDB
    QString time;      // AgendaHora1, five characters
    bool internet = false;
    QString directory; // AgendaDiretorio (local)
    QString host;      // AgendaHost (internet)
    QString user;      // AgendaUsuario
    QString password;  // AgendaSenha
};

// "09:30" stays; " 9:30" becomes "09:30"; incomplete or out-of-range times
// (hours above 23, minutes above 59) give nothing.
std::optional<QString> normalizedTime(const QString& fiveCharacters);

// Writes the values of the selected variant only; the other variant's stay.
void storeSchedule(Registry& registry, const ScheduleFields& fields);

// What the standby start-up shows, step by step.
class StandbyView {
public:
    virtual ~StandbyView() = default;
    virtual void setScheduleDatabase(const QString& text) = 0;
    virtual void setScheduleTime(const QString& text) = 0; // untouched when empty or "  :  "
    virtual QString scheduleTime() const = 0;
    virtual void setStatus(const QString& text) = 0;
    virtual void setNextRun(const QString& text) = 0;
    virtual void selectInternet(bool internet) = 0;
    virtual void setDirectory(const QString& text) = 0;
    virtual void setFtp(const QString& host, const QString& user, const QString& password) = 0;
    // Buttons, flag, page 7, standby marker, tray tip: the steps after the reads.
    virtual void enterStandby() = 0;
};

// Reads the stored schedule into the view. A missing or mistyped AgendaTipo
// throws after the database and time were filled; nothing after it runs.
// Returns false when the stored FTP password could not be opened.
bool runStandbyStartup(Registry& registry, StandbyView& view);

} // namespace schedule
