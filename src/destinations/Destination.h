#pragma once
// Where a proven archive goes. The run sequence (jobs/BackupPipeline) talks
// to every kind through this interface only: a directory, a file server
// (FTP, FTPS, SFTP) or an object store (S3). DestinationFactory picks one.
#include "jobs/Verification.h"

#include <QDateTime>
#include <QString>
#include <functional>

class RunRecorder;
class SystemSettings;

// What a destination knows of the run it serves.
struct DeliveryContext {
    const SystemSettings& settings;
    QString database; // as the server names it
    QString base;     // of the archive names
    QDateTime now;    // the run's start
};

class Destination {
public:
    virtual ~Destination() = default;
    // Where the archive lands, for the history.
    virtual QString describe() const = 0;
    // The history's names of the steps; empty: not recorded as a step.
    virtual QString connectStep() const { return QStringLiteral("conexão"); }
    virtual QString deliverStep() const { return QStringLiteral("envio"); }
    virtual QString pruneStep() const { return QStringLiteral("retenção"); }
    // The status line's text when connecting fails.
    virtual QString connectFailure() const = 0;
    virtual void connect() = 0;
    // progress: share delivered (0..1), where the transport reports it.
    virtual void deliver(const QString& archive, const VerificationResult& verified, RunRecorder& run,
                         const std::function<void(double)>& progress) = 0;
    // Only after delivery: archives beyond the count go. Failures are noted
    // in run, never fatal; the archive just delivered never goes.
    virtual void prune(RunRecorder& run) = 0;
};
