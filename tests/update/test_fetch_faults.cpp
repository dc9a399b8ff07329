// How the update-server fetch ends when the server misbehaves: closed or silent before,
// inside or after the header, a trickle, bodies over the bound. Every outcome ends within
// its limit; the checks then show their stream failure texts.
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "karvo.h"
#include "update_check.h"
#include "update_server.h"
#include "update_test_support.h"

using namespace voka::update;
using update_test::ClosedPort;
using update_test::ScopedEnv;
using update_test::TempDir;
using update_test::TestHttpServer;

namespace {

// The server sees the path with /DVM in front, while FetchResource is given it without, as
// "KARVO/version.txt".
const char* const kList = "/DVM/KARVO/version.txt";
// These 13 bytes have no final line end, so a cut at 8 leaves "1.7" and "1.8", which would pass
// for a complete list.
const std::string kListBody = "1.7\r\n1.8\r\n1.9";
// Status line and first header of every answer: "HTTP/1.0 200 OK\r\nServer: TestUp..."
const int kInsideTheHeader = 30;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class FetchFaults : public ::testing::Test {
protected:
    // Only the unit and app lists exist in this tree. A test that needs an image has to write it
    // first.
    void SetUp() override {
        root_.Write("DVM/KARVO/version.txt", kListBody);
        root_.Write("DVM/app_macos/version.txt", "1.0\n1.2\n");
        server_ = std::make_unique<TestHttpServer>(root_.path());
        ASSERT_TRUE(server_->running());
        host_ = std::make_unique<ScopedEnv>("VOKA_UPDATE_HOST", server_->authority());
    }
    // Faults of the unit list, as the JSON object of one path.
    void ListFaults(const std::string& json) {
        // A body of {"cut": 8} becomes {"/DVM/KARVO/version.txt": {"cut": 8}}. A plain {} as the
        // argument sets no fault, which lets a loop return to normal answers.
        server_->SetFaults(std::string("{\"") + kList + "\": " + json + "}");
    }

    // The directory is declared first and so destroyed last, after the server that reads from it.
    TempDir root_;
    std::unique_ptr<TestHttpServer> server_;
    std::unique_ptr<ScopedEnv> host_;
    Karvo karvo_;
};

}  // namespace

TEST_F(FetchFaults, EveryWayAnAnswerCanFailEndsWithinItsLimit) {
    // Silent cases are measured against the client's own limit, so they follow if the constant
    // changes. At 6 s the accepted range is 5.5 to 8 s.
    const double silence = kFetchTimeoutSeconds;
    struct Case {
        const char* name;
        std::string faults;
        FetchResult result;
        const char* body;  // what was appended
        // A closed connection must be noticed within 2 s, well below the silence limit, which
        // shows that the client does not wait for a timeout. A lower bound of 0 asks for nothing.
        double at_least, at_most;  // seconds
    };
    // The status line with its CR LF takes 17 bytes, so byte 30 falls 13 bytes into the Server
    // line. A drop at 9 ends before the status code.
    const std::string inside = std::to_string(kInsideTheHeader);
    // A body without an announced length cannot be told from a cut one, so there the end of the
    // connection counts as the end of the body. With a length, even a cut at 0 is noticed.
    const Case cases[] = {
        {"closed before the reply", R"({"drop": 0})", FetchResult::StreamFailure, "", 0, 2},
        {"closed inside the status line", R"({"drop": 9})", FetchResult::StreamFailure, "", 0, 2},
        {"closed inside the header", R"({"drop": )" + inside + "}", FetchResult::StreamFailure, "", 0, 2},
        {"no byte at all", R"({"stall": 30})", FetchResult::StreamFailure, "", silence - 0.5, silence + 2},
        {"silent inside the header", R"({"stall": 30, "at": )" + inside + "}", FetchResult::StreamFailure, "",
         silence - 0.5, silence + 2},
        // A body shorter than its announced length is no answer, and nothing of it is
        // kept; a silent body costs one limit, not one per read.
        {"closed inside the body", R"({"cut": 8})", FetchResult::StreamFailure, "", 0, 2},
        {"silent inside the body", R"({"cut": 8, "stall": 30})", FetchResult::StreamFailure, "", silence - 0.5,
         silence + 2},
        {"closed right after the header", R"({"cut": 0})", FetchResult::StreamFailure, "", 0, 2},
        {"an error status", R"({"status": 503})", FetchResult::StreamFailure, "", 0, 2},
        {"a body without a length ends with the connection", R"({"unsized": true})", FetchResult::Ok,
         "1.7\r\n1.8\r\n1.9", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListFaults(c.faults);
        // Each case gets a fresh stream, so the text compared below comes from this fetch alone.
        std::stringstream body;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(FetchResource("KARVO/version.txt", body, kMaxVersionListBytes), c.result);
        const double took = SecondsSince(start);
        EXPECT_EQ(body.str(), c.body);
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most);
    }
}

