#pragma once
// Work of ours that should yield to the shop's own programs (compressing an
// hourly point while people sell): run on a thread of its own at the lowest
// CPU priority (nice 19) and the idle I/O class; the threads it starts
// inherit both. The caller's thread keeps its priority.
#include <functional>

// Runs work there and waits for it; its exception comes back to the caller.
void runAtLowPriority(const std::function<void()>& work);
// The calling thread itself, for good (a worker of ours that ends with its
// work); best effort.
void lowerThisThread();
