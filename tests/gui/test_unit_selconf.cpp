// The selector calibration as a user meets it: the real main window, its worker and the
// wizard against the simulated adapter with a KARVO unit behind it. Every step is a press
// of the wizard's real step button; what the wizard shows after it, the frames the
// simulator logged and the unit's EEPROM are checked.
//
// The live view polls the unit with 'A' all the time the unit is connected, so the
// calibration's own 'A' cannot be told from the frames. The save's frames ('U' 'S', 'w')
// are the calibration's alone; a fault aimed at the calibration's 'A' is armed behind a
// held poll (see karvosim::FaultStart).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/tglbtn.h>
#include <wx/wx.h>

#include "dialogs/selconf.h"
#include "gui/main_frame.h"
#include "gui_support.h"
#include "simulator.h"
#include "unit_test_support.h"

using karvosim::DeviceKind;
using karvosim::DeviceState;
using unittest::Road;

namespace {

const wxColour kBlack(0, 0, 0), kRed(255, 0, 0), kGreen(0, 160, 0);

// The texts as the wizard's user reads them.
const char* const kStartText = "Press Start to begin calibration.";
const char* const kPromptSafe = "Switch selector to SAFE.\n\nPress Next.";
const char* const kPromptSemi = "Switch selector to SEMI.\n\nPress Next.";
const char* const kPromptAuto = "Switch selector to AUTO.\n\nPress Next.";
const char* const kPromptSafeSemi = "Switch selector to\nSAFE/SEMI position.\n\nPress Next.";
const char* const kPromptSemiAuto = "Switch selector to\nSEMI/AUTO position.\n\nPress Next.";
const char* const kPromptSave = "Press Save to end calibration process.";
const char* const kSuccess = "Calibration process has been ended successfully.";
const char* const kOldFirmware =
    "Current KARVO firmware does not support selector\ncalibration.\n\nVersion 1.9 or higher is required.";
const char* const kNotConnected3 = "KARVO is not connected.\n\nPlease try again after connection.";
const char* const kNotConnected2 = "KARVO is not connected.\n\nPlease try again after\nconnection.";
const char* const kLineFailure3 = "Failed to communicate with KARVO.\n\nPlease try again after connection.";
const char* const kLineFailure2 = "Failed to communicate\nwith KARVO.\n\nPlease try again after\nconnection.";
const char* const kUnusableSamples = "Selector samples were unusable.\n\nPlease repeat the calibration.";

struct Words {
    uint16_t temp = 0, sel_auto = 0, sel_safe = 0;
    bool operator==(const Words& o) const {
        return temp == o.temp && sel_auto == o.sel_auto && sel_safe == o.sel_safe;
    }
};
std::ostream& operator<<(std::ostream& o, const Words& w) {
    return o << "{" << w.temp << ", " << w.sel_auto << ", " << w.sel_safe << "}";
}

const Words kSafeWords{300, 100, 700};
const Words kSemiWords{302, 120, 400};
const Words kAutoWords{301, 650, 380};
const Words kSafeSemiWords{300, 110, 700};
const Words kSemiAutoWords{302, 650, 390};
const Words kNoWords{0xFFFF, 0xFFFF, 0xFFFF};  // what a selector without its sensor gives

// What the wizard shows.
struct Look {
    std::string text;
    wxColour colour;
    std::string label;
    bool close_enabled;
    bool picture_shown;
    bool operator==(const Look& o) const {
        return text == o.text && colour == o.colour && label == o.label && close_enabled == o.close_enabled &&
               picture_shown == o.picture_shown;
    }
};
std::ostream& operator<<(std::ostream& o, const Look& l) {
    std::string text = l.text;
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 2)) text.replace(i, 1, "\\n");
    return o << "{\"" << text << "\", " << l.colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_str() << ", " << l.label
             << ", close " << (l.close_enabled ? "enabled" : "disabled") << ", picture "
             << (l.picture_shown ? "shown" : "hidden") << "}";
}

Look Prompt(const char* text, const char* label, bool picture = false) { return {text, kBlack, label, true, picture}; }
// A failure ending leaves the picture as it was.
Look Failure(const char* text, bool picture = false) { return {text, kRed, "Close", false, picture}; }
const Look kSuccessLook{kSuccess, kGreen, "Close", false, false};
const Look kResetLook{kStartText, kBlack, "Start", true, false};

