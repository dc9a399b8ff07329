// The Configuration page's decisions as tables: the Save handler, the interlocks of the
// five controls, and the two configuration receivers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/config_page_logic.h"

namespace voka {
namespace {

// Trigger-sensor bits: sensor n (0-based) is bit 4 - n; bit 5 marks invalid data.
constexpr uint8_t S0 = 0x10, S1 = 0x08, S2 = 0x04, S3 = 0x02, S4 = 0x01, kInvalid = 0x20;

// Flattens a control's per-item enabled flags into one vector, index 0 first, so a single
// EXPECT_EQ compares the whole control. The length takes part in the comparison too: a control
// with a wrong item count fails even if its flags are right.
std::vector<bool> Items(const PageChoice& c) {
    std::vector<bool> out;
    for (int i = 0; i < c.count; ++i) out.push_back(c.ItemEnabled(i));
    return out;
}

// ---- Save ----

struct SaveCase {
    const char* what;
    // Runs on a default-constructed page. Whatever a row does not set here keeps the ConfigPage
    // default, so a row sets each selection its outcome depends on.
    std::function<void(ConfigPage&)> setup;
    // Sensor byte passed to ApplySave, built from the S0 to S4 bits above. 0 means valid data with
    // no sensor covered.
    uint8_t trigger;
    // Receives the page as well as the request because saving also corrects the page. Both have to
    // agree, or the user would see something other than what was sent.
    std::function<void(const ConfigPage&, const SaveConfigRequest&)> check;
};

TEST(ConfigSave, RecordAndPageChanges) {
    const SaveCase cases[] = {
        {"AUG on with SMART: the page and byte 0 say OFF",
         [](ConfigPage& p) { p.augMode.selection = 1; p.precockingMode.selection = 1; p.cycleDetection.selection = 1; },
         0,
         [](const ConfigPage& p, const SaveConfigRequest& r) {
             // SMART is index 1 of precocking and cannot be combined with AUG. Saving moves the
             // box itself back to 0 as well as the byte, so the page does not keep showing a mode
             // that was not saved.
             EXPECT_EQ(p.precockingMode.selection, 0);
             EXPECT_EQ(r.parameters[0], 0);
             EXPECT_EQ(r.aug_mode, 1);
         }},
        {"AUG off, sensitivity level 5: AUG1 takes level 4",
         [](ConfigPage& p) { p.cycleDetection.selection = 1; p.sensitivity.selection = 4; p.aug1.selection = 0; },
         0,
         [](const ConfigPage& p, const SaveConfigRequest& r) {
             // Selections are zero-based, so selection 4 is level 5. With AUG off, AUG1 is
             // overwritten from the sensitivity, but it has four items (0 to 3) against five, so 4
             // is capped to 3. The sensitivity byte itself keeps the full 4.
             EXPECT_EQ(r.parameters[2], 4);
             EXPECT_EQ(r.aug_config1, 3);
             EXPECT_EQ(p.aug1.selection, 3);
         }},
        {"AUG off, sensitivity level 2: AUG1 follows",
         [](ConfigPage& p) { p.cycleDetection.selection = 1; p.sensitivity.selection = 1; p.aug1.selection = 3; },
         0,
         [](const ConfigPage& p, const SaveConfigRequest& r) {
             // Below the cap the sensitivity is copied as it is: 1 goes to AUG1, and the earlier
             // AUG1 selection of 3 is lost.
             EXPECT_EQ(r.parameters[2], 1);
             EXPECT_EQ(r.aug_config1, 1);
             EXPECT_EQ(p.aug1.selection, 1);
         }},
        {"safe mode with AUG on: sensitivity from AUG1, AUG mode saved off, warning without AUG",
         [](ConfigPage& p) {
             // The order inside the save matters here. AUG is still on when the levels are
             // matched, so AUG1's 2 goes to the sensitivity. If AUG were switched off first, the
             // copy would run the other way and the sensitivity's 0 would land in AUG1.
             p.cycleDetection.selection = 0;
             p.augMode.selection = 1;
             p.aug1.selection = 2;
             p.sensitivity.selection = 0;
             p.aug2.selection = 0;  // below AUG1: would warn with AUG
         },
         S2,
         [](const ConfigPage& p, const SaveConfigRequest& r) {
             EXPECT_EQ(r.parameters[2], 2);
             EXPECT_EQ(r.aug_config1, 2);
             EXPECT_EQ(p.sensitivity.selection, 2);
             EXPECT_EQ(p.augMode.selection, 0);
             EXPECT_EQ(r.aug_mode, 0);
             // The warning is worked out after AUG has been saved as off, so it takes the plain
             // form: sensitivity 2 lies on sensor S2, printed one-based as 3. With AUG still on,
             // the text would have named AUG1: 3 and AUG2: 2 instead.
             EXPECT_EQ(r.note, " TRIGGER WARNING - Covered sensor (3)");
         }},
        {"VIB ticked, sniper delay 2s",
         [](ConfigPage& p) { p.sniperDelay.selection = 3; p.vib = true; },
         0, [](const ConfigPage&, const SaveConfigRequest& r) { EXPECT_EQ(r.sniper_delay, 0x83); }},
        {"VIB clear, sniper delay 2s",
         [](ConfigPage& p) { p.sniperDelay.selection = 3; p.vib = false; },
         0, [](const ConfigPage&, const SaveConfigRequest& r) { EXPECT_EQ(r.sniper_delay, 0x03); }},
        {"every byte from its control",
         [](ConfigPage& p) {
             // Gives the controls explicit selections so that each request field can be traced to
             // its box. AUG1 is left unset on purpose of the check below: with AUG off its value
             // has to come from the sensitivity.
             p.precockingMode.selection = 2; p.burst.selection = 5; p.sensitivity.selection = 3;
             p.batteryProtection.selection = 1; p.lowBatWarning.selection = 2; p.fireSelector.selection = 4;
             p.boost.selection = 1; p.burstMode.selection = 1; p.rofControl.selection = 3;
             p.batteryCell.selection = 2; p.rofStab.selection = 1; p.cycleDetection.selection = 1;
             p.roundsLimit.selection = 1; p.gearType.selection = 2; p.sniperDelay.selection = 4;
             p.equalizer.selection = 2; p.augMode.selection = 0; p.aug2.selection = 3;
         },
         0,
         [](const ConfigPage&, const SaveConfigRequest& r) {
             // Order of the eleven parameter bytes: precocking, burst, sensitivity, battery
             // protection, low battery warning, fire selector, boost, burst mode, ROF control,
             // battery cell, ROF stabilisation. The receivers use the same order, so a change here
             // must be matched there.
             const uint8_t want[11] = {2, 5, 3, 1, 2, 4, 1, 1, 3, 2, 1};
             for (int i = 0; i < 11; ++i) EXPECT_EQ(r.parameters[i], want[i]) << "parameter " << i;
             EXPECT_EQ(r.cycle_detection, 1);
             EXPECT_EQ(r.block_shot, 1);
             EXPECT_EQ(r.rifle_type, 2);
             // The delay index fills the low bits and VIB is bit 7, as the two rows above show:
             // index 3 gives 0x83 with VIB and 0x03 without. Here VIB is clear, so the byte is
             // just the index.
             EXPECT_EQ(r.sniper_delay, 4);
             EXPECT_EQ(r.aug_mode, 0);
             EXPECT_EQ(r.aug_config1, 3);
             // AUG2's list starts one level higher than AUG1's, so its byte is the selection plus
             // one: selection 3 is saved as 4. AUG1's byte is the plain selection.
             EXPECT_EQ(r.aug_config2, 4);
             EXPECT_EQ(r.trigger_equalizer, 2);
             EXPECT_EQ(r.note, "");
         }},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPage page;
        c.setup(page);
        // ApplySave changes the page in place and returns the request, so the check has to run
        // after it and on the same page object.
        SaveOutcome out = ApplySave(page, c.trigger);
        c.check(page, out.request);
    }
}

TEST(ConfigSave, TheFourWarningForms) {
    struct {
        const char* what;
        // All levels are zero-based and printed plus one. a2 is the saved byte, not the box index,
        // so it compares directly with a1. With aug 0 the two AUG levels are ignored; with aug 1
        // the plain sensitivity is ignored.
        uint8_t trigger, sensitivity, aug, a1, a2;
        // The exact text, including the leading space; empty means no warning. AUG2 is also
        // reported when it is not above AUG1, whatever the sensors say: a1 = 1 and a2 = 1 gives
        // "AUG2: 2" with no sensor covered, and invalid data does not suppress it. Invalid data
        // does suppress the covered-sensor reasons, even with all five sensor bits set.
        const char* note;
    } cases[] = {
        {"plain, covered", S2, 2, 0, 2, 3, " TRIGGER WARNING - Covered sensor (3)"},
        {"plain, free", S3, 2, 0, 2, 3, ""},
        {"plain, data invalid", kInvalid | 0x1F, 2, 0, 2, 3, ""},
        {"AUG1 only", S1, 1, 1, 1, 3, " TRIGGER WARNING - Covered sensor (AUG1: 2)"},
        {"AUG2 only, covered", S3, 1, 1, 1, 3, " TRIGGER WARNING - Covered sensor (AUG2: 4)"},
        {"AUG2 not above AUG1, no sensor covered", 0, 1, 1, 1, 1, " TRIGGER WARNING - Covered sensor (AUG2: 2)"},
        {"AUG2 not above AUG1, data invalid", kInvalid | 0x1F, 2, 1, 2, 1,
         " TRIGGER WARNING - Covered sensor (AUG2: 2)"},
        {"AUG positions free, data invalid", kInvalid | 0x1F, 1, 1, 1, 3, ""},
        {"both", S1 | S4, 1, 1, 1, 4, " TRIGGER WARNING - Covered sensor (AUG1: 2, AUG2: 5)"},
        {"AUG1 covered and AUG2 below it", S2, 2, 1, 2, 1, " TRIGGER WARNING - Covered sensor (AUG1: 3, AUG2: 2)"},
        {"AUG on, only the plain sensitivity covered", S0, 0, 1, 1, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TriggerWarning(c.trigger, c.sensitivity, c.aug, c.a1, c.a2), c.note);
    }
}

TEST(ConfigSave, WarningFromThePage) {
    ConfigPage page;
    // Cycle detection has to be on for this test. With it off, the save would turn AUG mode off
    // first and the note would take the plain form.
    page.cycleDetection.selection = 1;
    page.augMode.selection = 1;
    page.aug1.selection = 1;
    page.aug2.selection = 0;  // level 2 = AUG1's level 2
    // Shows that the save passes the AUG2 byte rather than the box index: index 0 becomes byte 1,
    // which equals AUG1's 1 and so is not above it. Comparing raw indexes would also warn, but
    // would print level 1.
    EXPECT_EQ(ApplySave(page, 0).request.note, " TRIGGER WARNING - Covered sensor (AUG2: 2)");
}

// ---- interlocks ----

struct InterlockCase {
    const char* what;
    // Puts the page in the state just after the user's click: the changed control already holds
    // its new selection, because the interlock reads the page rather than being told the new
    // value.
    std::function<void(ConfigPage&)> start;
    // Names the control that was changed and so picks the rule set that runs. The same page gives
    // different results for different actions.
    PageAction action;
    uint8_t trigger;
    std::function<void(const ConfigPage&, const PageEffects&)> check;
};

// Starts from cycle detection on with AUG active and the AUG boxes in place of the sensitivity
// box. The rows then switch cycle detection themselves.
void SafeModeStart(ConfigPage& p) {
    p.cycleDetection.selection = 1;
    p.augMode.selection = 1;
    p.sensitivity.shown = false;
    p.aug1.shown = p.aug2.shown = true;
}

TEST(ConfigInterlocks, Table) {
    const InterlockCase cases[] = {
        {"battery protection LIFE",
         [](ConfigPage& p) { p.batteryProtection.selection = 2; p.lowBatWarning.selection = 2; },
         PageAction::BatteryProtection, 0,
         [](const ConfigPage& p, const PageEffects&) {
             // Index 2 of battery protection relabels the two low battery warning items with lower
             // voltages. The texts change but the selection does not, so item 2 stays chosen and
             // now means another voltage.
             EXPECT_EQ(p.lowBatLabel1, "2.7V");
             EXPECT_EQ(p.lowBatLabel2, "2.9V");
             EXPECT_EQ(p.lowBatWarning.selection, 2);
         }},
        {"battery protection from LIFE to LIPO",
         [](ConfigPage& p) {
             p.batteryProtection.selection = 1; p.lowBatLabel1 = "2.7V"; p.lowBatLabel2 = "2.9V";
             p.lowBatWarning.selection = 1;
         },
         PageAction::BatteryProtection, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             EXPECT_EQ(p.lowBatLabel1, "3.2V");
             EXPECT_EQ(p.lowBatLabel2, "3.4V");
             EXPECT_EQ(p.lowBatWarning.selection, 1);
             // A change of battery protection leaves safeMode empty, which is different from
             // false: empty means nothing to report, false means that cycle detection is on.
             EXPECT_FALSE(fx.safeMode.has_value());
         }},
        {"cycle detection OFF with AUG on",
         [](ConfigPage& p) { SafeModeStart(p); p.cycleDetection.selection = 0; },
         PageAction::CycleDetection, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             // Eight controls are locked while cycle detection is off. The same eight come back in
             // the read and kept-page tests below, so a control added to the lock belongs in each
             // of these lists.
             for (const PageChoice* c : {&p.burstMode, &p.burst, &p.precockingMode, &p.boost, &p.rofStab,
                                         &p.fireSelector, &p.augMode, &p.roundsLimit})
                 EXPECT_FALSE(c->enabled);
             EXPECT_EQ(p.captions, CaptionColour::Grey);
             // With cycle detection off, the single sensitivity box is shown even though AUG mode
             // is still selected. The view therefore depends on both controls, not on AUG mode
             // alone.
             EXPECT_TRUE(p.sensitivity.shown);
             EXPECT_FALSE(p.aug1.shown);
             EXPECT_FALSE(p.aug2.shown);
             // The AUG selection is disabled but not cleared, so that switching cycle detection
             // back on can bring the AUG view back. Saving in this state does clear it.
             EXPECT_EQ(p.augMode.selection, 1);
             EXPECT_EQ(fx.safeMode, std::optional<bool>(true));
         }},
        {"cycle detection back ON with AUG on",
         [](ConfigPage& p) {
             // Builds the locked page by really running the OFF interlock on a copy, then flips
             // the selection back to ON. The row therefore starts from what the OFF rules leave
             // behind, not from a page set up by hand.
             SafeModeStart(p);
             ConfigPage off = p;
             off.cycleDetection.selection = 0;
             ApplyInterlock(off, PageAction::CycleDetection, 0);
             p = off;
             p.cycleDetection.selection = 1;
         },
         PageAction::CycleDetection, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             for (const PageChoice* c : {&p.burstMode, &p.burst, &p.precockingMode, &p.boost, &p.rofStab,
                                         &p.fireSelector, &p.augMode, &p.roundsLimit})
                 EXPECT_TRUE(c->enabled);
             EXPECT_EQ(p.captions, CaptionColour::Black);
             EXPECT_FALSE(p.sensitivity.shown);
             EXPECT_TRUE(p.aug1.shown);
             EXPECT_TRUE(p.aug2.shown);
             // Unlocking the precocking box does not bring SMART back: AUG is still selected, and
             // its rule is applied again on top of the unlock.
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             EXPECT_EQ(fx.safeMode, std::optional<bool>(false));
         }},
        {"cycle detection ON, four sensors covered",
         [](ConfigPage& p) { p.cycleDetection.selection = 1; p.augMode.enabled = true; },
         PageAction::CycleDetection, 0x1E,
         [](const ConfigPage& p, const PageEffects&) { EXPECT_FALSE(p.augMode.enabled); }},
        {"cycle detection ON, four sensors but data invalid",
         [](ConfigPage& p) { p.cycleDetection.selection = 1; p.augMode.enabled = false; },
         PageAction::CycleDetection, 0x3E,
         [](const ConfigPage& p, const PageEffects&) { EXPECT_TRUE(p.augMode.enabled); }},
        {"cycle detection ON with DSG",
         [](ConfigPage& p) { p.cycleDetection.selection = 1; p.gearType.selection = 3; },
         PageAction::CycleDetection, 0,
         [](const ConfigPage& p, const PageEffects&) {
             // Switching cycle detection on also applies the gear rules. Index 3 is DSG, which
             // takes SMART away and leaves MID as the single boost item that can be chosen.
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             EXPECT_EQ(Items(p.boost), (std::vector<bool>{false, true, false}));
         }},
        {"gear DSG with SMART and HIGH",
         [](ConfigPage& p) {
             p.cycleDetection.selection = 1; p.gearType.selection = 3;
             p.precockingMode.selection = 1; p.boost.selection = 2;
         },
         PageAction::GearType, 0,
         [](const ConfigPage& p, const PageEffects&) {
             // A gear change by the user moves selections that the new gear forbids: SMART goes to
             // 0 and boost HIGH (2) goes to MID (1). A read from the unit treats SMART
             // differently, see the DSG row of the receivers.
             EXPECT_EQ(p.precockingMode.selection, 0);
             EXPECT_EQ(p.boost.selection, 1);
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             EXPECT_EQ(Items(p.boost), (std::vector<bool>{false, true, false}));
         }},
        {"gear from DSG to STOCK in safe mode changes nothing",
         [](ConfigPage& p) {
             // Sets up the item flags as DSG leaves them, with the gear already on STOCK. As cycle
             // detection is off, the gear rules are skipped and the flags must stay as they are;
             // the boost items are not released by this action.
             p.cycleDetection.selection = 0; p.gearType.selection = 0;
             p.precockingMode.EnableItem(1, false); p.boost.EnableItem(0, false); p.boost.EnableItem(2, false);
         },
         PageAction::GearType, 0,
         [](const ConfigPage& p, const PageEffects&) {
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             EXPECT_EQ(Items(p.boost), (std::vector<bool>{false, true, false}));
         }},
        {"gear from DSG to TORQ with AUG on",
         [](ConfigPage& p) {
             p.cycleDetection.selection = 1; p.gearType.selection = 1; p.augMode.selection = 1;
             p.boost.EnableItem(0, false); p.boost.EnableItem(2, false);
         },
         PageAction::GearType, 0,
         [](const ConfigPage& p, const PageEffects&) {
             // Two rules meet on one item. Leaving DSG releases all three boost items, but SMART
             // stays off because AUG mode forbids it independently of the gear.
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             EXPECT_EQ(Items(p.boost), (std::vector<bool>{true, true, true}));
         }},
        {"AUG mode ON with SMART",
         [](ConfigPage& p) { p.augMode.selection = 1; p.precockingMode.selection = 1; },
         PageAction::AugMode, 0,
         [](const ConfigPage& p, const PageEffects&) {
             // Turning AUG on swaps the sensitivity box for the two AUG boxes and at the same time
             // drops SMART, both as an item and as the current selection.
             EXPECT_FALSE(p.sensitivity.shown);
             EXPECT_TRUE(p.aug1.shown && p.aug2.shown);
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             EXPECT_EQ(p.precockingMode.selection, 0);
         }},
        {"AUG mode OFF with DSG: SMART selectable again",
         [](ConfigPage& p) { p.gearType.selection = 3; p.precockingMode.EnableItem(1, false); p.augMode.selection = 0; },
         PageAction::AugMode, 0,
         [](const ConfigPage& p, const PageEffects&) {
             EXPECT_TRUE(p.precockingMode.ItemEnabled(1));
             EXPECT_TRUE(p.sensitivity.shown);
             EXPECT_FALSE(p.aug1.shown || p.aug2.shown);
         }},
        {"AUG1 to level 3, AUG2 at level 3, its level 4 sensor covered",
         [](ConfigPage& p) { p.aug1.selection = 2; p.aug2.selection = 1; },
         PageAction::Aug1, S3,
         [](const ConfigPage& p, const PageEffects&) {
             // AUG2 item i is level i + 2 and belongs to sensor i + 1. With AUG1 at level 3, items
             // 0 and 1 (levels 2 and 3) are not above it, and item 2 (level 4) has its sensor S3
             // covered. That leaves item 3, and the selection moves from 1 to it.
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, false, false, true}));
             EXPECT_EQ(p.aug2.selection, 3);
         }},
        {"AUG1 to level 4, level 5 sensor covered",
         [](ConfigPage& p) { p.aug1.selection = 3; p.aug2.selection = 0; },
         PageAction::Aug1, S4,
         [](const ConfigPage& p, const PageEffects&) {
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, false, false, false}));
             // With AUG1 at level 4, item 3 (level 5) is the one item above it. The selection goes
             // there although S4 is covered and the item itself is disabled, which keeps AUG2
             // above AUG1.
             EXPECT_EQ(p.aug2.selection, 3);
         }},
        {"AUG1 and AUG2 both index 1: AUG2 stays",
         [](ConfigPage& p) { p.aug1.selection = 1; p.aug2.selection = 1; },
         PageAction::Aug1, 0,
         [](const ConfigPage& p, const PageEffects&) {
             // Equal indexes are not equal levels: index 1 is level 2 for AUG1 and level 3 for
             // AUG2. AUG2 is already above AUG1, so it must not be pushed on.
             EXPECT_EQ(p.aug2.selection, 1);
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, true, true, true}));
         }},
        {"AUG1 to level 2, every AUG2 sensor covered: AUG2 keeps its place",
         [](ConfigPage& p) { p.aug1.selection = 1; p.aug2.selection = 0; },
         PageAction::Aug1, S1 | S2 | S3 | S4,
         [](const ConfigPage& p, const PageEffects&) {
             // No AUG2 item is free, so there is nowhere to move to and the selection stays at 0,
             // level with AUG1. A save then reports it through the warning text.
             EXPECT_EQ(p.aug2.selection, 0);
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, false, false, false}));
         }},
        {"AUG1 sensors covered but data invalid",
         [](ConfigPage& p) { p.aug1.selection = 1; p.aug2.selection = 0; },
         PageAction::Aug1, kInvalid | 0x1F,
         [](const ConfigPage& p, const PageEffects&) {
             // With the invalid bit set, the sensor bits are ignored and the rule of staying above
             // AUG1 is the one left. Index 0 (level 2) equals AUG1's level 2, so the selection
             // moves to index 1.
             EXPECT_EQ(p.aug2.selection, 1);
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, true, true, true}));
         }},
    };
    for (const InterlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh page per row keeps the rows independent: item flags and labels changed by one
        // interlock would otherwise leak into the next.
        ConfigPage page;
        c.start(page);
        PageEffects fx = ApplyInterlock(page, c.action, c.trigger);
        c.check(page, fx);
        // Trace lines and the user message belong to the receivers. No row of this table may
        // produce either.
        EXPECT_TRUE(fx.traces.empty());
        EXPECT_FALSE(fx.message.has_value());
    }
}

