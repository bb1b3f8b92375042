/*
 * Turns the results of automatic runs, health checks, drills and increments into notices and sends
 * them through one path, announce(). Full and partial runs first record their outcome, call the
 * listener and update the tray; the other events only announce. Critical notices are also mailed
 * on background threads, whose futures are kept in mails_ until finished.
 */
#include "shell/Announcements.h"
#include "schedule/RestoreDrill.h"

#include "health/HealthGuard.h"
#include "schedule/Alerts.h"
#include "services/Clock.h"
#include "services/Notifier.h"
#include "services/SystemSettings.h"
#include "shell/TrayIcon.h"

// The mail tasks use this object's mailer and tray, so they must end before it goes.
Announcements::~Announcements()
{
    // Each mail is bounded by the mailer's own limits.
    for (auto& mail : mails_)
        mail.wait();
}

void Announcements::automaticRun(bool succeeded, const QString& detail)
{
    remember(succeeded ? RunOutcome::Succeeded : RunOutcome::Failed);
    tray_.showLastRun(succeeded, clock_.now().toString(QStringLiteral("dd/MM HH:mm")));
    // A quiet success has already updated the tray and the remembered result; only the notice is
    // dropped.
    if (succeeded && !settings_.notifySuccess())
        return;
    announce(alerts::runFinished(succeeded, detail));
}

void Announcements::partialRun(const QString& detail)
{
    remember(RunOutcome::Partial);
    tray_.showLastRun(false, clock_.now().toString(QStringLiteral("dd/MM HH:mm")));
    announce(alerts::partialRun(detail));
}

void Announcements::remember(RunOutcome outcome)
{
    lastRunDay_ = clock_.now().date();
    lastRun_ = outcome;
    // Called after both fields are set, so resultOn() already gives the new result inside the
    // listener.
    if (onResult_)
        onResult_(outcome);
}

void Announcements::health(const HealthOutcome& outcome)
{
    if (const auto notice = healthNotice(outcome))
        announce(*notice);
}

void Announcements::drill(const DrillOutcome& outcome)
{
    if (const auto notice = drillNotice(outcome))
        announce(*notice);
}

void Announcements::incrementFailed(const QString& detail)
{
    announce(alerts::incrementFailed(detail));
}

void Announcements::suspicious(const QString& detail)
{
    announce({QStringLiteral("Backup automático: verifique"), detail, false});
}

void Announcements::announce(const Notice& notice)
{
    if (!notifier_.notify(notice))
        tray_.showMessage(notice.title, notice.body,
                          notice.critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                          notice.critical ? 0 : 8000);
    if (!notice.critical)
        return;
    // Failures and overdue warnings also go by mail, on their own thread: a
    // slow mail server never holds the window or the signals. A mail that
    // cannot be sent never changes or hides the backup's own result.
    std::erase_if(mails_, [](const std::future<void>& mail) {
        // A zero wait only polls. Unfinished mails must stay, because destroying a future from
        // std::async blocks until its task ends.
        return mail.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // Notice and settings are copied, since the caller's notice may be gone before the thread
    // reads it.
    mails_.push_back(std::async(std::launch::async, [this, notice, settings = settings_] {
        const QString problem = alerts::mail(mailer_, settings, notice);
        if (problem.isEmpty())
            return;
        // Queued to the tray's own thread, because widgets may not be touched from the mail
        // thread.
        QMetaObject::invokeMethod(
            &tray_,
            [tray = &tray_, problem] {
                tray->showMessage(QStringLiteral("E-mail não enviado"), problem, QSystemTrayIcon::Warning, 8000);
            },
            Qt::QueuedConnection);
    }));
}

void Announcements::warnWhenOverdue(bool scheduleActive)
{
    const QDateTime now = clock_.now();
    // The first call passes because the stored time is still invalid; later ones need 14,400
    // seconds since the last check. An inactive schedule leaves that time untouched.
    if (!scheduleActive || (lastOverdueCheck_.isValid() && lastOverdueCheck_.secsTo(now) < 4 * 3600))
        return;
    lastOverdueCheck_ = now;
    if (const auto notice = alerts::overdue(history_, now))
        announce(*notice);
}
