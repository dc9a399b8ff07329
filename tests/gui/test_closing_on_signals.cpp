// The desktop ends the program with a signal (SIGTERM at log-out, SIGINT, SIGHUP): the
// real application, started as a process against the simulated adapter and unit, closes
// as on its close button: the unit's supply off and the adapter's LED idle are its last
// frames, and it ends with status 0. In the window of this process: a signal that comes
// while a modal dialog is open closes the window once the dialog has gone.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/wx.h>

#include "app/close_signals.h"
#include "app_process.h"
#include "gui/main_frame.h"
#include "gui_support.h"
#include "simulator.h"
#include "unit_test_support.h"
#include "update_test_support.h"

namespace {

using unittest::Road;

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The requests the simulator was sent, in order.
std::vector<karvosim::Bytes> Requests(const karvosim::Simulator& sim) {
    std::vector<karvosim::Bytes> requests;
    for (const karvosim::LogEntry& e : sim.Log())
        if (e.direction == karvosim::Direction::ToDevice && e.valid && e.bytes.size() >= 5) requests.push_back(e.bytes);
    return requests;
}

// The last two requests are the shut-down's: supply off, then LED idle.
void ExpectShutDownFramesLast(const karvosim::Simulator& sim) {
    const std::vector<karvosim::Bytes> requests = Requests(sim);
    ASSERT_GE(requests.size(), 2u);
    const karvosim::Bytes& supply = requests[requests.size() - 2];
    const karvosim::Bytes& led = requests.back();
    EXPECT_EQ(supply[2], '3');
    EXPECT_EQ(supply[3], 0) << "supply off";
    EXPECT_EQ(led[2], '2');
    EXPECT_EQ(led[3], 2) << "LED idle";
}

class ClosingOnSignals : public unittest::UnitWindowTest {};

}  // namespace

TEST_F(ClosingOnSignals, TheConnectedProgramEndsWithTheShutDownFrames) {
    update_test::ClosedPort no_server;  // the start-up check fails at once
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartSimulator(karvosim::DeviceKind::Unit);
        const std::string home = guitest::TestRoot() + "/signal-home-" + std::to_string(++run);
        for (const std::string& d : {home, home + "/data", home + "/data/voka-control-dororav"})
            mkdir(d.c_str(), 0700);
        std::fclose(std::fopen((home + "/data/voka-control-dororav/settings.ini").c_str(), "w"));
        guitest::AppProcess app(home, {"VOKA_SERIAL_PORTS=" + std::string(std::getenv("VOKA_SERIAL_PORTS")),
                                       "VOKA_UPDATE_HOST=" + no_server.authority(), "VOKA_AUDIO_DEVICE=null"});
        ASSERT_GT(app.pid(), 0);
        // Connected: the trouble codes were read after the last power-on.
        ASSERT_TRUE(WaitFor(
            [&] {
                const Road road(*sim);
                const double errors = road.LastTimeOf("r:46");
                return errors >= 0 && errors > road.LastTimeOf("3:01");
            },
            20000))
            << Road(*sim).Describe();
        // Polled: the live view runs.
        const int polls = Road(*sim).Count("A");
        ASSERT_TRUE(WaitFor([&] { return Road(*sim).Count("A") > polls; }, 5000)) << Road(*sim).Describe();
        // Left alone until the window has nothing more to do: the signal must end the
        // program by itself, not with the help of a window event that happens to come.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        ASSERT_EQ(kill(app.pid(), c.signal), 0);
        EXPECT_EQ(app.WaitExit(15000), 0) << "the program did not end normally";
        ExpectShutDownFramesLast(*sim);
    }
}

// A signal while a modal dialog is open: the window stays until the dialog has gone,
// then closes as on its close button.
TEST_F(ClosingOnSignals, AModalDialogHoldsTheCloseUntilItHasGone) {
    StartSimulator(karvosim::DeviceKind::Unit);
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000)) << Road(*sim).Describe();
    const wxWindowID id = frame->GetId();
    CloseOnSignals closer(*frame);
    ASSERT_TRUE(closer.Installed());

    bool open_under_the_dialog = false;
    size_t requests_under_the_dialog = 0;
    {
        wxDialog dialog(frame, wxID_ANY, "Question");
        wxTimer end_dialog;
        end_dialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxWindow* still = wxWindow::FindWindowById(id);
            open_under_the_dialog = still != nullptr && !still->IsBeingDeleted();
            requests_under_the_dialog = Requests(*sim).size();
            dialog.EndModal(wxID_OK);
        });
        dialog.CallAfter([&] {
            raise(SIGTERM);
            end_dialog.StartOnce(800);
        });
        dialog.ShowModal();
    }
    EXPECT_TRUE(open_under_the_dialog) << "closed under a modal dialog";
    EXPECT_GT(requests_under_the_dialog, 0u);
    ASSERT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindWindowById(id) == nullptr; }, 10000))
        << "the window stayed after the dialog";
    frame = nullptr;
    guitest::Pump(100);
    ExpectShutDownFramesLast(*sim);
}