// One press of the step button: the words the unit reports meanwhile and what the wizard
// shows after it.
struct Step {
    const char* name;
    Words adc;
    Look look;
};

const std::vector<Step> kThreePositionRun = {
    {"start", {}, Prompt(kPromptSafe, "Next")},
    {"SAFE", kSafeWords, Prompt(kPromptSemi, "Next")},
    {"SEMI", kSemiWords, Prompt(kPromptAuto, "Next")},
    {"AUTO", kAutoWords, Prompt(kPromptSave, "Save")},
    {"save", {}, kSuccessLook},
};

const std::vector<Step> kTwoPositionRun = {
    {"start", {}, Prompt(kPromptSafeSemi, "Next", true)},
    {"SAFE/SEMI", kSafeSemiWords, Prompt(kPromptSemiAuto, "Next", true)},
    {"SEMI/AUTO", kSemiAutoWords, Prompt(kPromptSave, "Save")},
    {"save", {}, kSuccessLook},
};

struct CoeffBytes {
    uint8_t coeff_auto = 0, coeff_safe = 0;
};

// The bytes the calibration maths makes of these samples.
CoeffBytes ThreePositionBytes() {
    Karvo maths;
    maths.SafeADCCoeffSelData(SelectorState_SAFE, kSafeWords.temp, kSafeWords.sel_auto, kSafeWords.sel_safe);
    maths.SafeADCCoeffSelData(SelectorState_SEMI, kSemiWords.temp, kSemiWords.sel_auto, kSemiWords.sel_safe);
    maths.SafeADCCoeffSelData(SelectorState_AUTO, kAutoWords.temp, kAutoWords.sel_auto, kAutoWords.sel_safe);
    CoeffBytes b;
    EXPECT_TRUE(maths.CalculateCoeffSel(b.coeff_auto, b.coeff_safe));
    return b;
}
CoeffBytes TwoPositionBytes() {
    Karvo maths;
    maths.SafeADCCoeffSelData(SelectorState_SAFE_SEMI, kSafeSemiWords.temp, kSafeSemiWords.sel_auto,
                              kSafeSemiWords.sel_safe);
    maths.SafeADCCoeffSelData(SelectorState_SEMI_AUTO, kSemiAutoWords.temp, kSemiAutoWords.sel_auto,
                              kSemiAutoWords.sel_safe);
    CoeffBytes b;
    EXPECT_TRUE(maths.CalculateCoeffSel2(b.coeff_auto, b.coeff_safe));
    return b;
}

std::string Hex(uint8_t b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}
std::string Write(uint8_t address, uint8_t value) { return "w:" + Hex(address) + ":" + Hex(value); }

}  // namespace

class UnitSelectorCalibration : public unittest::UnitWindowTest {
protected:
    // A unit (firmware `version`) or a card, connected and read, the wizard shown.
    void Connect(DeviceKind kind = DeviceKind::Unit, const std::string& version = "T1.9") {
        StartSimulator(kind, [&](DeviceState& d) {
            d.boot_window_ms = 0;
            d.eeprom[0x43] = 0x5A;
            d.eeprom[0x44] = 0x5A;
            if (kind == DeviceKind::Unit) {
                d.program_version = version;
            } else {
                d.program_version = "k1.2";
                d.bootloader_version = "K1.0";
            }
        });
        OpenWindow();
        const char* status = kind == DeviceKind::Unit ? "KARVO" : "PROGRAMMING CARD";
        // The unit is read to its trouble codes ("r" 0x46), the card only identified.
        ASSERT_TRUE(guitest::PumpUntil(
            [&] {
                const Road road(*sim);
                const bool read = kind == DeviceKind::Card || road.LastTimeOf("r:46") > road.LastTimeOf("3:01");
                return read && Label(frame->StaticText69) == status;
            },
            20000))
            << Road(*sim).Describe();
        guitest::Pump(200);
        wizard = frame->DialogSelConf;
        ASSERT_NE(wizard, nullptr);
        wizard->Show(true);
        guitest::Pump(50);
    }

