#pragma once
#include "services/RunHistory.h"

// The history in <config dir>/history.sqlite (mode 0600). Rows older than 400
// days are pruned when a run is recorded.
class SqliteRunHistory : public IRunHistory {
public:
    explicit SqliteRunHistory(QString path);
    static QString defaultPath();

    void record(const RunRecord& run) override;
    QDateTime automaticBackupOwedSince() override;
    // Newest first; limit <= 0 for all.
    QList<RunRecord> list(int limit = 0) const override;

private:
    QString path_;
};
