#pragma once
// The window as the jobs see it: progress rows, the status line, the standby page.
#include "jobs/InteractiveBackup.h"
#include "jobs/RestoreJob.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/ScheduleSettings.h"

#include <functional>

class TfrmBackup;

class BackupRows : public InteractiveBackupView {
public:
    explicit BackupRows(TfrmBackup& w) : w_(w) {}
    void markRow(int row) override;
    void processEvents() override;
    void setProgress(double done) override;

private:
    TfrmBackup& w_;
};

class RestoreRows : public RestoreView {
public:
    explicit RestoreRows(TfrmBackup& w) : w_(w) {}
    void markRow(int row) override;
    void setProgress(double done) override;

private:
    TfrmBackup& w_;
};

class WindowStatusLine : public StatusLine {
public:
    explicit WindowStatusLine(TfrmBackup& w) : w_(w) {}
    void setStatus(const QString& text, bool repaintNow) override;

private:
    TfrmBackup& w_;
};

class WindowStandbyView : public schedule::StandbyView {
public:
    WindowStandbyView(TfrmBackup& w, std::function<void()> enter) : w_(w), enter_(std::move(enter)) {}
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
    TfrmBackup& w_;
    std::function<void()> enter_;
};
