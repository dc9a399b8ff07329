/*
 * Keeps a deadline and an event flag that stays set until the timer is started, restarted or
 * stopped. Time alone changes nothing: the polling loop must call Update before IsEvent, and can
 * use MillisToEvent to decide how long to sleep. One mutex guards all the state.
 */
#include "evttimer.h"

#include "helpers.h"
#include "wake_signal.h"

void EvtTimer::Start(int64_t period_ms) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    period_ = period_ms;
    deadline_ = monotonicTimeMillis() + period_;
    event_ = false;
    running_ = true;
    if (wake_ != nullptr) wake_->Notify();
}

void EvtTimer::Restart() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    event_ = false;
    deadline_ = monotonicTimeMillis() + period_;
    if (wake_ != nullptr) wake_->Notify();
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
    // The comparison is strict, so a period of 0 fires only once the clock has moved on a
    // millisecond.
    if (!event_ && monotonicTimeMillis() > deadline_) event_ = true;
}

bool EvtTimer::IsEvent() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return event_;
}

// The current deadline stays as it is; the new period counts from the next Restart.
void EvtTimer::SetPeriod(int64_t period_ms) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    period_ = period_ms;
}

int64_t EvtTimer::GetPeriod() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return period_;
}

void EvtTimer::SetWake(WakeSignal* wake) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    wake_ = wake;
}

int64_t EvtTimer::MillisToEvent() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!running_) return -1;
    if (event_) return 0;
    // Update() sees the event once the clock has passed the deadline.
    const int64_t left = deadline_ + 1 - monotonicTimeMillis();
    return left > 0 ? left : 0;
}
