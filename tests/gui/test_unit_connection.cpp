// The unit connection as a user meets it: the real main window and its worker against the
// simulated adapter with a unit or programming card behind it. Each road is checked by the
// frames the simulator logged and by what the window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/wx.h>

#include "gui/main_frame.h"
#include "gui_support.h"
#include "simulator.h"
#include "unit_test_support.h"

using karvosim::AdapterState;
using karvosim::DeviceKind;
using karvosim::DeviceState;
using unittest::Road;

namespace {

// What a hidden read-out shows once it is shown (it is hidden again after).
std::string ShownLabel(wxStaticText* t) {
    // The label's own state is put back after the read, so a check can look at a read-out that the
    // page hides without changing what later IsShown checks see.
    const bool hidden = !t->IsShown();
    if (hidden) t->Show();
    std::string text(t->GetLabelText().utf8_str());
    if (hidden) t->Hide();
    return text;
}

// Runs ShownLabel again on each look at the condition, so a hidden read-out is briefly shown and
// hidden while the events are pumped. The match is exact text: a voltage such as "1.500 V" must be
// hit with all its digits, and false comes back if it isn't seen within ms milliseconds.
bool WaitShownLabel(wxStaticText* t, const std::string& text, int ms) {
    return guitest::PumpUntil([&] { return ShownLabel(t) == text; }, ms);
}

// ---------------------------------------------------------------------- the roads

struct RoadCase {
    const char* name;
    DeviceKind kind;
    // Changes the simulated device before the window opens, so the first request already meets the
    // wanted state. A case sets just the fields its road depends on and leaves the rest as the
    // simulator starts them.
    std::function<void(DeviceState&)> setup;
    // What the window shows once the road has been taken.
    const char* status;  // ID_STATICTEXT69
    const char* version;  // ID_STATICTEXT45
    wxColour versionColour;
    // Frames the simulator saw, in this order (requests "V", "3:00"; replies "<V:B").
    std::vector<std::string> frames;
    // Requests that never come on this road.
    std::vector<std::string> never;
};

const wxColour kRed(255, 0, 0), kBlack(0, 0, 0), kGreen(0, 160, 0), kGrey(171, 171, 171);

// A times of zero or less gives an empty list, which Join then adds without effect.
std::vector<std::string> Repeat(const std::vector<std::string>& part, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The first list is taken by value and is the one that grows, so shared lists such as kNormalRead
// can be passed without being changed.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tail shared by the roads that end in a working unit. The reads stand in the order they must
// be logged, and the two closing "A" requests show that the live view has begun to poll. A new
// step in the connection sequence has to be added here, and in the upload test, which spells out
// the same list from "r:00" on.
const std::vector<std::string> kNormalRead = {"G", "P", "r:00", "r:45", "A", "U", "r:1D", "r:46", "A", "A"};

// One row per way a connection can go. The first letter of a version string decides the expected
// reply and is dropped on the page: "T1.6" answers as "<V:T" and shows 1.6, "k1.2" answers as
// "<V:k" and shows 1.2. A missing program is told by the bootloader letter, B for a unit and K for
// a card, and shows as "N/A (upgrade required)".
std::vector<RoadCase> Roads() {
    return {
        {"unit through its bootloader", DeviceKind::Unit, [](DeviceState& d) { d.boot_window_ms = 300; },
         "KARVO", "1.9", kBlack,
         Join({"3:01", "V", "<V:B", "3:00", "3:01", "V", "<V:T"}, kNormalRead), {"Y"}},
        {"unit answering from its program at once", DeviceKind::Unit, [](DeviceState& d) { d.boot_window_ms = 0; },
         "KARVO", "1.9", kBlack, Join({"3:01", "V", "<V:T"}, kNormalRead), {"Y", "<V:B"}},
        {"programming card", DeviceKind::Card,
         [](DeviceState& d) {
             d.boot_window_ms = 0;
             d.program_version = "k1.2";
             d.bootloader_version = "K1.0";
         },
         "PROGRAMMING CARD", "1.2", kBlack, {"3:01", "V", "<V:k", "G", "P", "V", "V", "V"},
         {"r", "A", "U", "w"}},
        {"programming card without a program", DeviceKind::Card,
         [](DeviceState& d) {
             // With no program the bootloader is all that can answer, so the same "<V:K" comes
             // back after the power cycle too. That second bootloader answer is what leads to "Y",
             // a request the card with a program doesn't get in its expected frames.
             d.program_present = false;
             d.bootloader_version = "K1.0";
         },
         "PROGRAMMING CARD", "N/A (upgrade required)", kRed,
         {"3:01", "V", "<V:K", "3:00", "3:01", "V", "<V:K", "Y", "G", "P", "V", "V", "V", "V"},
         {"r", "A", "w"}},
        {"unit without a program", DeviceKind::Unit,
         [](DeviceState& d) {
             d.program_present = false;
             // Differs from the 0.1 case below by the bootloader version alone: here one power
             // cycle is enough before "Y" is sent.
             d.bootloader_version = "B1.0";
         },
         "KARVO", "N/A (upgrade required)", kRed,
         {"3:01", "V", "<V:B", "3:00", "3:01", "V", "<V:B", "Y", "G", "P", "V", "3:00", "3:01", "V"},
         {"r", "A", "w"}},
        {"bootloader 0.1 three times", DeviceKind::Unit,
         [](DeviceState& d) {
             d.program_present = false;
             // This version takes the whole ask, power cycle and ask again group three times and
             // must not be sent "Y". The expected list is 1 + 3 * 6 + 3 = 22 frames: the first
             // power-on, three groups of six, then "G", "P", "V".
             d.bootloader_version = "B0.1";
         },
         "KARVO", "N/A (upgrade required)", kRed,
         Join(Join({"3:01"}, Repeat({"V", "<V:B", "3:00", "3:01", "V", "<V:B"}, 3)), {"G", "P", "V"}),
         {"Y", "r", "A", "w"}},
        {"firmware 1.6", DeviceKind::Unit, [](DeviceState& d) { d.program_version = "T1.6"; }, "KARVO",
         "1.6 (NEED UPGRADE)", kRed, {"3:01", "V", "<V:T", "G", "P", "V", "V", "V"}, {"r", "A", "U", "w"}},
        {"firmware T^_^", DeviceKind::Unit, [](DeviceState& d) { d.program_version = "T^_^"; }, "KARVO", "^_^",
         kBlack, Join({"3:01", "V", "<V:T"}, kNormalRead), {"w:0E"}},
    };
}

// Joins the window fixture with the table, so each RoadCase runs as a test of its own with its own
// simulator and window.
class UnitRoads : public unittest::UnitWindowTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(UnitRoads, FramesAndWindow) {
    const RoadCase& c = GetParam();
    StartSimulator(c.kind, c.setup);
    OpenWindow();

    // The version is waited for first because it is the visible end of the road; the looks checked
    // further down depend on it. The long limit leaves room for the rows that go through several
    // power cycles.
    ASSERT_TRUE(WaitLabel(frame->StaticText45, c.version, 15000))
        << c.name << ": version shows \"" << frame->StaticText45->GetLabelText().utf8_str() << "\"";
    // Let the road run on a little, so its first repeated requests are logged.
    ASSERT_TRUE(WaitFrames(c.frames, 8000)) << c.name << "\n" << Road(*sim).Describe();

    EXPECT_EQ(c.status, Label(frame->StaticText69)) << c.name;
    EXPECT_EQ(kGreen, frame->StaticText69->GetForegroundColour()) << c.name;
    EXPECT_EQ(c.status, Label(frame->StaticText50)) << c.name;
    // The version colour is the part that varies: red marks a unit or card that needs new
    // firmware, while the device name above stays green in all rows, since something did answer.
    EXPECT_EQ(c.versionColour, frame->StaticText45->GetForegroundColour()) << c.name;
    EXPECT_EQ("KV00012345", Label(frame->StaticText46)) << c.name;
    EXPECT_EQ("PCB-KARVO-REV-C1", Label(frame->StaticText42)) << c.name;
    EXPECT_TRUE(frame->Button1->IsEnabled()) << c.name << ": unit \"Check update\"";

    // Built after both waits, so the absent requests are looked for over the whole road and not
    // just its beginning. "r" and "w" stand for reads and writes at whatever address, "w:0E" for
    // writes to one address.
    const Road road(*sim);
    for (const std::string& token : c.never) EXPECT_EQ(0, road.Count(token)) << c.name << ": " << token;
    EXPECT_TRUE(road.PowerCycleGapsHold()) << c.name << "\n" << road.Describe();
}

INSTANTIATE_TEST_SUITE_P(Connection, UnitRoads, ::testing::ValuesIn(Roads()),
                         [](const ::testing::TestParamInfo<RoadCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and the names must differ. Other characters become
                             // underscores: "firmware 1.6" turns into firmware_1_6 and "firmware
                             // T^_^" into firmware_T___. Two rows whose names differ just in
                             // punctuation would collide here.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // The cast in the loop above is needed because isalnum is undefined
                             // for negative char values.
                             return n;
                         });

// ---------------------------------------------------------------------- single roads

class UnitConnection : public unittest::UnitWindowTest {};

TEST_F(UnitConnection, NormalUnitIsShownConnectedWithItsConfiguration) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) {
        d.eeprom[0x02] = 2;  // sensitivity: position 3, AUG positions 3 and 4
        d.eeprom[0x10] = 2;
        d.eeprom[0x11] = 3;
        // Trouble codes are bits in the bytes from 0x46 on. The codes used in these tests fit six
        // per byte, highest bit first: code = 6 * byte + (5 - bit). Byte 2 with 0x20 (bit 5) gives
        // 12 + 0 = 12, and byte 1 with 0x01 (bit 0) gives 6 + 5 = 11.
        d.eeprom[0x46 + 2] = 0x20;  // trouble code 12, "E01"
        d.eeprom[0x46 + 1] = 0x01;  // trouble code 11, "MOTR DISC"
    });
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));

    EXPECT_TRUE(frame->RadioBox18->IsEnabled());
    // Stored positions count from zero like the radio items, so the 2 put at address 0x02 is item
    // 2, the third one on the page.
    EXPECT_EQ(2, frame->RadioBox18->GetSelection());
    EXPECT_EQ(0, frame->RadioBox15->GetSelection());  // AUG mode off
    // With AUG mode off the page offers the single sensitivity box and hides the AUG box. The
    // covered-sensor test checks the opposite pair with the mode on.
    EXPECT_TRUE(frame->RadioBox18->IsShown());
    EXPECT_FALSE(frame->RadioBox16->IsShown());
    EXPECT_TRUE(frame->RadioBox3->IsShown()) << "firmware 1.9 shows the equalizer";
    EXPECT_FALSE(frame->StaticText128->IsShown());
    EXPECT_EQ(wxColour(255, 130, 130), frame->GetPanelError(12)->GetBackgroundColour());
    EXPECT_EQ(wxColour(255, 230, 90), frame->GetPanelError(11)->GetBackgroundColour());
    // Panel 13 has no bit set, so it proves that a neighbour of a reported code stays uncoloured.
    EXPECT_EQ(*wxWHITE, frame->GetPanelError(13)->GetBackgroundColour());
    EXPECT_EQ(1, frame->ConnectedDeviceID.load());
    EXPECT_FALSE(frame->FirmwareBlocked.load());
    EXPECT_EQ(0, Road(*sim).Count("w")) << "nothing to repair on this unit";
    EXPECT_EQ(A_Led_Connected, sim->Adapter().led);
}

