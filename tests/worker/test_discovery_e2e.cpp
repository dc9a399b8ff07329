// The real main window with its worker against simulated adapters on pseudo-terminals,
// reached through VOKA_SERIAL_PORTS: discovery, the frames on the line, unplug and
// replug, and shut-down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "events.h"
#include "worker_support.h"

using namespace wtest;

namespace {

// The length comes from strlen, so the closing zero stays out of the bytes, and a text with a zero
// inside would be cut there.
karvosim::Bytes Text(const char* s) { return karvosim::Bytes(s, s + strlen(s)); }

// The window is held here rather than in the tests, so TearDown still closes it when an ASSERT
// leaves a test early. Tests that close it themselves set f to nullptr first, which keeps a dead
// pointer from being closed again.
class Discovery : public ::testing::Test {
protected:
    void TearDown() override {
        CloseFrame(f);
        // The port list outlives a test. Pointing it at a path that does not exist keeps the next
        // window from inheriting this test's adapter.
        UsePorts({TestRoot() + "/no-such-port"});
    }

    // A simulated adapter with the given version text, serial number and PCB data.
    std::unique_ptr<SimAdapter> Adapter(const char* name, const char* version, bool answers_led = true) {
        std::unique_ptr<SimAdapter> a(new SimAdapter(name));
        // The replies are set before the link is listed and the window made, so the first request
        // on the line already meets them.
        a->sim->Edit([&](karvosim::AdapterState& s, karvosim::DeviceState&) {
            s.version = version;
            s.serial = Text("DR12345678");
            s.pcb = Text("USB-DROMO v2 A&B");
            s.answers_led = answers_led;
        });
        return a;
    }

    bool WaitLabel(wxStaticText* t, const std::string& text, int ms = 5000) {
        // Labels change only while events are pumped, so this pumps instead of sleeping. It
        // returns on the first match and gives false once ms have passed.
        return PumpUntil([&] { return Label(t) == text; }, ms);
    }

    DVM_OSX_MainFrame* f = nullptr;
};

// The discovery's own requests open the log; the adapter is asked for its version once.
void ExpectDiscoveryFrames(const std::string& sent, const std::string& discovery) {
    // The three checks split the log at the end of the discovery. With "v45" the first three
    // requests must match and the search for '4' or '5' starts at index 3, so later unit commands
    // pass but a second read of serial number or PCB data fails. With "v2" the search starts at
    // index 2, so those reads may not occur there either.
    EXPECT_EQ(sent.substr(0, discovery.size()), discovery) << sent;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'v'), 1) << sent;
    EXPECT_EQ(sent.find_first_of("45", discovery.size()), std::string::npos) << sent;
}

}  // namespace

TEST_F(Discovery, AdapterRunningItsProgramIsFoundAndShown) {
    auto a = Adapter("adapter", "p1.3");
    UsePorts({a->link});
    f = NewFrame();
    // The PCB data is the last of the three replies, so waiting for this label lets the earlier
    // ones arrive as well.
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B")) << "PCB data shown with & as it is";
    Pump(300);
    EXPECT_EQ(Label(f->StaticText68), "Connected");
    EXPECT_TRUE(HasColour(f->StaticText68, 0, 160, 0));
    EXPECT_EQ(Label(f->StaticText74), "Connected");
    EXPECT_EQ(Label(f->StaticText75), "1.3");
    EXPECT_TRUE(HasColour(f->StaticText75, 0, 0, 0));
    EXPECT_EQ(Label(f->StaticText76), "DR12345678");
    EXPECT_TRUE(f->Button14->IsEnabled()) << "adapter Check update";
    EXPECT_TRUE(f->TimerDeviceConnection.IsRunning()) << "the unit connection started";
    // Version, serial number, PCB data; then the adapter is only watched (what follows
    // belongs to the unit connection).
    ExpectDiscoveryFrames(a->Requests(), "v45");
}

TEST_F(Discovery, AdapterInItsBootloaderNeedsAnUpgradeAndStartsNoUnitConnection) {
    auto a = Adapter("adapter", "P1.0", false);
    UsePorts({a->link});
    f = NewFrame();
    ASSERT_TRUE(WaitLabel(f->StaticText75, "N/A (upgrade required)"));
    EXPECT_TRUE(HasColour(f->StaticText75, 255, 0, 0));
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B"));
    Pump(500);
    EXPECT_EQ(Label(f->StaticText68), "Connected");
    EXPECT_FALSE(f->TimerDeviceConnection.IsRunning());
    EXPECT_FALSE(f->karvo->GetProgrammerSoftwareState());
    // The whole log is compared here, not just its beginning, so a single further request within
    // the pumped half second fails the test.
    EXPECT_EQ(a->Requests(), "v45") << "nothing is sent to a unit";
}

