#pragma once
#include "jobs/BackupPipeline.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <vector>

class IClock;
class IMailer;
class INotifier;
class IRunHistory;
class SystemSettings;
class TrayIcon;
struct Notice;
struct HealthOutcome;
struct DrillOutcome;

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
    ~Announcements();
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    void automaticRun(bool succeeded, const QString& detail);
    // Some copies arrived, not all: said like a failure (and mailed), naming what failed.
    void partialRun(const QString& detail);
    // The health check after a run: its fresh findings, once.
    void health(const HealthOutcome& outcome);
    // The weekly drill of the remote copies: said only when one failed.
    void drill(const DrillOutcome& outcome);
    // An hourly point that failed (a point made says nothing).
    void incrementFailed(const QString& detail);
    // A run that succeeded found something to check (e.g. archives dated in the future).
    void suspicious(const QString& detail);
    // Runs an automatic backup and announces its end, whatever it is; an
    // error goes on to the error report. status: the run's last words.
    template <typename Run, typename Status>
    void around(Run&& run, Status&& status)
    {
        RunOutcome outcome = RunOutcome::Failed;
        try {
            outcome = run();
        } catch (const std::exception& error) {
            automaticRun(false, QString::fromUtf8(error.what()));
            throw;
        }
        if (outcome == RunOutcome::Partial)
            partialRun(status());
        else
            automaticRun(outcome == RunOutcome::Succeeded, status());
    }
    // Called with each automatic run's result as soon as it is known (before
    // any error box of the run is shown).
    void onResult(std::function<void(RunOutcome)> listener) { onResult_ = std::move(listener); }
    // The result of this process's automatic run of day, if it ran one.
    std::optional<RunOutcome> resultOn(const QDate& day) const
    {
        return lastRunDay_ == day ? std::optional<RunOutcome>(lastRun_) : std::nullopt;
    }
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
    std::function<void(RunOutcome)> onResult_;
    QDate lastRunDay_;
    RunOutcome lastRun_ = RunOutcome::Failed;
    void remember(RunOutcome outcome);
    std::vector<std::future<void>> mails_;
};
