#pragma once
#include "jobs/BackupPipeline.h"

// The window side of the interactive backup: progress rows and events.
class InteractiveBackupView {
public:
    virtual ~InteractiveBackupView() = default;
    virtual void markRow(int row) = 0; // 1..4
    virtual void processEvents() = 0;
    // Share of the current row's step done (0..1).
    virtual void setProgress(double done) = 0;
};

// Runs the backup of the backup page and returns its history text
// (lines separated by carriage returns).
QString runInteractiveBackup(BackupPipeline& pipeline, const QString& databasePath,
                             const QString& targetDirectory, InteractiveBackupView& view);

QString backupHistory(const BackupReport& report);
