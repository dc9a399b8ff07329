// The selector calibration steps (device codes 11 to 19) against the simulated unit on a
// pseudo-terminal, with a recording sink in place of the window.
//
// Nothing else talks on the line here: no connection machine and no live view run, so
// every request the simulator logs is one the calibration sent. A command fault on 'A'
// that starts now therefore spoils the calibration's own sampling exchange (all five
// tries of it), and the tests count those tries on the simulator's side. With a live
// view polling, the fault has to be armed behind a held poll instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "karvo.h"
#include "recording_posters.h"
#include "simulator.h"
#include "worker/commands.h"
#include "worker/frame_ids.h"
#include "worker/posters.h"
#include "worker/selector_calibration.h"

using karvosim::Bytes;

namespace {

struct Words {
    uint16_t temp = 0, sel_auto = 0, sel_safe = 0;
};
bool operator==(const Words& a, const Words& b) {
    return a.temp == b.temp && a.sel_auto == b.sel_auto && a.sel_safe == b.sel_safe;
}
std::ostream& operator<<(std::ostream& o, const Words& w) {
    return o << "{" << w.temp << ", " << w.sel_auto << ", " << w.sel_safe << "}";
}

// The wizard's answer to one step, as the window would apply it, in posting order.
enum class Pic { AsItIs, Shown, Hidden };
struct Answer {
    Pic picture;
    const char* text;
    const char* colour;  // "black", "red" or "green"
    const char* label;
    bool close_disabled;  // the close button is disabled after the text and label
};

std::vector<std::string> Expected(const Answer& a) {
    std::vector<std::string> out;
    if (a.picture != Pic::AsItIs) out.push_back(a.picture == Pic::Shown ? "picture shown" : "picture hidden");
    out.push_back(std::string("text ") + a.colour + ": " + a.text);
    out.push_back(std::string("label ") + a.label);
    if (a.close_disabled) out.push_back("close disabled");
    return out;
}

std::string ColourName(const EvtColour& c) {
    if (c == evtcolour::Black) return "black";
    if (c == evtcolour::Red) return "red";
    if (c == evtcolour::Green) return "green";
    char buf[40];
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%u)", c.r, c.g, c.b, c.a);
    return buf;
}

std::string Describe(const RecordedEvent& e) {
    auto at = [&e](long id) { return e.control == id ? std::string() : "[control " + std::to_string(e.control) + "] "; };
    switch (e.kind) {
    case WorkerEvt_StaticBitmapShow:
        return at(SelConfIds::ID_STATICBITMAP1) + (e.flag ? "picture shown" : "picture hidden");
    case WorkerEvt_StaticTextSetLabel:
        return at(SelConfIds::ID_STATICTEXT4) + "text " + ColourName(e.colour) + ": " + e.text;
    case WorkerEvt_ButtonSetLabel:
        return at(SelConfIds::ID_BUTTON1) + "label " + e.text;
    case WorkerEvt_ButtonSetEnable:
        return at(SelConfIds::ID_BUTTON2) + (e.flag ? "close enabled" : "close disabled");
    default:
        return "unexpected " + e.Name();
    }
}

// The texts the wizard recognises, written out here as the wizard's user reads them.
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

const int32_t kCalibrationCodes[] = {KCmd_SelStart,    KCmd_SelStart2,   KCmd_SelAuto,
                                     KCmd_SelSafe,     KCmd_SelSemi,     KCmd_SelSafeSemi,
                                     KCmd_SelSemiAuto, KCmd_SelUpdate,   KCmd_SelUpdate2};

bool ThreePositionCode(int32_t code) {
    return code == KCmd_SelStart || code == KCmd_SelAuto || code == KCmd_SelSafe || code == KCmd_SelSemi ||
           code == KCmd_SelUpdate;
}

Answer FailureEnding(const char* text) { return {Pic::AsItIs, text, "red", "Close", true}; }

// One press of the wizard's step button: the device code, the ADC words the unit
// reports meanwhile (sampling steps), and the answer.
struct StepRow {
    int32_t code;
    Words adc;
    Answer answer;
};

}  // namespace

class CalibrationSteps : public ::testing::Test {
protected:
    CalibrationSteps() {
        karvosim::SimulatorOptions options;
        options.kind = karvosim::DeviceKind::Unit;
        options.supply_on_at_start = true;
        sim = std::make_unique<karvosim::Simulator>(options);
        for (int32_t c = 0; c < KCmd_Count; ++c) slots[c].Init(c, nullptr, true);
        posters.SetSink(sink.Sink());
    }