// ---- receivers ----

// A configuration every control has items for: cycle detection on, AUG off.
ConfigBytes GoodBytes() { return ConfigBytes{{1, 2, 1, 1, 1, 3, 2, 0, 5, 0, 0, 1, 1, 0, 0, 0, 1, 2, 1}}; }

struct ReadCase {
    const char* what;
    // Edits a copy of GoodBytes before the read. Bytes 0 to 10 are the parameters; then come cycle
    // detection (11), rounds limit (12), gear type (13), sniper delay with VIB (14), AUG mode
    // (15), AUG1 (16), AUG2 (17) and equalizer (18).
    std::function<void(ConfigBytes&)> bytes;
    uint8_t trigger;
    std::function<void(const ConfigPage&, const PageEffects&)> check;
};

TEST(ConfigReceivers, ConfigurationRead) {
    const ReadCase cases[] = {
        {"plain read: every byte on its control",
         [](ConfigBytes&) {}, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             const int want[11] = {1, 2, 1, 1, 1, 3, 2, 0, 5, 0, 0};
             for (unsigned i = 0; i < 11; ++i) EXPECT_EQ(ParameterChoice(p, i).selection, want[i]) << i;
             EXPECT_EQ(p.cycleDetection.selection, 1);
             EXPECT_EQ(p.roundsLimit.selection, 1);
             EXPECT_EQ(p.aug1.selection, 1);
             // The byte is 2, the index 1: a read subtracts the one that a save adds.
             EXPECT_EQ(p.aug2.selection, 1);
             EXPECT_EQ(p.equalizer.selection, 1);
             // A read reports safeMode whether or not the state changed, so a caller gets a value
             // even from a plain read.
             EXPECT_EQ(fx.safeMode, std::optional<bool>(false));
             EXPECT_TRUE(fx.traces.empty());
             EXPECT_TRUE(p.sensitivity.shown);
             EXPECT_FALSE(p.aug1.shown);
             EXPECT_TRUE(p.singleFireShown);
             EXPECT_FALSE(p.augFireShown);
             EXPECT_TRUE(p.precockingMode.ItemEnabled(1));
         }},
        {"safe mode with fire selector 0x7F",
         [](ConfigBytes& b) { b[11] = 0; b[5] = 0x7F; }, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             for (const PageChoice* c : {&p.precockingMode, &p.burst, &p.fireSelector, &p.boost, &p.burstMode,
                                         &p.rofStab, &p.augMode, &p.roundsLimit})
                 EXPECT_FALSE(c->enabled);
             EXPECT_TRUE(p.batteryProtection.enabled);
             // With cycle detection off, 0x7F in the fire selector byte is accepted without a
             // trace and the box keeps its earlier selection. The same byte is an error in the
             // next row, where cycle detection is on, so byte 11 has to be taken into account when
             // byte 5 is judged.
             EXPECT_EQ(p.fireSelector.selection, 0);  // kept
             EXPECT_EQ(p.captions, CaptionColour::Grey);
             EXPECT_EQ(fx.safeMode, std::optional<bool>(true));
             EXPECT_TRUE(fx.traces.empty());
             // SMART is also switched off as an item, although AUG is off and the gear is not DSG.
             // A later read with cycle detection on has to release it again.
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
         }},
        {"fire selector 0x7F with cycle detection on",
         [](ConfigBytes& b) { b[5] = 0x7F; }, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             ASSERT_EQ(fx.traces.size(), 1u);
             // The trace prints the byte as two upper-case hex digits together with its index. A
             // rejected byte does not lock the box; it stays enabled with its old selection.
             EXPECT_EQ(fx.traces[0], "\n\n ERROR PARAMETER: evt_data->config[5] = 7F\n\n");
             EXPECT_EQ(p.fireSelector.selection, 0);
             EXPECT_TRUE(p.fireSelector.enabled);
         }},
        {"battery protection LIFE relabels the warning",
         [](ConfigBytes& b) { b[3] = 2; b[4] = 2; }, 0,
         [](const ConfigPage& p, const PageEffects&) {
             EXPECT_EQ(p.lowBatLabel1, "2.7V");
             EXPECT_EQ(p.lowBatLabel2, "2.9V");
             EXPECT_EQ(p.lowBatWarning.selection, 2);
         }},
        {"AUG2 byte 4 selects the last item",
         [](ConfigBytes& b) { b[17] = 4; }, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             EXPECT_EQ(p.aug2.selection, 3);
             EXPECT_TRUE(fx.traces.empty());
         }},
        {"AUG2 byte 0: trace FF, selection kept",
         [](ConfigBytes& b) { b[17] = 0; }, 0,
         [](const ConfigPage& p, const PageEffects& fx) {
             EXPECT_EQ(p.aug2.selection, 0);
             // The subtraction is done in eight bits, so 0 wraps to 0xFF, which is beyond the four
             // items. The trace prints the value after the subtraction, hence FF and not 00.
             ASSERT_EQ(fx.traces.size(), 1u);
             EXPECT_EQ(fx.traces[0], "\n\n ERROR PARAMETER: evt_data->aug_mode_config2 = FF\n\n");
         }},
        {"sensor data invalid: every item enabled but those below AUG1",
         [](ConfigBytes& b) { b[16] = 2; b[17] = 3; }, kInvalid | 0x1F,
         [](const ConfigPage& p, const PageEffects&) {
             // 0x1F sets all five sensor bits, but the invalid bit cancels them. Items 0 and 1 of
             // AUG2 are off for the other reason: AUG1's byte 2 is level 3, and these items are
             // levels 2 and 3.
             EXPECT_EQ(Items(p.sensitivity), std::vector<bool>(5, true));
             EXPECT_EQ(Items(p.aug1), std::vector<bool>(4, true));
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, false, true, true}));
             EXPECT_TRUE(p.augMode.enabled);
         }},
        {"covered sensors disable their items",
         [](ConfigBytes& b) { b[16] = 0; b[17] = 2; }, S1 | S3,
         [](const ConfigPage& p, const PageEffects&) {
             // S1 and S3 are covered. Sensitivity and AUG1 item i belong to sensor i, so items 1
             // and 3 go off. AUG2 is shifted by one: item 0 is sensor 1 and item 2 is sensor 3.
             // AUG1 is at level 1 here, so no AUG2 item is off for being too low.
             EXPECT_EQ(Items(p.sensitivity), (std::vector<bool>{true, false, true, false, true}));
             EXPECT_EQ(Items(p.aug1), (std::vector<bool>{true, false, true, false}));
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, true, false, true}));
             EXPECT_TRUE(p.augMode.enabled);
         }},
        {"four covered sensors: AUG mode disabled, selection from the unit",
         [](ConfigBytes& b) { b[15] = 1; }, 0x1E,
         [](const ConfigPage& p, const PageEffects&) {
             // 0x1E covers sensors 0 to 3 and leaves one free, which is too few for two different
             // AUG levels, so the box is locked. The selection still shows what the unit reported.
             // With two sensors covered, as in the row above, the box stays usable.
             EXPECT_FALSE(p.augMode.enabled);
             EXPECT_EQ(p.augMode.selection, 1);
         }},
        {"AUG on: AUG boxes and texts, SMART off",
         [](ConfigBytes& b) { b[15] = 1; b[0] = 1; }, 0,
         [](const ConfigPage& p, const PageEffects&) {
             EXPECT_FALSE(p.sensitivity.shown);
             EXPECT_TRUE(p.aug1.shown && p.aug2.shown);
             // A read also switches the FIRE texts along with the boxes: the single text is for
             // AUG off, the AUG text for AUG on.
             EXPECT_FALSE(p.singleFireShown);
             EXPECT_TRUE(p.augFireShown);
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             EXPECT_EQ(p.precockingMode.selection, 0);
         }},
        {"DSG: boost MID with LOW and HIGH off, SMART off but kept selected",
         [](ConfigBytes& b) { b[13] = 3; b[6] = 2; b[0] = 1; }, 0,
         [](const ConfigPage& p, const PageEffects&) {
             EXPECT_EQ(p.gearType.selection, 3);
             // The unit reported HIGH (2), which DSG does not allow, so the box shows MID instead.
             EXPECT_EQ(p.boost.selection, 1);
             EXPECT_EQ(Items(p.boost), (std::vector<bool>{false, true, false}));
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
             // SMART cannot be chosen any more but remains selected as the unit reported it. The
             // gear interlock, run on a click, would move it to 0.
             EXPECT_EQ(p.precockingMode.selection, 1);
         }},
        {"VIB and sniper delay from one byte",
         [](ConfigBytes& b) { b[14] = 0x83; }, 0,
         [](const ConfigPage& p, const PageEffects&) {
             // 0x83 splits into bit 7 for VIB and 3 for the delay, the reverse of what a save
             // packs.
             EXPECT_TRUE(p.vib);
             EXPECT_EQ(p.sniperDelay.selection, 3);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigBytes bytes = GoodBytes();
        c.bytes(bytes);
        ConfigPage page;
        // ApplyConfigRead works on the fresh page, so "kept" in the rows above means the default
        // selection. OutOfRangeBytesKeepTheSelection covers keeping values from an earlier read.
        PageEffects fx = ApplyConfigRead(page, bytes, c.trigger);
        c.check(page, fx);
        EXPECT_FALSE(fx.message.has_value());
    }
}

