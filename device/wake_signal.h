// A wake for a thread that sleeps between passes of its loop: any thread may raise it,
// the sleeping thread waits for it or for a deadline, whichever comes first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class WakeSignal {
public:
    // Raises the wake; a wait in progress ends at once, a later one does not start.
    void Notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            raised_ = true;
        }
        cond_.notify_all();
    }

    // Forgets a raised wake (the sleeping thread calls it as a pass begins).
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        raised_ = false;
    }

    bool Raised() {
        std::lock_guard<std::mutex> lock(mutex_);
        return raised_;
    }

    // Waits until the wake is raised or `timeout_ms` has passed. Returns whether it was raised.
    bool WaitFor(int64_t timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (timeout_ms <= 0) return raised_;
        return cond_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool raised_ = false;
};
