/*
 * The clock interface backed by system time and real sleeping.
 */
#pragma once
#include "services/Clock.h"

class SystemClock : public IClock {
public:
    QDateTime now() const override;
    void sleep(int milliseconds) override;
};