TEST_F(UnitConnection, UnsupportedFirmwareStaysOnTheUpdatePageWithoutConnectedLook) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) { d.program_version = "T1.6"; });
    OpenWindow();
    ASSERT_TRUE(WaitLabel(frame->StaticText45, "1.6 (NEED UPGRADE)", 15000));
    // The version label is just one of several updates; the pump lets the others arrive before the
    // checks below read them once.
    guitest::Pump(300);

    EXPECT_EQ("Unsupported KARVO firmware - contact with VOKA to get more information.",
              Label(frame->StaticText70));
    EXPECT_EQ(kRed, frame->StaticText70->GetForegroundColour());
    EXPECT_EQ(kRed, frame->StaticText45->GetForegroundColour());
    EXPECT_TRUE(frame->FirmwareBlocked.load());
    EXPECT_EQ(0, frame->Notebook1->GetSelection());
    EXPECT_EQ(kGrey, frame->StaticText60->GetForegroundColour()) << "the sensors keep their disconnected look";
    EXPECT_EQ(kGrey, frame->StaticText52->GetForegroundColour());
    EXPECT_TRUE(frame->Button1->IsEnabled()) << "the firmware can be checked for an update";
    EXPECT_FALSE(frame->worker.DeviceConnectedOnceFlag) << "not marked connected";
    // State 30 is where the connection rests for blocked firmware, as opposed to 0, the state in
    // which a connected unit is polled.
    EXPECT_EQ(30, frame->DeviceConnectionState.load());
    EXPECT_TRUE(frame->StaticBox18->IsShown()) << "no version text: the equalizer note";
    // The user cannot leave the Update page.
    frame->Notebook1->SetSelection(1);
    // Holds both when the page change is refused at once and when it is accepted and then taken
    // back, as long as the Update page is selected within a second.
    EXPECT_TRUE(guitest::PumpUntil([&] { return frame->Notebook1->GetSelection() == 0; }, 1000));
}

