// The real application, started as a process on a virtual display of its own against the
// simulated adapter and unit and the local update server, clicked through the display:
// clicks made while a check or an image download waits for an answer that the server
// holds ask nothing more, then or later; and the window closed during such a request
// closes at once, as on any close: the request ends, the unit's supply off and the
// adapter's LED idle are the last frames, and the program ends with status 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/wx.h>

#include "app_process.h"
#include "gui/main_frame.h"
#include "gui_support.h"
#include "simulator.h"
#include "unit_test_support.h"
#include "update_test_support.h"
#include "x11_windows.h"

extern char** environ;

namespace {

using unittest::Road;

const char* const kTitle = "VOKA Control Dororav BETA v1.1";
const char* const kUnitList = "/DVM/KARVO/version.txt";
const char* const kUnitImage = "/DVM/KARVO/KARVO_2_0.bin";
const char* const kAdapterList = "/DVM/USB-Dromo/version.txt";
const char* const kAdapterImage = "/DVM/USB-Dromo/USB_DROMO_1_4.bin";

// Where a button's centre lies in the main window, from its top-left corner.
struct Spot {
    int x = 0, y = 0;
};

using App = guitest::AppProcess;

// A virtual display of the application's own, so that no window of another test lies
// over the buttons it is clicked on. Stopped by its pid.
class PrivateDisplay {
public:
    PrivateDisplay() {
        for (int n = 150; n < 250 && name_.empty(); ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
            const std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                  nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) {
                pid_ = 0;
                return;
            }
            for (int waited = 0; waited < 10000; waited += 20) {
                if (access(socket.c_str(), F_OK) == 0) {
                    name_ = display;
                    break;
                }
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // lost the race for :n
                    pid_ = 0;
                    break;
                }
                usleep(20000);
            }
        }
    }
    ~PrivateDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int waited = 0; waited < 5000; waited += 20) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(20000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }  // empty when none could start

