/*
 * Turns termination signals into a Qt signal. They must be blocked before the object is built,
 * since a signalfd only receives signals that are not delivered the usual way.
 */
#include "shell/TerminationSignals.h"

#include "services/TerminationSet.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
sigset_t terminationSet()
{
    return terminationSignalSet();
}
} // namespace

void TerminationSignals::blockInThisProcess()
{
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TerminationSignals::unblockInThisProcess()
{
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    const sigset_t set = terminationSet();
    // Non-blocking, so the read loop below ends when no signal is left instead of freezing the
    // event loop.
    fd_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    // Without a descriptor there is no notifier, and received is not emitted.
    if (!fd_)
        return;
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info {};
        while (::read(fd_.get(), &info, sizeof info) == ssize_t(sizeof info))
            emit received(int(info.ssi_signo));
    });
}

TerminationSignals::~TerminationSignals()
{
    delete notifier_; // before its descriptor closes
}