// The repair sets the equalizer byte at 0x0E to 1, and just for firmware 1.7 and 1.8 holding
// another value. The rows cover both sides: 2 and 0 are repaired, a 1 on 1.8 needs no write, and
// the 2 on 1.9 and T^_^ must survive.
TEST_F(UnitConnection, EqualizerRepairOnFirmware17And18Only) {
    const struct {
        const char* version;
        uint8_t equalizer;
        bool repaired;
    } cases[] = {{"T1.7", 2, true}, {"T1.8", 0, true}, {"T1.8", 1, false}, {"T1.9", 2, false}, {"T^_^", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " equalizer " + std::to_string(c.equalizer));
        StartSimulator(DeviceKind::Unit, [&](DeviceState& d) {
            d.program_version = c.version;
            d.eeprom[0x0E] = c.equalizer;
        });
        OpenWindow();
        ASSERT_TRUE(WaitConnected(15000));
        const Road road(*sim);
        EXPECT_EQ(c.repaired ? 1 : 0, road.Count("w:0E:01"));
        if (c.repaired) {
            // The write has to fall between the reads of 00 and 45. A "U" goes out ahead of it,
            // which the plain road doesn't have at this place.
            EXPECT_TRUE(road.Contains({"r:00", "U", "w:0E:01", "r:45"})) << road.Describe();
        }
        // Checks the device's memory besides the log: a repaired unit holds 1, an unrepaired one
        // still has the value it started with.
        EXPECT_EQ(c.repaired ? 1 : c.equalizer, sim->Device().eeprom[0x0E]);
        guitest::Pump(100);
        EXPECT_EQ(int(sim->Device().eeprom[0x0E]), frame->RadioBox3->GetSelection())
            << "the page holds what the unit holds, shown or not";

        if (c.repaired) {
            // The next connection reads 1 and writes nothing.
            sim->ClearLog();
            ForceReconnect();
            ASSERT_TRUE(WaitConnected(15000));
            EXPECT_EQ(0, Road(*sim).Count("w:0E"));
        }
        // Closes the window so the next row starts with a fresh simulator and a new connection.
        CloseWindow();
    }
}

