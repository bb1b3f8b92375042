#pragma once
// After every automatic run whose place (or [copies] offsite) is an object
// store: <prefix>/<shop>/status.json with the run's result, failures
// included, and when the next run is due. A status the store cannot take
// now waits in the state directory and goes with the next one.
#include <QDateTime>
#include <QList>
#include <QTime>

struct BackupContext;

namespace shop_status {
// The first scheduled run strictly after `after` (local time), on the days
// given (1 Monday .. 7 Sunday).
QDateTime nextRun(const QTime& at, const QList<int>& days, const QDateTime& after);
// Never throws, never changes the run's result.
void publish(BackupContext& context);
} // namespace shop_status
