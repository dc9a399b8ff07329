// The update-server client against the local test server: request paths, failures,
// checks end to end, the browser address and image downloads.
#include <chrono>
#include <sstream>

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
using Paths = std::vector<std::string>;

namespace {

// A /DVM/ tree with every list and two images, served by the test server.
class UpdateServerTest : public ::testing::Test {
protected:
    // The lists mix CR LF and LF, and the KARVO list has no final line end, so its last version
    // must be read without one. The server starts later, in Start, because each test picks its own
    // faults.
    void SetUp() override {
        root_.Write("DVM/KARVO/version.txt", "1.7\r\n1.8\r\n1.9");
        root_.Write("DVM/PC/version.txt", "2.0\n2.1\n");
        root_.Write("DVM/USB-Dromo/version.txt", "0.9\n1.0\n");
        root_.Write("DVM/app_macos/version.txt", "1.0\n1.2\n");
        root_.Write("DVM/KARVO/KARVO_1_9.bin", image19_);
        root_.Write("DVM/KARVO/KARVO_1_8.bin", image18_);
        root_.Write("DVM/USB-Dromo/USB_DROMO_1_0.bin", adapter10_);
    }

    // Starts the server (with faults) and points VOKA_UPDATE_HOST at it.
    void Start(const std::vector<std::string>& faults = {}) {
        // Faults are passed as pairs of an option and "path=value", the path being the one the
        // server sees, with its /DVM prefix.
        server_ = std::make_unique<TestHttpServer>(root_.path(), faults);
        // A failed ASSERT leaves only this helper, not the test that called it. The host variable
        // is then not set by Start.
        ASSERT_TRUE(server_->running());
        host_ = std::make_unique<ScopedEnv>("VOKA_UPDATE_HOST", server_->authority());
    }

    // Members are destroyed in reverse order: the host override goes first, then the server, then
    // the directory it serves. Keep this order when adding members.
    TempDir root_;
    std::unique_ptr<TestHttpServer> server_;
    std::unique_ptr<ScopedEnv> host_;
    Karvo karvo_;
    // The explicit length is needed because the text has a NUL at index 10, where a plain pointer
    // constructor would stop. The 18 bytes include the literal's own terminator, so the image also
    // ends in a NUL.
    const std::string image19_ = std::string("\x01image-1.9\x00\xff tail", 18);
    const std::string image18_ = "image 1.8";
    const std::string adapter10_ = std::string(3000, 'A') + "end";
};

}  // namespace

TEST_F(UpdateServerTest, ChecksAskExactlyTheirLists) {
    Start();
    // The same string is reused for three checks, so each has to overwrite what the one before
    // left in it.
    std::string asked;
    karvo_.SetVersion("T1.8");
    CheckOutcome unit = RunUnitCheck(1, karvo_, &asked);
    EXPECT_EQ(asked, "KARVO/version.txt");
    EXPECT_EQ(unit.combo_items, (Paths{"1.7", "1.8", "1.9"}));
    // The selection is a zero-based index: 2 points at "1.9", the newest of the three items.
    EXPECT_EQ(unit.combo_selection, 2);
    EXPECT_EQ(unit.selected_version, "1.9");
    EXPECT_EQ(unit.status_text, "Available (version 1.9)");
    EXPECT_EQ(unit.status_colour, kGreen);

    // Unit 2 reads the PC list, whose newest entry 2.1 equals the installed version. The list
    // still counts as loaded although nothing is offered.
    karvo_.SetVersion("k2.1");
    CheckOutcome card = RunUnitCheck(2, karvo_, &asked);
    EXPECT_EQ(asked, "PC/version.txt");
    EXPECT_EQ(card.status_text, "Your version is up to date");
    EXPECT_TRUE(card.list_loaded);

    // Unit 0 has no list: the asked path is emptied, the combo box stays untouched and no request
    // is sent, as the final path list confirms.
    CheckOutcome none = RunUnitCheck(0, karvo_, &asked);
    EXPECT_EQ(asked, "");
    EXPECT_FALSE(none.combo_changed);

    karvo_.SetProgrammerVersion("A1.0");
    CheckOutcome adapter = RunAdapterCheck(karvo_);
    EXPECT_EQ(adapter.status_text, "Your version is up to date");
    EXPECT_EQ(adapter.update_button, ButtonChange::Disable);

    AppCheckOutcome app = RunAppCheck("1.1");
    EXPECT_EQ(app.status_text, "Available (version 1.2)");

    // Order and number both count here: one request for each check that has a list, and none
    // repeated.
    EXPECT_EQ(server_->RequestedPaths(),
              (Paths{"/DVM/KARVO/version.txt", "/DVM/PC/version.txt", "/DVM/USB-Dromo/version.txt",
                     "/DVM/app_macos/version.txt"}));
}

TEST_F(UpdateServerTest, FetchAppendsTheBody) {
    Start();
    std::stringstream body;
    // Writing with << leaves the put position at the end, so the fetch appends. A stream
    // constructed with this text would be overwritten from its start.
    body << "kept:";
    ASSERT_EQ(FetchResource("USB-Dromo/USB_DROMO_1_0.bin", body), FetchResult::Ok);
    EXPECT_EQ(body.str(), "kept:" + adapter10_);
}

