#pragma once
// What the hourly points keep between runs: the state directory (the day's
// manifest and level 0 archive, a lock per database), the level 0 unpacked
// for the day's proofs, and the days kept at the places.
#include "increments/IncrementChain.h"
#include "services/Handles.h"

#include <QStringList>
#include <vector>

class Destination;

namespace increments {
// <config dir>/incrementos.
QString stateDirectory();
// Beside the temporary directories (mode 0700): the day's level 0 unpacked,
// for the proofs of the day's points.
QString unpackedDirectory();
// The base of the names of a database's points (lower-case ASCII).
QString baseOf(const QString& database);
// The day's chain as the last point left it (empty when none today).
IncrementChain todaysChain(const QString& database, const QDate& day);
// Held while a point is made; throws when another holds it (never waits).
UniqueFd lockDatabase(const QString& base);
// When the last point of base was tried (made or not); invalid when never.
QDateTime lastAttempt(const QString& base);
void recordAttempt(const QString& base, const QDateTime& when);
// A file of the state directory, replaced whole.
void writeState(const QString& path, const QByteArray& data);

struct OldDays {
    int removed = 0;
    QStringList left; // what could not go, and why
};
// The points and manifests of days before the newest keepDays, at every place.
OldDays removeOldDays(const std::vector<Destination*>& places, const QString& base, const QDate& today, int keepDays);
} // namespace increments