TEST_F(FetchFaults, FailuresBeforeTheHeaderShowTheStreamFailureTexts) {
    karvo_.SetVersion("T1.0");
    karvo_.SetProgrammerVersion("A1.0");
    const std::string faults[] = {R"({"drop": 0})", R"({"drop": )" + std::to_string(kInsideTheHeader) + "}"};
    for (const std::string& f : faults) {
        SCOPED_TRACE(f);
        // SetFaults is called directly because all three lists need the same fault, while
        // ListFaults covers only the unit list.
        server_->SetFaults(std::string("{\"/DVM/KARVO/version.txt\": ") + f + ", \"/DVM/USB-Dromo/version.txt\": " + f +
                           ", \"/DVM/app_macos/version.txt\": " + f + "}");
        const CheckOutcome unit = RunUnitCheck(1, karvo_);
        EXPECT_EQ(unit.status_text, "Error during checking upgrade [T1]");
        EXPECT_EQ(unit.status_colour, kRed);
        EXPECT_FALSE(unit.combo_changed);
        EXPECT_FALSE(unit.list_loaded);
        EXPECT_EQ(RunAdapterCheck(karvo_).status_text, "Error [T1]");
        EXPECT_EQ(RunAppCheck("1.1").status_text, "Error during checking upgrade [A1]");
        std::stringstream image;
        // This path has no fault and no file in the tree, so the failure here comes from the
        // missing image and not from a dropped connection.
        EXPECT_EQ(DownloadImage(UnitImageResource(1, "1.9"), image), FetchResult::StreamFailure);
        EXPECT_EQ(image.str(), "");
    }
}

TEST_F(FetchFaults, ATrickleEndsAtTheWholeRequestsLimit) {
    // One byte every 0.1 s brings a header line well within the silence limit, but the
    // header alone takes some 15 s: the request ends at its total limit.
    ListFaults(R"({"trickle": 0.1})");
    // The total limit is the silence limit plus time for the largest allowed body: 4096 bytes at 1
    // KiB per second add 4 s, 10 s in all. Some 100 bytes arrive by then, too few to finish the
    // header.
    const double limit = FetchTotalLimitMs(kMaxVersionListBytes) / 1000.0;
    EXPECT_EQ(limit, kFetchTimeoutSeconds + 4.0) << "6 s and 4 s for 4 KiB at the slowest rate";
    std::stringstream body;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchResource("KARVO/version.txt", body, kMaxVersionListBytes), FetchResult::StreamFailure);
    const double took = SecondsSince(start);
    // The silence limit of 6 s alone would end below this bound, and waiting for the header's end
    // would overrun the next one. Only the total limit fits between them.
    EXPECT_GE(took, limit - 0.5);
    EXPECT_LE(took, limit + 2);
    EXPECT_EQ(body.str(), "");
}

