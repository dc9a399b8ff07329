// The Configuration page's rules on real controls: a frame with the page's controls (the
// same identifiers and items as the main window's), read, changed and written back.
#include <gtest/gtest.h>

#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include "gui/config_page_widgets.h"
#include "worker/commands.h"
#include "worker/config_ops.h"
#include "worker/frame_ids.h"
#include "wx_test_support.h"

namespace voka {
namespace {

// Builds a real frame with the controls that the page's rules work on and checks the rules through
// those controls. The fixture makes a new frame for each test and looks its controls up into
// ConfigPageWidgets. A test feeds device bytes to RunConfigRead, or changes a selection and calls
// RunInterlock; both alter the controls directly. The effects they return go to ApplyPageEffects,
// which sets the caller's safe mode flag. ReadConfigPage turns the controls back into a plain
// ConfigPage for comparison.
class PageFrame : public wxFrame {
public:
    PageFrame() : wxFrame(nullptr, wxID_ANY, "Configuration page", wxDefaultPosition, wxSize(900, 600)) {
        panel = new wxPanel(this);
        struct BoxItems {
            long id;
            std::vector<const char*> items;
        };
        const BoxItems boxes[] = {
            {FrameIds::ID_RADIOBOX1, {"OFF", "SMART", "AUTO"}},
            {FrameIds::ID_RADIOBOX2, {"2", "3", "4", "5", "8", "10"}},
            {FrameIds::ID_RADIOBOX4, {"OFF", "LIPO", "LIFE"}},
            {FrameIds::ID_RADIOBOX5, {"OFF", "3.2V", "3.4V"}},
            {FrameIds::ID_RADIOBOX6, {"SEMI", "SEMI", "SEMI", "BURST", "SEMI", "BURST"}},
            {FrameIds::ID_RADIOBOX7, {"LOW", "MID", "HIGH"}},
            {FrameIds::ID_RADIOBOX8, {"FULL", "TRIG"}},
            {FrameIds::ID_RADIOBOX9, {"50%", "60%", "70%", "80%", "90%", "100%"}},
            {FrameIds::ID_RADIOBOX10, {"AUTO", "2", "3", "4"}},
            {FrameIds::ID_RADIOBOX11, {"OFF", "ON"}},
            {FrameIds::ID_RADIOBOX12, {"OFF    ", "ON     "}},
            {FrameIds::ID_RADIOBOX13, {"OFF    ", "ON     "}},
            {FrameIds::ID_RADIOBOX14, {"OFF", "0.5s", "1s", "2s", "3s"}},
            {FrameIds::ID_RADIOBOX3, {"OFF", "EQ1", "EQ2"}},
            {FrameIds::ID_RADIOBOX15, {"OFF", "ON"}},
            {FrameIds::ID_RADIOBOX16, {"1      ", "2      ", "3      ", "4      "}},
            {FrameIds::ID_RADIOBOX17, {"2      ", "3      ", "4      ", "5      "}},
            {FrameIds::ID_RADIOBOX18, {"1   ", "2   ", "3   ", "4   ", "5   "}},
        };
        int y = 0;
        // The panel is the parent of each control and deletes it, so the bare new needs no
        // matching delete.
        for (const BoxItems& s : boxes) {
            wxArrayString items;
            for (const char* i : s.items) items.Add(i);
            new wxRadioBox(panel, s.id, "", wxPoint(0, y), wxDefaultSize, items, 1, wxRA_SPECIFY_ROWS);
            y += 30;
        }
        // These two start hidden, so a newly built page reads as one with AUG off;
        // EveryControlIsFound checks this for aug1.
        wxWindow::FindWindowById(FrameIds::ID_RADIOBOX16, panel)->Hide();
        wxWindow::FindWindowById(FrameIds::ID_RADIOBOX17, panel)->Hide();
        auto* combo = new wxComboBox(panel, FrameIds::ID_COMBOBOX3, "", wxPoint(500, 0), wxDefaultSize, 0, nullptr,
                                     wxCB_READONLY);
        for (const char* gear : {"STOCK", "TORQ", "SPEED", "DSG"}) combo->Append(gear);
        combo->SetSelection(0);
        new wxCheckBox(panel, FrameIds::ID_CHECKBOX1, "VIB", wxPoint(500, 40));
        int x = 500;
        for (long id : {FrameIds::ID_STATICTEXT31, FrameIds::ID_STATICTEXT32, FrameIds::ID_STATICTEXT33,
                        FrameIds::ID_STATICTEXT34, FrameIds::ID_STATICTEXT35, FrameIds::ID_STATICTEXT36}) {
            new wxStaticText(panel, id, "SAFE\n\nAUTO", wxPoint(x, 80));
            x += 50;
        }
        new wxStaticText(panel, FrameIds::ID_STATICTEXT38, "FIRE", wxPoint(600, 200));
        (new wxStaticText(panel, FrameIds::ID_STATICTEXT125, "FIRE", wxPoint(560, 200)))->Hide();
        (new wxStaticText(panel, FrameIds::ID_STATICTEXT126, "FIRE", wxPoint(640, 200)))->Hide();
        new wxStaticText(panel, FrameIds::ID_STATICTEXT70, "", wxPoint(0, 560));
        Show();
    }
    wxPanel* panel = nullptr;
};

class PageWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new PageFrame();
        w = FindConfigPageWidgets(frame);
        voka_test::Pump(20);
    }
    void TearDown() override {
        // Destroy on a top-level window only marks it for deletion, which happens once the event
        // loop runs. Pumping afterwards keeps the old frame from lingering into the next test,
        // whose frame uses the same identifiers.
        frame->Destroy();
        voka_test::Pump(20);
    }

