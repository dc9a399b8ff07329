// One-shot millisecond deadline timer, polled by the worker loop.
// Safe to call from any thread; runs on a monotonic clock.
#pragma once

#include <cstdint>
#include <mutex>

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

private:
    std::recursive_mutex mutex_;
    int64_t deadline_ = 0;
    int64_t period_ = 0;
    bool event_ = false;
    bool running_ = false;
};
