// The worker object on its own thread against the simulated adapter and unit, with a
// recording sink in place of the window: discovery, unit and card connection, unplug and
// shut-down. No display: what the window would be told is read from the recorder, what
// went over the line from the simulator's log.
#include <gtest/gtest.h>

#include <wx/string.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "pty_pair.h"
#include "recording_posters.h"
#include "simulator.h"
#include "worker/frame_ids.h"
#include "worker/worker.h"

namespace {

using Clock = std::chrono::steady_clock;

// The function-local static runs mkdtemp once per process, so later calls return the same
// directory and tests stay apart by link name alone. If no directory can be made, /tmp itself
// serves.
std::string TempRoot() {
    static std::string root = [] {
        // A writable array rather than a pointer to a literal, because mkdtemp overwrites the six
        // X characters in place.
        char pattern[] = "/tmp/voka-roads-XXXXXX";
        const char* dir = mkdtemp(pattern);
        return std::string(dir != nullptr ? dir : "/tmp");
    }();
    return root;
}

class WorkerRoad : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too. The worker is joined first, while its line and sink still
    // exist; then the simulator stops, and the link's name is removed last so that a later test
    // can use the same path.
    void TearDown() override {
        StopWorker();
        if (sim) sim->Stop();
        unlink(link.c_str());
    }

    void StartSim(karvosim::DeviceKind kind, const std::function<void(karvosim::DeviceState&)>& edit = nullptr) {
        link = TempRoot() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name holds a slash, which would name a missing subdirectory:
        // MatchTheRecordedRoad/unit becomes MatchTheRecordedRoad_unit. The replacement starts one
        // past the root and its separator, so the root's own slashes stay.
        std::replace(link.begin() + static_cast<long>(TempRoot().size()) + 1, link.end(), '/', '_');
        karvosim::SimulatorOptions o;
        o.kind = kind;
        o.link_path = link;
        sim.reset(new karvosim::Simulator(o));
        // Edited before Start, so the worker's first read of the unit already finds the changed
        // state.
        if (edit) sim->Edit([&](karvosim::AdapterState&, karvosim::DeviceState& d) { edit(d); });
        ASSERT_TRUE(sim->Start());
    }

    // The window's part of the start: slots, sink, the licence already accepted, the
    // first adapter search in half a second, the thread.
    void StartWorker() {
        std::string ports;
        for (const std::string& p : ports_first) ports += p + ":";
        setenv("VOKA_SERIAL_PORTS", (ports + link).c_str(), 1);
        setenv("VOKA_AUDIO_DEVICE", "null", 1);
        worker.reset(new Worker());
        worker->BuildSlots();
        worker->SetSink(recorder.Sink());
        worker->AgreementPromptFlag = true;
        worker->TimerProgrammerConnection.Start(500);
        thread = std::thread([this] { worker->Entry([this] { return destroy.load(); }); });
    }

    // Can be called twice: after the first join, or when no worker was started, the thread is not
    // joinable and the call returns before it touches worker. A test may therefore stop the worker
    // itself and leave TearDown to call this again.
    void StopWorker() {
        if (!thread.joinable()) return;
        // The request has to come before the join, which otherwise waits for a loop that was never
        // told to end.
        worker->RequestExit();
        thread.join();
    }

    // Polls the condition on the test thread every 10 ms against a steady clock, so a change of
    // the system time neither shortens nor stretches the wait.
    static bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One more look after the deadline: the condition may have come true during the last
        // sleep, and with ms at 0 this is the sole check.
        return done();
    }

    // The last label posted for `control`, "<none>" before any.
    std::string LastLabel(long control) const {
        auto events = recorder.OfKind(WorkerEvt_StaticTextSetLabel, control);
        // The marker keeps "nothing posted yet" apart from a label that was posted empty, which
        // the firmware warning test waits for.
        return events.empty() ? std::string("<none>") : events.back().text;
    }
    EvtColour LastColour(long control) const {
        auto events = recorder.OfKind(WorkerEvt_StaticTextSetLabel, control);
        return events.empty() ? EvtColour() : events.back().colour;
    }
    bool WaitLabel(long control, const std::string& text, int ms = 8000) const {
        return WaitFor([&] { return LastLabel(control) == text; }, ms);
    }

    // Position of the first event matching, from `from` on; -1 when none.
    int Find(int kind, long control = 0, const char* text = nullptr, int from = 0) const {
        // Searches a snapshot, while callers use the returned index on a later Events() call. That
        // holds because the record grows at its end and no test of this fixture clears it.
        const auto events = recorder.Events();
        for (int i = from; i < static_cast<int>(events.size()); ++i) {
            const RecordedEvent& e = events[i];
            // Control 0 and a null text match anything, while an empty text is a real value to
            // compare. Fields such as colour and flag are not looked at.
            if (e.kind != kind || (control != 0 && e.control != control)) continue;
            if (text != nullptr && e.text != text) continue;
            return i;
        }
        return -1;
    }

    // Command letters the adapter received, in order.
    std::string Requests() const {
        std::string out;
        // The command letter is the third byte of a frame, so frames of two bytes or fewer add
        // nothing. One letter stands for one request: "v45" means three frames.
        for (const karvosim::LogEntry& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() > 2)
                out.push_back(static_cast<char>(e.bytes[2]));
        return out;
    }

    std::string link;
    std::vector<std::string> ports_first;  // listed before the simulator's link
    std::unique_ptr<karvosim::Simulator> sim;
    // Declared before worker, and so destroyed after it: the sink handed to the worker outlives
    // the worker.
    RecordingSink recorder;
    std::unique_ptr<Worker> worker;
    // Must be joined before the fixture is destroyed, since destroying a joinable std::thread ends
    // the process.
    std::thread thread;
    std::atomic<bool> destroy{false};
};

