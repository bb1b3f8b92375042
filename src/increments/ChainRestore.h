#pragma once
// Restore to a point of the day: the day's manifest read at a place, the
// chain up to the point fetched and checked (size, SHA-256, read back)
// before the server restores anything from it.
#include "increments/IncrementChain.h"

#include <QStringList>
#include <functional>
#include <vector>

class Destination;
class IArchiver;
class IPageCopies;
struct StoredArchive;

// The chain's unpacked copies (level 0 first) in a private directory;
// removed when it goes.
class FetchedChain {
public:
    FetchedChain() = default;
    ~FetchedChain();
    FetchedChain(const FetchedChain&) = delete;
    FetchedChain& operator=(const FetchedChain&) = delete;
    FetchedChain(FetchedChain&& other) noexcept : points(std::move(other.points)), files(std::move(other.files)) {}
    FetchedChain& operator=(FetchedChain&&) = delete;

    QList<ChainPoint> points;
    QStringList files;
};

namespace increments {
// The day's manifest at place; nullopt when it has none for that day.
std::optional<IncrementChain> manifestAt(Destination& place, const QString& base, const QDate& day);
// Every point of the newest days that place keeps manifests of, as the
// restore lists show them (newest first).
QList<StoredArchive> storedPoints(Destination& place, const QString& base, int days = 7);
// Throws, naming the point or the file, when no point is at or before at or
// a link of its chain is missing or damaged; nothing is left behind then.
FetchedChain fetchChain(Destination& place, const IncrementChain& day, const QDateTime& at, IArchiver& archiver,
                        const QString& password, const QString& directory);
// A restore request's restoreInto for the state at at: the day's manifest
// read at the first of places that has it, its chain fetched and checked
// (a missing or damaged link: the next place), then restored by the server
// into the staging file (login: "user_name=", "password=" lines).
std::function<void(const QString&)> restoreTo(std::vector<Destination*> places, const QString& base,
                                              const QDateTime& at, IArchiver& archiver, IPageCopies& pages,
                                              const QString& password, const QStringList& login);
} // namespace increments