// Reads follow each other on one page, so a read must also undo what an earlier one locked.
// Setting flags when a restriction applies is not enough; they have to be released when it no
// longer does.
TEST(ConfigReceivers, SafeModeLeftAfterAReadWithCycleDetectionOn) {
    ConfigPage page;
    ConfigBytes safe = GoodBytes();
    safe[11] = 0;
    safe[13] = 1;
    ApplyConfigRead(page, safe, 0);
    // Makes sure that the first read really locked the page. Without this the checks after the
    // second read could pass on a page that was never locked.
    ASSERT_FALSE(page.precockingMode.ItemEnabled(1));
    ASSERT_FALSE(page.burst.enabled);
    PageEffects fx = ApplyConfigRead(page, GoodBytes(), 0);
    EXPECT_TRUE(page.burst.enabled);
    EXPECT_TRUE(page.precockingMode.enabled);
    EXPECT_TRUE(page.precockingMode.ItemEnabled(1));
    // The boost items are compared as well, since they have their own enabled flags besides the
    // one of the box.
    EXPECT_EQ(Items(page.boost), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(page.captions, CaptionColour::Black);
    EXPECT_EQ(fx.safeMode, std::optional<bool>(false));
}

// Bytes beyond their control's items select nothing, one trace line each, in order.
TEST(ConfigReceivers, OutOfRangeBytesKeepTheSelection) {
    ConfigPage page;
    ApplyConfigRead(page, GoodBytes(), 0);
    // A copy of the page after a good read, so that "kept" is checked against values that came
    // from the unit.
    const ConfigPage before = page;

    ConfigBytes b = GoodBytes();
    b[0] = 3;     // three items
    b[2] = 5;     // five items
    b[9] = 0xFF;  // four items
    b[13] = 4;    // gear type: four items
    b[14] = 0x85; // sniper delay 5 of five items, VIB on
    b[15] = 2;
    b[16] = 4;
    // Becomes 4 after the subtraction, one past the last of the four items. The trace below
    // therefore shows 04 while the byte sent is 5.
    b[17] = 5;
    b[18] = 3;
    PageEffects fx = ApplyConfigRead(page, b, 0);

    EXPECT_EQ(page.precockingMode.selection, before.precockingMode.selection);
    EXPECT_EQ(page.sensitivity.selection, before.sensitivity.selection);
    EXPECT_EQ(page.batteryCell.selection, before.batteryCell.selection);
    EXPECT_EQ(page.gearType.selection, before.gearType.selection);
    EXPECT_EQ(page.sniperDelay.selection, before.sniperDelay.selection);
    EXPECT_EQ(page.augMode.selection, before.augMode.selection);
    EXPECT_EQ(page.aug1.selection, before.aug1.selection);
    EXPECT_EQ(page.aug2.selection, before.aug2.selection);
    EXPECT_EQ(page.equalizer.selection, before.equalizer.selection);
    // VIB is taken from bit 7 even though the delay in the same byte is rejected; the two halves
    // are judged separately.
    EXPECT_TRUE(page.vib);

    // Lists the traces in the order in which the bytes are processed, which is not the byte order:
    // the equalizer (18) comes before the AUG bytes (15 to 17), and the sniper delay (14) comes
    // last. The delay is printed without the VIB bit, so 0x85 appears as 05.
    const std::vector<std::string> want = {
        "\n\n ERROR PARAMETER: evt_data->config[0] = 03\n\n",
        "\n\n ERROR PARAMETER: evt_data->config[2] = 05\n\n",
        "\n\n ERROR PARAMETER: evt_data->config[9] = FF\n\n",
        "\n\n ERROR PARAMETER: evt_data->rifle_type = 04\n\n",
        "\n\n ERROR PARAMETER: evt_data->trigger_equalizer = 03\n\n",
        "\n\n ERROR PARAMETER: evt_data->aug_mode = 02\n\n",
        "\n\n ERROR PARAMETER: evt_data->aug_mode_config = 04\n\n",
        "\n\n ERROR PARAMETER: evt_data->aug_mode_config2 = 04\n\n",
        "\n\n ERROR PARAMETER: evt_data->sniper_delay = 05\n\n",
    };
    EXPECT_EQ(fx.traces, want);
}

TEST(ConfigReceivers, DefaultSettings) {
    struct {
        const char* what;
        uint8_t trigger;
        // Expected selections. In these rows the sensitivity lands one above the first free
        // sensor: nothing covered gives 1, sensor 0 covered gives 2, sensors 0 to 2 covered give
        // 4. AUG1 is capped at its last item, 3. If all are covered, everything falls back to 0.
        int sensitivity, aug1, aug2;
        // Levels not above AUG1 and covered sensors both count. With sensors 0 to 2 covered, items
        // 0 and 1 are covered, item 2 (level 4) equals AUG1's level, and item 3 remains.
        std::vector<bool> aug2Items;
    } cases[] = {
        {"no sensor covered", 0, 1, 1, 1, {false, true, true, true}},
        {"sensor data invalid", kInvalid | 0x1F, 1, 1, 1, {false, true, true, true}},
        {"sensor 0 covered", S0, 2, 2, 2, {false, false, true, true}},
        {"sensors 0 to 2 covered", S0 | S1 | S2, 4, 3, 3, {false, false, false, true}},
        {"all covered", 0x1F, 0, 0, 0, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPage page;
        // Start from a read in safe mode with AUG on, so every default shows.
        ConfigBytes b = GoodBytes();
        // Cycle detection off, AUG on, LIFE, and VIB with a delay: each differs from its default,
        // so the checks below cannot pass by the page simply being left alone.
        b[11] = 0;
        b[15] = 1;
        b[3] = 2;
        b[14] = 0x82;
        ApplyConfigRead(page, b, 0);

        PageEffects fx = ApplyDefaultSettings(page, c.trigger);
        EXPECT_EQ(page.sensitivity.selection, c.sensitivity);
        EXPECT_EQ(page.aug1.selection, c.aug1);
        EXPECT_EQ(page.aug2.selection, c.aug2);
        EXPECT_EQ(Items(page.aug2), c.aug2Items);
        // Defaults in parameter order. The sensitivity entry depends on the covered sensors and so
        // comes from the row; the rest are the same for each row.
        const int want[11] = {0, 1, c.sensitivity, 0, 0, 0, 0, 0, 5, 0, 0};
        for (unsigned i = 0; i < 11; ++i) EXPECT_EQ(ParameterChoice(page, i).selection, want[i]) << i;
        for (unsigned i : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) EXPECT_TRUE(ParameterChoice(page, i).enabled) << i;
        EXPECT_EQ(page.cycleDetection.selection, 1);
        EXPECT_EQ(page.roundsLimit.selection, 1);
        EXPECT_TRUE(page.roundsLimit.enabled);
        EXPECT_EQ(page.gearType.selection, 0);
        EXPECT_EQ(page.equalizer.selection, 1);
        EXPECT_EQ(page.augMode.selection, 0);
        EXPECT_TRUE(page.augMode.enabled);
        EXPECT_TRUE(page.sensitivity.shown);
        EXPECT_FALSE(page.aug1.shown);
        EXPECT_FALSE(page.aug2.shown);
        EXPECT_FALSE(page.singleFireShown);  // the FIRE texts stay as the read left them
        EXPECT_FALSE(page.vib);
        EXPECT_EQ(page.sniperDelay.selection, 0);
        // Precocking gets SMART back because the defaults turn AUG off and cycle detection on,
        // which lifts both reasons the earlier read had for disabling it.
        EXPECT_TRUE(page.precockingMode.ItemEnabled(1));
        EXPECT_EQ(page.lowBatLabel1, "3.2V");
        EXPECT_EQ(page.lowBatLabel2, "3.4V");
        EXPECT_EQ(page.captions, CaptionColour::Black);
        EXPECT_EQ(fx.safeMode, std::optional<bool>(false));
        // ASSERT rather than EXPECT, because the following lines dereference the optional. The
        // defaults only fill the page, and the message tells the user that Save is still needed.
        ASSERT_TRUE(fx.message.has_value());
        EXPECT_EQ(fx.message->text, "Default settings loaded - press Save to confirm changes.");
        EXPECT_EQ(fx.message->r, 255);
        EXPECT_EQ(fx.message->g, 102);
        EXPECT_EQ(fx.message->b, 0);
        EXPECT_TRUE(fx.traces.empty());
    }
}

}  // namespace
}  // namespace voka