bool Same(const EvtColour& a, const EvtColour& b) { return a == b; }

}  // namespace

TEST_F(WorkerRoad, DiscoveryFindsTheAdapterShowsItAndStartsTheUnitConnection) {
    StartSim(karvosim::DeviceKind::None);
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterUsbDromoConnect) >= 0; }));
    // With start position 0, rfind can match at index 0 alone, so this tests for a prefix and
    // leaves the rest of the label open.
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT77).rfind("USB-DROMO R2", 0), 0u) << LastLabel(FrameIds::ID_STATICTEXT77);

    // The order the window sees: recognising, connected, version, serial, PCB data, the
    // adapter look, then the adapter announced.
    const int recognizing = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT68, "Recognizing...");
    const int connected = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT68, "Connected");
    const int version = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT75, "1.3");
    const int serial = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT76, "UD00004711");
    const int pcb = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT77);
    const int announced = Find(WorkerEvt_AfterUsbDromoConnect);
    // Find gives -1 for a missing event. A strictly rising chain that starts at -1 therefore
    // proves both that these events exist and that they come in this order.
    EXPECT_LT(-1, recognizing);
    EXPECT_LT(recognizing, connected);
    EXPECT_LT(connected, version);
    EXPECT_LT(version, serial);
    EXPECT_LT(serial, pcb);
    EXPECT_LT(pcb, announced);
    EXPECT_TRUE(Same(LastColour(FrameIds::ID_STATICTEXT68), evtcolour::Green));
    EXPECT_TRUE(recorder.Events()[announced].usb.application_running);
    // Polling can miss the moment in which the timer runs, so a '3' in the simulator's log is
    // accepted as well: a logged request stays there.
    EXPECT_TRUE(WaitFor([&] { return worker->TimerDeviceConnection.IsRunning() || Requests().find('3') != std::string::npos; }));

    // Version, serial number and PCB data are asked for once each, first.
    const std::string sent = Requests();
    EXPECT_EQ(sent.substr(0, 3), "v45") << sent;
}

