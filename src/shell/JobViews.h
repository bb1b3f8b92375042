#pragma once
// The window as the jobs see it: progress rows, the status line, the standby page.
#include "jobs/InteractiveBackup.h"
#include "jobs/RestoreJob.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/ScheduleSettings.h"

#include <functional>

struct TfrmBackupUi;

class BackupRows : public InteractiveBackupView {
public:
    explicit BackupRows(TfrmBackupUi& w) : w_(w) {}
    void markRow(int row) override;
    void processEvents() override;
    void setProgress(double done) override;

private:
    TfrmBackupUi& w_;
};

class RestoreRows : public RestoreView {
public:
    explicit RestoreRows(TfrmBackupUi& w) : w_(w) {}
    void markRow(int row) override;
    void setProgress(double done) override;

private:
    TfrmBackupUi& w_;
};

class WindowStatusLine : public StatusLine {
public:
    explicit WindowStatusLine(TfrmBackupUi& w, std::function<void(const QString&)> onWarning = {})
        : w_(w), onWarning_(std::move(onWarning))
    {
    }
    void warn(const QString& text) override
    {
        if (onWarning_)
            onWarning_(text);
    }
    void setStatus(const QString& text, bool repaintNow) override;
    // The status text as the run words it; the reason as the label's tooltip, and
    // in what is announced.
    void failed(const QString& text, const QString& reason) override;
    // What did not arrive of a partial run: kept for the announcement.
    void partial(const QString& text) override { partial_ = text; }
    // The last status with the reason of a failure, for the announcement.
    QString detail() const;

private:
    TfrmBackupUi& w_;
    std::function<void(const QString&)> onWarning_;
    QString partial_;
};

class WindowStandbyView : public schedule::StandbyView {
public:
    WindowStandbyView(TfrmBackupUi& w, std::function<void()> enter) : w_(w), enter_(std::move(enter)) {}
    void setScheduleDatabase(const QString& text) override;
    void setScheduleTime(const QString& text) override;
    QString scheduleTime() const override;
    void setStatus(const QString& text) override;
    void setNextRun(const QString& text) override;
    void selectInternet(bool internet) override;
    void setDirectory(const QString& text) override;
    void setFtp(const QString& host, const QString& user, const QString& password) override;
    void enterStandby() override { enter_(); }

private:
    TfrmBackupUi& w_;
    std::function<void()> enter_;
};
