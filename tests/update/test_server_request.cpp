// A request to the update server on a thread of its own, against the local test server:
// its result is handed over on that thread, a cancel ends a held request at once, and the
// object may go at any time (it cancels and waits for its thread).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_request.h"
#include "update_server.h"
#include "update_test_support.h"

using namespace voka::update;
using update_test::ClosedPort;
using update_test::ScopedEnv;
using update_test::TempDir;
using update_test::TestHttpServer;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a request handed over, filled on the request's thread.
class Handover {
public:
    // The returned callback keeps a pointer to this object, so a Handover has to outlive the
    // request that was given it. The tests declare it first, and reverse destruction then ends the
    // request before the object goes.
    ServerRequest::Done Receiver() {
        return [this](FetchResult result, std::string body) {
            std::lock_guard<std::mutex> lock(mutex_);
            // The count rises under the same lock as the other fields, so a waiter that sees it
            // above zero also sees the matching result and body.
            ++calls_;
            result_ = result;
            body_ = std::move(body);
            thread_ = std::this_thread::get_id();
            arrived_.notify_all();
        };
    }
    // Returns true at once when the handover came before the call, because the predicate looks at
    // the count and not at the notification. False means that nothing arrived within ms.
    bool Wait(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return calls_ > 0; });
    }
    int calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    FetchResult result() {
        std::lock_guard<std::mutex> lock(mutex_);
        return result_;
    }
    std::string body() {
        std::lock_guard<std::mutex> lock(mutex_);
        return body_;
    }
    std::thread::id thread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int calls_ = 0;
    // Ok is also the starting value, so a result means something only once Wait has returned true
    // or calls() is above zero.
    FetchResult result_ = FetchResult::Ok;
    std::string body_;
    std::thread::id thread_;
};

// Each test serves its own folder over HTTP and points VOKA_UPDATE_HOST at that server. A client
// asks for "KARVO/version.txt" and the server records "/DVM/KARVO/version.txt", so Asked,
// WaitAsked and Hold take the longer form.
class ServerRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.Write("DVM/KARVO/version.txt", "1.8\n1.9\n");
        root_.Write("DVM/PC/version.txt", "2.0\n2.1\n");
        root_.Write("DVM/USB-Dromo/version.txt", "1.3\n1.4\n");
        root_.Write("DVM/app_macos/version.txt", "1.1\n");
        root_.Write("DVM/KARVO/KARVO_1_9.bin", image_);
        server_ = std::make_unique<TestHttpServer>(root_.path());
        ASSERT_TRUE(server_->running());
        host_ = std::make_unique<ScopedEnv>("VOKA_UPDATE_HOST", server_->authority());
        ASSERT_TRUE(InitializeNetwork());
    }

    size_t Asked(const std::string& path) const {
        size_t n = 0;
        for (const std::string& p : server_->RequestedPaths()) n += p == path;
        return n;
    }
    // The count is the total since the server started, not since this call, so a test that may ask
    // for a path again has to add the earlier requests itself.
    bool WaitAsked(const std::string& path, size_t count, int ms = 5000) const {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Asked(path) < count) {
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The path is pasted into the JSON text unescaped, so it must hold no quote or backslash.
    void Hold(const std::string& path) const { server_->SetFaults("{\"" + path + "\": {\"hold\": true}}"); }

    TempDir root_;
    std::unique_ptr<TestHttpServer> server_;
    std::unique_ptr<ScopedEnv> host_;
    // The length 8 is given because the text holds a zero byte, where a plain C string would end.
    // With the 5000 letters the image is 5008 bytes.
    const std::string image_ = std::string("\x01image\x00\xff", 8) + std::string(5000, 'B');
};

}  // namespace

TEST_F(ServerRequestTest, HandsTheAnswerOverOnItsOwnThread) {
    struct Case {
        const char* resource;
        size_t max_body;
        FetchResult result;
        std::string body;
    };
    // The 5008-byte image fits under kMaxImageBytes but not under a bound of 100, and then the
    // body handed over is empty, not the first 100 bytes.
    const Case cases[] = {
        {"KARVO/version.txt", kMaxVersionListBytes, FetchResult::Ok, "1.8\n1.9\n"},
        {"KARVO/KARVO_1_9.bin", kMaxImageBytes, FetchResult::Ok, image_},
        {"KARVO/KARVO_1_9.bin", 100, FetchResult::StreamFailure, ""},  // over its bound
        {"KARVO/missing.txt", kMaxVersionListBytes, FetchResult::StreamFailure, ""},
        {"../outside", kMaxVersionListBytes, FetchResult::StreamFailure, ""},  // nothing asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        Handover h;
        ServerRequest request(c.resource, c.max_body, h.Receiver());
        EXPECT_EQ(request.resource(), c.resource);
        ASSERT_TRUE(h.Wait(10000));
        EXPECT_EQ(h.result(), c.result);
        EXPECT_EQ(h.body(), c.body);
        EXPECT_NE(h.thread(), std::this_thread::get_id());
        // Wait returns as soon as the receiver has run, when the thread may still be ending. Only
        // after Join must Finished be true and the call count be final.
        request.Join();
        EXPECT_TRUE(request.Finished());
        EXPECT_EQ(h.calls(), 1);
    }
}