TEST_F(WorkerRoad, UnitConnectionReadsTheUnitAndAnnouncesIt) {
    StartSim(karvosim::DeviceKind::Unit);
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConnect) >= 0; }));

    const int recognizing = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT69, "Recognizing...");
    const int errors = Find(WorkerEvt_AfterKarvoErrorsRead);
    const int name = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT69, "KARVO");
    const int connect = Find(WorkerEvt_AfterKarvoConnect);
    const int update = Find(WorkerEvt_ButtonSetEnable, FrameIds::ID_BUTTON1, nullptr, connect);
    EXPECT_LT(-1, recognizing);
    EXPECT_LT(recognizing, name);
    EXPECT_LT(name, errors);
    EXPECT_LT(errors, connect);
    EXPECT_EQ(update, connect + 1) << "Check update follows the announcement";
    // Then the configuration the connection read, for the Configuration page, before the
    // connected look; no status text of a Read comes with it.
    ASSERT_TRUE(
        WaitFor([&] { return Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT43, "-", connect) >= 0; }));
    const int config = Find(WorkerEvt_AfterKarvoConfigRead);
    const int look = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT43, "-", connect);
    EXPECT_EQ(config, update + 1);
    EXPECT_LT(config, look);
    EXPECT_EQ(Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70, "Configuration read successfully."), -1);
    const KarvoConfigData cfg = recorder.Events()[config].config;
    const std::array<uint8_t, 256> eeprom = sim->Device().eeprom;
    for (int p = 0; p < 11; ++p) EXPECT_EQ(cfg.parameters[p], eeprom[p]) << "parameter " << p;
    EXPECT_EQ(cfg.block_shot, eeprom[0x0B]);
    EXPECT_EQ(cfg.rifle_type, eeprom[0x0C]);
    EXPECT_EQ(cfg.sniper_delay, eeprom[0x0D]);
    EXPECT_EQ(cfg.trigger_equalizer, eeprom[0x0E]);
    EXPECT_EQ(cfg.aug_mode, eeprom[0x0F]);
    EXPECT_EQ(cfg.aug_config1, eeprom[0x10]) << "as the trigger rules left it";
    EXPECT_EQ(cfg.aug_config2, eeprom[0x11]) << "as the trigger rules left it";
    EXPECT_EQ(cfg.cycle_detection, eeprom[0x12]);
    // Marked as the connection's, with the unit it came from (as the labels name it).
    EXPECT_TRUE(cfg.at_connection);
    EXPECT_EQ(cfg.serial, "KV00001234");
    EXPECT_EQ(cfg.pcb_data, LastLabel(FrameIds::ID_STATICTEXT42));
    EXPECT_FALSE(cfg.pcb_data.empty());

    const KarvoConnectData c = recorder.Events()[connect].connect;
    EXPECT_EQ(c.device, DeviceID_Karvo);
    EXPECT_TRUE(c.software_ok);
    EXPECT_FALSE(c.blocking);
    EXPECT_EQ(c.serial, "KV00001234");
    EXPECT_EQ(c.pcb_data, cfg.pcb_data);
    EXPECT_EQ(c.version_number, "1.9");
    EXPECT_EQ(c.generation, worker->ConnectionGeneration.load());
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT45), "1.9");
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT46), "KV00001234");
    EXPECT_TRUE(Same(LastColour(FrameIds::ID_STATICTEXT69), evtcolour::Green));

    // Connected: the live view polls.
    EXPECT_TRUE(WaitFor([&] { return worker->LiveViewPolls.load() >= 3; }));
    EXPECT_TRUE(sim->Adapter().supply_on);
}

TEST_F(WorkerRoad, UnitWhoseEveryThirdReplyIsLateConnectsAndStaysConnected) {
    StartSim(karvosim::DeviceKind::Unit);
    karvosim::Fault late{karvosim::FaultKind::LateReply, 0, -1, 400};
    late.every = 3;
    late.device_only = true;
    late.in_order = true;
    // Added before the worker starts, so identifying the unit has to get through the late replies
    // too, not just the live view.
    sim->AddFault(late);
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConnect) >= 0; }, 20000))
        << "device label " << LastLabel(FrameIds::ID_STATICTEXT69);
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT69), "KARVO");
    const KarvoConnectData c = recorder.Events()[Find(WorkerEvt_AfterKarvoConnect)].connect;
    EXPECT_EQ(c.serial, "KV00001234");
    EXPECT_EQ(c.version_number, "1.9");

    // Connected, the live view keeps polling the same unit through the late replies.
    const int polls = worker->LiveViewPolls.load();
    // The number of events so far is also the index of the next one. The searches below start
    // there and pass over the "Recognizing..." of the first connection.
    const size_t connected = recorder.Count();
    // Twenty polls with even one unit reply each would meet at least six late ones at a rate of
    // one in three. The wait is longer than the default because the late replies slow the line.
    ASSERT_TRUE(WaitFor([&] { return worker->LiveViewPolls.load() >= polls + 20u; }, 20000));
    EXPECT_EQ(Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT69, "Disconnected", static_cast<int>(connected)), -1);
    EXPECT_EQ(Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT69, "Recognizing...", static_cast<int>(connected)), -1);
    // A second announcement would mean that the unit was lost and found again, even if the label
    // reads KARVO at the end.
    EXPECT_EQ(recorder.OfKind(WorkerEvt_AfterKarvoConnect).size(), 1u);
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT69), "KARVO");
}

TEST_F(WorkerRoad, CardConnectionAnnouncesTheCard) {
    StartSim(karvosim::DeviceKind::Card);
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterProgrammingCardConnect) >= 0; }));
    const int connect = Find(WorkerEvt_AfterProgrammingCardConnect);
    const KarvoConnectData c = recorder.Events()[connect].connect;
    EXPECT_EQ(c.device, DeviceID_ProgrammingCard);
    EXPECT_TRUE(c.software_ok);
    EXPECT_EQ(c.serial, "PC00000815");
    EXPECT_EQ(c.version_number, "1.2");
    EXPECT_EQ(c.generation, worker->ConnectionGeneration.load());
    EXPECT_LT(Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT69, "PROGRAMMING CARD"), connect);
    // The two kinds of device have separate announcements, and a card must not cause the unit's as
    // well.
    EXPECT_EQ(Find(WorkerEvt_AfterKarvoConnect), -1);
    EXPECT_EQ(Find(WorkerEvt_ButtonSetEnable, FrameIds::ID_BUTTON1, nullptr, connect), connect + 1);
}