TEST_F(FetchFaults, BodiesLongerThanTheBoundAreRefusedWhole) {
    // Four bytes are left for "1.9" and its LF, which makes the list exactly as long as the bound.
    // The blank lines before it are no versions, so 1.9 is still the one offered.
    const std::string at_bound(kMaxVersionListBytes - 4, '\n');
    struct Case {
        const char* name;
        std::string list;
        bool unsized;  // no length announced: the bound is counted as the body arrives
        FetchResult result;
    };
    const Case cases[] = {
        {"a list at the bound", at_bound + "1.9\n", false, FetchResult::Ok},
        {"one byte over", at_bound + "1.9\n\n", false, FetchResult::StreamFailure},
        {"one byte over, no length announced", at_bound + "1.9\n\n", true, FetchResult::StreamFailure},
        {"at the bound, no length announced", at_bound + "1.9\n", true, FetchResult::Ok},
    };
    karvo_.SetVersion("T1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root_.Write("DVM/KARVO/version.txt", c.list);
        // The empty object matters after an unsized case, whose fault would otherwise stay in
        // force for the next one.
        ListFaults(c.unsized ? R"({"unsized": true})" : "{}");
        std::stringstream body;
        body << "kept:";
        EXPECT_EQ(FetchResource("KARVO/version.txt", body, kMaxVersionListBytes), c.result);
        // The body is appended whole or not at all. Without a length, the excess shows only after
        // bytes have arrived, and even these must not reach the caller's stream.
        EXPECT_EQ(body.str(), c.result == FetchResult::Ok ? "kept:" + c.list : "kept:");
        // The check is run on the same list to show that it applies this bound as well, not only
        // the direct fetch above.
        const CheckOutcome o = RunUnitCheck(1, karvo_);
        EXPECT_EQ(o.status_text, c.result == FetchResult::Ok ? "Available (version 1.9)"
                                                             : "Error during checking upgrade [T1]");
    }

    // A list of 50,000 versions is refused at once, not offered.
    std::string huge;
    // The lines add up to 388,890 bytes, far over the 4 KiB allowed for a list.
    for (int i = 0; i < 50000; ++i) huge += "1." + std::to_string(i) + "\n";
    root_.Write("DVM/KARVO/version.txt", huge);
    ListFaults("{}");
    const auto start = std::chrono::steady_clock::now();
    const CheckOutcome o = RunUnitCheck(1, karvo_);
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_EQ(o.status_text, "Error during checking upgrade [T1]");
    EXPECT_FALSE(o.combo_changed);
}

TEST_F(FetchFaults, AnImageUpToTheLongestAcceptableFileIsDownloaded) {
    // The bound itself is still accepted and one byte more is refused, as the second file shows.
    const std::string longest(kMaxImageBytes, 'i');
    root_.Write("DVM/KARVO/KARVO_1_9.bin", longest);
    root_.Write("DVM/KARVO/KARVO_2_0.bin", longest + "!");
    std::stringstream image;
    ASSERT_EQ(DownloadImage(UnitImageResource(1, "1.9"), image), FetchResult::Ok);
    EXPECT_EQ(image.str(), longest);
    // The stream still holds the full first image here, and the refused download has to empty it.
    EXPECT_EQ(DownloadImage(UnitImageResource(1, "2.0"), image), FetchResult::StreamFailure);
    EXPECT_EQ(image.str(), "");
    EXPECT_TRUE(image.good());
    // A list fetch takes no image-sized body.
    EXPECT_EQ(FetchResource("KARVO/KARVO_1_9.bin", image), FetchResult::StreamFailure);
}