TEST_F(UnitConnection, FirstProgramFlagIsWrittenOnce) {
    // Any state without 0xAC at 0x1D calls for the write; zero is used here. The second connection
    // finds 0xAC, so it reads the flag once and leaves it alone.
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) { d.eeprom[0x1D] = 0x00; });
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    EXPECT_EQ(1, Road(*sim).Count("w:1D:AC"));
    EXPECT_EQ(0xAC, sim->Device().eeprom[0x1D]);

    // Without this the counts below would include the write from the first connection.
    sim->ClearLog();
    ForceReconnect();
    ASSERT_TRUE(WaitConnected(15000));
    const Road road(*sim);
    EXPECT_EQ(1, road.Count("r:1D")) << road.Describe();
    EXPECT_EQ(0, road.Count("w:1D"));
}

TEST_F(UnitConnection, ResetAfterAFailurePowerCyclesWithTheGaps) {
    StartSimulator(DeviceKind::Unit);
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    sim->ClearLog();
    ForceReconnect();
    ASSERT_TRUE(WaitConnected(15000));

    const Road road(*sim);
    ASSERT_TRUE(road.Contains({"A", "3:00", "3:01", "V", "G"})) << road.Describe();
    EXPECT_TRUE(road.PowerCycleGapsHold()) << road.Describe();
    // Each search starts from the time found before it, so the three times belong to the same
    // power cycle: supply off, the next supply on, then the first question after it. Asked without
    // a start, "V" could match an earlier cycle.
    const double off = road.TimeOf("3:00"), on = road.TimeOf("3:01", off), ask = road.TimeOf("V", on);
    // The supply must stay off for at least 40 ms, and the unit gets at least 80 ms after power-on
    // before it is asked.
    EXPECT_GE(on - off, 40.0);
    EXPECT_GE(ask - on, 80.0);
}

TEST_F(UnitConnection, UnitWhoseEveryThirdReplyIsLateIsShownAndStays) {
    StartSimulator(DeviceKind::Unit);
    karvosim::Fault late{karvosim::FaultKind::LateReply, 0, -1, 400};
    late.every = 3;
    late.device_only = true;
    late.in_order = true;
    // Added before the window opens, so the late replies hit the connection road itself and not
    // just the live view after it.
    sim->AddFault(late);
    OpenWindow();
    ASSERT_TRUE(WaitConnected(20000)) << "device label " << Label(frame->StaticText69);
    EXPECT_EQ("1.9", Label(frame->StaticText45));
    const karvosim::Bytes serial = sim->Device().serial;
    // Compared with the simulator's own serial, so a late reply taken as the answer to another
    // request would show up as wrong text.
    EXPECT_EQ(std::string(serial.begin(), serial.end()), Label(frame->StaticText46));
    sim->ClearLog();
    // Long enough for late replies to recur while polling. The unit must ride them out: at least
    // five polls, no supply switched off, and the state still 0.
    guitest::Pump(2500);
    const Road road(*sim);
    EXPECT_GE(road.Count("A"), 5) << "the live view polls";
    EXPECT_EQ(0, road.Count("3:00")) << "no power cycle\n" << road.Describe();
    EXPECT_EQ("KARVO", Label(frame->StaticText69));
    EXPECT_EQ(0, frame->DeviceConnectionState.load());
}

