#pragma once
#include <QDateTime>

// Local time and pauses, injectable so tests step through time.
class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
    virtual void sleep(int milliseconds) = 0;
};