TEST_F(WorkerRoad, UnplugShowsEverythingDisconnectedAndEndsTheConnectionsGeneration) {
    StartSim(karvosim::DeviceKind::Unit);
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConnect) >= 0; }));
    const uint32_t generation = recorder.Events()[Find(WorkerEvt_AfterKarvoConnect)].connect.generation;
    // The test thread does the window's part here. It sets ConnectedDeviceID, so the zero expected
    // after the unplug has to come from the disconnect and not from a value that was never set.
    ASSERT_TRUE(worker->ApplyConnect(generation, DeviceID_Karvo, false)) << "as the window takes the unit";
    const size_t before = recorder.Count();

    sim->Unplug();
    // The adapter's label is the one waited for. The checks below read the other labels at once,
    // so the worker has to have posted those by then. Starting at before skips any "Disconnected"
    // from earlier.
    ASSERT_TRUE(WaitFor([&] {
        return Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT68, "Disconnected", static_cast<int>(before)) >= 0;
    }));
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT69), "Disconnected");
    EXPECT_TRUE(Same(LastColour(FrameIds::ID_STATICTEXT69), evtcolour::Red));
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT75), "N/A");
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT45), "N/A");
    EXPECT_EQ(worker->ConnectedDeviceID.load(), 0);
    EXPECT_FALSE(worker->FirmwareBlocked.load());
    EXPECT_NE(worker->ConnectionGeneration.load(), generation);
    // Blocking is passed as true this time: if the old generation were accepted, both the device
    // and FirmwareBlocked would change, and the two checks below would show it.
    EXPECT_FALSE(worker->ApplyConnect(generation, DeviceID_Karvo, true)) << "a late connect changes nothing";
    EXPECT_EQ(worker->ConnectedDeviceID.load(), 0);
    EXPECT_FALSE(worker->FirmwareBlocked.load());
    EXPECT_TRUE(WaitFor([&] { return !worker->TimerDeviceConnection.IsRunning(); }));
}

TEST_F(WorkerRoad, UnsupportedFirmwareWarnsAndTheWarningGoesWithTheUnit) {
    // The version is the one thing changed from the plain unit. "T1.6" reaches the label as "1.6
    // (NEED UPGRADE)", where the default unit shows a bare "1.9".
    StartSim(karvosim::DeviceKind::Unit, [](karvosim::DeviceState& d) { d.program_version = "T1.6"; });
    StartWorker();
    const char* warning = "Unsupported KARVO firmware - contact with VOKA to get more information.";
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConnect) >= 0; }));
    const int shown = Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70, warning);
    const int connect = Find(WorkerEvt_AfterKarvoConnect);
    EXPECT_LT(-1, shown);
    EXPECT_LT(shown, connect);
    EXPECT_TRUE(recorder.Events()[connect].connect.blocking);
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT45), "1.6 (NEED UPGRADE)");

    // The window has not taken the connect yet (FirmwareBlocked still false) when the
    // unit goes: the red line is cleared all the same.
    ASSERT_FALSE(worker->FirmwareBlocked.load());
    sim->Unplug();
    ASSERT_TRUE(WaitFor([&] { return LastLabel(FrameIds::ID_STATICTEXT69) == "Disconnected" &&
                                     LastLabel(FrameIds::ID_STATICTEXT70) == ""; }))
        << LastLabel(FrameIds::ID_STATICTEXT70);
}

TEST_F(WorkerRoad, ShutDownSwitchesTheSupplyOffAndTheLedToIdle) {
    StartSim(karvosim::DeviceKind::Unit);
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return worker->LiveViewPolls.load() >= 1; }));
    ASSERT_TRUE(sim->Adapter().supply_on);
    // After the join the worker sends nothing more, so the log can gain just what is still on its
    // way to the simulator; the short wait below is for that.
    StopWorker();
    ASSERT_TRUE(WaitFor([&] { return !sim->Adapter().supply_on; }, 2000));
    const std::string sent = Requests();
    // Guards the next line: with fewer than two letters, size() - 2 would wrap round and substr
    // would throw.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.substr(sent.size() - 2), "32") << sent;
    EXPECT_EQ(sim->Adapter().led, static_cast<uint8_t>(A_Led_Idle));
}

