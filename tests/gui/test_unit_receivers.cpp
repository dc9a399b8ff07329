// The trouble-code and unit-connect receivers on the real window, fed with the events the
// worker posts (no device needed).
#include <gtest/gtest.h>

#include <string>

#include <wx/wx.h>

#include "gui/main_frame.h"
#include "gui_support.h"
#include "gui/events.h"
#include "worker/frame_ids.h"

namespace {

const wxColour kGreyNote(171, 171, 171);

// Values for one hand-fed connect. The defaults describe an ordinary unit, so a test names only
// what it varies. Rows use positional braces, so the field order is part of every table below:
// `{false, "1.9"}` changes the first two fields and keeps the other defaults.
struct Connect {
    bool softwareOk = true;
    const char* version = "1.9";
    bool blocking = false;
    // Bits 4 down to 0 stand for positions 1 to 5 in the expected results: 0x1E covers positions 1
    // to 4, 0x09 covers 2 and 5. With 0x20 no item is blocked for being covered.
    uint8_t trigger = 0;
    uint8_t sensitivity = 1;
    uint8_t aug = 0;
    uint8_t aug1 = 1;
    // Counted from zero like aug1, though its box starts at position 2. Value 2 means position 3,
    // which is item 1 of RadioBox17.
    uint8_t aug2 = 2;
};

class UnitReceivers : public ::testing::Test {
protected:
    // The environment is set before the frame is constructed, so the values are in place for
    // whatever its start-up reads.
    void SetUp() override {
        // No adapter: the window stays disconnected while the receivers are fed by hand.
        setenv("VOKA_SERIAL_PORTS", (guitest::TestRoot() + "/no-such-line").c_str(), 1);
        setenv("VOKA_AUDIO_DEVICE", "null", 1);
        // A host already set outside the test run wins; the local address is only the fallback.
        if (std::getenv("VOKA_UPDATE_HOST") == nullptr) setenv("VOKA_UPDATE_HOST", "127.0.0.1", 1);
        frame = new DVM_OSX_MainFrame("VOKA Control Dororav", wxPoint(0, 0), wxSize(920, 680),
                                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN);
        frame->Show(true);
        guitest::Pump(50);
        guitest::WaitRequestEnd(frame);
    }
    // wx destroys a top-level window from the event loop, not inside Close, so the pump gives that
    // a chance to finish before the next test builds its own frame.
    void TearDown() override {
        frame->Close(true);
        guitest::Pump(100);
    }

    // Queues the connect as the worker does; `handle` lets the window take it at once.
    void PostConnect(const Connect& c, bool handle = true) {
        auto* d = NewWorkerPayload<KarvoConnectData>();
        d->device = DeviceID_Karvo;
        d->software_ok = c.softwareOk;
        d->serial = "KV00012345";
        d->version_number = c.version;
        d->blocking = c.blocking;
        d->trigger_state = c.trigger;
        d->sensitivity = c.sensitivity;
        d->aug_mode = c.aug;
        d->aug_config1 = c.aug1;
        d->aug_config2 = c.aug2;
        // Stamped at posting time. A connect left in the queue while DeviceDisconnected runs
        // therefore still carries the generation from before that call.
        d->generation = frame->worker.ConnectionGeneration.load();
        // The payload goes along with the event and is not freed here. Nothing reaches the
        // receiver until events are pumped.
        QueueWorkerEvent(frame->GetEventHandler(), MY_EVT_AFTER_KARVO_CONNECT, d);
        if (handle) guitest::Pump(30);
    }

    // One character per item, first item leftmost, '1' for enabled: "10110" means items 2 and 5
    // are disabled.
    static std::string Items(wxRadioBox* box) {
        std::string s;
        for (unsigned n = 0; n < box->GetCount(); ++n) s += box->IsItemEnabled(n) ? '1' : '0';
        return s;
    }

