#pragma once
#include <QDateTime>
#include <QString>

class IClock;
class IMailer;
class INotifier;
class IRunHistory;
class SystemSettings;
class TrayIcon;
struct Notice;

// The outcome of automatic runs for whoever sits at the machine: a desktop
// notification (the tray's balloon where none answers), the tray icon and
// its tooltip, and a mail for failures.
class Announcements {
public:
    Announcements(TrayIcon& tray, INotifier& notifier, IMailer& mailer, const SystemSettings& settings,
                  IClock& clock, IRunHistory& history)
        : tray_(tray), notifier_(notifier), mailer_(mailer), settings_(settings), clock_(clock), history_(history)
    {
    }

    void automaticRun(bool succeeded, const QString& detail);
    // With the schedule active: no successful automatic backup for more than
    // 26 hours is said at start-up and then every 4 hours.
    void warnWhenOverdue(bool scheduleActive);

private:
    void announce(const Notice& notice);

    TrayIcon& tray_;
    INotifier& notifier_;
    IMailer& mailer_;
    const SystemSettings& settings_;
    IClock& clock_;
    IRunHistory& history_;
    QDateTime lastOverdueCheck_;
};
