// The sleep at the end of each pass of the worker loop. A pass always sleeps 10 ms;
// when nothing is queued and no timer is due, the loop sleeps on until the earliest
// running timer is due, or until something wakes it: a record posted into a queue, a
// timer started or restarted (by either thread), the exit asked for. Both are one wait,
// so an idle worker wakes a few times a second instead of a hundred, and once per pass.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "worker/worker.h"

namespace {
constexpr int64_t kPassSleepMs = 10;
// Bounds a sleep with no timer running, and the delay of a destroy test or of an exit
// flag set without the wake.
constexpr int64_t kLongestSleepMs = 1000;
}  // namespace

int64_t Worker::IdleSleepMs() {
    if (LoopWake.Raised()) return kPassSleepMs;
    if (!QueueKarvoCommands.IsEmpty() || !QueueReportCommands.IsEmpty() || !QueueProgrammerCommands.IsEmpty())
        return kPassSleepMs;
    {
        wxMutexLocker lock(ExitRequestMutex);
        if (ExitRequestFlag) return kPassSleepMs;
    }
    int64_t wait = kLongestSleepMs;
    for (EvtTimer* t : {&TimerUpgradeDevice, &TimerDeviceConnection, &TimerProgrammerConnection, &TimerUpgradeProgrammer}) {
        const int64_t left = t->MillisToEvent();
        if (left >= 0) wait = std::min(wait, left);
    }
    return std::max(wait, kPassSleepMs);
}

void Worker::SleepBetweenPasses() {
    const auto start = std::chrono::steady_clock::now();
    const auto least = start + std::chrono::milliseconds(kPassSleepMs);
    const int64_t wait = IdleSleepMs();
    if (wait > kPassSleepMs) LoopWake.WaitFor(wait);
    // Woken early, or nothing to wait for: the pass still sleeps its 10 ms.
    const auto now = std::chrono::steady_clock::now();
    if (now < least) std::this_thread::sleep_for(least - now);
}