    DVM_OSX_MainFrame* frame = nullptr;
};

// An item is blocked when its sensor is covered, and a second AUG position also when it does not
// lie after the first. With 0x09 and aug1 = 0, positions 2 and 5 are covered, which leaves "0110"
// for positions 2 to 5.
TEST_F(UnitReceivers, ItemsFollowTheCoveredSensors) {
    const struct {
        const char* what;
        Connect connect;
        const char* sensitivity;  // TRIGGER SENSITIVITY items 1..5
        const char* aug1;         // AUG1 items 1..4
        const char* aug2;         // AUG2 items 2..5
        bool augModeEnabled;
    } cases[] = {
        {"sensor data invalid", {true, "1.9", false, 0x20, 1, 0, 1, 2}, "11111", "1111", "0111", true},
        {"nothing covered, first AUG position 3", {true, "1.9", false, 0x00, 2, 0, 2, 3}, "11111", "1111", "0011", true},
        {"positions 1 to 4 covered", {true, "1.9", false, 0x1E, 4, 0, 3, 4}, "00001", "0000", "0001", false},
        {"positions 2 and 5 covered", {true, "1.9", false, 0x09, 0, 0, 0, 2}, "10110", "1011", "0110", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one window and the third expects this box disabled, so each row starts
        // from the enabled state.
        frame->RadioBox15->Enable(true);
        PostConnect(c.connect);
        EXPECT_EQ(c.sensitivity, Items(frame->RadioBox18));
        EXPECT_EQ(c.aug1, Items(frame->RadioBox16));
        EXPECT_EQ(c.aug2, Items(frame->RadioBox17));
        EXPECT_EQ(c.augModeEnabled, frame->RadioBox15->IsEnabled());
        // The selections follow the unit even where the item is disabled: the third row sends aug1
        // = 3 while its AUG1 items read "0000", and item 3 is still selected.
        EXPECT_EQ(c.connect.sensitivity, frame->RadioBox18->GetSelection());
        EXPECT_EQ(c.connect.aug1, frame->RadioBox16->GetSelection());
        // RadioBox17 has no item for position 1, hence the shift by one.
        EXPECT_EQ(c.connect.aug2 - 1, frame->RadioBox17->GetSelection());
        EXPECT_EQ(c.connect.trigger, frame->TriggerStatus);
        EXPECT_EQ(DeviceID_Karvo, frame->ConnectedDeviceID.load());
        if (!c.augModeEnabled) {
            EXPECT_EQ(0, frame->RadioBox15->GetSelection());
        }
    }
}

TEST_F(UnitReceivers, AugModeShowsTheTwoAugBoxesAndTakesSmartAway) {
    // Selected beforehand so that the later check for item 0 proves the connect moved the
    // selection.
    frame->RadioBox1->SetSelection(1);  // "SMART"
    PostConnect({true, "1.9", false, 0x00, 1, 1, 1, 3});
    EXPECT_EQ(1, frame->RadioBox15->GetSelection());
    EXPECT_FALSE(frame->RadioBox1->IsItemEnabled(1));
    EXPECT_EQ(0, frame->RadioBox1->GetSelection());
    EXPECT_FALSE(frame->RadioBox18->IsShown());
    EXPECT_TRUE(frame->RadioBox16->IsShown());
    EXPECT_TRUE(frame->RadioBox17->IsShown());
    EXPECT_FALSE(frame->StaticText38->IsShown());
    EXPECT_TRUE(frame->StaticText125->IsShown());
    EXPECT_TRUE(frame->StaticText126->IsShown());

    // Same window, now with AUG mode off: the boxes and their labels swap back, but the disabled
    // item stays disabled.
    PostConnect({true, "1.9", false, 0x00, 1, 0, 1, 2});
    EXPECT_EQ(0, frame->RadioBox15->GetSelection());
    EXPECT_TRUE(frame->RadioBox18->IsShown());
    EXPECT_FALSE(frame->RadioBox16->IsShown());
    EXPECT_FALSE(frame->RadioBox17->IsShown());
    EXPECT_TRUE(frame->StaticText38->IsShown());
    EXPECT_FALSE(frame->StaticText125->IsShown());
    EXPECT_FALSE(frame->RadioBox1->IsItemEnabled(1)) << "SMART is not given back here";
}

TEST_F(UnitReceivers, ValuesOutsideTheBoxesLeaveTheSelection) {
    // Plants selections other than the first item, so a reset to 0 by the next connect would show.
    PostConnect({true, "1.9", false, 0x00, 3, 0, 2, 4});
    // Sensitivity 9, AUG 1 of 7 and AUG 2 of 0 name no item: no assert, selections stay.
    PostConnect({true, "1.9", false, 0x00, 9, 0, 7, 0});
    EXPECT_EQ(3, frame->RadioBox18->GetSelection());
    EXPECT_EQ(2, frame->RadioBox16->GetSelection());
    // The first connect sent 4, which is item 3. The second sent 0, which would be item -1.
    EXPECT_EQ(3, frame->RadioBox17->GetSelection());
    EXPECT_EQ("1111", Items(frame->RadioBox17)) << "a first position beyond the box blocks no second one";
}

// Text that is no version number counts as too old. The rows go from shown to hidden and back, so
// the receiver has to switch the controls both ways.
TEST_F(UnitReceivers, EqualizerByFirmwareVersion) {
    const struct {
        const char* version;
        bool equalizer;
    } cases[] = {{"1.9", true}, {"1.8", false}, {"", false}, {"2.1", true}, {"^_^", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        PostConnect({true, c.version, false, 0x00, 1, 0, 1, 2});
        EXPECT_EQ(c.equalizer, frame->RadioBox3->IsShown());
        EXPECT_EQ(!c.equalizer, frame->StaticBox18->IsShown());
        EXPECT_EQ(!c.equalizer, frame->StaticText128->IsShown());
    }
}

TEST_F(UnitReceivers, BlockingConnectSwitchesToUpdateAndLeavesTheConfiguration) {
    // An ordinary connect gives the configuration known values, against which the blocking one is
    // compared.
    PostConnect({true, "1.9", false, 0x00, 4, 0, 3, 4});
    frame->Notebook1->SetSelection(1);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->Notebook1->GetSelection() == 1; }, 1000));