TEST_F(ServerRequestTest, HostFailuresAreHandedOverToo) {
    {
        // A malformed setting gives HostFailure, while a well-formed address that nobody listens
        // on, below, gives StreamFailure. The block ends this override before the second one is
        // set.
        ScopedEnv bad("VOKA_UPDATE_HOST", "no host/with path");
        Handover h;
        ServerRequest request("KARVO/version.txt", kMaxVersionListBytes, h.Receiver());
        ASSERT_TRUE(h.Wait(10000));
        EXPECT_EQ(h.result(), FetchResult::HostFailure);
    }
    ClosedPort closed;
    ScopedEnv refused("VOKA_UPDATE_HOST", closed.authority());
    Handover h;
    ServerRequest request("KARVO/version.txt", kMaxVersionListBytes, h.Receiver());
    ASSERT_TRUE(h.Wait(10000));
    EXPECT_EQ(h.result(), FetchResult::StreamFailure);
}

// A held list and a held image, cancelled while the server holds them (as the window does
// when it closes), and a request destroyed while held: each ends at once, nothing arrives.
TEST_F(ServerRequestTest, ACancelEndsAHeldRequestAtOnce) {
    const char* const held[] = {"KARVO/version.txt", "KARVO/KARVO_1_9.bin"};
    for (const char* resource : held) {
        SCOPED_TRACE(resource);
        const std::string path = std::string("/DVM/") + resource;
        Hold(path);
        // Taken before the request starts, so that waiting for before + 1 means waiting for this
        // request.
        const size_t before = Asked(path);
        Handover h;
        ServerRequest request(resource, kMaxImageBytes, h.Receiver());
        ASSERT_TRUE(WaitAsked(path, before + 1));
        // Gives an answer that was not held back time to arrive, so that the zero count below
        // proves the hold.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(h.calls(), 0) << "the hold did not hold";
        const auto start = Clock::now();
        request.Cancel();
        ASSERT_TRUE(h.Wait(2000));
        EXPECT_LT(SecondsSince(start), 0.5);
        EXPECT_EQ(h.result(), FetchResult::Cancelled);
        EXPECT_EQ(h.body(), "");
        request.Join();
        EXPECT_EQ(h.calls(), 1);
        // Lifts the hold so that the next pass sets up its own.
        server_->SetFaults("{}");
    }

    Hold("/DVM/PC/version.txt");
    Handover h;
    auto request = std::make_unique<ServerRequest>("PC/version.txt", kMaxVersionListBytes, h.Receiver());
    ASSERT_TRUE(WaitAsked("/DVM/PC/version.txt", 1));
    const auto start = Clock::now();
    request.reset();
    EXPECT_LT(SecondsSince(start), 0.5) << "destroying a held request waited for the server";
    // No Wait is needed here, because the destructor has already waited for the thread. A
    // cancelled request still calls its receiver once, with Cancelled.
    EXPECT_EQ(h.calls(), 1);
    EXPECT_EQ(h.result(), FetchResult::Cancelled);
}

TEST_F(ServerRequestTest, ACancelledFetchAsksNothing) {
    FetchCancel cancel;
    cancel.Cancel();
    std::stringstream body;
    EXPECT_EQ(FetchResource("KARVO/version.txt", body, kMaxVersionListBytes, &cancel), FetchResult::Cancelled);
    EXPECT_EQ(body.str(), "");
    // A request sent by mistake gets time to reach the server's list before the list is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Asked("/DVM/KARVO/version.txt"), 0u);
}

// Several requests at once, one cancelled under way: each gets its own answer.
TEST_F(ServerRequestTest, RequestsAtOnceKeepTheirOwnAnswers) {
    Hold("/DVM/app_macos/version.txt");
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"KARVO/version.txt", "1.8\n1.9\n"}, {"PC/version.txt", "2.0\n2.1\n"}, {"USB-Dromo/version.txt", "1.3\n1.4\n"}};
    // The callbacks point at the Handover objects, so these sit behind unique_ptr and keep their
    // addresses while the vector grows. Declared before the requests, they are also destroyed
    // after them.
    std::vector<std::unique_ptr<Handover>> handovers;
    std::vector<std::unique_ptr<ServerRequest>> requests;
    for (int round = 0; round < 3; ++round) {
        for (const auto& l : lists) {
            handovers.push_back(std::make_unique<Handover>());
            requests.push_back(std::make_unique<ServerRequest>(l.first, kMaxVersionListBytes,
                                                               handovers.back()->Receiver()));
        }
    }
    Handover held;
    ServerRequest app("app_macos/version.txt", kMaxVersionListBytes, held.Receiver());
    for (size_t i = 0; i < requests.size(); ++i) {
        ASSERT_TRUE(handovers[i]->Wait(10000));
        EXPECT_EQ(handovers[i]->result(), FetchResult::Ok);
        // Requests were added list by list in three rounds, so the index modulo 3 finds the
        // expected text: request 4 belongs to lists[1], the PC list.
        EXPECT_EQ(handovers[i]->body(), lists[i % lists.size()].second);
    }
    // The request must have reached the server before the cancel, or the cancel would not meet it
    // under way.
    ASSERT_TRUE(WaitAsked("/DVM/app_macos/version.txt", 1));
    app.Cancel();
    ASSERT_TRUE(held.Wait(2000));
    EXPECT_EQ(held.result(), FetchResult::Cancelled);
}