TEST_F(Discovery, VersionZeroPointOneIsSettledByTheLedReply) {
    struct Case {
        const char* version;
        bool answers_led;
        const char* shown;
        bool program;
    } cases[] = {
        {"p0.1", true, "0.1", true},
        {"P0.1", true, "0.1", true},
        {"p0.1", false, "N/A (upgrade required)", false},
        {"P0.1", false, "N/A (upgrade required)", false},
    };
    int n = 0;
    // Each round has its own adapter, link name and window, so nothing learned from one version
    // carries over. Upper and lower case give the same result in this table; answers_led makes the
    // difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.version << " led " << c.answers_led);
        auto a = Adapter(("adapter" + std::to_string(n++)).c_str(), c.version, c.answers_led);
        UsePorts({a->link});
        f = NewFrame();
        ASSERT_TRUE(WaitLabel(f->StaticText75, c.shown));
        Pump(400);
        EXPECT_EQ(f->TimerDeviceConnection.IsRunning(), c.program);
        EXPECT_EQ(f->karvo->GetProgrammerSoftwareState(), c.program);
        EXPECT_EQ(Label(f->StaticText68), "Connected");
        // The LED decides; serial number and PCB data are not read on this road.
        const std::string sent = a->Requests();
        ExpectDiscoveryFrames(sent, "v2");
        if (!c.program) {
            // The search starts at index 1, behind the 'v'. Repeated LED tries such as "v222"
            // pass, while "v23" fails.
            EXPECT_EQ(sent.find_first_not_of('2', 1), std::string::npos) << sent << ": only the LED tries";
        }
        EXPECT_EQ(Label(f->StaticText76), "N/A");
        if (c.answers_led) {
            EXPECT_EQ(a->sim->Adapter().led, A_Led_Idle);
        }
        // The window closes while this round's adapter still exists, and clearing f keeps TearDown
        // from closing it a second time.
        CloseFrame(f);
        f = nullptr;
    }
}

TEST_F(Discovery, OfTwoPortsOnlyTheSecondAnswersAndBecomesTheAdapter) {
    SilentPort silent("silent");
    auto a = Adapter("adapter", "p1.3");
    // The silent port is listed first, so finding the adapter proves that a port without replies
    // does not end the search.
    UsePorts({silent.link, a->link});
    f = NewFrame();
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B"));
    std::string path;
    ASSERT_TRUE(f->karvo->IsProgrammerConnected(path));
    EXPECT_EQ(path, a->link);
    // The silent port was asked for the adapter version (and then closed).
    unsigned char buf[256];
    int flags = fcntl(silent.master, F_GETFL);
    // Without O_NONBLOCK a read from an empty line would wait forever. Now it returns -1 and the
    // check on n fails instead of hanging the run.
    fcntl(silent.master, F_SETFL, flags | O_NONBLOCK);
    ssize_t n = read(silent.master, buf, sizeof(buf));
    ASSERT_GE(n, 3);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[2], 'v');
    ExpectDiscoveryFrames(a->Requests(), "v45");
}

TEST_F(Discovery, UnpluggingShowsDisconnectedAndReplugFindsItAgain) {
    auto a = Adapter("adapter", "p1.3");
    UsePorts({a->link});
    f = NewFrame();
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B"));
    Pump(200);

    a->sim->Unplug();
    // The path goes with the adapter (a dangling link could meet another test's line).
    unlink(a->link.c_str());
    ASSERT_TRUE(WaitLabel(f->StaticText74, "Disconnected", 3000));
    Pump(300);
    EXPECT_EQ(Label(f->StaticText68), "Disconnected");
    EXPECT_TRUE(HasColour(f->StaticText68, 255, 0, 0));
    EXPECT_EQ(Label(f->StaticText69), "Disconnected");
    EXPECT_TRUE(HasColour(f->StaticText69, 255, 0, 0));
    for (wxStaticText* t : {f->StaticText75, f->StaticText76, f->StaticText77}) EXPECT_EQ(Label(t), "N/A");
    EXPECT_FALSE(f->Button14->IsEnabled());
    EXPECT_FALSE(f->Button1->IsEnabled());
    EXPECT_FALSE(f->TimerDeviceConnection.IsRunning());
    EXPECT_EQ(f->karvo->GetLineHandle(), -1) << "the lost adapter's line is closed";
    std::string path;
    EXPECT_FALSE(f->karvo->IsProgrammerConnected(path));

    // The log is cleared before the replug because the frame check allows only one 'v', and the
    // first discovery has already left one.
    a->sim->ClearLog();
    ASSERT_TRUE(a->sim->Replug());
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B", 5000));
    EXPECT_TRUE(WaitLabel(f->StaticText68, "Connected"));
    ExpectDiscoveryFrames(a->Requests(), "v45");
}

