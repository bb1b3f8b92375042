#pragma once
// Move-only holders for the C handles the services use. Each releases its
// handle exactly once, whatever path leaves the scope.
#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

// Calls Free on the pointer; for std::unique_ptr.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* handle) const noexcept
    {
        if (handle)
            Free(handle);
    }
};

template <typename T, auto Free>
using Unique = std::unique_ptr<T, Deleter<Free>>;

// A file descriptor closed when the holder goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now and says whether the kernel accepted the last writes.
    bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};

// Writes all of it, retrying short writes and interruptions; false on error.
inline bool writeAll(int fd, const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads until size bytes or the end of the file; -1 on error.
inline ssize_t readFully(int fd, void* data, size_t size) noexcept
{
    auto* bytes = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}