TEST_F(UpdateServerTest, ErrorStatusesAndAClosedPortAreStreamFailures) {
    Start({"--status", "/DVM/KARVO/version.txt=404", "--status", "/DVM/PC/version.txt=500",
           "--status", "/DVM/app_macos/version.txt=404"});
    karvo_.SetVersion("T1.0");
    EXPECT_EQ(RunUnitCheck(1, karvo_).status_text, "Error during checking upgrade [T1]");
    EXPECT_EQ(RunUnitCheck(2, karvo_).status_text, "Error during checking upgrade [T1]");
    EXPECT_EQ(RunAppCheck("1.1").status_text, "Error during checking upgrade [A1]");
    // The file is not in the tree. The caller must get only the failure, with no text of the
    // server's error answer in the stream.
    std::stringstream body;
    EXPECT_EQ(FetchResource("KARVO/missing.txt", body), FetchResult::StreamFailure);
    EXPECT_EQ(body.str(), "");

    ClosedPort closed;
    // This override replaces the address set by Start. As a local it is destroyed before the
    // fixture's host_, so the two are undone in reverse order.
    ScopedEnv to_closed("VOKA_UPDATE_HOST", closed.authority());
    const CheckOutcome unit = RunUnitCheck(1, karvo_);
    EXPECT_EQ(unit.status_text, "Error during checking upgrade [T1]");
    EXPECT_EQ(unit.status_colour, kRed);
    // After a failure the outcome leaves the combo box as it was and does not report a loaded
    // list.
    EXPECT_FALSE(unit.list_loaded);
    EXPECT_FALSE(unit.combo_changed);
    EXPECT_EQ(RunAdapterCheck(karvo_).status_text, "Error [T1]");
    EXPECT_EQ(RunAppCheck("1.1").status_text, "Error during checking upgrade [A1]");
}

TEST_F(UpdateServerTest, StalledServerTimesOutAfterAboutSixSeconds) {
    // The stall of 30 s lies beyond the upper bound of 20 s, so a client that simply waited for
    // the server would fail the test.
    Start({"--stall", "/DVM/KARVO/version.txt=30"});
    karvo_.SetVersion("T1.0");
    // The steady clock is not moved by changes of the system time, which could falsify the
    // measured wait.
    const auto start = std::chrono::steady_clock::now();
    const CheckOutcome o = RunUnitCheck(1, karvo_);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(o.status_text, "Error during checking upgrade [T1]");
    EXPECT_FALSE(o.list_loaded);
    // The lower bound shows that the client really waited and did not fail at once for another
    // reason. The upper one is wide to allow for a slow machine.
    EXPECT_GE(seconds, 5.0);
    EXPECT_LT(seconds, 20.0);
}

TEST_F(UpdateServerTest, MalformedHostIsTheHostFailureWithoutARequest) {
    Start();
    const std::string good = server_->authority();
    // Most of these hold the address of the running server or a usable host, so only the form is
    // at fault: a scheme, a path, an empty or out-of-range port, a bracketed IPv6 address, a
    // space. An empty value is refused too and does not fall back to a default.
    const std::string values[] = {"http://" + good, good + "/DVM", "127.0.0.1:",
                                  "127.0.0.1:0", "127.0.0.1:99999", "", "[::1]:" +
                                  std::to_string(server_->port()), "bad host"};
    karvo_.SetVersion("T1.0");
    karvo_.SetProgrammerVersion("A1.0");
    for (const std::string& value : values) {
        SCOPED_TRACE("VOKA_UPDATE_HOST=" + value);
        ScopedEnv bad("VOKA_UPDATE_HOST", value);
        const CheckOutcome unit = RunUnitCheck(1, karvo_);
        // The 2 in the brackets marks a host failure, the 1 in other tests a failed stream. Keep
        // them apart, since the text is what tells the two cases from each other.
        EXPECT_EQ(unit.status_text, "Error during checking upgrade [T2]");
        EXPECT_EQ(unit.status_colour, kRed);
        EXPECT_EQ(RunAdapterCheck(karvo_).status_text, "Error [T2]");
        EXPECT_EQ(RunAppCheck("1.1").status_text, "Error during checking upgrade [A2]");
        std::stringstream image;
        EXPECT_EQ(DownloadImage("KARVO/KARVO_1_9.bin", image), FetchResult::HostFailure);
        EXPECT_EQ(AppPackageUrl("1.2"), "");
    }
    // Several values contain the good address, so this shows that they were refused before any
    // connection to it.
    EXPECT_TRUE(server_->RequestedPaths().empty());
}

