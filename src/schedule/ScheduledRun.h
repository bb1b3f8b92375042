#pragma once
#include <QString>

class Registry;
class BackupPipeline;
class StatusLine;

// The configured automatic backup, once, without a window (Tormalin
// --executar: systemd timers, cron, servers nobody logs in to).
// 3: the run reached only some of its destinations ([copies]); 4: the run
// was handed to the user's standby process and its result never came.
enum class ScheduledRunResult { Succeeded = 0, Failed = 1, NothingConfigured = 2, Partial = 3, ResultUnknown = 4 };

namespace schedule {
// Whether a schedule was confirmed (a kind and a database stored); says on
// status what to do when not.
bool automaticBackupConfigured(Registry& registry, StatusLine& status);
} // namespace schedule

ScheduledRunResult runScheduledBackupOnce(Registry& registry, BackupPipeline& pipeline, StatusLine& status);

struct BackupContext;
// [monitor] url: <url>/start before a run, <url>/<exit code> after it (the
// reason as the body when it failed). Never changes the run.
namespace heartbeat {
void started(BackupContext& context);
void ended(BackupContext& context, int exitCode, const QString& said);
} // namespace heartbeat