    void SetUp() override {
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
        UnitConnected();
    }

    void TearDown() override {
        karvo.Disconnect();
        sim->Stop();
    }

    // The device object as the unit connection leaves it with a KARVO unit, firmware 1.9.
    void UnitConnected() {
        karvo.SetKarvoConnection(true);
        karvo.SetDeviceID(DeviceID_Karvo);
        karvo.SetVersion("T1.9");
        upload_running = false;
        sim->ClearFaults();
        sim->ClearLog();
    }

    void UnitReports(const Words& w) {
        sim->Edit([w](karvosim::AdapterState&, karvosim::DeviceState& d) {
            d.adc_temp = w.temp;
            d.adc_sel_auto = w.sel_auto;
            d.adc_sel_safe = w.sel_safe;
        });
    }

    // The relay posts the slot (while it is not pending), the worker takes the record
    // and serves it. Gives the events of the step, described.
    std::vector<std::string> Press(int32_t code) {
        sink.Clear();
        EXPECT_TRUE(slots[code].PostIfIdle(queue, true)) << "code " << code << " still pending";
        QueueKCmd record;
        EXPECT_EQ(queue.ReceiveTimeout(0, record), wxMSGQUEUE_NO_ERROR);
        EXPECT_TRUE(calibration.Serve(record.code, slots[record.code]));
        EXPECT_FALSE(slots[code].IsPending()) << "code " << code;
        std::vector<std::string> out;
        for (const RecordedEvent& e : sink.Events()) out.push_back(Describe(e));
        return out;
    }

    void RunSteps(const std::vector<StepRow>& steps) {
        for (const StepRow& s : steps) {
            SCOPED_TRACE("code " + std::to_string(s.code));
            UnitReports(s.adc);
            EXPECT_EQ(Press(s.code), Expected(s.answer));
        }
    }

    Words Stored(SelectorState state) const {
        Words w;
        karvo.GetADCCoeffSelData(state, w.temp, w.sel_auto, w.sel_safe);
        return w;
    }

    // The requests the unit received, from the command letter on, without the checksum.
    std::vector<Bytes> Requests(const std::string& letters) const {
        std::vector<Bytes> out;
        for (const auto& e : sim->Log()) {
            if (e.direction != karvosim::Direction::ToDevice || e.bytes.size() < 4) continue;
            if (letters.find(static_cast<char>(e.bytes[2])) == std::string::npos) continue;
            out.emplace_back(e.bytes.begin() + 2, e.bytes.end() - 1);
        }
        return out;
    }
    size_t RequestsSent() const {
        size_t n = 0;
        for (const auto& e : sim->Log()) n += e.direction == karvosim::Direction::ToDevice;
        return n;
    }

    void Eeprom(uint8_t coeff_auto, uint8_t coeff_safe) {
        sim->Edit([=](karvosim::AdapterState&, karvosim::DeviceState& d) {
            d.eeprom[0x43] = coeff_auto;
            d.eeprom[0x44] = coeff_safe;
        });
    }

    std::unique_ptr<karvosim::Simulator> sim;
    Karvo karvo;
    WorkerPosters posters;
    RecordingSink sink;
    CommandSlot slots[KCmd_Count];
    KarvoCommandQueue queue;
    bool upload_running = false;
    SelectorCalibration calibration{karvo, posters, [this] { return upload_running; }};
};

