#include "evttimer.h"

#include "helpers.h"

void EvtTimer::Start(int64_t period_ms) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    period_ = period_ms;
    deadline_ = monotonicTimeMillis() + period_;
    event_ = false;
    running_ = true;
}

void EvtTimer::Restart() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    event_ = false;
    deadline_ = monotonicTimeMillis() + period_;
}

void EvtTimer::Stop() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    event_ = false;
    running_ = false;
}

bool EvtTimer::IsRunning() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return running_;
}

void EvtTimer::Update() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!event_ && monotonicTimeMillis() > deadline_) event_ = true;
}

bool EvtTimer::IsEvent() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return event_;
}

void EvtTimer::SetPeriod(int64_t period_ms) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    period_ = period_ms;
}

int64_t EvtTimer::GetPeriod() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return period_;
}