// Starts the worker by hand because StartWorker marks the licence as accepted. The prompt arrives
// as a WorkerEvt_CloseApp event, whatever that name suggests.
TEST_F(WorkerRoad, TheLicencePromptIsPostedOnceWhenNotYetAccepted) {
    StartSim(karvosim::DeviceKind::None);
    setenv("VOKA_SERIAL_PORTS", link.c_str(), 1);
    worker.reset(new Worker());
    worker->BuildSlots();
    worker->SetSink(recorder.Sink());
    thread = std::thread([this] { worker->Entry([this] { return destroy.load(); }); });
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() >= 1; }, 2000));
    // Stopped before the count is read, so a second prompt from a later pass of the loop would
    // already be in the record.
    StopWorker();
    EXPECT_EQ(recorder.Events().front().kind, WorkerEvt_CloseApp);
    EXPECT_EQ(recorder.OfKind(WorkerEvt_CloseApp).size(), 1u);
}

// ---------------------------------------------------------------------------
// The requests on the line, against the ones recorded from the application before the
// worker left the window (tests/workercore/roads/*.frames: one request frame a line in
// hex, repeats of the same frame in a row shown once). Each road runs until it has sent
// as many distinct runs of frames as were recorded.

namespace {

// A file that cannot be opened gives an empty list and no error. The test asserts that the list is
// not empty, as a missing recording would otherwise match anything.
std::vector<std::string> RecordedFrames(const std::string& road) {
    std::vector<std::string> lines;
    std::ifstream in(std::string(VOKA_ROADS_DIR) + "/" + road + ".frames");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Two upper-case digits a byte with single spaces between, as in the recordings: bytes 10 and 255
// give "0A FF". The buffer holds a space, two digits and the closing NUL.
std::string Hex(const karvosim::Bytes& bytes) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += b;
    }
    return out;
}

// One row of the test tables. The road name picks the recording files and also forms the test's
// name; a row that leaves out program gets a unit with its program present.
struct FramesRoad {
    const char* road;
    karvosim::DeviceKind kind;
    const char* version;  // null: the simulator's
    bool program = true;
};

class WorkerFrames : public WorkerRoad, public ::testing::WithParamInterface<FramesRoad> {
protected:
    std::vector<std::string> SentRuns() const {
        std::vector<std::string> runs;
        for (const karvosim::LogEntry& e : sim->Log()) {
            if (e.direction != karvosim::Direction::ToDevice) continue;
            std::string h = Hex(e.bytes);
            // Compared with the previous run alone, so A A B A gives A B A. How often a poll
            // repeats depends on timing, and folding the repeats takes that out of the comparison.
            if (runs.empty() || runs.back() != h) runs.push_back(h);
        }
        return runs;
    }
};

}  // namespace

