#pragma once
#include <QString>
#include <functional>
#include <optional>

// $TORMALIN_CONFIG_DIR, else $XDG_CONFIG_HOME/tormalin (~/.config/tormalin).
QString userConfigDirectory();

// $TMPDIR/tormalin-<uid>: the user's private (mode 0700) temporary root.
QString TemporaryRoot();

// When the usual temporary root was taken by someone else and a fresh one
// was made instead: the notice saying so, given once.
QString TakeTemporaryRootNotice();

// A scratch directory of this process's run outside TempDir() (the test
// restore under /tmp): recorded so that, should the process be killed, the
// next run's clean-up removes it too.
void RecordScratchOutside(const QString& dir);

// The jobs' temporary directory, ending with "/": this process's own private
// directory (<root>/p<pid>, mode 0700) under TemporaryRoot(). The process holds
// a lock on <root>/p<pid>.lock while it lives, so other runs can tell that
// its files are still in use.
QString TempDir();

// Removes the temporary directories of processes that have ended (killed or
// crashed mid-run: clear copies of whole databases); never a live one's.
void RemoveLeftoversOfEndedRuns();

// The one standby process per user: a lock beside the user's settings
// (<config dir>/espera.lock), the same file whatever the environment (a
// desktop session, cron without XDG_RUNTIME_DIR or TMPDIR), held until the
// process ends. False when another process holds it; true again for the holder.
bool AcquireStandbyLock();
QString StandbyLockPath();

// Removes from a target directory the partial copies ".<base><12 digits>.zip.parcial"
// of any database whose writer has ended; a copy still being written, a link
// or another user's file stays.
void RemoveAbandonedCopies(const QString& directory);

// Copies in blocks to a temporary name beside the destination, flushes it to
// disk and renames it over the destination: an interrupted copy never leaves
// a partial file under the final name nor harms an older file of that name.
// progress gets the share copied (0..1) after each block.
void CopyFile(const QString& source, const QString& destination,
              const std::function<void(double)>& progress = {});

// Reads path from its start to its end in blocks of 1 MiB, each handed to
// sink; throws the file error texts.
void readInBlocks(const QString& path, const std::function<void(const unsigned char*, size_t)>& sink);

// Deletes a file, ignoring failure.
void deleteQuietly(const QString& path);

// The file's SHA-256 in lower-case hex; throws when it cannot be read.
QString sha256OfFile(const QString& path);

// Fails, naming the directory and the space needed, when directory has less
// than bytes free for an ordinary user (checked before anything is written).
void EnsureRoom(const QString& directory, qint64 bytes);

// The volume holding a path: bytes free for an ordinary user, and which
// volume it is (two paths on one volume share their free space).
struct VolumeSpace {
    qint64 freeBytes = 0;
    quint64 device = 0;
};
std::optional<VolumeSpace> volumeOf(const QString& path);
