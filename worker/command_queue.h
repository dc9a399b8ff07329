// A first-in first-out message queue safe from both threads, with the interface of the
// toolkit's wxMessageQueue. Posting never blocks; a receive with a time-out of 0 looks
// at the queue under its lock and returns at once, without the condition wait that
// makes the toolkit's version cost a system call on every empty poll (the worker polls
// three queues a hundred times a second).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <wx/msgqueue.h>

#include "device/wake_signal.h"

template <class T>
class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    bool IsOk() const { return true; }

    wxMessageQueueError Post(const T& message) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(message);
        }
        not_empty_.notify_one();
        if (wake_ != nullptr) wake_->Notify();
        return wxMSGQUEUE_NO_ERROR;
    }

    // The reader's loop sleeps on `wake`; every post raises it. Null: no wake.
    void SetWake(WakeSignal* wake) { wake_ = wake; }

    bool IsEmpty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.empty();
    }

    wxMessageQueueError Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
        return wxMSGQUEUE_NO_ERROR;
    }

    // Waits at most `timeout_ms` for a message; 0 returns at once.
    wxMessageQueueError ReceiveTimeout(long timeout_ms, T& message) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (messages_.empty()) {
            if (timeout_ms <= 0) return wxMSGQUEUE_TIMEOUT;
            if (!not_empty_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !messages_.empty(); }))
                return wxMSGQUEUE_TIMEOUT;
        }
        message = messages_.front();
        messages_.pop_front();
        return wxMSGQUEUE_NO_ERROR;
    }

    wxMessageQueueError Receive(T& message) {
        std::unique_lock<std::mutex> lock(mutex_);
        not_empty_.wait(lock, [this] { return !messages_.empty(); });
        message = messages_.front();
        messages_.pop_front();
        return wxMSGQUEUE_NO_ERROR;
    }

private:
    std::mutex mutex_;
    std::condition_variable not_empty_;
    std::deque<T> messages_;
    WakeSignal* wake_ = nullptr;
};