TEST_F(UpdateServerTest, BodyCutShortIsNoAnswer) {
    // Eight bytes are "1.7", CR LF and "1.8", a cut that leaves a well-formed shorter list. Only
    // the missing rest of the body reveals it.
    Start({"--cut", "/DVM/KARVO/version.txt=8", "--cut", "/DVM/KARVO/KARVO_1_9.bin=5"});
    karvo_.SetVersion("T1.7");
    // "1.7\r\n1.8" of "1.7\r\n1.8\r\n1.9" would offer 1.8 as the newest.
    const CheckOutcome o = RunUnitCheck(1, karvo_);
    EXPECT_EQ(o.status_text, "Error during checking upgrade [T1]");
    EXPECT_FALSE(o.combo_changed);
    EXPECT_FALSE(o.list_loaded);
    std::stringstream image;
    EXPECT_EQ(DownloadImage(UnitImageResource(1, "1.9"), image), FetchResult::StreamFailure);
    EXPECT_EQ(image.str(), "");
}

TEST_F(UpdateServerTest, AppCheckOffersDownloadAndTheBrowserAddress) {
    Start();
    const AppCheckOutcome o = RunAppCheck("1.1");
    // The address below is built from newest_version, so the test stops if no update was found.
    ASSERT_TRUE(o.update_available);
    EXPECT_TRUE(o.set_button_label);
    EXPECT_EQ(o.status_colour, kGreen);
    EXPECT_EQ(AppPackageUrl(o.newest_version),
              "http://" + server_->authority() +
                  "/DVM/app_macos/bin/VOKA_Control_Dororav_1_2_for_macOS.zip");
    {
        // A host without a port is valid, and the address then carries none. The version's dot
        // becomes an underscore in the file name: 1.2 gives 1_2.
        ScopedEnv bare("VOKA_UPDATE_HOST", "127.0.0.1");  // only built, never asked
        EXPECT_EQ(AppPackageUrl("1.2"),
                  "http://127.0.0.1/DVM/app_macos/bin/VOKA_Control_Dororav_1_2_for_macOS.zip");
    }
    // Text that is not a version yields no address, so a "../" cannot get into the path.
    EXPECT_EQ(AppPackageUrl("../1"), "");
    EXPECT_EQ(AppPackageUrl(""), "");
    EXPECT_EQ(server_->RequestedPaths(), (Paths{"/DVM/app_macos/version.txt"}));
}

TEST_F(UpdateServerTest, ImageDownloadsFillAReusedStream) {
    Start({"--status", "/DVM/PC/PC_2_1.bin=500"});
    std::stringstream image;
    // Old content and a set failbit must both be cleared before the download, as writes to a
    // failed stream do nothing.
    image << "left over";
    image.setstate(std::ios::failbit);  // as a copy of an empty file leaves it

    ASSERT_EQ(DownloadImage(UnitImageResource(1, "1.9"), image), FetchResult::Ok);
    EXPECT_EQ(image.str(), image19_);
    EXPECT_TRUE(image.good());
    // Loading reads from the stream, so the downloads that follow also start from one that has
    // been used.
    ASSERT_EQ(karvo_.LoadBootData(image), 0);
    // Building the string from iterators keeps the NUL bytes, so the whole image is compared.
    EXPECT_EQ(std::string(karvo_.program_data.begin(), karvo_.program_data.end()), image19_);

    // This image has 9 bytes after one of 18, so any rest of the earlier content would show.
    ASSERT_EQ(DownloadImage(UnitImageResource(1, "1.8"), image), FetchResult::Ok);
    EXPECT_EQ(image.str(), image18_);
    ASSERT_EQ(DownloadImage(AdapterImageResource("1.0"), image), FetchResult::Ok);
    EXPECT_EQ(image.str(), adapter10_);

    // A failed download leaves an empty, usable stream.
    EXPECT_EQ(DownloadImage(UnitImageResource(2, "2.1"), image), FetchResult::StreamFailure);
    EXPECT_EQ(image.str(), "");
    EXPECT_TRUE(image.good());
    // The version is refused before a path is requested: the list below has four entries and none
    // for this call.
    EXPECT_EQ(DownloadImage(UnitImageResource(1, "../1"), image), FetchResult::StreamFailure);

    EXPECT_EQ(server_->RequestedPaths(),
              (Paths{"/DVM/KARVO/KARVO_1_9.bin", "/DVM/KARVO/KARVO_1_8.bin",
                     "/DVM/USB-Dromo/USB_DROMO_1_0.bin", "/DVM/PC/PC_2_1.bin"}));
}

TEST_F(UpdateServerTest, FaultsChangedWhileTheServerRuns) {
    Start();
    karvo_.SetProgrammerVersion("A0.9");
    EXPECT_EQ(RunAdapterCheck(karvo_).status_text, "Available (version 1.0)");
    // SetFaults takes a JSON object keyed by path and acts on the running server; an empty object
    // brings back normal answers.
    server_->SetFaults(R"({"/DVM/USB-Dromo/version.txt": {"status": 500}})");
    const CheckOutcome failed = RunAdapterCheck(karvo_);
    EXPECT_EQ(failed.status_text, "Error [T1]");
    EXPECT_FALSE(failed.list_loaded);
    server_->SetFaults("{}");
    EXPECT_EQ(RunAdapterCheck(karvo_).status_text, "Available (version 1.0)");
    // Three checks make three requests: the failed one is not retried, and the last does not reuse
    // an earlier answer.
    EXPECT_EQ(server_->RequestedPaths().size(), 3u);
}
