/*
 * Lets readers follow a file while another process still appends to it. The writer's calls change
 * the state and path under one mutex and wake the waiters. Each reader loops over a snapshot of
 * both: it opens the file once it exists, reads what is there, and waits one poll when that falls
 * short. The loop ends with a full buffer, a finished file or an exception.
 */
#include "services/GrowingFile.h"

#include "services/SystemErrors.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>

GrowingFile::GrowingFile(QString finalPath, quint64 expectedSize, std::chrono::milliseconds pollEvery)
    : finalPath_(std::move(finalPath)), expectedSize_(expectedSize), pollEvery_(pollEvery)
{
}

void GrowingFile::writingTo(const QString& path)
{
    {
        const std::lock_guard lock(mutex_);
        writingPath_ = path;
    }
    changed_.notify_all();
}

void GrowingFile::finished()
{
    {
        const std::lock_guard lock(mutex_);
        // The first outcome stands: a failed() after finished(), or the reverse, changes nothing.
        if (state_ == State::Writing)
            state_ = State::Finished;
    }
    changed_.notify_all();
}

void GrowingFile::failed()
{
    {
        const std::lock_guard lock(mutex_);
        if (state_ == State::Writing)
            state_ = State::Failed;
    }
    changed_.notify_all();
}

GrowingFile::Seen GrowingFile::now()
{
    const std::lock_guard lock(mutex_);
    return {state_, state_ == State::Finished ? finalPath_ : writingPath_};
}

GrowingFile::Seen GrowingFile::waitAMoment()
{
    std::unique_lock lock(mutex_);
    // The writer is another process: its bytes come unannounced, so a wait
    // ends at the next poll as well as at a change of state.
    changed_.wait_for(lock, pollEvery_, [this] { return state_ != State::Writing; });
    return {state_, state_ == State::Finished ? finalPath_ : writingPath_};
}

size_t GrowingFileReader::read(unsigned char* data, size_t size)
{
    size_t got = 0;
    for (;;) {
        // The state is taken before reading: bytes read after the writer
        // said it finished are all there are.
        const GrowingFile::Seen seen = file_->now();
        if (seen.state == GrowingFile::State::Failed)
            throw UserError(QStringLiteral("o backup no servidor não terminou"));
        if (!fd_ && !seen.path.isEmpty()) {
            fd_.reset(::open(QFile::encodeName(seen.path).constData(), O_RDONLY | O_CLOEXEC));
            // While the writer is at work, ENOENT only means the file is not there yet, so the
            // loop tries again; once finished, a missing file is an error.
            if (!fd_ && (errno != ENOENT || seen.state == GrowingFile::State::Finished))
                throw system_errors::cannotOpen(seen.path, errno);
        }
        if (fd_) {
            // Stops at the file's present end. With size 100 and 60 bytes there, got becomes 60
            // and the next round asks for 40 at data + 60.
            const ssize_t n = readFully(fd_.get(), data + got, size - got);
            if (n < 0)
                throw system_errors::readFailed();
            got += size_t(n);
            position_ += quint64(n);
        }
        if (got == size || seen.state == GrowingFile::State::Finished)
            return got;
        file_->waitAMoment();
    }
}
