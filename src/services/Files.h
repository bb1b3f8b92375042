#pragma once
#include <QString>

// $TORMALIN_CONFIG_DIR, else $XDG_CONFIG_HOME/tormalin (~/.config/tormalin).
QString userConfigDirectory();

// The jobs' temporary directory: a private directory of the user's (mode 0700)
// under the system's temporary directory, ending with "/".
QString TempDir();

// Copies in blocks to a temporary name beside the destination, flushes it to
// disk and renames it over the destination: an interrupted copy never leaves
// a partial file under the final name nor harms an older file of that name.
void CopyFile(const QString& source, const QString& destination);

// Deletes a file, ignoring failure.
void deleteQuietly(const QString& path);
