#pragma once
// Compressing and the test restore of one backup, started as the server
// begins to write and following its file as it grows (see GrowingFile).
#include "jobs/BackupPipeline.h"
#include "services/Archiver.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class FollowedBackup {
public:
    // Starts both for plan (the test restore only where the settings keep it).
    FollowedBackup(BackupContext& c, const RunPlan& plan, const QList<ArchiveOutput>& outputs);
    // Whatever ends the run, the file is said to be failed unless it was
    // finished, and both are waited for.
    ~FollowedBackup();
    FollowedBackup(const FollowedBackup&) = delete;
    FollowedBackup& operator=(const FollowedBackup&) = delete;

    GrowingFile& file() { return *growing_; }
    // The server is done: its counts per table are the test restore's reference.
    void written(const QMap<QString, qint64>& counts);
    // Waits for the compression, showing its progress through the archiver's
    // own handler on this thread.
    ArchivedEntry finishCompression(RunHooks& hooks);
    PendingVerification& verification() { return verification_; }

private:
    BackupContext& c_;
    std::shared_ptr<GrowingFile> growing_;
    std::function<void(double)> shown_;
    std::atomic<double> compressed_{0};
    std::promise<QMap<QString, qint64>> counts_;
    bool countsGiven_ = false;
    std::future<ArchivedEntry> compression_;
    PendingVerification verification_;
};

// The file the server left (left) must be the one that was compressed while
// it grew (the same size and CRC) and the one the test restore read (the
// same size: the file is only ever appended to). Throws the verification's
// failure otherwise.
void requireSameAsFollowed(const ArchivedEntry& left, const ArchivedEntry& followed, const VerificationResult& restored);