namespace {

const Words kSafeWords{300, 100, 700};
const Words kSemiWords{302, 120, 400};
const Words kAutoWords{301, 650, 380};
const Words kSafeSemiWords{300, 110, 700};
const Words kSemiAutoWords{302, 650, 390};

// The bytes the calibration maths makes of these samples.
struct Bytes2 {
    uint8_t coeff_auto = 0, coeff_safe = 0;
};
Bytes2 ThreePositionBytes(Words safe, Words semi, Words aut) {
    Karvo maths;
    maths.SafeADCCoeffSelData(SelectorState_SAFE, safe.temp, safe.sel_auto, safe.sel_safe);
    maths.SafeADCCoeffSelData(SelectorState_SEMI, semi.temp, semi.sel_auto, semi.sel_safe);
    maths.SafeADCCoeffSelData(SelectorState_AUTO, aut.temp, aut.sel_auto, aut.sel_safe);
    Bytes2 b;
    EXPECT_TRUE(maths.CalculateCoeffSel(b.coeff_auto, b.coeff_safe));
    return b;
}
Bytes2 TwoPositionBytes(Words safe_semi, Words semi_auto) {
    Karvo maths;
    maths.SafeADCCoeffSelData(SelectorState_SAFE_SEMI, safe_semi.temp, safe_semi.sel_auto, safe_semi.sel_safe);
    maths.SafeADCCoeffSelData(SelectorState_SEMI_AUTO, semi_auto.temp, semi_auto.sel_auto, semi_auto.sel_safe);
    Bytes2 b;
    EXPECT_TRUE(maths.CalculateCoeffSel2(b.coeff_auto, b.coeff_safe));
    return b;
}

std::vector<Bytes> SaveFrames(Bytes2 b) {
    return {{'U', 'S'}, {'w', 0x43, b.coeff_auto}, {'w', 0x44, b.coeff_safe}};
}

const std::vector<StepRow> kThreePositionRun = {
    {KCmd_SelStart, {}, {Pic::AsItIs, kPromptSafe, "black", "Next", false}},
    {KCmd_SelSafe, kSafeWords, {Pic::AsItIs, kPromptSemi, "black", "Next", false}},
    {KCmd_SelSemi, kSemiWords, {Pic::AsItIs, kPromptAuto, "black", "Next", false}},
    {KCmd_SelAuto, kAutoWords, {Pic::AsItIs, kPromptSave, "black", "Save", false}},
    {KCmd_SelUpdate, {}, {Pic::AsItIs, kSuccess, "green", "Close", true}},
};

const std::vector<StepRow> kTwoPositionRun = {
    {KCmd_SelStart2, {}, {Pic::Shown, kPromptSafeSemi, "black", "Next", false}},
    {KCmd_SelSafeSemi, kSafeSemiWords, {Pic::AsItIs, kPromptSemiAuto, "black", "Next", false}},
    {KCmd_SelSemiAuto, kSemiAutoWords, {Pic::Hidden, kPromptSave, "black", "Save", false}},
    {KCmd_SelUpdate2, {}, {Pic::AsItIs, kSuccess, "green", "Close", true}},
};

}  // namespace

TEST_F(CalibrationSteps, ThreePositionRunWritesTheComputedBytes) {
    Eeprom(0x5A, 0x5A);
    RunSteps(kThreePositionRun);

    EXPECT_EQ(Stored(SelectorState_SAFE), kSafeWords);
    EXPECT_EQ(Stored(SelectorState_SEMI), kSemiWords);
    EXPECT_EQ(Stored(SelectorState_AUTO), kAutoWords);
    const Bytes2 b = ThreePositionBytes(kSafeWords, kSemiWords, kAutoWords);
    EXPECT_EQ(sim->Device().eeprom[0x43], b.coeff_auto);
    EXPECT_EQ(sim->Device().eeprom[0x44], b.coeff_safe);
    EXPECT_EQ(Requests("Uw"), SaveFrames(b));
    EXPECT_EQ(sim->RequestCount('A'), 3);  // one exchange per position, the start sends nothing
    EXPECT_EQ(RequestsSent(), 6u);
}

TEST_F(CalibrationSteps, TwoPositionRunWritesTheComputedBytes) {
    Eeprom(0x5A, 0x5A);
    RunSteps(kTwoPositionRun);

    EXPECT_EQ(Stored(SelectorState_SAFE_SEMI), kSafeSemiWords);
    EXPECT_EQ(Stored(SelectorState_SEMI_AUTO), kSemiAutoWords);
    const Bytes2 b = TwoPositionBytes(kSafeSemiWords, kSemiAutoWords);
    EXPECT_EQ(sim->Device().eeprom[0x43], b.coeff_auto);
    EXPECT_EQ(sim->Device().eeprom[0x44], b.coeff_safe);
    EXPECT_EQ(Requests("Uw"), SaveFrames(b));
    EXPECT_EQ(sim->RequestCount('A'), 2);
    EXPECT_EQ(RequestsSent(), 5u);
}

