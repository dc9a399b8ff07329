#include "server_request.h"

#include <sstream>
#include <utility>

namespace voka {
namespace update {

ServerRequest::ServerRequest(std::string resource_path, size_t max_body_bytes, Done done)
    : resource_(std::move(resource_path)),
      max_body_(max_body_bytes),
      done_(std::move(done)),
      thread_(&ServerRequest::Run, this) {}

ServerRequest::~ServerRequest() {
    Cancel();
    Join();
}

void ServerRequest::Cancel() { cancel_.Cancel(); }

void ServerRequest::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ServerRequest::Run() {
    std::stringstream body;
    const FetchResult result = FetchResource(resource_, body, max_body_, &cancel_);
    if (done_) done_(result, body.str());
    finished_ = true;
}

}  // namespace update
}  // namespace voka