    // Makes a configuration from 19 base bytes, with each pair replacing the byte at its index.
    // Indexes 0 to 10 are the parameters; 11 to 18 are the named fields in the order assigned
    // below. So {11, 0} turns cycle detection off and {13, 3} sets the rifle type to 3. An index
    // must lie within 0 to 18, and a later pair for the same index wins.
    static KarvoConfigData Bytes(std::initializer_list<std::pair<int, uint8_t>> changes = {}) {
        const uint8_t base[19] = {1, 2, 1, 1, 1, 3, 2, 0, 5, 0, 0, 1, 1, 0, 0, 0, 1, 2, 1};
        uint8_t b[19];
        for (int i = 0; i < 19; ++i) b[i] = base[i];
        for (const auto& c : changes) b[c.first] = c.second;
        KarvoConfigData d;
        for (int i = 0; i < 11; ++i) d.parameters[i] = b[i];
        d.cycle_detection = b[11];
        d.block_shot = b[12];
        d.rifle_type = b[13];
        d.sniper_delay = b[14];
        d.aug_mode = b[15];
        d.aug_config1 = b[16];
        d.aug_config2 = b[17];
        d.trigger_equalizer = b[18];
        return d;
    }

    PageFrame* frame = nullptr;
    // Plain pointers to the frame's controls, valid from SetUp until TearDown destroys the frame.
    ConfigPageWidgets w;
};

TEST_F(PageWidgetsTest, EveryControlIsFound) {
    for (wxWindow* c : std::vector<wxWindow*>{w.precockingMode, w.burst, w.sensitivity, w.batteryProtection,
                                              w.lowBatWarning, w.fireSelector, w.boost, w.burstMode, w.rofControl,
                                              w.batteryCell, w.rofStab, w.cycleDetection, w.roundsLimit,
                                              w.sniperDelay, w.equalizer, w.augMode, w.aug1, w.aug2, w.gearType,
                                              w.vib, w.singleFire, w.augFire[0], w.augFire[1], w.message})
        EXPECT_NE(c, nullptr);
    for (wxStaticText* c : w.captions) EXPECT_NE(c, nullptr);
    const ConfigPage page = ReadConfigPage(w);
    // The counts come from the controls themselves, so they follow the item lists given in
    // PageFrame.
    EXPECT_EQ(page.sensitivity.count, 5);
    EXPECT_EQ(page.gearType.count, 4);
    EXPECT_FALSE(page.aug1.shown);
}