TEST_P(WorkerFrames, MatchTheRecordedRoad) {
    const FramesRoad& r = GetParam();
    const std::vector<std::string> recorded = RecordedFrames(r.road);
    ASSERT_FALSE(recorded.empty()) << r.road;
    StartSim(r.kind, [&](karvosim::DeviceState& d) {
        // The null check is needed because assigning a null pointer to a std::string is undefined.
        if (r.version != nullptr) d.program_version = r.version;
        d.program_present = r.program;
        // The unit at rest, as the simulator program starts it.
        d.eeprom[0x4B] = 0x00;
        d.eeprom[0x4C] = 0x10;
        d.eeprom[0x4D] = 0x00;
        d.eeprom[0x4E] = 0x3F;
        d.trigger_sense2 = 0x3F;
        d.adc_temp = 300;
        d.adc_sel_auto = 200;
        d.adc_sel_safe = 600;
    });
    StartWorker();
    // The result is kept and not asserted at once, so that a road which falls short can print the
    // frames it did send.
    const bool reached = WaitFor([&] { return SentRuns().size() >= recorded.size(); }, 15000);
    std::vector<std::string> sent = SentRuns();
    std::string shown;
    for (const std::string& s : sent) shown += s + "\n";
    ASSERT_TRUE(reached) << shown;
    // The worker is still running and may have sent more than was recorded. Only the recorded
    // length is compared; as reached is asserted first, this can cut but never pad with empty
    // lines.
    sent.resize(recorded.size());
    EXPECT_EQ(sent, recorded);
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkerFrames,
                         ::testing::Values(FramesRoad{"adapter-alone", karvosim::DeviceKind::None, nullptr},
                                           FramesRoad{"unit", karvosim::DeviceKind::Unit, nullptr},
                                           FramesRoad{"unit-firmware-1.6", karvosim::DeviceKind::Unit, "T1.6"},
                                           FramesRoad{"unit-without-program", karvosim::DeviceKind::Unit, nullptr, false},
                                           FramesRoad{"card", karvosim::DeviceKind::Card, nullptr}),
                         [](const ::testing::TestParamInfo<FramesRoad>& info) {
                             std::string n = info.param.road;
                             // GoogleTest takes letters, digits and underscores in these names, so
                             // "unit-firmware-1.6" becomes "unit_firmware_1_6". The cast is there
                             // because isalnum is undefined for negative char values.
                             std::replace_if(n.begin(), n.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

// ---------------------------------------------------------------------------
// The events, against the ones the application queued on its window before the worker
// object (tests/workercore/roads/*.events: one event a line, the kind's name, then the
// control's name and the fields the kind carries), up to the road's announcement.

namespace {

const std::map<long, std::string>& ControlNames() {
    static const std::map<long, std::string> names = [] {
        std::map<long, std::string> m;
// The frame's id list calls this macro with one name at a time; the number becomes the key and the
// spelling the value. If two names shared a number, the later one would stand.
#define VOKA_ROAD_ID_NAME(name) m[FrameIds::name] = #name;
        VOKA_MAIN_FRAME_IDS(VOKA_ROAD_ID_NAME)
#undef VOKA_ROAD_ID_NAME
        return m;
    }();
    return names;
}

// Keeps an event on one line of plain ASCII. The field separator and the backslash are escaped
// too, so "a|b" becomes "a\x7Cb" and cannot be read as two fields.
std::string Escaped(const std::string& t) {
    std::string o;
    char b[8];
    // Taken as unsigned char: a signed byte above 0x7F would be negative and print as eight hex
    // digits instead of two.
    for (unsigned char c : t) {
        if (c < 0x20 || c >= 0x7F || c == '|' || c == '\\') {
            std::snprintf(b, sizeof b, "\\x%02X", c);
            o += b;
        } else {
            o.push_back(static_cast<char>(c));
        }
    }
    return o;
}

// A text as the window shows it: the window reads the 8-bit text as UTF-8, or one
// character per byte when it is not UTF-8; a label ends at its first NUL (the recorded
// texts were taken that way).
std::string Shown(const std::string& raw) {
    const std::string t = raw.substr(0, raw.find('\0'));
    // Empty text leaves here because an empty result from FromUTF8 is read below as a failed
    // conversion.
    if (t.empty()) return t;
    wxString s = wxString::FromUTF8(t.data(), t.size());
    // The fallback turns bytes into characters one for one, so a lone 0xB0 becomes U+00B0 and
    // leaves this function as the UTF-8 bytes C2 B0.
    if (s.empty()) s = wxString::From8BitData(t.data(), t.size());
    wxScopedCharBuffer u = s.utf8_str();
    return std::string(u.data(), u.length());
}

// Builds seven fields: name, control, text, colour, flag, item and extra. Fields the kind does not
// carry stay empty. The control is "-" when the event has none and "?" when its number is not in
// the id list.
std::string EventLine(const RecordedEvent& e) {
    std::string control = "-", text, colour, flag, item, extra;
    auto B = [](bool v) { return std::string(v ? "1" : "0"); };
    auto C = [](const EvtColour& c) {
        char b[32];
        std::snprintf(b, sizeof b, "%u,%u,%u", c.r, c.g, c.b);
        return std::string(b);
    };
    if (e.control != 0) {
        auto it = ControlNames().find(e.control);
        control = it != ControlNames().end() ? it->second : "?";
    }
    // The cases are the plain numbers of the event kinds, so renumbering the kinds would make this
    // print the wrong fields; the two have to change together.
    switch (e.kind) {
    case 0: text = Shown(e.text); colour = C(e.colour); break;
    case 1: case 14: case 15: case 16: case 18: case 19: case 27: case 28: flag = B(e.flag); break;
    case 2: text = Shown(e.text); break;
    case 3: extra = std::to_string(e.range); break;
    case 4: extra = std::to_string(e.value); break;
    // Printed as unsigned, so a negative delta appears wrapped: -1 becomes 4294967295.
    case 5: extra = std::to_string(static_cast<uint32_t>(e.delta)); break;
    case 13: case 26: colour = C(e.colour); break;
    case 17: flag = B(e.flag); item = std::to_string(e.item); break;
    case 10: {
        const KarvoConfigData& d = e.config;
        // This order belongs to the line format and differs from the order of the bytes in the
        // unit's memory, so it has to stay as the recordings have it.
        const uint8_t extras[8] = {d.cycle_detection, d.block_shot, d.rifle_type, d.sniper_delay,
                                   d.aug_mode, d.aug_config1, d.aug_config2, d.trigger_equalizer};
        for (uint8_t b : d.parameters) extra += std::to_string(b) + ",";
        for (uint8_t b : extras) extra += std::to_string(b) + ",";
        // Drops the comma after the last number; the extras guarantee that there is one.
        extra.pop_back();
        break;
    }
    // Taken raw, without Shown: a NUL inside this text does not end it but appears as \x00.
    case 20: text = e.text; break;
    case 22: for (int i = 0; i < 30; ++i) extra += e.errors.active[i] ? '1' : '0'; break;
    case 23: case 24: {
        const KarvoConnectData& d = e.connect;
        char b[64];
        // The generation is left out of the line, so the comparison does not depend on how many
        // connections came before.
        std::snprintf(b, sizeof b, ",%d,%u,%u,%u,%u,%u", d.blocking ? 1 : 0, d.trigger_state, d.sensitivity, d.aug_mode,
                      d.aug_config1, d.aug_config2);
        extra = std::to_string(d.device) + "," + B(d.software_ok) + "," + d.serial + "," + d.version_number + b;
        break;
    }
    case 25: extra = B(e.usb.application_running); break;
    default: break;
    }
    // Text and extra are escaped before joining, so the bars added here are the only ones in the
    // line. The other fields are built from digits, commas, fixed marks and identifier names.
    return e.Name() + "|" + control + "|" + Escaped(text) + "|" + colour + "|" + flag + "|" + item + "|" + Escaped(extra);
}

std::vector<std::string> RecordedEvents(const std::string& road) {
    std::vector<std::string> lines;
    std::ifstream in(std::string(VOKA_ROADS_DIR) + "/" + road + ".events");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A suite of its own, so that a test with the same name as the frames test can be defined and
// instantiated separately over the same roads.
class WorkerEvents : public WorkerFrames {};

}  // namespace

TEST_P(WorkerEvents, MatchTheRecordedRoad) {
    const FramesRoad& r = GetParam();
    const std::vector<std::string> recorded = RecordedEvents(r.road);
    ASSERT_FALSE(recorded.empty()) << r.road;
    StartSim(r.kind, [&](karvosim::DeviceState& d) {
        if (r.version != nullptr) d.program_version = r.version;
        d.program_present = r.program;
        d.eeprom[0x4B] = 0x00;
        d.eeprom[0x4C] = 0x10;
        d.eeprom[0x4D] = 0x00;
        d.eeprom[0x4E] = 0x3F;
        d.trigger_sense2 = 0x3F;
        d.adc_temp = 300;
        d.adc_sel_auto = 200;
        d.adc_sel_safe = 600;
    });
    StartWorker();
    // Events are counted one by one, without the folding used for frames: a label posted twice has
    // to be recorded twice.
    const bool reached = WaitFor([&] { return recorder.Count() >= recorded.size(); }, 15000);
    std::vector<std::string> got;
    for (const RecordedEvent& e : recorder.Events()) got.push_back(EventLine(e));
    ASSERT_TRUE(reached) << got.size();
    got.resize(recorded.size());
    // Stops at the first difference, because one missing or extra event shifts the lines after it
    // and would report them all.
    for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(got[i], recorded[i]) << "event " << i;
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkerEvents,
                         ::testing::Values(FramesRoad{"adapter-alone", karvosim::DeviceKind::None, nullptr},
                                           FramesRoad{"unit", karvosim::DeviceKind::Unit, nullptr},
                                           FramesRoad{"unit-firmware-1.6", karvosim::DeviceKind::Unit, "T1.6"},
                                           FramesRoad{"unit-without-program", karvosim::DeviceKind::Unit, nullptr, false},
                                           FramesRoad{"card", karvosim::DeviceKind::Card, nullptr}),
                         [](const ::testing::TestParamInfo<FramesRoad>& info) {
                             std::string n = info.param.road;
                             std::replace_if(n.begin(), n.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

// Ports that never finish a read or a write, listed before the adapter: the master side of
// a pseudo-terminal (it takes every request, never answers, and its reads ignore the
// line's time-out), and a line that nobody reads whose queue is full (no write goes
// through). Each is asked within its bounds and passed over like a silent port; the
// adapter after it is found and the unit behind it connects; the worker ends at once.
TEST_F(WorkerRoad, PortsThatNeverFinishAReadOrAWriteArePassedOver) {
    karvosim::PtyPair full;
    ASSERT_TRUE(full.Open());
    ASSERT_GT(full.FillFromSlave(), 1000u);
    const std::string full_link = TempRoot() + "/full-queue";
    unlink(full_link.c_str());
    ASSERT_EQ(symlink(full.slave_path().c_str(), full_link.c_str()), 0);

    StartSim(karvosim::DeviceKind::Unit);
    ports_first = {"/dev/ptmx", full_link};
    const auto start = Clock::now();
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterUsbDromoConnect) >= 0; }, 8000))
        << "adapter label " << LastLabel(FrameIds::ID_STATICTEXT68);
    // The first search, half a second after the start, asks both ports (two tries each,
    // every read and write within its bound) before the adapter.
    const double found_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_LT(found_ms, 500 + 2 * 2 * 400 + 1500);
    EXPECT_EQ(Requests().substr(0, 3), "v45");
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConnect) >= 0; }));
    EXPECT_TRUE(WaitFor([&] { return worker->LiveViewPolls.load() >= 3; }));

    const auto asked = Clock::now();
    StopWorker();
    const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    EXPECT_LT(stop_ms, 2000);
    unlink(full_link.c_str());
}

