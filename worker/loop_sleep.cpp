// The sleep at the end of each pass of the worker loop. A pass always sleeps 10 ms;
// when then nothing is queued and no timer is due, the loop goes on sleeping until the
// earliest running timer is due, or until something wakes it: a record posted into a
// queue, a timer started or restarted (by either thread), the exit asked for. So an idle
// worker wakes a few times a second instead of a hundred.
#include <algorithm>
#include <cstdint>

#include "worker/worker.h"

namespace {
constexpr int64_t kPassSleepMs = 10;
// Bounds a sleep with no timer running, and the delay of a destroy test or of an exit
// flag set without the wake.
constexpr int64_t kLongestSleepMs = 1000;
}  // namespace

void Worker::SleepBetweenPasses() {
    wxThread::Sleep(kPassSleepMs);
    if (LoopWake.Raised()) return;
    if (!QueueKarvoCommands.IsEmpty() || !QueueReportCommands.IsEmpty() || !QueueProgrammerCommands.IsEmpty()) return;
    int64_t wait = kLongestSleepMs;
    for (EvtTimer* t : {&TimerUpgradeDevice, &TimerDeviceConnection, &TimerProgrammerConnection, &TimerUpgradeProgrammer}) {
        const int64_t left = t->MillisToEvent();
        if (left >= 0) wait = std::min(wait, left);
    }
    {
        wxMutexLocker lock(ExitRequestMutex);
        if (ExitRequestFlag) return;
    }
    if (wait > 0) LoopWake.WaitFor(wait);
}