TEST_F(UnitConnection, DamagedProgramAnswersOnlyJustAfterPowerOn) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) {
        // The window lies between the two question times on purpose: a question 80 ms after
        // power-on gets a bootloader answer, one at 400 ms gets none. With program_runs off,
        // nothing takes over after the bootloader.
        d.boot_window_ms = 350;  // answers at 80 ms, silent by 400 ms
        d.program_runs = false;
    });
    OpenWindow();
    ASSERT_TRUE(WaitLabel(frame->StaticText45, "N/A (upgrade required)", 30000));
    ASSERT_TRUE(WaitFrames({"G", "P", "V", "3:00", "3:01", "V"}, 5000));

    const Road road(*sim);
    // Five bootloader answers just after power-on, each followed by silence 400 ms after
    // the next one; then the damage road asks once more right at power-on.
    EXPECT_EQ(6, road.CountBefore("<V:B", "G")) << road.Describe();
    EXPECT_EQ(0, road.CountBefore("<V:T", "G"));
    // An unanswered check keeps its 400 ms: the reset follows 400 ms later, the supply
    // goes off after another 400 ms.
    const double on = road.TimeOf("3:01", road.TimeOf("<V:B")), check = road.TimeOf("V", on);
    const double off = road.TimeOf("3:00", check);
    // The two differences below mean something only when that check was found.
    ASSERT_GT(check, 0.0);
    EXPECT_GE(check - on, 400.0);
    // The 800 ms are the 400 ms wait for a reply plus the 400 ms before the supply goes off.
    EXPECT_GE(off - check, 800.0) << road.Describe();
    EXPECT_EQ(0, road.Count("Y"));
    EXPECT_EQ(0, road.Count("r"));
    // The adapter LED changes its phase once per power cycle of the damage loop.
    ASSERT_TRUE(WaitFrames({"G", "2:00", "3:00", "3:01", "V", "2:03", "3:00", "3:01", "V", "2:00"}, 3000))
        << Road(*sim).Describe();
    EXPECT_EQ(kRed, frame->StaticText45->GetForegroundColour());
    EXPECT_EQ("KARVO", Label(frame->StaticText69));
    EXPECT_TRUE(frame->Button1->IsEnabled());
}

TEST_F(UnitConnection, CoveredSensorsMoveTheTriggerSettings) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) {
        // Sensor 1 is bit 4 and sensor 5 is bit 0, so 0x18 = 0x10 + 0x08 covers sensors 1 and 2.
        d.eeprom[0x4D] = 0x18;  // sensors 1 and 2 covered
        d.eeprom[0x02] = 0;     // sensitivity on sensor 1
        d.eeprom[0x0F] = 1;     // AUG mode on
        d.eeprom[0x10] = 0;
        d.eeprom[0x11] = 1;
    });
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));

    const Road road(*sim);
    // Sensors 3 and 4 are the first free pair: sensitivity and AUG 1 on sensor 3, AUG 2 on 4.
    EXPECT_TRUE(road.Contains({"A", "U", "w:02:03", "w:10:03", "w:11:04", "r:1D"})) << road.Describe();
    EXPECT_EQ(0, road.Count("w:0F")) << "two covered sensors keep AUG mode";
    EXPECT_EQ(3, sim->Device().eeprom[0x02]);
    EXPECT_EQ(1, frame->RadioBox15->GetSelection());
    EXPECT_TRUE(frame->RadioBox15->IsEnabled());
    EXPECT_EQ(3, frame->RadioBox18->GetSelection());
    EXPECT_EQ(3, frame->RadioBox16->GetSelection());
    EXPECT_EQ(3, frame->RadioBox17->GetSelection());
    // Indexed by radio item, counted from zero: items 0 and 1 belong to the covered sensors and
    // are barred in both boxes, and AUG 2 is barred from item 2 as well.
    const bool aug1[4] = {false, false, true, true}, aug2[4] = {false, false, false, true};
    for (unsigned n = 0; n < 4; ++n) {
        EXPECT_EQ(aug1[n], frame->RadioBox16->IsItemEnabled(n)) << "AUG1 item " << n;
        EXPECT_EQ(aug2[n], frame->RadioBox17->IsItemEnabled(n)) << "AUG2 item " << n;
    }
    EXPECT_FALSE(frame->RadioBox18->IsItemEnabled(0));
    EXPECT_FALSE(frame->RadioBox18->IsItemEnabled(1));
    EXPECT_TRUE(frame->RadioBox18->IsItemEnabled(2));
    // AUG mode swaps the boxes: its own are shown and the sensitivity box is hidden, though the
    // hidden one still holds its selection, which is read above.
    EXPECT_TRUE(frame->RadioBox16->IsShown());
    EXPECT_FALSE(frame->RadioBox18->IsShown());
    EXPECT_TRUE(frame->StaticText125->IsShown());
    EXPECT_FALSE(frame->StaticText38->IsShown());
}