// A unit whose live-state reply ('A') is one byte short, as some firmware may send it: the
// missing byte reads as 0, the unit connects and the live view keeps polling it.
TEST_F(WorkerRoad, UnitWhoseAdcReplyIsOneByteShortConnectsAndIsPolled) {
    StartSim(karvosim::DeviceKind::Unit);
    sim->AddFault(karvosim::Fault{karvosim::FaultKind::ShortReply, 'A', -1, 0, 1});
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConnect) >= 0; }))
        << "device label " << LastLabel(FrameIds::ID_STATICTEXT69);
    const size_t connected = recorder.Count();
    const unsigned polls = worker->LiveViewPolls.load();
    ASSERT_TRUE(WaitFor([&] { return worker->LiveViewPolls.load() >= polls + 10u; }));
    EXPECT_EQ(LastLabel(FrameIds::ID_STATICTEXT69), "KARVO");
    EXPECT_EQ(Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT69, "Disconnected", static_cast<int>(connected)), -1);
    EXPECT_EQ(recorder.OfKind(WorkerEvt_AfterKarvoConnect).size(), 1u);
    // Every 'A' reply on the line was the short one.
    int replies = 0;
    for (const karvosim::LogEntry& e : sim->Log())
        if (e.direction == karvosim::Direction::FromDevice && e.bytes.size() > 2 && e.bytes[2] == 'A') {
            EXPECT_EQ(e.bytes[1], 4 + 10);
            ++replies;
        }
    EXPECT_GT(replies, 10);
}

