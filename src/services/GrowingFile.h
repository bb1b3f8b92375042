#pragma once
// A file another party is still writing (the server's backup), read while it
// grows so compressing and the test restore need not wait for its end. The
// writer's side says where the bytes go and when they are all there; each
// reader follows the file with a descriptor of its own (it survives the
// rename to the final name) and waits for more until the writer is done.
// Only an appending writer may be followed: whoever keeps the result checks
// the finished file against what was read (size and CRC).
#include "services/Handles.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class GrowingFile {
public:
    // finalPath: where the file is once written (and where a reader that
    // comes late finds it); expectedSize: about how large it will be, for
    // progress only.
    explicit GrowingFile(QString finalPath, quint64 expectedSize = 0,
                         std::chrono::milliseconds pollEvery = std::chrono::milliseconds(20));

    // Writer's side. Where the bytes are being written (may not exist yet).
    void writingTo(const QString& path);
    // Every byte is there: the end of the file is the end.
    void finished();
    // No more bytes will come and what came is not a backup: readers throw.
    void failed();

    const QString& finalPath() const { return finalPath_; }
    quint64 expectedSize() const { return expectedSize_; }

private:
    friend class GrowingFileReader;
    enum class State { Writing, Finished, Failed };
    struct Seen {
        State state;
        QString path;
    };
    // Waits up to one poll interval for the writer to say something.
    Seen waitAMoment();
    Seen now();

    const QString finalPath_;
    const quint64 expectedSize_;
    const std::chrono::milliseconds pollEvery_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Writing;
    QString writingPath_;
};

class GrowingFileReader {
public:
    explicit GrowingFileReader(std::shared_ptr<GrowingFile> file) : file_(std::move(file)) {}
    // Fills data with the next size bytes; fewer only at the end of a
    // finished file. Throws UserError when the writer failed or the file
    // cannot be read.
    size_t read(unsigned char* data, size_t size);
    quint64 position() const { return position_; }

private:
    std::shared_ptr<GrowingFile> file_;
    UniqueFd fd_;
    quint64 position_ = 0;
};
