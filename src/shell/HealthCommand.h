#pragma once
// The health guard without a window: after --executar's run, and --saude.
class IMailer;
class RealServices;
class Registry;
class SystemSettings;

// After a scheduled run: checks the database, says on standard error and
// mails what is new. Never changes the run's exit code; never throws.
void checkHealthAfterScheduledRun(RealServices& real, Registry& registry, const SystemSettings& settings);