TEST_F(UnitConnection, UnpluggedUnitGoesBackToDisconnectedAndIsFoundAgain) {
    StartSimulator(DeviceKind::Unit);
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    ASSERT_TRUE(frame->RadioBox18->IsEnabled());

    // Takes the unit away while the adapter stays in place, so the window must drop the unit's
    // data and keep the adapter's status.
    sim->Edit([](AdapterState&, DeviceState& d) { d.kind = DeviceKind::None; });
    ASSERT_TRUE(WaitLabel(frame->StaticText69, "Disconnected", 5000));
    guitest::Pump(200);
    EXPECT_EQ(kRed, frame->StaticText69->GetForegroundColour());
    EXPECT_EQ("Disconnected", Label(frame->StaticText50));
    EXPECT_EQ("N/A", Label(frame->StaticText45));
    EXPECT_EQ("N/A", Label(frame->StaticText46));
    EXPECT_EQ(kGrey, frame->StaticText60->GetForegroundColour());
    EXPECT_FALSE(frame->Button1->IsEnabled());
    // Read through ShownLabel because the voltage read-out may be hidden on the page.
    EXPECT_EQ("n/a V", ShownLabel(frame->StaticText124));
    EXPECT_EQ("Connected", Label(frame->StaticText68)) << "the adapter stays connected";
    EXPECT_EQ(A_Led_Idle, sim->Adapter().led);

    sim->Edit([](AdapterState&, DeviceState& d) { d.kind = DeviceKind::Unit; });
    ASSERT_TRUE(WaitConnected(15000));
    EXPECT_EQ("1.9", Label(frame->StaticText45));
    EXPECT_TRUE(frame->Button1->IsEnabled());
    EXPECT_TRUE(WaitColour(frame->StaticText60, kBlack, 2000)) << "the live view runs again";
}

TEST_F(UnitConnection, RemovedCardGoesBackToDisconnectedAndIsFoundAgain) {
    StartSimulator(DeviceKind::Card, [](DeviceState& d) { d.boot_window_ms = 0; });
    OpenWindow();
    ASSERT_TRUE(WaitLabel(frame->StaticText69, "PROGRAMMING CARD", 15000));
    EXPECT_EQ(0, frame->Notebook1->GetSelection());

    sim->Edit([](AdapterState&, DeviceState& d) { d.kind = DeviceKind::None; });
    ASSERT_TRUE(WaitLabel(frame->StaticText69, "Disconnected", 5000));
    guitest::Pump(200);
    EXPECT_EQ("N/A", Label(frame->StaticText45));
    EXPECT_FALSE(frame->Button1->IsEnabled());
    // Zero means no device; a connected unit sets 1.
    EXPECT_EQ(0, frame->ConnectedDeviceID.load());
    EXPECT_EQ(A_Led_Idle, sim->Adapter().led);

    sim->Edit([](AdapterState&, DeviceState& d) { d.kind = DeviceKind::Card; });
    ASSERT_TRUE(WaitLabel(frame->StaticText69, "PROGRAMMING CARD", 15000));
    EXPECT_TRUE(WaitLabel(frame->StaticText45, "1.2", 2000));
    // The log hasn't been cleared since the start, so this covers both the first connection and
    // the one after the card came back.
    const Road road(*sim);
    EXPECT_EQ(0, road.Count("r")) << "a card is never read like a unit";
}

TEST_F(UnitConnection, AfterAnUploadTheRoadGoesOnFromTheConfigurationRead) {
    StartSimulator(DeviceKind::Unit);
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    sim->ClearLog();

    // What the window's upload-success receiver does for a unit with firmware 1.7 or newer.
    frame->DeviceConnectionState = 23;
    ASSERT_TRUE(WaitFrames({"r:00", "r:45", "A", "U", "r:1D", "r:46", "A", "A"}, 5000)) << Road(*sim).Describe();
    const Road road(*sim);
    EXPECT_EQ(0, road.Count("3")) << "no power cycle on this road";
    EXPECT_EQ(0, road.Count("V"));
    EXPECT_EQ("KARVO", Label(frame->StaticText69));
    EXPECT_EQ(0, frame->DeviceConnectionState.load());
}

TEST_F(UnitConnection, StateAboveTheTableOnlyWaits) {
    StartSimulator(DeviceKind::Unit);
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));

    frame->DeviceConnectionState = 31;
    // Lets a poll already under way finish before the count is taken. The one extra poll allowed
    // below covers a request that slips past it.
    guitest::Pump(100);
    const int polls = sim->RequestCount('A');
    guitest::Pump(300);
    EXPECT_LE(sim->RequestCount('A'), polls + 1) << "no poll while the state is unknown";
    EXPECT_EQ(31, frame->DeviceConnectionState.load());

    // Going back to 0 is enough to resume polling, which shows the worker was waiting and had not
    // stopped.
    frame->DeviceConnectionState = 0;
    EXPECT_TRUE(guitest::PumpUntil([&] { return sim->RequestCount('A') > polls + 5; }, 2000));
}

// ---------------------------------------------------------------------- live view