TEST_F(Discovery, QuickReplugBehindTheSamePathIsNoticed) {
    auto a = Adapter("adapter", "p1.3");
    UsePorts({a->link});
    f = NewFrame();
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B"));
    Pump(200);
    // An empty log makes any later 'v' proof of a new discovery.
    a->sim->ClearLog();
    // Gone and back before the next watch: the path is listed all the time.
    a->sim->Unplug();
    ASSERT_TRUE(a->sim->Replug());
    // The PCB label may still show its old text here, so waiting for it alone could succeed at
    // once. The version request has to be seen first.
    ASSERT_TRUE(PumpUntil([&] { return a->Requests().find('v') != std::string::npos; }, 4000))
        << "the dead line was not noticed";
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B"));
    EXPECT_TRUE(WaitLabel(f->StaticText68, "Connected"));
    EXPECT_TRUE(f->Button14->IsEnabled());
}

TEST_F(Discovery, NoPortShowsDisconnectedAndNewPortsShowRecognizingOnce) {
    UsePorts({TestRoot() + "/no-port-yet"});
    f = NewFrame();
    EXPECT_TRUE(WaitLabel(f->StaticText68, "Disconnected", 2000));
    EXPECT_TRUE(HasColour(f->StaticText68, 255, 0, 0));
    // A silent port appears: "Recognizing..." once, then "Disconnected" again.
    SilentPort silent("late");
    UsePorts({silent.link});
    EXPECT_TRUE(WaitLabel(f->StaticText68, "Recognizing...", 3000));
    // This wait succeeds only if the label leaves "Recognizing..." again, so the order of the two
    // waits is part of the test.
    EXPECT_TRUE(WaitLabel(f->StaticText68, "Disconnected", 3000));
}

// ---- shut-down ----

TEST_F(Discovery, ShutDownWithAnAdapterSendsSupplyOffThenLedIdle) {
    auto a = Adapter("adapter", "p1.3");
    UsePorts({a->link});
    f = NewFrame();
    ASSERT_TRUE(WaitLabel(f->StaticText77, "USB-DROMO v2 A&B"));
    // Hold the unit connection so that only the shut-down talks on the line.
    f->TimerDeviceConnection.Stop();
    // Pumping after the timer stops gives requests already under way time to finish before the log
    // is cleared; a late one would be counted among the two shut-down frames.
    Pump(600);
    a->sim->ClearLog();
    // The id is taken while the window exists. A closed top-level window is destroyed later from
    // the event loop, so its end is found by looking up the id and never through f.
    const wxWindowID id = f->GetId();
    f->Close(false);
    ASSERT_TRUE(PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 3000));
    f = nullptr;
    std::vector<karvosim::Bytes> requests;
    for (const karvosim::LogEntry& e : a->sim->Log())
        if (e.direction == karvosim::Direction::ToDevice) requests.push_back(e.bytes);
    ASSERT_EQ(requests.size(), 2u);
    // The command is at index 2 and its argument at index 3, so the sizes are asserted before
    // those bytes are read.
    ASSERT_GE(requests[0].size(), 5u);
    ASSERT_GE(requests[1].size(), 5u);
    EXPECT_EQ(requests[0][2], '3');
    EXPECT_EQ(requests[0][3], 0) << "supply line off";
    EXPECT_EQ(requests[1][2], '2');
    EXPECT_EQ(requests[1][3], A_Led_Idle);
    EXPECT_FALSE(a->sim->Adapter().supply_on);
}

TEST_F(Discovery, ShutDownWithoutAnAdapterSendsNothingAndJoinsTheWorker) {
    // This adapter is alive but its link is not listed, so a single byte in its log would show
    // that the window opened a port outside the list.
    auto a = Adapter("unlisted", "p1.3");
    UsePorts({TestRoot() + "/no-such-port"});
    f = NewFrame();
    Pump(700);
    const wxWindowID id = f->GetId();
    f->Close(false);
    EXPECT_TRUE(PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 3000));
    f = nullptr;
    EXPECT_TRUE(a->sim->Log().empty());
}