    // Each configuration value differs from the first connect. If they were applied, sensitivity
    // would become 0, the mode 1 and the items "00001"; only the trigger state is taken over.
    PostConnect({true, "", true, 0x1E, 0, 1, 0, 1});
    EXPECT_EQ(0, frame->Notebook1->GetSelection());
    EXPECT_TRUE(frame->FirmwareBlocked.load());
    EXPECT_EQ(4, frame->RadioBox18->GetSelection());
    EXPECT_EQ(0, frame->RadioBox15->GetSelection());
    EXPECT_EQ("11111", Items(frame->RadioBox18));
    EXPECT_EQ(0x1E, frame->TriggerStatus);
}

const char kUnsupported[] = "Unsupported KARVO firmware - contact with VOKA to get more information.";

// As the worker shows a unit with firmware below 1.7: the red warning, then the connect.
void ShowUnsupportedUnit(DVM_OSX_MainFrame* frame) {
    // Call this before PostConnect, so that the warning is sent ahead of the connect, as the
    // worker does it.
    frame->worker.posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT70, kUnsupported, evtcolour::Red);
    frame->worker.FirmwareWarningShown = true;
}

TEST_F(UnitReceivers, BlockingConnectKeepsTheWarningWhenAnotherPageWasShown) {
    // Starting away from page 0 forces the connect to change the page, and the warning has to
    // survive that change.
    frame->Notebook1->SetSelection(1);  // Configuration
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->Notebook1->GetSelection() == 1; }, 1000));

    ShowUnsupportedUnit(frame);
    PostConnect({true, "", true, 0, 0, 0, 0, 1});
    EXPECT_EQ(0, frame->Notebook1->GetSelection());
    EXPECT_EQ(kUnsupported, frame->StaticText70->GetLabelText().utf8_string());
    EXPECT_EQ(*wxRED, frame->StaticText70->GetForegroundColour());
}

