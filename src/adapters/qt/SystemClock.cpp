/*
 * Gives local time; sleep blocks the calling thread.
 */
#include "adapters/qt/SystemClock.h"

#include <QThread>

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

void SystemClock::sleep(int milliseconds)
{
    QThread::msleep(ulong(milliseconds));
}