TEST_F(UnitConnection, LiveViewFollowsTheSensorsWithClicks) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) {
        // The read-outs match counts * 3 / 1024 volts: 512 gives 1.500, and 100 gives 0.29297,
        // shown as 0.293.
        d.adc_sel_auto = 512;
        d.adc_sel_safe = 100;
    });
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    ASSERT_TRUE(WaitShownLabel(frame->StaticText124, "1.500 V", 3000));
    EXPECT_EQ("0.293 V", ShownLabel(frame->StaticText123));
    EXPECT_EQ(kGreen, frame->StaticText52->GetForegroundColour()) << "selector SAFE";
    EXPECT_EQ(kGreen, frame->StaticText51->GetForegroundColour()) << "no gear tooth";
    EXPECT_EQ("FIRE", Label(frame->StaticText38));
    EXPECT_TRUE(Clicks().empty()) << "the first polls after connecting stay silent";

    // Trigger pulled onto sensor 1, then 2; selector to SEMI.
    SetLive(0x4D, 0x10);
    // Each change is waited for before the next is made. Two changes seen in one poll could merge
    // or reorder their clicks.
    ASSERT_TRUE(WaitColour(frame->StaticText60, kGreen, 3000));
    SetLive(0x4D, 0x18);
    ASSERT_TRUE(WaitColour(frame->StaticText61, kGreen, 3000));
    SetLive(0x4C, 0x08);
    ASSERT_TRUE(WaitColour(frame->StaticText53, kGreen, 3000));
    EXPECT_EQ(kBlack, frame->StaticText52->GetForegroundColour());
    SetLive(0x4E, 0x85);
    ASSERT_TRUE(WaitColour(frame->StaticText38, kGreen, 3000));
    SetLive(0x4B, 0x07);
    ASSERT_TRUE(WaitLabel(frame->StaticText37, "    ERROR", 3000));
    EXPECT_EQ(kRed, frame->StaticText37->GetForegroundColour());

    ASSERT_TRUE(WaitClicks(3, 3000));
    // Five changes were made but three clicks are wanted: the trigger position and the selector
    // click, the firing value and the gear tooth error don't.
    const std::vector<voka::ClickSound> want = {voka::ClickSound::A, voka::ClickSound::B, voka::ClickSound::Selector};
    EXPECT_EQ(want, Clicks());
    EXPECT_GT(frame->worker.LiveViewPolls.load(), 5u);
}

TEST_F(UnitConnection, NoisyLiveViewShowsTheLastPollAndClicksByThePositions) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) {
        d.adc_sel_auto = 512;
        d.adc_sel_safe = 100;
        d.adc_noise = true;
    });
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    // The read-outs follow the noise: one count up every other poll.
    ASSERT_TRUE(WaitShownLabel(frame->StaticText124, "1.503 V", 3000));
    ASSERT_TRUE(WaitShownLabel(frame->StaticText124, "1.500 V", 3000));

    // The trigger through every sensor and back, the selector to SEMI, with the noise on.
    struct Step {
        uint8_t address, value;
        wxStaticText* label;
        wxColour colour;
    };
    const Step steps[] = {
        {0x4D, 0x10, frame->StaticText60, kGreen}, {0x4D, 0x18, frame->StaticText61, kGreen},
        {0x4D, 0x1C, frame->StaticText62, kGreen}, {0x4D, 0x1E, frame->StaticText63, kGreen},
        {0x4D, 0x1F, frame->StaticText64, kGreen}, {0x4D, 0x00, frame->StaticText60, kBlack},
        {0x4C, 0x08, frame->StaticText53, kGreen},
    };
    // Trigger masks grow by one sensor at a time, from 0x10 to 0x1F, then drop to 0x00 in a single
    // step.
    for (const Step& step : steps) {
        SetLive(step.address, step.value);
        ASSERT_TRUE(WaitColour(step.label, step.colour, 3000)) << std::hex << int(step.address) << "=" << int(step.value);
    }
    ASSERT_TRUE(WaitClicks(7, 3000));
    // Seven steps make seven clicks. The drop from all five sensors to none gives one A, not five
    // clicks, and the selector comes last.
    const std::vector<voka::ClickSound> want = {voka::ClickSound::A, voka::ClickSound::B, voka::ClickSound::C,
                                                voka::ClickSound::D, voka::ClickSound::E, voka::ClickSound::A,
                                                voka::ClickSound::Selector};
    EXPECT_EQ(want, Clicks());

    // Noise off: after a few more polls every label shows the last poll.
    sim->Edit([](AdapterState&, DeviceState& d) { d.adc_noise = false; });
    // Counts polls, not time, so the labels are known to come from readings taken after the noise
    // was off.
    const uint64_t polls = frame->worker.LiveViewPolls.load();
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->worker.LiveViewPolls.load() > polls + 5; }, 3000));
    guitest::Pump(100);
    struct Shown {
        wxStaticText* label;
        const char* text;
        wxColour colour;
    };
    const Shown shown[] = {
        {frame->StaticText60, "1", kBlack},      {frame->StaticText61, "2", kBlack},
        {frame->StaticText62, "3", kBlack},      {frame->StaticText63, "4", kBlack},
        {frame->StaticText64, "5", kBlack},      {frame->StaticText37, "YES", kBlack},
        {frame->StaticText51, "NO", kGreen},     {frame->StaticText52, "SAFE", kBlack},
        {frame->StaticText53, "SEMI", kGreen},   {frame->StaticText54, "AUTO", kBlack},
        {frame->StaticText124, "1.500 V", kBlack}, {frame->StaticText123, "0.293 V", kBlack},
    };
    for (const Shown& s : shown) {
        EXPECT_EQ(s.text, ShownLabel(s.label)) << s.text;
        EXPECT_EQ(s.colour, s.label->GetForegroundColour()) << s.text;
    }
    // Same count as after the steps, though many noisy polls have passed.
    EXPECT_EQ(7u, Clicks().size()) << "the noise alone clicks nothing";
}

