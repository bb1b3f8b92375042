#include "schedule/Alerts.h"

#include "services/Mailer.h"
#include "services/RunHistory.h"
#include "services/SystemSettings.h"

Notice alerts::runFinished(bool succeeded, const QString& detail)
{
    if (succeeded)
        return {QStringLiteral("Backup automático concluído"), detail, false};
    return {QStringLiteral("O backup automático FALHOU"),
            detail + QStringLiteral("\nNenhuma cópia nova foi guardada. Verifique o banco de dados, o destino e a "
                                    "conexão e veja a etapa que falhou com tormalin-history."),
            true};
}

Notice alerts::partialRun(const QString& detail)
{
    return {QStringLiteral("O backup automático foi PARCIAL"),
            detail + QStringLiteral("\nUma cópia foi guardada, a outra não. Verifique o destino que falhou e veja a "
                                    "etapa com tormalin-history."),
            true};
}

Notice alerts::incrementFailed(const QString& detail)
{
    return {QStringLiteral("A cópia incremental FALHOU"),
            detail + QStringLiteral("\nO ponto anterior continua sendo o mais recente. Veja a etapa que falhou com "
                                    "tormalin-history."),
            true};
}

std::optional<Notice> alerts::overdue(IRunHistory& history, const QDateTime& now)
{
    // An invalid date means no backup is owed. Otherwise 26 hours (93,600 seconds) must be
    // exceeded: owed since 03:00 on Monday, the notice starts just after 05:00 on Tuesday.
    const QDateTime since = history.automaticBackupOwedSince();
    if (!since.isValid() || since.secsTo(now) <= 26 * 3600)
        return std::nullopt;
    return Notice{QStringLiteral("Backup automático atrasado"),
                  QStringLiteral("Nenhum backup automático foi concluído desde %1. Verifique se o computador fica "
                                 "ligado no horário agendado e veja as falhas com tormalin-history.")
                      .arg(since.toString(QStringLiteral("dd/MM/yyyy HH:mm"))),
                  true};
}

QString alerts::mail(IMailer& mailer, const SystemSettings& settings, const Notice& notice)
{
    if (!notice.critical)
        return {};
    // A problem in the mail settings is returned before configured() is asked, because that check
    // ends in silence.
    if (const QString problem = settings.mailProblem(); !problem.isEmpty())
        return problem;
    if (!settings.mail().configured())
        return {};
    try {
        mailer.send(settings.mail(), QStringLiteral("[Tormalin] ") + notice.title, notice.body);
        return {};
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}