TEST_F(PageWidgetsTest, ConfigurationReadWithAugAndSafeMode) {
    bool safe_mode = false;
    wxMutex safe_mode_mutex;
    // Byte 11 at 0 means safe mode and byte 15 at 1 means AUG. Byte 5 at 0x7F names none of the
    // six fire selector items, and that box ends on item 0. Byte 14 at 0x82 carries two settings:
    // the top bit ticks VIB and the remaining 2 selects the third sniper delay.
    PageEffects fx = RunConfigRead(w, Bytes({{0, 1}, {11, 0}, {5, 0x7F}, {15, 1}, {3, 2}, {14, 0x82}}), 0x08);
    ApplyPageEffects(w, fx, safe_mode, safe_mode_mutex);
    EXPECT_TRUE(safe_mode);
    EXPECT_FALSE(w.burst->IsEnabled());
    EXPECT_FALSE(w.fireSelector->IsEnabled());
    EXPECT_EQ(w.fireSelector->GetSelection(), 0);
    EXPECT_FALSE(w.augMode->IsEnabled());
    EXPECT_EQ(w.augMode->GetSelection(), 1);
    EXPECT_FALSE(w.sensitivity->IsShown());
    EXPECT_TRUE(w.aug1->IsShown());
    EXPECT_TRUE(w.aug2->IsShown());
    EXPECT_FALSE(w.singleFire->IsShown());
    EXPECT_TRUE(w.augFire[0]->IsShown());
    EXPECT_EQ(w.precockingMode->GetSelection(), 0);  // SMART is no choice with AUG
    EXPECT_FALSE(w.precockingMode->IsItemEnabled(1));
    EXPECT_FALSE(w.aug1->IsItemEnabled(1));  // sensor 1 covered
    // Battery protection 2 is LIFE, which relabels the warning items; the box was built with 3.2V
    // here.
    EXPECT_EQ(w.lowBatWarning->GetString(1), "2.7V");
    EXPECT_TRUE(w.vib->GetValue());
    EXPECT_EQ(w.sniperDelay->GetSelection(), 2);
    for (wxStaticText* c : w.captions) EXPECT_EQ(c->GetForegroundColour(), wxColour(171, 171, 171));

    // Reading the controls back gives what the rule decided.
    ConfigPage expected;
    // The same bytes go through the rule on a page without controls, so a difference in the item
    // states would come from writing them to the toolkit or reading them back.
    ApplyConfigRead(expected, ConfigBytesOf(Bytes({{0, 1}, {11, 0}, {5, 0x7F}, {15, 1}, {3, 2}, {14, 0x82}})), 0x08);
    const ConfigPage shown = ReadConfigPage(w);
    EXPECT_EQ(shown.aug2.itemEnabled, expected.aug2.itemEnabled);
    EXPECT_EQ(shown.precockingMode.itemEnabled, expected.precockingMode.itemEnabled);
    EXPECT_EQ(shown.captions, CaptionColour::Grey);
}

TEST_F(PageWidgetsTest, OutOfRangeBytesChangeNoSelection) {
    // The base bytes move several boxes off their first item, for example ROF control to 5, so a
    // refused byte that reset its box to 0 would show up.
    RunConfigRead(w, Bytes(), 0);
    const ConfigPage before = ReadConfigPage(w);
    // Every byte beyond its control; a toolkit assert fails the test.
    PageEffects fx = RunConfigRead(
        w, Bytes({{0, 9}, {1, 6}, {2, 5}, {3, 3}, {4, 3}, {5, 6}, {6, 3}, {7, 2}, {8, 6}, {9, 4}, {10, 2},
                  {13, 4}, {14, 0x05}, {15, 2}, {16, 4}, {17, 5}, {18, 3}}),
        0);
    const ConfigPage after = ReadConfigPage(w);
    // Parameter numbers 0 to 10 follow the order of the parameter bytes; the controls fed by the
    // other bytes are compared one by one below.
    for (unsigned p = 0; p < 11; ++p)
        EXPECT_EQ(ParameterChoice(after, p).selection, ParameterChoice(before, p).selection) << p;
    EXPECT_EQ(after.gearType.selection, before.gearType.selection);
    EXPECT_EQ(after.sniperDelay.selection, before.sniperDelay.selection);
    EXPECT_EQ(after.augMode.selection, before.augMode.selection);
    EXPECT_EQ(after.aug1.selection, before.aug1.selection);
    EXPECT_EQ(after.aug2.selection, before.aug2.selection);
    EXPECT_EQ(after.equalizer.selection, before.equalizer.selection);
    // One trace for each refused byte: eleven parameters plus bytes 13 to 18. Bytes 11 and 12 keep
    // their base values and add none.
    EXPECT_EQ(fx.traces.size(), 17u);
}

