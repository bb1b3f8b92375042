#pragma once
// A stored archive brought into a private directory and checked against what
// the run that stored it recorded, before anything is restored from it.
#include <QString>
#include <functional>

class Destination;
struct StoredArchive;

// Downloads archive from place (a cut transfer goes on where it stopped, up
// to attempts times), then checks its size and SHA-256 where recorded.
// Returns the file's path in directory; on any failure nothing is left there.
// progress: the share that has arrived (0..1).
QString fetchArchive(Destination& place, const StoredArchive& archive, const QString& directory,
                     const std::function<void(double)>& progress = {}, int attempts = 3);
