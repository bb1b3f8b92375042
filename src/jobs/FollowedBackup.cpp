/*
 * Runs the compression and the test restore of a backup on background threads while the server is
 * still writing it. Both share one GrowingFile; written hands over the counts and marks the file
 * finished, finishCompression then waits for the compression, and the destructor releases and
 * awaits whatever still runs. requireSameAsFollowed compares what each of them read with the file
 * left on disk.
 */
#include "jobs/FollowedBackup.h"

#include "jobs/Basics.h"
#include "services/BackupService.h"
#include "services/Errors.h"
#include "services/GrowingFile.h"
#include "services/SystemSettings.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {
// Window messages get through at least this often while we wait.
constexpr std::chrono::milliseconds kPollInterval{200};

quint64 databaseSize(const QString& database)
{
    return quint64(std::max<qint64>(0, QFileInfo(Basics::serverPath(database)).size()));
}
} // namespace

FollowedBackup::FollowedBackup(BackupContext& c, const RunPlan& plan, const QList<ArchiveOutput>& outputs)
    : c_(c), growing_(std::make_shared<GrowingFile>(plan.backupFile, databaseSize(plan.database))),
      shown_(c.archiver.progressHandler())
{
    // The window's handler stays on the window's thread; this one only
    // notes how far the compression is.
    c_.archiver.setProgressHandler([this](double done) { compressed_ = done; });
    if (c_.settings.testRestore()) {
        const ServerLogin login = serverLoginFrom(c_.backup.params());
        std::shared_future<QMap<QString, qint64>> counts = counts_.get_future().share();
        auto growing = growing_;
        verification_.result = std::async(std::launch::async, [this, growing, counts, login] {
            BackupVerifier verifier(c_.archiver, c_.processes, c_.databases);
            return verifier.testRestoreWhileWritten(growing, [counts] { return counts.get(); }, login,
                                                    [this](double done) { verification_.progress = done; });
        });
    } else {
        // Without a test restore a ready, empty result stands in, so verification_.result holds a
        // valid future either way.
        std::promise<VerificationResult> none;
        none.set_value({});
        verification_.result = none.get_future();
    }
    auto growing = growing_;
    compression_ = std::async(std::launch::async, [this, growing, outputs] {
        return c_.archiver.archiveWhileWritten(growing, outputs);
    });
}

FollowedBackup::~FollowedBackup()
{
    // The order matters: a task may be blocked on the file or on the counts, so both are released
    // before the waits, which might otherwise never end.
    growing_->failed(); // nothing once finished
    if (!countsGiven_)
        counts_.set_value({});
    // finishCompression takes the result with get, which leaves the future invalid; waiting on it
    // then is undefined.
    if (compression_.valid())
        compression_.wait();
    if (verification_.result.valid())
        verification_.result.wait();
    // Only after the waits: until then the compression may still report through the handler that
    // holds this object.
    c_.archiver.setProgressHandler(shown_);
}

void FollowedBackup::written(const QMap<QString, qint64>& counts)
{
    // To be called once: a second set_value throws.
    counts_.set_value(counts);
    countsGiven_ = true;
    growing_->finished();
}

ArchivedEntry FollowedBackup::finishCompression(RunHooks& hooks)
{
    if (shown_)
        shown_(0);
    do {
        if (shown_)
            shown_(compressed_);
        hooks.betweenPolls();
    } while (compression_.wait_for(kPollInterval) != std::future_status::ready);
    if (shown_)
        shown_(compressed_);
    // Rethrows on this thread what the compression threw.
    return compression_.get();
}

void requireSameAsFollowed(const ArchivedEntry& left, const ArchivedEntry& followed, const VerificationResult& restored)
{
    const auto differs = [&](quint64 read) {
        return UserError(QStringLiteral("A verificação do backup falhou: o arquivo de backup (%1 bytes) não é o que "
                                        "foi lido enquanto o servidor o gravava (%2 bytes).")
                             .arg(left.size)
                             .arg(read));
    };
    if (left != followed)
        throw differs(followed.size);
    // A negative bytesFed is skipped first, as the cast would turn it into a huge number.
    if (restored.bytesFed >= 0 && quint64(restored.bytesFed) != left.size)
        throw differs(quint64(restored.bytesFed));
}
