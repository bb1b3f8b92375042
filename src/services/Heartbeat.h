#pragma once
// A healthchecks-style monitor ([monitor] url): each automatic run says it
// started and how it ended, so the provider hears of a shop that stopped.
#include <QByteArray>
#include <QString>

class IHeartbeat {
public:
    virtual ~IHeartbeat() = default;
    // POSTs body to url within a few seconds; false when it did not arrive.
    // Never throws: a monitor out of reach never changes a run.
    virtual bool ping(const QString& url, const QByteArray& body = {}) = 0;
};
