#pragma once
// What the automatic runs say to people: the notices of a run's end and of
// an overdue backup, and their mail. Shared by the standby window and the
// headless run (--executar), so both say and mail the same.
#include "services/Notifier.h"

#include <QDateTime>
#include <optional>

class IMailer;
class IRunHistory;
class SystemSettings;

namespace alerts {

Notice runFinished(bool succeeded, const QString& detail);
// Some copies arrived, not all ([copies]): critical, naming what failed.
Notice partialRun(const QString& detail);
// An hourly point that failed: the previous point stays the latest.
Notice incrementFailed(const QString& detail);
// No successful automatic backup for more than 26 hours (from the history).
std::optional<Notice> overdue(IRunHistory& history, const QDateTime& now);
// Mails a critical notice when [mail] is set. Returns why it was not sent
// (empty when sent, or when nothing is to be mailed); never throws.
QString mail(IMailer& mailer, const SystemSettings& settings, const Notice& notice);

} // namespace alerts