private:
    pid_t pid_ = 0;
    std::string name_;
};

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ClosingDuringRequests : public unittest::UnitWindowTest {
protected:
    void SetUp() override {
        served_.Write("DVM/app_macos/version.txt", "1.1\n");
        served_.Write("DVM/KARVO/version.txt", "1.9\n2.0\n");
        served_.Write("DVM/KARVO/KARVO_2_0.bin", "image of 2.0");
        served_.Write("DVM/USB-Dromo/version.txt", "1.3\n1.4\n");
        served_.Write("DVM/USB-Dromo/USB_DROMO_1_4.bin", "adapter image of 1.4");
        server_.reset(new update_test::TestHttpServer(served_.path()));
        ASSERT_TRUE(server_->running());
        LearnSpots();
        StartSimulator(karvosim::DeviceKind::Unit);
    }
    void TearDown() override {
        UnitWindowTest::TearDown();
        server_.reset();
    }

    // The same window in this process shows where the buttons are.
    void LearnSpots() {
        OpenWindow();
        guitest::Pump(300);
        const wxPoint origin = frame->GetScreenPosition();
        auto centre = [&](wxWindow* w) {
            const wxPoint p = w->GetScreenPosition() - origin;
            const wxSize s = w->GetSize();
            return Spot{p.x + s.x / 2, p.y + s.y / 2};
        };
        check_ = centre(frame->Button1);
        update_ = centre(frame->Button8);
        adapter_check_ = centre(frame->Button14);
        adapter_update_ = centre(frame->Button15);
        CloseWindow();
    }

    // Starts the application against the simulator and the server and waits until its
    // window shows the connected unit.
    void StartApp() {
        home_ = guitest::TestRoot() + "/closing-home-" + std::to_string(++runs_);
        for (const std::string& d : {home_, home_ + "/data", home_ + "/data/voka-control-dororav"})
            mkdir(d.c_str(), 0700);
        std::fclose(std::fopen((home_ + "/data/voka-control-dororav/settings.ini").c_str(), "w"));
        sim->ClearLog();
        app_.reset(new App(home_, {"VOKA_SERIAL_PORTS=" + std::string(std::getenv("VOKA_SERIAL_PORTS")),
                                   "VOKA_UPDATE_HOST=" + server_->authority(), "VOKA_AUDIO_DEVICE=null",
                                   "DISPLAY=" + display_.name()}));
        ASSERT_GT(app_->pid(), 0);
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const guitest::XWin& w : x_.WindowsOf(app_->pid()))
                    if (w.title == kTitle) window_ = w.id;
                return window_ != 0;
            },
            20000))
            << "no main window";
        // Connected: the trouble codes were read after the last power-on, and the window
        // has had the announcement.
        ASSERT_TRUE(WaitFor(
            [&] {
                const Road road(*sim);
                const double errors = road.LastTimeOf("r:46");
                return errors >= 0 && errors > road.LastTimeOf("3:01");
            },
            20000))
            << Road(*sim).Describe();
    }

    size_t Asked(const std::string& path) const {
        size_t n = 0;
        for (const std::string& p : server_->RequestedPaths()) n += p == path;
        return n;
    }

    // Clicks `at` until the server is asked for `path` (a click before the window has had
    // the unit's announcement or the list asks nothing); false when it never is.
    bool ClickUntilAsked(const Spot& at, const std::string& path) {
        const size_t before = Asked(path);
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!x_.ClickAt(window_, at.x, at.y)) {
                ADD_FAILURE() << "no XTEST on this display";
                return false;
            }
            if (WaitFor([&] { return Asked(path) > before; }, 1000)) return true;
        }
        return false;
    }

    // Clicks `at` three times more, a little apart, as an impatient user does.
    void ClickAgain(const Spot& at) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(x_.ClickAt(window_, at.x, at.y));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }

    // Closes the window while the request to `path` is held: the application ends at
    // once, the hold still on, as on any close.
    void CloseDuringHeldRequest(const std::string& path, size_t asked) {
        ASSERT_EQ(Asked(path), asked) << "a click during the request asked again";
        x_.RequestClose(window_);
        const int status = app_->WaitExit(5000);
        EXPECT_EQ(status, 0) << "the application did not end at once and normally";
        server_->SetFaults("{}");
        if (status == -1) EXPECT_EQ(app_->WaitExit(15000), 0) << "the application did not end normally";

        std::vector<karvosim::Bytes> requests;
        for (const karvosim::LogEntry& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() >= 5) requests.push_back(e.bytes);
        ASSERT_GE(requests.size(), 2u);
        const karvosim::Bytes& supply = requests[requests.size() - 2];
        const karvosim::Bytes& led = requests.back();
        EXPECT_EQ(supply[2], '3');
        EXPECT_EQ(supply[3], 0) << "supply off";
        EXPECT_EQ(led[2], '2');
        EXPECT_EQ(led[3], 2) << "LED idle";
    }

    void Hold(const std::string& path) { server_->SetFaults("{\"" + path + "\": {\"hold\": true}}"); }

    update_test::TempDir served_;
    std::unique_ptr<update_test::TestHttpServer> server_;
    PrivateDisplay display_;
    guitest::XSession x_{display_.name().empty() ? std::string(":no-display") : display_.name()};
    std::unique_ptr<App> app_;
    unsigned long window_ = 0;
    std::string home_;
    int runs_ = 0;
    Spot check_, update_, adapter_check_, adapter_update_;
};

}  // namespace

// Three more clicks on Check update while the list is held ask nothing more, then or once
// the answer is in; the next click asks again, and a close during that check ends it.
TEST_F(ClosingDuringRequests, AHeldCheck) {
    ASSERT_TRUE(x_.ok()) << "no display of its own (Xvfb)";
    StartApp();
    Hold(kUnitList);
    ASSERT_TRUE(ClickUntilAsked(check_, kUnitList)) << "the click asked nothing";
    ClickAgain(check_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Asked(kUnitList), 1u) << "a click during the request asked again";
    server_->SetFaults("{}");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(Asked(kUnitList), 1u) << "a click made during the request ran afterwards";

    Hold(kUnitList);
    ASSERT_TRUE(ClickUntilAsked(check_, kUnitList)) << "the window did not answer after the request";
    ClickAgain(check_);
    CloseDuringHeldRequest(kUnitList, 2);
}

// Clicks on both Update buttons while the unit's image is held start no other download;
// a close during the download ends it.
TEST_F(ClosingDuringRequests, AHeldImageDownload) {
    ASSERT_TRUE(x_.ok()) << "no display of its own (Xvfb)";
    StartApp();
    ASSERT_TRUE(ClickUntilAsked(check_, kUnitList)) << "the check asked nothing";
    ASSERT_TRUE(ClickUntilAsked(adapter_check_, kAdapterList)) << "the adapter check asked nothing";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both lists shown
    Hold(kUnitImage);
    ASSERT_TRUE(ClickUntilAsked(update_, kUnitImage)) << "the click asked nothing";
    ClickAgain(update_);
    ClickAgain(adapter_update_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Asked(kAdapterImage), 0u) << "the adapter's Update started a download";
    CloseDuringHeldRequest(kUnitImage, 1);
    EXPECT_EQ(Asked(kAdapterImage), 0u);
}
