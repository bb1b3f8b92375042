#pragma once
// The signals that end Tormalin cleanly (logout, shutdown, Ctrl+C): blocked
// in every thread and read through a signalfd by the window; unblocked again
// in the tools we start. Named in this one place.
#include <csignal>

inline sigset_t terminationSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
