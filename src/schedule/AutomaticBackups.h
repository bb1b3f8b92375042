#pragma once
#include <QString>
#include <optional>

#include "destinations/RemoteTarget.h"
#include "jobs/BackupPipeline.h"

class BackupPipeline;

// The standby page's status line, the only report of the automatic backups.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatus(const QString& text, bool repaintNow) = 0;
    // A step failed: its status text, and the reason (e.g. a host key's
    // fingerprint and the command that accepts it) for whoever is told.
    virtual void failed(const QString& text, const QString& /*reason*/) { setStatus(text, true); }
    // Something suspicious found by a run that still succeeded.
    virtual void warn(const QString&) {}
    // Some copies of the run did not arrive ([copies]): which, and why.
    virtual void partial(const QString&) {}
};

// Daily backup into a local or network directory (and off-site too with
// [copies] offsite). Errors of the local copy propagate.
RunOutcome runAutomaticLocal(BackupPipeline& pipeline, const QString& database, const QString& directory,
                       StatusLine& status);

// Daily backup uploaded, password-protected, to an FTP, FTPS or SFTP server
// or (host s3://bucket/prefix) an S3-compatible store, through the
// pipeline's transports. Connect, backup, compression, verification and
// upload failures end on the status line; the result says whether the
// archive arrived (also kept in [copies] local_dir when set).
RunOutcome runAutomaticInternet(BackupPipeline& pipeline, const RemoteTarget& target, const QString& database,
                          StatusLine& status);

// After a partial run whose off-site copy failed, the standby tries again
// (at most hourly): the newest local archive missing off-site, today's
// included, goes as its day's dated copy. internet: the schedule's server
// (the local copy is [copies] local_dir); else directory is the local copy
// and [copies] offsite the place. True when nothing is missing any more.
bool retryMissedOffsiteCopy(BackupPipeline& pipeline, const QString& database, const QString& directory,
                            const std::optional<RemoteTarget>& internet);