// A connect and the disconnect that follows it, handled by the window in either order,
// leave no connection behind.
TEST_F(UnitReceivers, ConnectAndLaterDisconnectInEitherOrderLeaveNothingConnected) {
    const struct {
        const char* name;
        bool card;
        bool connectHandledFirst;
    } cases[] = {
        {"unit, connect handled first", false, true},
        {"unit, disconnect first", false, false},
        {"card, connect handled first", true, true},
        {"card, disconnect first", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row ended on page 2; each row starts again from page 1.
        frame->Notebook1->SetSelection(1);
        guitest::Pump(30);
        if (c.card) {
            frame->worker.posters.UpdateGUI_AfterProgrammingCardConnect(DeviceID_ProgrammingCard, true, "C1", "1.2");
        } else {
            ShowUnsupportedUnit(frame);
            // Left in the queue on purpose; the row decides below whether it is handled before the
            // disconnect.
            PostConnect({true, "", true, 0, 0, 0, 0, 1}, false);
        }
        // Without this pump the connect is still waiting when DeviceDisconnected runs, and the
        // window meets it only in the pump after that.
        if (c.connectHandledFirst) guitest::Pump(30);
        frame->worker.DeviceDisconnected();
        guitest::Pump(50);

        EXPECT_EQ(0, frame->ConnectedDeviceID.load());
        EXPECT_FALSE(frame->FirmwareBlocked.load());
        EXPECT_EQ("", frame->StaticText70->GetLabelText().utf8_string());

        // Page changes are not refused afterwards.
        frame->Notebook1->SetSelection(2);
        // A refused change would not settle on page 2, and the wait would run out after a second.
        ASSERT_TRUE(guitest::PumpUntil([&] { return frame->Notebook1->GetSelection() == 2; }, 1000));
        // Checked again because the page change itself must not bring the warning back.
        EXPECT_EQ("", frame->StaticText70->GetLabelText().utf8_string());
    }
}

TEST_F(UnitReceivers, UpdateButtonOnlyOnTheManualPage) {
    frame->Button8->Enable(false);
    frame->Notebook2->SetSelection(0);
    guitest::Pump(30);
    // Disabled again after the page change has been handled, so only the connect can be what
    // enables it.
    frame->Button8->Enable(false);
    PostConnect({});
    EXPECT_FALSE(frame->Button8->IsEnabled()) << "the Web page waits for an update check";

    frame->Notebook2->SetSelection(1);
    guitest::Pump(30);
    frame->Button8->Enable(false);
    PostConnect({});
    EXPECT_TRUE(frame->Button8->IsEnabled());
}

TEST_F(UnitReceivers, TroubleCodesColourTheirIndicators) {
    // Both panels start red to tell "untouched" from "reset": panel 0 must stay red although its
    // code is active, while panel 20, whose code is inactive, must turn white.
    frame->GetPanelError(0)->SetBackgroundColour(*wxRED);
    frame->GetPanelError(20)->SetBackgroundColour(*wxRED);
    auto* d = NewWorkerPayload<KarvoErrorsData>();
    // The active codes include both ends of the runs 6 to 11 and 12 to 17, where the expected
    // colour changes from yellow to red.
    for (unsigned i : {0u, 6u, 11u, 12u, 17u, 18u, 25u, 27u, 29u}) d->active[i] = 1;
    QueueWorkerEvent(frame->GetEventHandler(), MY_EVT_AFTER_KARVO_ERRORS_READ, d);
    guitest::Pump(30);

    const wxColour yellow(255, 230, 90), red(255, 130, 130), blue(140, 215, 240);
    EXPECT_EQ(*wxRED, frame->GetPanelError(0)->GetBackgroundColour()) << "the first row is left alone";
    const struct {
        unsigned index;
        wxColour colour;
    } want[] = {{6, yellow}, {11, yellow}, {12, red}, {17, red}, {18, yellow}, {25, red},
                {27, blue},  {29, blue},   {7, *wxWHITE}, {20, *wxWHITE}, {26, *wxWHITE}};
    for (const auto& w : want) EXPECT_EQ(w.colour, frame->GetPanelError(w.index)->GetBackgroundColour()) << w.index;
}

TEST_F(UnitReceivers, DtcPageShowsTheReadMessageForAUsableUnit) {
    frame->Notebook1->SetSelection(2);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->Notebook1->GetSelection() == 2; }, 1000));
    // The unit that is not usable comes first; in the other order the message left by the good
    // connect could still be showing.
    PostConnect({false, "1.9"});
    EXPECT_NE("DTC read successfully.", std::string(frame->StaticText70->GetLabelText().utf8_str()));
    PostConnect({true, "1.9"});
    EXPECT_EQ("DTC read successfully.", std::string(frame->StaticText70->GetLabelText().utf8_str()));
    EXPECT_EQ(*wxBLACK, frame->StaticText70->GetForegroundColour());
}

}  // namespace