TEST_F(UnitConnection, LiveViewOfTheSmileFirmwareHasVoltagesButNoClicks) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) {
        d.program_version = "T^_^";
        // Full scale is 1023, not 1024, so the highest read-out is 2.997 V and not 3.000 V.
        d.adc_sel_auto = 1023;
    });
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    ASSERT_TRUE(WaitShownLabel(frame->StaticText124, "2.997 V", 3000));
    SetLive(0x4D, 0x10);
    ASSERT_TRUE(WaitColour(frame->StaticText60, kGreen, 3000));
    SetLive(0x4C, 0x04);
    ASSERT_TRUE(WaitColour(frame->StaticText54, kGreen, 3000));
    // Gives a late click time to arrive; an empty list checked at once would prove little. Both a
    // trigger and a selector change were made, the two kinds that click on other firmware.
    guitest::Pump(200);
    EXPECT_TRUE(Clicks().empty());
}

}  // namespace

// ---------------------------------------------------------------------- the pages

namespace {

// With VOKA_SHOTS_DIR set, the screen is saved there as NAME.png.
void Shot(const char* name) {
    const char* dir = std::getenv("VOKA_SHOTS_DIR");
    // Unset and empty both mean no screenshots, so a normal run needs neither the directory nor
    // the tool.
    if (dir == nullptr || *dir == '\0') return;
    guitest::Pump(400);
    // ImageMagick's import grabs the whole screen, so the window must be visible on it. The quotes
    // keep a directory with spaces in one argument.
    const std::string command = std::string("import -window root '") + dir + "/" + name + ".png'";
    // A failed screenshot marks the test as failed but lets it go on with the remaining pages.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "screenshot failed: " << command;
}

}  // namespace

TEST_F(UnitConnection, PagesOfAConnectedUnitWithChangingSensors) {
    StartSimulator(DeviceKind::Unit, [](DeviceState& d) {
        d.eeprom[0x4B] = 1;     // gear tooth
        d.eeprom[0x4C] = 0x08;  // SEMI
        d.eeprom[0x4D] = 0x10;  // trigger on sensor 1
        d.eeprom[0x4E] = 0x85;  // firing
        d.eeprom[0x46 + 2] = 0x20;  // "E01"
        // By the same six-per-byte layout, byte 4 with 0x04 (bit 2) gives 24 + 3 = 27, the panel
        // checked at the end of this test.
        d.eeprom[0x46 + 4] = 0x04;  // "NT1"
        d.adc_sel_auto = 700;
        d.adc_sel_safe = 120;
    });
    OpenWindow();
    ASSERT_TRUE(WaitConnected(15000));
    ASSERT_TRUE(WaitColour(frame->StaticText37, kGreen, 3000));
    Shot("unit-update-page");

    frame->Notebook1->SetSelection(1);
    // The page stays selected here, unlike with blocked firmware, which sends the user back to the
    // Update page.
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->Notebook1->GetSelection() == 1; }, 2000));
    EXPECT_EQ(kGreen, frame->StaticText60->GetForegroundColour());
    EXPECT_EQ(kGreen, frame->StaticText53->GetForegroundColour());
    EXPECT_EQ(kGreen, frame->StaticText38->GetForegroundColour());
    EXPECT_EQ("YES", Label(frame->StaticText37));
    Shot("unit-configuration-page");

    // The trigger goes through to sensor 5, the selector to AUTO, the gear tooth passes.
    SetLive(0x4D, 0x1F);
    SetLive(0x4C, 0x04);
    SetLive(0x4B, 0);
    SetLive(0x4E, 0x3F);
    ASSERT_TRUE(WaitColour(frame->StaticText54, kGreen, 3000));
    ASSERT_TRUE(WaitColour(frame->StaticText64, kGreen, 3000));
    EXPECT_EQ(kGreen, frame->StaticText51->GetForegroundColour());
    // 0x3F at 0x4E is a value that doesn't count as firing, so the label falls back from green to
    // black.
    EXPECT_EQ(kBlack, frame->StaticText38->GetForegroundColour());
    Shot("unit-configuration-page-sensors-changed");

    frame->Notebook1->SetSelection(2);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->Notebook1->GetSelection() == 2; }, 2000));
    EXPECT_EQ(wxColour(140, 215, 240), frame->GetPanelError(27)->GetBackgroundColour());
    Shot("unit-trouble-codes-page");
}
