#include "shell/Announcements.h"

#include "services/Clock.h"
#include "services/Mailer.h"
#include "services/Notifier.h"
#include "services/RunHistory.h"
#include "services/SystemSettings.h"
#include "shell/TrayIcon.h"

void Announcements::automaticRun(bool succeeded, const QString& detail)
{
    tray_.showLastRun(succeeded, clock_.now().toString(QStringLiteral("dd/MM HH:mm")));
    if (succeeded && !settings_.notifySuccess())
        return;
    announce(
        succeeded ? Notice{QStringLiteral("Backup automático concluído"), detail, false}
                  : Notice{QStringLiteral("O backup automático FALHOU"),
                           detail + QStringLiteral("\nNenhuma cópia nova foi guardada. Verifique o banco de dados, o "
                                                   "destino e a conexão e veja a etapa que falhou com tormalin-history."),
                           true});
}

void Announcements::announce(const Notice& notice)
{
    if (!notifier_.notify(notice))
        tray_.showMessage(notice.title, notice.body,
                          notice.critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                          notice.critical ? 0 : 8000);
    // Failures and overdue warnings also go by mail; a mail that cannot be
    // sent never changes or hides the backup's own result.
    if (notice.critical && settings_.mail().configured()) {
        try {
            mailer_.send(settings_.mail(), QStringLiteral("[Tormalin] ") + notice.title, notice.body);
        } catch (const std::exception& error) {
            tray_.showMessage(QStringLiteral("E-mail não enviado"), QString::fromUtf8(error.what()),
                              QSystemTrayIcon::Warning, 8000);
        }
    }
}

void Announcements::warnWhenOverdue(bool scheduleActive)
{
    const QDateTime now = clock_.now();
    if (!scheduleActive || (lastOverdueCheck_.isValid() && lastOverdueCheck_.secsTo(now) < 4 * 3600))
        return;
    lastOverdueCheck_ = now;
    const QDateTime since = history_.automaticBackupOwedSince();
    if (!since.isValid() || since.secsTo(now) <= 26 * 3600)
        return;
    announce({QStringLiteral("Backup automático atrasado"),
              QStringLiteral("Nenhum backup automático foi concluído desde %1. Verifique se o computador fica ligado "
                             "no horário agendado e veja as falhas com tormalin-history.")
                  .arg(since.toString(QStringLiteral("dd/MM/yyyy HH:mm"))),
              true});
}
