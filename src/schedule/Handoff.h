#pragma once
// Tormalin --executar and a waiting standby process of the same user: the
// standby runs the schedule, so --executar hands it the run and waits for
// its real result instead of reporting a success it did not see. Two small
// files beside the user's settings carry the request and the answer.
#include <QString>
#include <optional>

namespace handoff {

// --executar: asks the standby to run; returns the request's token.
QString request();
// True while nobody has taken the request up.
bool unclaimed(const QString& token);
// The standby's answer (an exit code of --executar) to the request, once given.
std::optional<int> answer(const QString& token);
// Withdraws a request nobody took up.
void withdraw(const QString& token);

// Standby: takes up a waiting request (removing it); its token, if any.
std::optional<QString> take();
void reply(const QString& token, int exitCode);

} // namespace handoff