TEST_F(FetchFaults, AHeldAnswerComesWhenTheTestLiftsTheHold) {
    ListFaults(R"({"hold": true})");
    std::stringstream body;
    // The thread waits for the request to arrive before its 1.5 s begin; otherwise the hold could
    // be lifted before the fetch had started. The wait ends after 100 rounds of 20 ms, so join
    // returns even if no request comes.
    std::thread lift([this] {
        for (int i = 0; i < 100 && server_->RequestedPaths().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server_->SetFaults("{}");
    });
    const auto start = std::chrono::steady_clock::now();
    const FetchResult r = FetchResource("KARVO/version.txt", body);
    const double took = SecondsSince(start);
    // The join comes before the checks, as destroying a thread that is still joinable ends the
    // program.
    lift.join();
    EXPECT_EQ(r, FetchResult::Ok);
    EXPECT_EQ(body.str(), kListBody);
    // The bound lies a little under the 1.5 s pause and shows that the fetch was really held. The
    // upper one shows that the answer came before the silence limit.
    EXPECT_GE(took, 1.4);
    EXPECT_LT(took, kFetchTimeoutSeconds);
}

TEST_F(FetchFaults, TheProxyOfTheEnvironmentIsNotUsed) {
    // Both variables point to a port where nothing listens, so a client that obeyed either could
    // not get the list. Success means that it connected directly.
    ClosedPort closed;
    ScopedEnv proxy("http_proxy", "http://" + closed.authority());
    ScopedEnv all("ALL_PROXY", "http://" + closed.authority());
    std::stringstream body;
    EXPECT_EQ(FetchResource("KARVO/version.txt", body), FetchResult::Ok);
    EXPECT_EQ(body.str(), kListBody);
}

// Only a well-formed answer of the resource itself counts: a status line that is not
// "HTTP/d.d ddd" or "HTTP/2 ddd", two lengths that disagree, or a redirection is no
// answer, whatever body comes with it.
TEST_F(FetchFaults, OnlyAWellFormedAnswerIsAnAnswer) {
    const std::string length = std::to_string(kListBody.size());
    struct Case {
        const char* name;
        std::string faults;
        FetchResult result;
    };
    const Case cases[] = {
        {"HTTP/1.1 with a reason", R"({"status_line": "HTTP/1.1 200 OK"})", FetchResult::Ok},
        {"no reason", R"({"status_line": "HTTP/1.0 200"})", FetchResult::Ok},
        {"two lengths that agree", R"({"lengths": [)" + length + ", " + length + "]}", FetchResult::Ok},
        {"a version that is no number", R"({"status_line": "HTTP/x 500 Internal Server Error"})",
         FetchResult::StreamFailure},
        {"a four-digit status", R"({"status_line": "HTTP/1.0 2000 OK"})", FetchResult::StreamFailure},
        {"a two-digit status", R"({"status_line": "HTTP/1.0 20 OK"})", FetchResult::StreamFailure},
        {"no status", R"({"status_line": "HTTP/1.0"})", FetchResult::StreamFailure},
        {"a status that is no number", R"({"status_line": "HTTP/1.0 2x0 OK"})", FetchResult::StreamFailure},
        {"lower case", R"({"status_line": "http/1.0 200 OK"})", FetchResult::StreamFailure},
        {"a shorter length last", R"({"lengths": [)" + length + ", 8]}", FetchResult::StreamFailure},
        {"a shorter length first", R"({"lengths": [8, )" + length + "]}", FetchResult::StreamFailure},
        {"a redirection with a body", R"({"status": 302, "location": "/DVM/KARVO/moved.txt", "body": "moved"})",
         FetchResult::StreamFailure},
        {"a permanent redirection", R"({"status": 301, "location": "/DVM/KARVO/moved.txt", "body": "1.0\n9.9\n"})",
         FetchResult::StreamFailure},
        {"not modified", R"({"status": 304, "body": ""})", FetchResult::StreamFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListFaults(c.faults);
        std::stringstream body;
        body << "kept:";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(FetchResource("KARVO/version.txt", body, kMaxVersionListBytes), c.result);
        EXPECT_LE(SecondsSince(start), 2.0);
        EXPECT_EQ(body.str(), c.result == FetchResult::Ok ? "kept:" + kListBody : "kept:");
    }
    EXPECT_EQ(server_->RequestedPaths().size(), std::size(cases)) << "no redirection is followed";
}

// A broken server's answer is not taken as a version list or an image: every check shows
// its stream failure text and the download fails.
TEST_F(FetchFaults, MalformedAnswersShowTheStreamFailureTexts) {
    karvo_.SetVersion("T1.0");
    karvo_.SetProgrammerVersion("A1.0");
    root_.Write("DVM/KARVO/KARVO_1_9.bin", "image of 1.9");
    const std::string lists = "1.0\n9.9\n";
    const std::string faults[] = {
        R"({"status_line": "HTTP/x 500 Internal Server Error", "body": ")" + std::string("1.0\\n9.9\\n") + "\"}",
        R"({"lengths": [8, 4]})",
        R"({"status": 302, "location": "/DVM/elsewhere", "body": "1.0\n9.9\n"})",
    };
    root_.Write("DVM/KARVO/version.txt", lists);
    root_.Write("DVM/USB-Dromo/version.txt", lists);
    root_.Write("DVM/app_macos/version.txt", lists);
    for (const std::string& f : faults) {
        SCOPED_TRACE(f);
        std::string json = "{";
        for (const char* path : {"/DVM/KARVO/version.txt", "/DVM/USB-Dromo/version.txt", "/DVM/app_macos/version.txt",
                                 "/DVM/KARVO/KARVO_1_9.bin"})
            json += std::string(json.size() > 1 ? ", " : "") + "\"" + path + "\": " + f;
        server_->SetFaults(json + "}");
        const CheckOutcome unit = RunUnitCheck(1, karvo_);
        EXPECT_EQ(unit.status_text, "Error during checking upgrade [T1]");
        EXPECT_EQ(unit.status_colour, kRed);
        EXPECT_FALSE(unit.combo_changed);
        EXPECT_FALSE(unit.list_loaded);
        const CheckOutcome adapter = RunAdapterCheck(karvo_);
        EXPECT_EQ(adapter.status_text, "Error [T1]");
        EXPECT_FALSE(adapter.list_loaded);
        const AppCheckOutcome app = RunAppCheck("1.1");
        EXPECT_EQ(app.status_text, "Error during checking upgrade [A1]");
        EXPECT_FALSE(app.update_available);
        std::stringstream image;
        EXPECT_EQ(DownloadImage(UnitImageResource(1, "1.9"), image), FetchResult::StreamFailure);
        EXPECT_EQ(image.str(), "");
    }
    // The same lists well served are offered.
    server_->SetFaults("{}");
    EXPECT_EQ(RunUnitCheck(1, karvo_).status_text, "Available (version 9.9)");
}

// The status line's form, on its own.
TEST(StatusLine, OnlyTheTwoFormsCount) {
    const struct {
        const char* line;
        int status;  // -1: not a status line
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n", 200},  {"HTTP/1.1 404 Not Found\r\n", 404}, {"HTTP/1.1 200\r\n", 200},
        {"HTTP/1.1 200\n", 200},        {"HTTP/2 200\r\n", 200},             {"HTTP/2 302 \r\n", 302},
        {"HTTP/1.1 100 Continue\r\n", 100},
        {"HTTP/x 500 Internal Server Error\r\n", -1},
        {"HTTP/1.0 2000 OK\r\n", -1},   {"HTTP/1.0 20 OK\r\n", -1},         {"HTTP/1.0 2x0\r\n", -1},
        {"HTTP/1 200 OK\r\n", -1},      {"HTTP/1.10 200 OK\r\n", -1},       {"HTTP/3 200\r\n", -1},
        {"HTTP/2.0 200\r\n", 200},      {"HTTP/1.0  200 OK\r\n", -1},       {"HTTP/1.0\t200 OK\r\n", -1},
        {"http/1.0 200 OK\r\n", -1},    {" HTTP/1.0 200 OK\r\n", -1},       {"HTTP/1.0 200OK\r\n", -1},
        {"HTTP/1.0 200 OK", 200},       {"", -1},                           {"HTTP/1.0 200\r", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(StatusOfLine(c.line), c.status);
    }
}