// The two-position samples stay when a three-position run follows: a later two-position
// save without new samples writes the same bytes as before.
TEST_F(CalibrationSteps, TwoPositionSamplesSurviveAThreePositionRun) {
    RunSteps(kTwoPositionRun);
    RunSteps(kThreePositionRun);
    EXPECT_EQ(Stored(SelectorState_SAFE_SEMI), kSafeSemiWords);
    EXPECT_EQ(Stored(SelectorState_SEMI_AUTO), kSemiAutoWords);

    sim->ClearLog();
    EXPECT_EQ(Press(KCmd_SelUpdate2), Expected({Pic::AsItIs, kSuccess, "green", "Close", true}));
    EXPECT_EQ(Requests("Uw"), SaveFrames(TwoPositionBytes(kSafeSemiWords, kSemiAutoWords)));
}

// Who may calibrate. The version decides only at the start; a unit that is not ready
// gets the not-connected ending of the step's procedure at every step, and nothing is
// sent to it.
TEST_F(CalibrationSteps, Refusals) {
    enum Outcome { Accepted, OldFirmware, NotConnected };
    const struct {
        const char* name;
        std::function<void()> setup;
        Outcome outcome;
    } cases[] = {
        {"firmware 1.9", [] {}, Accepted},
        {"firmware 1.81 (above 1.8)", [this] { karvo.SetVersion("T1.81"); }, Accepted},
        {"firmware 1.8", [this] { karvo.SetVersion("T1.8"); }, OldFirmware},
        {"firmware 1.7", [this] { karvo.SetVersion("T1.7"); }, OldFirmware},
        {"no version number", [this] { karvo.SetVersion("T^_^"); }, OldFirmware},
        {"programming card", [this] { karvo.SetDeviceID(DeviceID_ProgrammingCard); }, NotConnected},
        {"unit unplugged",
         [this] {
             karvo.SetKarvoConnection(false);
             sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) { d.kind = karvosim::DeviceKind::None; });
         },
         NotConnected},
        {"firmware upload running", [this] { upload_running = true; }, NotConnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) { d.kind = karvosim::DeviceKind::Unit; });
        UnitConnected();
        c.setup();
        for (int32_t code : kCalibrationCodes) {
            SCOPED_TRACE("code " + std::to_string(code));
            const bool three = ThreePositionCode(code);
            const bool start = code == KCmd_SelStart || code == KCmd_SelStart2;
            sim->ClearLog();
            const std::vector<std::string> got = Press(code);
            if (c.outcome == NotConnected) {
                EXPECT_EQ(got, Expected(FailureEnding(three ? kNotConnected3 : kNotConnected2)));
                EXPECT_EQ(RequestsSent(), 0u);
            } else if (start) {
                if (c.outcome == OldFirmware)
                    EXPECT_EQ(got, Expected(FailureEnding(kOldFirmware)));
                else if (three)
                    EXPECT_EQ(got, Expected({Pic::AsItIs, kPromptSafe, "black", "Next", false}));
                else
                    EXPECT_EQ(got, Expected({Pic::Shown, kPromptSafeSemi, "black", "Next", false}));
                EXPECT_EQ(RequestsSent(), 0u);
            } else if (code == KCmd_SelUpdate || code == KCmd_SelUpdate2) {
                // The save does not look at the version either. The unit reported words
                // of 0 above (a mean temperature below 0.25 V): unusable, nothing sent.
                EXPECT_EQ(got, Expected(FailureEnding(kUnusableSamples)));
                EXPECT_EQ(RequestsSent(), 0u);
            } else {
                // Sampling does not look at the version: one exchange, the next prompt.
                EXPECT_EQ(sim->RequestCount('A'), 1);
                ASSERT_GE(got.size(), 2u);
                EXPECT_EQ(got[got.size() - 2].rfind("text black: ", 0), 0u) << got[got.size() - 2];
            }
        }
    }
}

