// One update-server request on a thread of its own, so that the thread that starts it
// (the window's) keeps handling its events while the server answers.
//
// The request's thread runs FetchResource and then hands the result to `done`, on that
// thread; the window's `done` queues the result to its own thread and continues there.
// Cancel() ends the transfer at once (its progress callback stops it); `done` is still
// called, with FetchResult::Cancelled. The destructor cancels and joins, so the object
// may go at any time and nothing runs after it; `done` must not destroy it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "update_server.h"

namespace voka {
namespace update {

class ServerRequest {
public:
    using Done = std::function<void(FetchResult result, std::string body)>;

    // Starts GET "/DVM/" + `resource_path` (at most `max_body_bytes`).
    ServerRequest(std::string resource_path, size_t max_body_bytes, Done done);
    ~ServerRequest();
    ServerRequest(const ServerRequest&) = delete;
    ServerRequest& operator=(const ServerRequest&) = delete;

    const std::string& resource() const { return resource_; }
    void Cancel();
    // `done` has returned (the thread ends right after it).
    bool Finished() const { return finished_.load(); }
    // Waits for the thread; returns at once when it has ended already.
    void Join();

private:
    void Run();

    const std::string resource_;
    const size_t max_body_;
    Done done_;
    FetchCancel cancel_;
    std::atomic<bool> finished_{false};
    std::thread thread_;  // last: started when everything above is set
};

}  // namespace update
}  // namespace voka
