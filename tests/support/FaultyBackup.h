#pragma once
#include "services/BackupService.h"

#include <QFile>
#include <QFileInfo>

// The real backup service, with one fault the real server will not show on
// demand: counts that do not match, or a backup file cut short on disk.
class FaultyBackup : public IBackupService {
public:
    FaultyBackup(IBackupService& real, bool wrongCounts) : real_(real), wrongCounts_(wrongCounts) {}
    QStringList params() const override { return real_.params(); }
    void setParams(const QStringList& lines) override { real_.setParams(lines); }
    void setDatabaseName(const QString& path) override { real_.setDatabaseName(path); }
    void setBackupFile(const QString& path) override { file_ = path; real_.setBackupFile(path); }
    bool active() const override { return real_.active(); }
    void attach() override { real_.attach(); }
    void startBackup() override { real_.startBackup(); }
    bool isRunning() override
    {
        const bool running = real_.isRunning();
        if (honest)
            return running;
        if (!running && !wrongCounts_)
            QFile(file_).resize(QFileInfo(file_).size() / 2);
        return running;
    }
    void detach() override { real_.detach(); }
    QString writingTo() const override { return real_.writingTo(); }
    qint64 bytesWritten() const override { return real_.bytesWritten(); }
    QMap<QString, qint64> tableCounts() const override
    {
        QMap<QString, qint64> counts = real_.tableCounts();
        if (wrongCounts_ && !honest && !counts.isEmpty())
            counts.first() += 1;
        return counts;
    }

    // No fault: a base for wrappers that only change the timing.
    bool honest = false;

private:
    IBackupService& real_;
    bool wrongCounts_;
    QString file_;
};
