#pragma once
#include "destinations/Destination.h"

// A local or network directory: room checked, an atomic copy, then the
// newest [retention] local_keep archives of the database stay.
class DirectoryDestination : public Destination {
public:
    // fileName: "<base><ddMMyyyyhhmm>.zip"; context.base: the database's base name.
    DirectoryDestination(QString directory, QString fileName, DeliveryContext context);
    QString describe() const override;
    QString connectStep() const override { return {}; }
    QString deliverStep() const override { return QStringLiteral("cópia"); }
    QString pruneStep() const override { return {}; }
    QString connectFailure() const override { return {}; }
    // What runs that ended midway left there: their partial copies.
    void connect() override;
    void deliver(const QString& archive, const VerificationResult& verified, RunRecorder& run,
                 const std::function<void(double)>& progress) override;
    void prune(RunRecorder& run) override;
    QList<StoredArchive> archives() override;
    void deliverDated(const QString&, const QDate&, RunRecorder&) override {}
    void storeFile(const QString& localFile, const QString& name) override;
    void fetchFile(const QString& name, int fd) override;
    QStringList storedNames() override;
    void removeFile(const QString& name) override;
    QString kind() const override { return QStringLiteral("local"); }

private:
    QString directory_;
    QString fileName_;
    DeliveryContext c_;
};
