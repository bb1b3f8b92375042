#pragma once
#include "services/Heartbeat.h"

// The monitor's pings over libcurl (HTTP or HTTPS), bounded by timeoutSeconds.
class CurlHeartbeat : public IHeartbeat {
public:
    explicit CurlHeartbeat(long timeoutSeconds = 10) : timeoutSeconds_(timeoutSeconds) {}
    bool ping(const QString& url, const QByteArray& body = {}) override;

private:
    long timeoutSeconds_;
};
