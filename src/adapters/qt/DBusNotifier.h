#pragma once
#include "services/Notifier.h"

// The freedesktop notification service on the session bus
// (org.freedesktop.Notifications), answered within a bounded wait.
class DBusNotifier : public INotifier {
public:
    explicit DBusNotifier(int timeoutMs = 3000) : timeoutMs_(timeoutMs) {}
    bool notify(const Notice& notice) override;

private:
    int timeoutMs_;
};
