#pragma once
#include <QString>

class Registry;
class BackupPipeline;
class IFtpClient;
class IObjectStore;
class StatusLine;

// The configured automatic backup, once, without a window (Tormalin
// --executar: systemd timers, cron, servers nobody logs in to).
enum class ScheduledRunResult { Succeeded = 0, Failed = 1, NothingConfigured = 2 };

ScheduledRunResult runScheduledBackupOnce(Registry& registry, BackupPipeline& pipeline, IFtpClient& ftp, IObjectStore& objects,
                                          StatusLine& status);