// A configuration reply one byte short is no reply: neither the connection nor a Read
// hands it to the page.
TEST_F(WorkerRoad, ShortConfigurationRepliesNeverReachThePage) {
    StartSim(karvosim::DeviceKind::Unit);
    karvosim::EepromFault short_config;
    short_config.address = 0x05;  // inside the configuration read, 0x00 to 0x12
    short_config.reads = true;
    short_config.commands = -1;
    short_config.kind = karvosim::FaultKind::ShortReply;
    sim->AddEepromFault(short_config);
    StartWorker();
    // The connection reads the configuration, gets no reply it takes, and starts over.
    ASSERT_TRUE(WaitFor([&] { return sim->RequestCount('r') >= 9; }));
    EXPECT_TRUE(WaitFor([&] { return sim->RequestCount('V') >= 6; })) << "the connection starts over";
    EXPECT_EQ(Find(WorkerEvt_AfterKarvoConnect), -1);
    EXPECT_EQ(Find(WorkerEvt_AfterKarvoConfigRead), -1);

    // With full replies the unit connects; a Read whose replies are short again shows the
    // error and hands nothing to the page.
    sim->ClearEepromFaults();
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConnect) >= 0; }));
    ASSERT_TRUE(WaitFor([&] { return Find(WorkerEvt_AfterKarvoConfigRead) >= 0; }));
    const size_t reads = recorder.OfKind(WorkerEvt_AfterKarvoConfigRead).size();
    const int from = static_cast<int>(recorder.Count());
    sim->AddEepromFault(short_config);
    ASSERT_TRUE(worker->KarvoSlots[KCmd_ReadConfig].PostIfIdle(worker->QueueKarvoCommands, true));
    ASSERT_TRUE(WaitFor([&] {
        return Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70, "Error during reading configuration.", from) >= 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder.OfKind(WorkerEvt_AfterKarvoConfigRead).size(), reads);
    EXPECT_EQ(Find(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70, "Configuration read successfully.", from), -1);
}