TEST_F(PageWidgetsTest, DefaultSettingsAndSave) {
    // Starts in safe mode with AUG on, so the defaults have to undo both: boxes enabled again,
    // sensitivity shown, AUG boxes hidden.
    RunConfigRead(w, Bytes({{11, 0}, {15, 1}}), 0);
    // Starts as true so that the false expected below can only come from applying the effects.
    bool safe_mode = true;
    wxMutex safe_mode_mutex;
    ApplyPageEffects(w, RunDefaultSettings(w, 0x10), safe_mode, safe_mode_mutex);
    EXPECT_FALSE(safe_mode);
    EXPECT_EQ(w.message->GetLabel(), "Default settings loaded - press Save to confirm changes.");
    EXPECT_EQ(w.message->GetForegroundColour(), wxColour(255, 102, 0));
    EXPECT_TRUE(w.sensitivity->IsShown());
    EXPECT_FALSE(w.aug1->IsShown());
    EXPECT_EQ(w.sensitivity->GetSelection(), 2);
    EXPECT_EQ(w.rofControl->GetSelection(), 5);
    EXPECT_TRUE(w.burst->IsEnabled());

    // Save what the page shows; the record goes out once.
    CommandSlot slot;
    SaveConfigRequest data;
    // The slot is tied to data, which is where a posted request ends up and what the checks below
    // read.
    slot.Init(KCmd_SaveConfig, &data, true);
    KarvoCommandQueue queue;
    SaveOutcome out = RunSave(w, 0x10);
    EXPECT_TRUE(PostSaveRequestIfIdle(slot, queue, out.request));
    // Nothing has taken the first record off the queue or released the slot, so the second post is
    // refused and leaves a single save queued.
    EXPECT_FALSE(PostSaveRequestIfIdle(slot, queue, RunSave(w, 0x10).request));
    EXPECT_EQ(data.parameters[2], 2);
    EXPECT_EQ(data.parameters[8], 5);
    EXPECT_EQ(data.cycle_detection, 1);
    // The AUG choices are saved even though their boxes are hidden at this point.
    EXPECT_EQ(data.aug_config1, 2);
    EXPECT_EQ(data.aug_config2, 3);
    EXPECT_EQ(data.note, "");
    EXPECT_EQ(w.aug1->GetSelection(), 2);
}

TEST_F(PageWidgetsTest, InterlocksOnTheControls) {
    RunConfigRead(w, Bytes({{0, 1}, {6, 2}}), 0);
    // Setting a selection from code raises no toolkit event, so the rule has to be run by hand
    // after each change.
    w.gearType->SetSelection(3);
    RunInterlock(w, PageAction::GearType, 0);
    EXPECT_EQ(w.precockingMode->GetSelection(), 0);
    // The configuration had boost on HIGH (byte 6 at 2). DSG allows only MID, so the selection
    // moves to item 1 and the other two are disabled.
    EXPECT_EQ(w.boost->GetSelection(), 1);
    EXPECT_FALSE(w.boost->IsItemEnabled(0));
    EXPECT_FALSE(w.boost->IsItemEnabled(2));

    w.augMode->SetSelection(1);
    RunInterlock(w, PageAction::AugMode, 0);
    EXPECT_TRUE(w.aug1->IsShown());
    w.aug1->SetSelection(3);
    RunInterlock(w, PageAction::Aug1, 0x01);
    // Choosing item 3 in the first AUG box forces item 3 in the second. The 0x01 passed in keeps
    // that same item disabled, so an item can be selected and disabled at once.
    EXPECT_EQ(w.aug2->GetSelection(), 3);
    EXPECT_FALSE(w.aug2->IsItemEnabled(3));

    bool safe_mode = false;
    wxMutex safe_mode_mutex;
    w.cycleDetection->SetSelection(0);
    ApplyPageEffects(w, RunInterlock(w, PageAction::CycleDetection, 0), safe_mode, safe_mode_mutex);
    EXPECT_TRUE(safe_mode);
    EXPECT_FALSE(w.fireSelector->IsEnabled());
    // Entering safe mode through the cycle detection box shows sensitivity while AUG stays
    // selected. A configuration read with both set, as tested above, hides it instead.
    EXPECT_TRUE(w.sensitivity->IsShown());
    EXPECT_EQ(w.augMode->GetSelection(), 1);

    // Back out of safe mode: the boxes come back with their items as the rules left
    // them (DSG: no LOW and HIGH; AUG: no SMART).
    w.cycleDetection->SetSelection(1);
    ApplyPageEffects(w, RunInterlock(w, PageAction::CycleDetection, 0), safe_mode, safe_mode_mutex);
    EXPECT_FALSE(safe_mode);
    EXPECT_TRUE(w.precockingMode->IsEnabled());
    EXPECT_TRUE(w.precockingMode->IsItemEnabled(0));
    EXPECT_FALSE(w.precockingMode->IsItemEnabled(1));
    EXPECT_TRUE(w.precockingMode->IsItemEnabled(2));
    EXPECT_TRUE(w.boost->IsEnabled());
    EXPECT_FALSE(w.boost->IsItemEnabled(0));
    EXPECT_TRUE(w.boost->IsItemEnabled(1));
    EXPECT_FALSE(w.boost->IsItemEnabled(2));

    // Item 2 is LIFE, so the last warning item changes from the 3.4V it was built with to 2.9V.
    w.batteryProtection->SetSelection(2);
    RunInterlock(w, PageAction::BatteryProtection, 0);
    EXPECT_EQ(w.lowBatWarning->GetString(2), "2.9V");
}