namespace voka {
namespace {

TEST(ConfigNotebook, OnlyAnAcceptedChangeToTheTroubleCodesPageReads) {
    struct Step {
        bool changing;  // a page-changing event (with its outcome) before the change
        bool vetoed;
        // Index of the page after the change: 2 is the trouble codes page, -1 stands for no page.
        int selection;
        // True just where an accepted page-changing event leads to page 2. A change without such
        // an event before it, or after a veto, must not start a read.
        bool reads;
    };
    const Step steps[] = {
        {true, false, 2, true},    // to the DTC page
        {true, false, 0, false},   // Update
        {true, false, 1, false},   // Configuration
        {false, false, -1, false}, // no page
        {true, true, 2, false},    // vetoed while the page switched anyway
        {false, false, 0, false},  // the guard puts the old page back
        {true, false, 2, true},
        {true, true, 0, false},    // vetoed away from the DTC page ...
        {false, false, 2, false},  // ... and put back: no second read
        {false, false, 2, false},
        {true, false, 1, false},
        {true, false, 2, true},
    };
    // One gate runs through all steps, so their order is part of the test: a step's result can
    // depend on the event that came before it.
    NotebookReadGate gate;
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        // Steps with changing false skip this call, as when the page is put back by the program
        // and just the changed event arrives.
        if (s.changing) gate.Changing(s.vetoed);
        EXPECT_EQ(gate.Changed(s.selection), s.reads);
    }
}

// ---- the page at a unit's connection ----

TEST(ConfigPageAtConnection, WhoFillsThePage) {
    const UnitIdentity a{"KV00012345", "PCB-KARVO-REV-C1"};
    const struct {
        const char* what;
        bool changed;
        // nullopt means that no unit has filled the page yet, which is not the same as a unit with
        // empty identity texts. Two empty identities count as the same unit, and then a changed
        // page is kept.
        std::optional<UnitIdentity> filledFrom;
        UnitIdentity connecting;
        bool fills;
    } cases[] = {
        {"nothing changed, no unit yet", false, std::nullopt, a, true},
        {"nothing changed, the same unit", false, a, a, true},
        {"nothing changed, another unit", false, a, {"KV00099999", a.pcbData}, true},
        {"changed, no unit filled the page yet", true, std::nullopt, a, true},
        {"changed, the same unit back", true, a, a, false},
        {"changed, another serial number", true, a, {"KV00099999", a.pcbData}, true},
        {"changed, other PCB data", true, a, {a.serial, "PCB-KARVO-REV-D2"}, true},
        {"changed, both other", true, a, {"KV00099999", "PCB-KARVO-REV-D2"}, true},
        {"changed, a serial that only differs in a zero byte", true, a, {std::string("KV00012345\0", 11), a.pcbData},
         true},
        {"changed, a unit without identity texts back", true, UnitIdentity{}, UnitIdentity{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The page is kept in one situation: the user changed it and the same unit returns. Serial
        // number and PCB data both have to match over their full length; the 11-character serial
        // ends in a zero byte and so differs from the 10-character one, which a C-string
        // comparison would miss.
        EXPECT_EQ(FillsPageAtConnection(c.changed, c.filledFrom, c.connecting), c.fills);
    }
}

// The page's history as the window tells it: connections, the user's changes and the
// other fills, and whether each connection fills the page.
TEST(ConfigPageAtConnection, HistoryOfOnePage) {
    // Two units, so that a return of the first after the second has filled the page can be told
    // apart from a plain reconnection.
    const UnitIdentity a{"KV00012345", "PCB-A"}, b{"KV00054321", "PCB-B"};
    enum Kind { Connect, User, Fill };
    const struct {
        Kind kind;
        UnitIdentity unit;  // Connect
        bool fills;         // Connect
        const char* what;
    } steps[] = {
        {User, {}, false, "a change before any unit"},
        {Connect, a, true, "the first unit fills the page"},
        {Connect, a, true, "back without a change: filled again"},
        {User, {}, false, "the user changes a box"},
        {Connect, a, false, "the same unit back: the change stays"},
        {Connect, a, false, "and again"},
        {Fill, {}, false, "Read (or Save, Restore, Default Settings)"},
        {Connect, a, true, "nothing of the user's left: filled"},
        {User, {}, false, "another change"},
        {Connect, b, true, "another unit: filled"},
        {User, {}, false, "a change for that unit"},
        {Connect, a, true, "the first unit again: it is not the one the page came from"},
        {User, {}, false, "a change"},
        {Fill, {}, false, "Default Settings"},
        {User, {}, false, "a change after them"},
        {Connect, a, false, "the unit of the last connection fill back: kept"},
    };
    // Holds the history across all steps. Each expectation depends on the steps before it, so
    // inserting or moving a row can change the results of later ones.
    ConfigPageFill fill;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.kind) {
        case User:
            fill.UserChanged();
            EXPECT_TRUE(fill.UserChangedSinceFill());
            break;
        case Fill:
            // Clears the user's changes but leaves the remembered unit alone. That is why the last
            // step keeps the page: after Default Settings and another change, unit a is still the
            // one the page came from.
            fill.Filled();
            EXPECT_FALSE(fill.UserChangedSinceFill());
            break;
        case Connect: {
            // Has to be read before AtConnection, which clears the mark when it fills the page.
            const bool changed = fill.UserChangedSinceFill();
            // Asks without recording anything. AtConnection right after it must give the same
            // answer, which would fail if the question had already changed the state.
            EXPECT_EQ(fill.FillsAtConnection(s.unit), s.fills) << "asked without a change of state";
            EXPECT_EQ(fill.AtConnection(s.unit), s.fills);
            // A fill clears the mark; a kept page leaves it set, so the same unit can reconnect
            // again and again without the user's changes being lost.
            EXPECT_EQ(fill.UserChangedSinceFill(), s.fills ? false : changed);
            // Holds after a kept page too: keeping requires an earlier fill, and the first
            // connection always fills.
            ASSERT_TRUE(fill.FilledFrom().has_value());
            if (s.fills) EXPECT_EQ(*fill.FilledFrom(), s.unit);
            break;
        }
        }
    }
}

// A connection that keeps the page: no selection moves, and the page gets the rules a
// read of its values brings (after a disconnect has enabled every box again).
TEST(ConfigPageAtConnection, KeptPageGetsTheRulesOfItsOwnValues) {
    struct Case {
        const char* what;
        // Runs after the read and the unlocking, and sets selections directly without running the
        // interlocks. Any restriction found later therefore comes from ApplyPageKept.
        std::function<void(ConfigPage&)> user;  // the page as the user left it
        uint8_t trigger;
        std::function<void(const ConfigPage&)> check;
    };
    const Case cases[] = {
        {"burst 5 and LIPO: nothing else to do",
         [](ConfigPage& p) { p.burst.selection = 4; p.batteryProtection.selection = 1; }, 0,
         [](const ConfigPage& p) {
             EXPECT_TRUE(p.burst.enabled);
             EXPECT_EQ(p.lowBatLabel1, "3.2V");
             EXPECT_EQ(p.captions, CaptionColour::Black);
         }},
        {"LIFE: the warning's labels follow",
         [](ConfigPage& p) { p.batteryProtection.selection = 2; p.lowBatWarning.selection = 1; }, 0,
         [](const ConfigPage& p) {
             EXPECT_EQ(p.lowBatLabel1, "2.7V");
             EXPECT_EQ(p.lowBatLabel2, "2.9V");
         }},
        {"cycle detection off: the six boxes locked again",
         [](ConfigPage& p) { p.cycleDetection.selection = 0; p.burst.selection = 5; p.fireSelector.selection = 3; }, 0,
         [](const ConfigPage& p) {
             // The disconnect enabled these boxes, so the lock has to be derived anew from the
             // cycle detection selection; nothing else on the page remembers it.
             for (const PageChoice* c : {&p.precockingMode, &p.burst, &p.fireSelector, &p.boost, &p.burstMode,
                                         &p.rofStab, &p.augMode, &p.roundsLimit})
                 EXPECT_FALSE(c->enabled);
             EXPECT_EQ(p.captions, CaptionColour::Grey);
         }},
        {"DSG with MID: SMART, LOW and HIGH off",
         [](ConfigPage& p) { p.gearType.selection = 3; p.boost.selection = 1; p.precockingMode.selection = 2; }, 0,
         [](const ConfigPage& p) {
             // MID is already selected, as the gear rule requires, so the items can be restricted
             // without moving the selection.
             EXPECT_EQ(Items(p.boost), (std::vector<bool>{false, true, false}));
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
         }},
        {"AUG on with AUG1 level 3: AUG view, AUG2 items above it and off covered sensors",
         [](ConfigPage& p) {
             p.augMode.selection = 1;  // the interlock took SMART away
             p.precockingMode.selection = 0;
             p.aug1.selection = 2;
             p.aug2.selection = 3;
         },
         S3,
         [](const ConfigPage& p) {
             EXPECT_FALSE(p.sensitivity.shown);
             EXPECT_TRUE(p.aug1.shown && p.aug2.shown);
             // AUG1 is at level 3 and S3 is covered. AUG2 items 0 and 1 are not above AUG1, item 2
             // (level 4) is covered, and the selected item 3 stays free. In AUG1's own list the
             // same sensor is item 3.
             EXPECT_EQ(Items(p.aug2), (std::vector<bool>{false, false, false, true}));
             EXPECT_EQ(Items(p.aug1), (std::vector<bool>{true, true, true, false}));
             EXPECT_FALSE(p.precockingMode.ItemEnabled(1));
         }},
        {"VIB with a sniper delay, equalizer 2, sensitivity on a covered sensor stays",
         [](ConfigPage& p) {
             p.vib = true;
             p.sniperDelay.selection = 4;
             p.equalizer.selection = 2;
             p.sensitivity.selection = 3;
         },
         S3,
         [](const ConfigPage& p) { EXPECT_FALSE(p.sensitivity.ItemEnabled(3)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPage page;  // every box enabled, as a disconnect leaves them
        // Gives the page known unit values first. It must come before the user's edits, which the
        // read would overwrite.
        ApplyConfigRead(page, GoodBytes(), 0);
        for (PageChoice* box : {&page.precockingMode, &page.burst, &page.fireSelector, &page.boost, &page.burstMode,
                                &page.rofStab, &page.augMode, &page.roundsLimit})
            box->enabled = true;
        c.user(page);
        // Packs the page's selections into the byte layout a read uses, so one comparison covers
        // every value that would be sent, including VIB and the AUG2 offset.
        const ConfigBytes before = PageConfigBytes(page);
        const PageEffects fx = ApplyPageKept(page, c.trigger);
        // Keeping the page may change what is enabled, shown or labelled but not what is chosen,
        // even where the chosen item now lies on a covered sensor. Moving it would silently alter
        // the user's unsaved changes.
        EXPECT_EQ(PageConfigBytes(page), before) << "no selection moved";
        EXPECT_TRUE(fx.traces.empty());
        // Reported for a kept page just as for a read, and taken from the page's own cycle
        // detection, since no bytes from the unit are applied.
        EXPECT_EQ(fx.safeMode, std::optional<bool>(page.cycleDetection.selection == 0));
        EXPECT_FALSE(fx.message.has_value());
        c.check(page);
    }
}

}  // namespace
}  // namespace voka