    void ChooseProcedure(bool three_position) {
        wizard->ToggleButton1->SetValue(three_position);
        wizard->ToggleButton2->SetValue(!three_position);
    }

    void UnitReports(const Words& w) {
        sim->Edit([w](karvosim::AdapterState&, DeviceState& d) {
            d.adc_temp = w.temp;
            d.adc_sel_auto = w.sel_auto;
            d.adc_sel_safe = w.sel_safe;
        });
    }

    Look Shown() const {
        return {std::string(wizard->StaticText4->GetLabel().utf8_str()), wizard->StaticText4->GetForegroundColour(),
                std::string(wizard->ButtonNextStep->GetLabel().utf8_str()), wizard->ButtonAbort->IsEnabled(),
                wizard->StaticBitmap1->IsShown()};
    }

    // Presses the step button (`times` in a row without waiting) and waits until the
    // wizard shows `look` and no calibration step is pending.
    void Press(const Look& look, int times = 1) {
        for (int i = 0; i < times; ++i) guitest::Click(wizard->ButtonNextStep);
        guitest::PumpUntil([&] { return Shown() == look && !AnyStepPending(); }, 5000);
        guitest::Pump(30);  // nothing more comes
        EXPECT_EQ(Shown(), look);
        EXPECT_FALSE(AnyStepPending());
    }

    bool AnyStepPending() const {
        for (int code = KCmd_SelStart; code <= KCmd_SelUpdate2; ++code)
            if (frame->KarvoSlots[code].IsPending()) return true;
        return false;
    }

    void Run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            UnitReports(s.adc);
            Press(s.look);
        }
    }

    // Close ends the run: the wizard hides and resets; opened again, its Start is served.
    void CloseAndStartAgain(bool three_position) {
        guitest::Click(wizard->ButtonNextStep);
        guitest::Pump(50);
        EXPECT_FALSE(wizard->IsShown());
        EXPECT_EQ(Shown(), kResetLook);
        wizard->Show(true);
        ChooseProcedure(three_position);
        guitest::Pump(50);
        Press(three_position ? Prompt(kPromptSafe, "Next") : Prompt(kPromptSafeSemi, "Next", true));
    }

    Words Stored(SelectorState state) const {
        Words w;
        frame->karvo->GetADCCoeffSelData(state, w.temp, w.sel_auto, w.sel_safe);
        return w;
    }

    int SaveFrames() const {
        const Road road(*sim);
        return road.Count("U") + road.Count("w");
    }

    SelConf* wizard = nullptr;
};

// Both procedures in one session, each as the user walks it: the bytes the maths makes of
// the sampled words land in EEPROM 0x43 and 0x44, after 'U' 'S', in this order; the
// two-position samples stay through the three-position run.
TEST_F(UnitSelectorCalibration, BothProceduresWriteTheComputedBytes) {
    Connect();
    EXPECT_EQ(Shown().text, kStartText);
    EXPECT_EQ(Shown().label, "Start");

    ChooseProcedure(false);
    sim->ClearLog();
    Run(kTwoPositionRun);
    const CoeffBytes two = TwoPositionBytes();
    EXPECT_EQ(sim->Device().eeprom[0x43], two.coeff_auto);
    EXPECT_EQ(sim->Device().eeprom[0x44], two.coeff_safe);
    {
        const Road road(*sim);
        EXPECT_TRUE(road.Contains({"U:53", Write(0x43, two.coeff_auto), Write(0x44, two.coeff_safe)}))
            << road.Describe();
        EXPECT_EQ(road.Count("U"), 1);
        EXPECT_EQ(road.Count("w"), 2);
    }

    // Close, open again, the three-position procedure.
    guitest::Click(wizard->ButtonNextStep);
    guitest::Pump(50);
    EXPECT_FALSE(wizard->IsShown());
    EXPECT_EQ(Shown(), kResetLook);
    wizard->Show(true);
    ChooseProcedure(true);
    sim->ClearLog();
    for (size_t i = 0; i + 1 < kThreePositionRun.size(); ++i) {
        SCOPED_TRACE(kThreePositionRun[i].name);
        UnitReports(kThreePositionRun[i].adc);
        Press(kThreePositionRun[i].look);
    }
    {
        SCOPED_TRACE("save, pressed twice at once: one command");
        Press(kThreePositionRun.back().look, 2);
    }
    const CoeffBytes three = ThreePositionBytes();
    EXPECT_EQ(sim->Device().eeprom[0x43], three.coeff_auto);
    EXPECT_EQ(sim->Device().eeprom[0x44], three.coeff_safe);
    {
        const Road road(*sim);
        EXPECT_TRUE(road.Contains({"U:53", Write(0x43, three.coeff_auto), Write(0x44, three.coeff_safe)}))
            << road.Describe();
        EXPECT_EQ(road.Count("U"), 1);
        EXPECT_EQ(road.Count("w"), 2);
    }
    EXPECT_EQ(Stored(SelectorState_SAFE_SEMI), kSafeSemiWords);
    EXPECT_EQ(Stored(SelectorState_SEMI_AUTO), kSemiAutoWords);
    EXPECT_EQ(Stored(SelectorState_SAFE), kSafeWords);
    EXPECT_EQ(Stored(SelectorState_AUTO), kAutoWords);

    CloseAndStartAgain(false);
}