// A sampling exchange without an answer ends the run with the line-failure text of its
// procedure and stores nothing: the sample taken before stays. The picture is left as
// it is.
TEST_F(CalibrationSteps, UnansweredSamplingKeepsTheEarlierSample) {
    const struct {
        int32_t code;
        SelectorState state;
        const char* failure;
    } cases[] = {
        {KCmd_SelSafe, SelectorState_SAFE, kLineFailure3},
        {KCmd_SelSemiAuto, SelectorState_SEMI_AUTO, kLineFailure2},
    };
    const Words earlier{310, 111, 690};
    const Words later{320, 222, 680};
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        UnitConnected();
        UnitReports(earlier);
        Press(c.code);
        ASSERT_EQ(Stored(c.state), earlier);

        UnitReports(later);
        karvosim::CommandFault silent;  // the next 'A' command, through all its tries
        silent.command = 'A';
        silent.kind = karvosim::FaultKind::Silence;
        silent.tries = 5;
        sim->AddCommandFault(silent);
        sim->ClearLog();
        const int spoiled = sim->SpoiledRequests();
        EXPECT_EQ(Press(c.code), Expected(FailureEnding(c.failure)));
        EXPECT_EQ(sim->SpoiledRequests() - spoiled, 5);
        EXPECT_EQ(sim->RequestCount('A'), 5);
        EXPECT_EQ(RequestsSent(), 5u);
        EXPECT_EQ(Stored(c.state), earlier);
    }
}

// A save with usable bytes makes all three exchanges whatever the earlier ones gave;
// any failure gives the line-failure text of the procedure. A write the unit does not
// take leaves its EEPROM byte as it was; the other byte is written.
TEST_F(CalibrationSteps, FailedSaveExchangesStillSendTheRest) {
    const Bytes2 three = ThreePositionBytes(kSafeWords, kSemiWords, kAutoWords);
    const Bytes2 two = TwoPositionBytes(kSafeSemiWords, kSemiAutoWords);
    const uint8_t kOld = 0x5A;
    auto u = [] { return Bytes{'U', 'S'}; };
    auto w = [](uint8_t a, uint8_t v) { return Bytes{'w', a, v}; };
    auto prepare_unanswered = [this] {
        karvosim::CommandFault f;
        f.command = 'U';
        f.kind = karvosim::FaultKind::Silence;
        f.tries = 3;
        sim->AddCommandFault(f);
    };
    auto write_fails = [this](int address) {
        karvosim::EepromFault f;
        f.address = address;
        f.kind = karvosim::FaultKind::Silence;
        sim->AddEepromFault(f);
    };
    const struct {
        const char* name;
        int32_t code;
        std::function<void()> fault;
        std::vector<Bytes> frames;
        uint8_t at43, at44;  // the unit's EEPROM afterwards
        const char* failure;
    } cases[] = {
        {"prepare-write unanswered", KCmd_SelUpdate, prepare_unanswered,
         {u(), u(), u(), w(0x43, three.coeff_auto), w(0x44, three.coeff_safe)}, three.coeff_auto, three.coeff_safe,
         kLineFailure3},
        {"first write fails", KCmd_SelUpdate, [&] { write_fails(0x43); },
         {u(), w(0x43, three.coeff_auto), w(0x43, three.coeff_auto), w(0x43, three.coeff_auto),
          w(0x44, three.coeff_safe)},
         kOld, three.coeff_safe, kLineFailure3},
        {"first write fails, two positions", KCmd_SelUpdate2, [&] { write_fails(0x43); },
         {u(), w(0x43, two.coeff_auto), w(0x43, two.coeff_auto), w(0x43, two.coeff_auto), w(0x44, two.coeff_safe)},
         kOld, two.coeff_safe, kLineFailure2},
        {"second write fails, two positions", KCmd_SelUpdate2, [&] { write_fails(0x44); },
         {u(), w(0x43, two.coeff_auto), w(0x44, two.coeff_safe), w(0x44, two.coeff_safe), w(0x44, two.coeff_safe)},
         two.coeff_auto, kOld, kLineFailure2},
    };
    karvo.SafeADCCoeffSelData(SelectorState_SAFE, kSafeWords.temp, kSafeWords.sel_auto, kSafeWords.sel_safe);
    karvo.SafeADCCoeffSelData(SelectorState_SEMI, kSemiWords.temp, kSemiWords.sel_auto, kSemiWords.sel_safe);
    karvo.SafeADCCoeffSelData(SelectorState_AUTO, kAutoWords.temp, kAutoWords.sel_auto, kAutoWords.sel_safe);
    karvo.SafeADCCoeffSelData(SelectorState_SAFE_SEMI, kSafeSemiWords.temp, kSafeSemiWords.sel_auto,
                              kSafeSemiWords.sel_safe);
    karvo.SafeADCCoeffSelData(SelectorState_SEMI_AUTO, kSemiAutoWords.temp, kSemiAutoWords.sel_auto,
                              kSemiAutoWords.sel_safe);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitConnected();
        Eeprom(kOld, kOld);
        c.fault();
        EXPECT_EQ(Press(c.code), Expected(FailureEnding(c.failure)));
        EXPECT_EQ(Requests("Uw"), c.frames);
        EXPECT_EQ(sim->Device().eeprom[0x43], c.at43);
        EXPECT_EQ(sim->Device().eeprom[0x44], c.at44);
    }
}

