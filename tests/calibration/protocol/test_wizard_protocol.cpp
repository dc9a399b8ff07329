// The wizard and the worker's calibration steps speak through the wizard's step-button
// label and instruction text alone. Here the wizard's own step choice (no window is
// created) is fed with what the real steps post against the simulated unit, press
// after press, until the wizard closes: each procedure must walk its commands in order
// and every ending must leave a label that closes the wizard.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/selconf.h"
#include "karvo.h"
#include "recording_posters.h"
#include "simulator.h"
#include "worker/commands.h"
#include "worker/frame_ids.h"
#include "worker/posters.h"
#include "worker/selector_calibration.h"

namespace {

// The main window's relays: wizard event to device code.
int32_t CodeOf(wxEventType type) {
    const std::map<wxEventType, int32_t> relays = {
        {MY_EVT_CONF_SEL_START, KCmd_SelStart},         {MY_EVT_CONF_SEL_START2, KCmd_SelStart2},
        {MY_EVT_CONF_SEL_SAFE, KCmd_SelSafe},           {MY_EVT_CONF_SEL_SEMI, KCmd_SelSemi},
        {MY_EVT_CONF_SEL_AUTO, KCmd_SelAuto},           {MY_EVT_CONF_SEL_SAFE_SEMI, KCmd_SelSafeSemi},
        {MY_EVT_CONF_SEL_SEMI_AUTO, KCmd_SelSemiAuto},  {MY_EVT_CONF_SEL_UPDATE, KCmd_SelUpdate},
        {MY_EVT_CONF_SEL_UPDATE2, KCmd_SelUpdate2},
    };
    auto it = relays.find(type);
    return it == relays.end() ? -1 : it->second;
}

}  // namespace

class WizardProtocol : public ::testing::Test {
protected:
    WizardProtocol() {
        karvosim::SimulatorOptions options;
        options.supply_on_at_start = true;
        sim = std::make_unique<karvosim::Simulator>(options);
        for (int32_t c = 0; c < KCmd_Count; ++c) slots[c].Init(c, nullptr, true);
        posters.SetSink(sink.Sink());
    }
    void SetUp() override {
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
        karvo.SetKarvoConnection(true);
        karvo.SetDeviceID(DeviceID_Karvo);
        karvo.SetVersion("T1.9");
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
            d.adc_temp = 300;
            d.adc_sel_auto = 400;
            d.adc_sel_safe = 500;
        });
    }
    void TearDown() override {
        karvo.Disconnect();
        sim->Stop();
    }

    // Presses the step button from the wizard's start state until a press closes the
    // wizard (at most `limit` presses). `before(code)` runs before each command is
    // served. Gives the device codes sent.
    std::vector<int32_t> Walk(bool three_position, const std::function<void(int32_t)>& before = nullptr,
                              int limit = 8) {
        label = "Start";
        text = "Press Start to begin calibration.";
        std::vector<int32_t> codes;
        for (int i = 0; i < limit; ++i) {
            SelConfStep step = SelConfStepFor(wxString::FromUTF8(label), wxString::FromUTF8(text), three_position);
            if (step.close) {
                closed = true;
                return codes;
            }
            const int32_t code = CodeOf(step.event);
            EXPECT_NE(code, -1) << "nothing sent for \"" << label << "\" / \"" << text << "\"";
            if (code < 0) return codes;
            codes.push_back(code);
            if (before) before(code);
            sink.Clear();
            EXPECT_TRUE(slots[code].PostIfIdle(queue, true));
            QueueKCmd record;
            EXPECT_EQ(queue.ReceiveTimeout(0, record), wxMSGQUEUE_NO_ERROR);
            calibration.Serve(record.code, slots[record.code]);
            for (const RecordedEvent& e : sink.Events()) {  // as the window applies them
                if (e.kind == WorkerEvt_StaticTextSetLabel && e.control == SelConfIds::ID_STATICTEXT4) text = e.text;
                if (e.kind == WorkerEvt_ButtonSetLabel && e.control == SelConfIds::ID_BUTTON1) label = e.text;
            }
        }
        ADD_FAILURE() << "the wizard did not close";
        return codes;
    }

    std::unique_ptr<karvosim::Simulator> sim;
    Karvo karvo;
    WorkerPosters posters;
    RecordingSink sink;
    CommandSlot slots[KCmd_Count];
    KarvoCommandQueue queue;
    bool upload_running = false;
    SelectorCalibration calibration{karvo, posters, [this] { return upload_running; }};
    std::string label, text;
    bool closed = false;
};

TEST_F(WizardProtocol, EachProcedureWalksItsCommandsAndCloses) {
    EXPECT_EQ(Walk(false), (std::vector<int32_t>{KCmd_SelStart2, KCmd_SelSafeSemi, KCmd_SelSemiAuto, KCmd_SelUpdate2}));
    EXPECT_TRUE(closed);
    EXPECT_EQ(text, "Calibration process has been ended successfully.");

    closed = false;
    EXPECT_EQ(Walk(true), (std::vector<int32_t>{KCmd_SelStart, KCmd_SelSafe, KCmd_SelSemi, KCmd_SelAuto, KCmd_SelUpdate}));
    EXPECT_TRUE(closed);
    EXPECT_EQ(text, "Calibration process has been ended successfully.");
}

// Every failure ending leaves the label that closes the wizard at the next press.
TEST_F(WizardProtocol, EveryEndingCloses) {
    const struct {
        const char* name;
        bool three;
        int32_t failing_code;  // the command before which the unit becomes unusable
        std::function<void()> fail;
        std::vector<int32_t> codes;
    } cases[] = {
        {"old firmware", false, KCmd_SelStart2, [this] { karvo.SetVersion("T1.8"); }, {KCmd_SelStart2}},
        {"unit gone while sampling", true, KCmd_SelSemi, [this] { karvo.SetKarvoConnection(false); },
         {KCmd_SelStart, KCmd_SelSafe, KCmd_SelSemi}},
        {"upload started before the save", false, KCmd_SelUpdate2, [this] { upload_running = true; },
         {KCmd_SelStart2, KCmd_SelSafeSemi, KCmd_SelSemiAuto, KCmd_SelUpdate2}},
        {"sampling unanswered", false, KCmd_SelSemiAuto,
         [this] {
             karvosim::CommandFault silent;
             silent.command = 'A';
             silent.kind = karvosim::FaultKind::Silence;
             silent.tries = 5;
             sim->AddCommandFault(silent);
         },
         {KCmd_SelStart2, KCmd_SelSafeSemi, KCmd_SelSemiAuto}},
        {"samples unusable", true, KCmd_SelAuto,
         [this] {
             // A selector without its sensor: the words of AUTO count as never sampled.
             sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
                 d.adc_temp = d.adc_sel_auto = d.adc_sel_safe = 0xFFFF;
             });
         },
         {KCmd_SelStart, KCmd_SelSafe, KCmd_SelSemi, KCmd_SelAuto, KCmd_SelUpdate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        karvo.SetVersion("T1.9");
        karvo.SetKarvoConnection(true);
        upload_running = false;
        sim->ClearFaults();
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
            d.adc_temp = 300;
            d.adc_sel_auto = 400;
            d.adc_sel_safe = 500;
        });
        closed = false;
        EXPECT_EQ(Walk(c.three, [&c](int32_t code) { if (code == c.failing_code) c.fail(); }), c.codes);
        EXPECT_TRUE(closed);
        EXPECT_EQ(label, "Close");
        EXPECT_NE(text, "Calibration process has been ended successfully.");
    }
}