// Enables from outside the page's rules (the worker's events, the connection receiver):
// GTK makes every item of a box it enables sensitive, the page puts its item states back;
// an item changed while its box is disabled is kept for when the box comes back.
TEST_F(PageWidgetsTest, EnablesFromOutsideKeepTheItemStates) {
    // The forbidden items are decided while the boxes are already disabled by safe mode, so they
    // have to be remembered until the boxes are enabled.
    RunConfigRead(w, Bytes({{13, 3}, {6, 1}, {11, 0}}), 0);  // DSG, safe mode
    ASSERT_FALSE(w.precockingMode->IsEnabled());
    ASSERT_FALSE(w.boost->IsEnabled());

    const struct {
        const char* name;
        // A pointer to member lets the table name a box without holding a control; w.*c.box picks
        // it from the current page.
        wxRadioBox* ConfigPageWidgets::*box;
        std::vector<bool> items;  // after the box is enabled
    } cases[] = {
        {"pre-cocking mode: no SMART with DSG", &ConfigPageWidgets::precockingMode, {true, false, true}},
        {"boost: no LOW and HIGH with DSG", &ConfigPageWidgets::boost, {false, true, false}},
        {"burst: nothing forbidden", &ConfigPageWidgets::burst, {true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wxRadioBox* box = w.*c.box;
        // The result tells whether the box changed state: true for this first enable, false for
        // the repeated one below, which must also do no harm.
        EXPECT_TRUE(EnablePageBox(w, box, true));
        EXPECT_TRUE(box->IsEnabled());
        for (unsigned i = 0; i < c.items.size(); ++i) EXPECT_EQ(box->IsItemEnabled(i), c.items[i]) << "item " << i;
        EXPECT_FALSE(EnablePageBox(w, box, true)) << "already enabled";
    }

    // The explicit item enable of a disconnect goes through as it is.
    EnablePageItem(w, w.boost, 0, true);
    EXPECT_TRUE(w.boost->IsItemEnabled(0));

    // An item disabled while its box is: kept, and shown once the box is back.
    EXPECT_TRUE(EnablePageBox(w, w.sensitivity, false));
    EnablePageItem(w, w.sensitivity, 2, false);
    EnablePageItem(w, w.sensitivity, 3, false);
    // The last call for an item wins, so item 3 comes back enabled and only item 2 stays disabled.
    EnablePageItem(w, w.sensitivity, 3, true);
    EXPECT_TRUE(EnablePageBox(w, w.sensitivity, true));
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(w.sensitivity->IsItemEnabled(i), i != 2) << "item " << i;

    // The rules read back what the controls show.
    const ConfigPage page = ReadConfigPage(w);
    // These must match the controls, including LOW enabled from outside, because the next rule
    // starts from what is read here.
    EXPECT_FALSE(page.precockingMode.itemEnabled[1]);
    EXPECT_TRUE(page.boost.itemEnabled[0]);
    EXPECT_FALSE(page.boost.itemEnabled[2]);
    EXPECT_FALSE(page.sensitivity.itemEnabled[2]);
}

}  // namespace
}  // namespace voka