// Who may calibrate: the firmware decides at the start; a card, an unplugged unit and a
// running upload get the not-connected ending of the procedure, and the step sends
// nothing to the unit.
TEST_F(UnitSelectorCalibration, Refusals) {
    const struct Case {
        const char* name;
        DeviceKind kind;
        const char* version;
        bool three_position;
        // Done after an accepted start, before the next press; null: the start is judged.
        std::function<void()> interrupt;
        Look look;  // after the judged press
    } cases[] = {
        {"firmware 1.9", DeviceKind::Unit, "T1.9", true, nullptr, Prompt(kPromptSafe, "Next")},
        // (The version reply carries four characters: 1.81 cannot come from the line.)
        {"firmware 2.0, two positions", DeviceKind::Unit, "T2.0", false, nullptr,
         Prompt(kPromptSafeSemi, "Next", true)},
        {"firmware 1.8, three positions", DeviceKind::Unit, "T1.8", true, nullptr, Failure(kOldFirmware)},
        {"firmware 1.8, two positions", DeviceKind::Unit, "T1.8", false, nullptr, Failure(kOldFirmware)},
        {"no version number", DeviceKind::Unit, "T^_^", true, nullptr, Failure(kOldFirmware)},
        {"programming card", DeviceKind::Card, "", true, nullptr, Failure(kNotConnected3)},
        {"programming card, two positions", DeviceKind::Card, "", false, nullptr, Failure(kNotConnected2)},
        {"unit unplugged during the run", DeviceKind::Unit, "T1.9", true,
         [this] {
             sim->Unplug();
             EXPECT_TRUE(guitest::PumpUntil([&] { return Label(frame->StaticText69) != "KARVO"; }, 10000));
         },
         Failure(kNotConnected3)},
        {"upload running", DeviceKind::Unit, "T1.9", false,
         [this] {
             // An upload as it waits for its next step: the window's flag set, the
             // connection machine paused, the upload timer running.
             frame->UpgradeRunning = true;
             frame->TimerDeviceConnection.Stop();
             frame->TimerUpgradeDevice.Start(60000);
             guitest::Pump(100);
         },
         Failure(kNotConnected2, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.kind, c.version);
        if (HasFatalFailure()) return;
        ChooseProcedure(c.three_position);
        if (c.interrupt) {
            Press(c.three_position ? Prompt(kPromptSafe, "Next") : Prompt(kPromptSafeSemi, "Next", true));
            UnitReports(kSafeWords);
            c.interrupt();
        }
        sim->ClearLog();
        const int spoiled = sim->SpoiledRequests();
        Press(c.look);
        guitest::Pump(100);
        const Road road(*sim);
        EXPECT_EQ(road.Count("U") + road.Count("w"), 0) << road.Describe();
        if (c.interrupt) {
            // Neither the calibration nor (paused or lost) the live view asked the unit.
            EXPECT_EQ(road.Count("A"), 0) << road.Describe();
            EXPECT_EQ(sim->SpoiledRequests(), spoiled);
        }
        if (c.look.colour == kRed) {
            guitest::Click(wizard->ButtonNextStep);
            guitest::Pump(50);
            EXPECT_EQ(Shown(), kResetLook);
        }
        frame->TimerUpgradeDevice.Stop();
        frame->UpgradeRunning = false;
        CloseWindow();
    }
}

// The calibration's sampling 'A' goes unanswered while the live view polls: the step ends
// with the line-failure text, the earlier sample of the position stays, the unit stays
// connected, and the next press is served.
TEST_F(UnitSelectorCalibration, UnansweredSamplingKeepsTheEarlierSample) {
    Connect();
    ChooseProcedure(true);
    Run(kThreePositionRun);
    CloseAndStartAgain(true);

    const int power_ons = Road(*sim).Count("3:01");
    UnitReports({400, 200, 600});
    karvosim::CommandFault fault;
    fault.command = 'A';
    fault.kind = karvosim::FaultKind::Silence;
    fault.tries = 5;
    fault.start = karvosim::FaultStart::AfterHeld;
    fault.hold_ms = 150;
    sim->AddCommandFault(fault);
    ASSERT_TRUE(sim->WaitForFaultStart(3000));
    const int spoiled = sim->SpoiledRequests();
    Press(Failure(kLineFailure3));
    EXPECT_EQ(sim->SpoiledRequests() - spoiled, 5) << "all tries of the calibration's exchange";
    EXPECT_EQ(Stored(SelectorState_SAFE), kSafeWords);
    guitest::Pump(300);
    EXPECT_EQ(Road(*sim).Count("3:01"), power_ons) << "the live view goes on; the unit is not power-cycled";
    EXPECT_EQ(Label(frame->StaticText69), "KARVO");

    CloseAndStartAgain(true);
}

// The first write fails through all its tries: the second is still sent, the run ends
// with the line-failure text, and the failed byte stays as it was.
TEST_F(UnitSelectorCalibration, FirstWriteFailingStillSendsTheSecond) {
    Connect();
    ChooseProcedure(true);
    std::vector<Step> run = kThreePositionRun;
    run.back().look = Failure(kLineFailure3);
    karvosim::EepromFault fault;
    fault.address = 0x43;
    sim->AddEepromFault(fault);
    sim->ClearLog();
    Run(run);
    const CoeffBytes b = ThreePositionBytes();
    const Road road(*sim);
    EXPECT_TRUE(road.Contains({"U:53", Write(0x43, b.coeff_auto), Write(0x44, b.coeff_safe)})) << road.Describe();
    EXPECT_EQ(road.Count("w:43"), 3) << "the write's three tries";
    EXPECT_EQ(road.Count("w:44"), 1);
    EXPECT_EQ(sim->Device().eeprom[0x43], 0x5A);
    EXPECT_EQ(sim->Device().eeprom[0x44], b.coeff_safe);

    CloseAndStartAgain(true);
}

// A position whose words come back as 0xFFFF counts as never sampled: the save writes
// nothing and ends with the text that asks for a new calibration, in both procedures.
TEST_F(UnitSelectorCalibration, UnusableSamplesWriteNothing) {
    Connect();
    ChooseProcedure(true);
    std::vector<Step> three = kThreePositionRun;
    three[1].adc = kNoWords;
    three.back().look = Failure(kUnusableSamples);
    sim->ClearLog();
    Run(three);
    EXPECT_EQ(SaveFrames(), 0) << Road(*sim).Describe();
    CloseAndStartAgain(true);
    guitest::Click(wizard->ButtonAbort);
    guitest::Pump(50);
    wizard->Show(true);

    ChooseProcedure(false);
    std::vector<Step> run = kTwoPositionRun;
    run[2].adc = kNoWords;
    run.back().look = Failure(kUnusableSamples);
    sim->ClearLog();
    Run(run);
    EXPECT_EQ(SaveFrames(), 0) << Road(*sim).Describe();
    EXPECT_EQ(sim->Device().eeprom[0x43], 0x5A);
    EXPECT_EQ(sim->Device().eeprom[0x44], 0x5A);

    CloseAndStartAgain(false);
}
