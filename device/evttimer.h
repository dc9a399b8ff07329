// One-shot millisecond deadline timer, polled by the worker loop.
// Safe to call from any thread; runs on a monotonic clock.
#pragma once

#include <cstdint>
#include <mutex>

class WakeSignal;

class EvtTimer {
public:
    EvtTimer() = default;
    virtual ~EvtTimer() = default;

    void Start(int64_t period_ms);
    void Restart();
    void Stop();
    bool IsRunning();
    void Update();
    bool IsEvent();
    void SetPeriod(int64_t period_ms);
    int64_t GetPeriod();

    // The loop that polls this timer sleeps on `wake`; Start and Restart raise it so
    // that a new deadline is looked at at once. Null: no wake.
    void SetWake(WakeSignal* wake);
    // Milliseconds until Update() would see the event: 0 when it is due or already
    // set, -1 when the timer does not run.
    int64_t MillisToEvent();

private:
    std::recursive_mutex mutex_;
    int64_t deadline_ = 0;
    int64_t period_ = 0;
    bool event_ = false;
    bool running_ = false;
    WakeSignal* wake_ = nullptr;
};