// Bytes the maths marks as unusable never reach the unit: no prepare-write, no write. The
// run ends in red with the text that asks for a new calibration (the line is fine), in
// both procedures.
TEST_F(CalibrationSteps, UnusableSamplesWriteNothing) {
    const struct {
        const char* name;
        int32_t code;
        std::vector<std::pair<SelectorState, Words>> samples;  // stored before the save
    } cases[] = {
        // Run first, on the fresh device object: nothing sampled at all.
        {"never sampled, three positions", KCmd_SelUpdate, {}},
        {"never sampled, two positions", KCmd_SelUpdate2, {}},
        {"SEMI/AUTO never sampled", KCmd_SelUpdate2, {{SelectorState_SAFE_SEMI, kSafeSemiWords}}},
        {"AUTO never sampled", KCmd_SelUpdate, {{SelectorState_SAFE, kSafeWords}, {SelectorState_SEMI, kSemiWords}}},
        {"mean temperature exactly 0.25 V", KCmd_SelUpdate,
         {{SelectorState_SAFE, {85, 100, 700}}, {SelectorState_SEMI, {85, 120, 400}}, {SelectorState_AUTO, {86, 650, 380}}}},
        {"coefficient beyond a byte", KCmd_SelUpdate2,
         {{SelectorState_SAFE_SEMI, {90, 0, 700}}, {SelectorState_SEMI_AUTO, {90, 900, 380}}}},
    };
    Eeprom(0x5A, 0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitConnected();
        for (const auto& s : c.samples)
            karvo.SafeADCCoeffSelData(s.first, s.second.temp, s.second.sel_auto, s.second.sel_safe);
        EXPECT_EQ(Press(c.code), Expected(FailureEnding(kUnusableSamples)));
        EXPECT_EQ(RequestsSent(), 0u);
        EXPECT_EQ(sim->Device().eeprom[0x43], 0x5A);
        EXPECT_EQ(sim->Device().eeprom[0x44], 0x5A);
    }
}

// The slot is posted only while not pending; each ending clears the flag so the next
// press is served; a code that is not a calibration step is left alone.
TEST_F(CalibrationSteps, PendingFlagGatesThePresses) {
    EXPECT_TRUE(slots[KCmd_SelSafeSemi].PostIfIdle(queue, true));
    EXPECT_FALSE(slots[KCmd_SelSafeSemi].PostIfIdle(queue, true));  // a quick second press
    QueueKCmd record;
    ASSERT_EQ(queue.ReceiveTimeout(0, record), wxMSGQUEUE_NO_ERROR);
    EXPECT_NE(queue.ReceiveTimeout(0, record), wxMSGQUEUE_NO_ERROR);  // one command only
    UnitReports(kSafeSemiWords);
    EXPECT_TRUE(calibration.Serve(KCmd_SelSafeSemi, slots[KCmd_SelSafeSemi]));
    EXPECT_FALSE(slots[KCmd_SelSafeSemi].IsPending());
    EXPECT_EQ(sim->RequestCount('A'), 1);

    // Every ending frees the slot: Press checks it after each of them.
    upload_running = true;
    Press(KCmd_SelSafeSemi);  // not-connected ending
    upload_running = false;
    karvo.SetVersion("T1.8");
    Press(KCmd_SelStart2);  // firmware ending
    karvo.SetVersion("T1.9");
    Press(KCmd_SelStart2);  // prompt
    Press(KCmd_SelStart2);  // and again

    const int32_t others[] = {KCmd_ReadConfig, KCmd_UpgradeAbort, KCmd_Count, -1};
    for (int32_t code : others) {
        CommandSlot other;
        other.Init(code, nullptr, true);
        other.SetPending(true);
        EXPECT_FALSE(SelectorCalibration::Handles(code));
        EXPECT_FALSE(calibration.Serve(code, other));
        EXPECT_TRUE(other.IsPending());
    }
    for (int32_t code : kCalibrationCodes) EXPECT_TRUE(SelectorCalibration::Handles(code));
}
