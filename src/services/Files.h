#pragma once
#include <QString>
#include <functional>

// $TORMALIN_CONFIG_DIR, else $XDG_CONFIG_HOME/tormalin (~/.config/tormalin).
QString userConfigDirectory();

// $TMPDIR/tormalin-<uid>: the user's private (mode 0700) temporary root.
QString TemporaryRoot();

// The jobs' temporary directory, ending with "/": this process's own private
// directory (<root>/p<pid>, mode 0700) under TemporaryRoot(). The process holds
// a lock on <root>/p<pid>.lock while it lives, so other runs can tell that
// its files are still in use.
QString TempDir();

// Removes the temporary directories of processes that have ended (killed or
// crashed mid-run: clear copies of whole databases); never a live one's.
void RemoveLeftoversOfEndedRuns();

// The one standby process per user: a lock in the user's runtime directory
// ($XDG_RUNTIME_DIR, else the temporary root) held until the process ends.
// False when another process holds it; true again for the holder.
bool AcquireStandbyLock();

// Removes from a target directory the partial copies ".<prefix><12 digits>.zip.parcial"
// whose writer has ended; a copy still being written stays.
void RemoveAbandonedCopies(const QString& directory, const QString& prefix);

// Copies in blocks to a temporary name beside the destination, flushes it to
// disk and renames it over the destination: an interrupted copy never leaves
// a partial file under the final name nor harms an older file of that name.
// progress gets the share copied (0..1) after each block.
void CopyFile(const QString& source, const QString& destination,
              const std::function<void(double)>& progress = {});

// Deletes a file, ignoring failure.
void deleteQuietly(const QString& path);

// Fails, naming the directory and the space needed, when directory has less
// than bytes free for an ordinary user (checked before anything is written).
void EnsureRoom(const QString& directory, qint64 bytes);
