#include "services/LowPriority.h"

#include <exception>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int kIoprioWhoProcess = 1; // a thread id, for ioprio_set
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;
} // namespace

void lowerThisThread()
{
    const auto self = id_t(::syscall(SYS_gettid));
    // Best effort: where the system refuses, the work runs as it would.
    ::setpriority(PRIO_PROCESS, self, 19);
    ::syscall(SYS_ioprio_set, kIoprioWhoProcess, int(self), kIoprioClassIdle << kIoprioClassShift);
}

void runAtLowPriority(const std::function<void()>& work)
{
    std::exception_ptr failure;
    std::thread worker([&] {
        lowerThisThread();
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
