#pragma once
#include "adapters/firebird/FirebirdDatabaseProbe.h"
#include "services/PageCopies.h"

#include <memory>

class FirebirdClientLibrary;

// nbackup's copies and restores through the service manager, and the few
// reads they need in SQL. Bounded like the probe.
class FirebirdPageCopies : public IPageCopies {
public:
    explicit FirebirdPageCopies(std::shared_ptr<FirebirdClientLibrary> library,
                                QString server = QStringLiteral("localhost"), ProbeBounds bounds = {});
    void endBackupLock(const QStringList& login, const QString& database) override;
    std::optional<PageCopyMark> newest(const QStringList& login, const QString& database, int level) override;
    void copy(const QStringList& login, const QString& database, int level, const QString& file) override;
    void restore(const QStringList& login, const QStringList& chain, const QString& database) override;

private:
    void run(const QStringList& login, const QByteArray& request);
    std::shared_ptr<FirebirdClientLibrary> library_;
    QString server_;
    ProbeBounds bounds_;
};
