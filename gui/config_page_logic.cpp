/*
 * Computes what the Configuration page shows next and what Save sends, working on a ConfigPage
 * value passed in by reference. Each entry point changes that value in place and hands back a save
 * record or a PageEffects holding the safe-mode flag, a message and trace lines for the caller to
 * carry out. A read from the unit, the defaults and the user's changes share the same small rules
 * for SMART, the boost items, the AUG boxes and covered sensors, so a change to one path usually
 * has to be matched in the others. Within a function the order counts, because later steps read
 * selections and item states left by earlier ones.
 */
#include "gui/config_page_logic.h"

#include <cstdio>

#include "worker/trigger_rules.h"

namespace voka {

const char* const kDefaultSettingsMessage = "Default settings loaded - press Save to confirm changes.";

namespace {

// Bit 5 of the trigger-sensor byte. While it is set the sensor bits mean nothing, so no level
// counts as covered and AUG mode is not locked on their account.
constexpr uint8_t kDataInvalid = 0x20;
constexpr int kSmart = 1;  // PRE-COCKING MODE item
constexpr int kBoostLow = 0, kBoostMid = 1, kBoostHigh = 2;
constexpr int kDsg = 3;  // gear type item

// The mask keeps the result at two digits whatever the argument's width: 10 gives "0A" and 0x1FF
// gives "FF".
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// Covered sensor behind AUG2 item i (level i + 2): bit 3 - i.
bool Aug2ItemCovered(uint8_t t, int i) { return SensitivityCovered(t, static_cast<unsigned>(i) + 1u); }

// The sensitivity box and the two AUG boxes replace each other on the page. Only visibility
// changes here; a hidden box keeps its selection, which Save and later rules still read.
void ShowAugBoxes(ConfigPage& page, bool aug) {
    page.sensitivity.shown = !aug;
    page.aug1.shown = aug;
    page.aug2.shown = aug;
}

// A byte from the unit onto a control; out of range: the trace line, selection kept.
void SelectFromUnit(PageChoice& choice, long value, const std::string& tracePrefix, unsigned traceValue,
                    PageEffects& fx) {
    if (!choice.Select(value)) fx.traces.push_back(tracePrefix + Hex2(traceValue) + "\n\n");
}

// The traced value is the byte itself, so the line shows what was refused while the control goes
// on showing its earlier selection.
void SelectFromUnit(PageChoice& choice, uint8_t value, const char* name, PageEffects& fx) {
    SelectFromUnit(choice, value, std::string("\n\n ERROR PARAMETER: evt_data->") + name + " = ", value, fx);
}

// Trigger and AUG item states for the sensors and AUG1's byte `a1` (configuration read
// steps 9 to 11).
void EnableSensitivityItems(ConfigPage& page, uint8_t t, unsigned a1) {
    // A box's items are disabled without moving its selection, so a covered level that is already
    // chosen stays chosen and can still lead to the warning at Save.
    for (int k = 0; k < 5; ++k) page.sensitivity.EnableItem(k, !SensitivityCovered(t, static_cast<unsigned>(k)));
    for (int k = 0; k < 4; ++k) page.aug1.EnableItem(k, !SensitivityCovered(t, static_cast<unsigned>(k)));
    for (int k = 0; k < 4; ++k) {
        // AUG2 item k is level k + 2 and AUG1 value a1 is level a1 + 1, so k < a1 means AUG2 would
        // not be the higher one. With a1 = 2 (level 3), items 0 and 1 (levels 2 and 3) are
        // blocked. A byte above 3 sets no order limit.
        bool below_aug1 = k < 3 && a1 >= 1 && a1 <= 3 && static_cast<unsigned>(k) < a1;
        page.aug2.EnableItem(k, !Aug2ItemCovered(t, k) && !below_aug1);
    }
}

unsigned CoveredCount(uint8_t t) { return GetTriggerSensorCovered(t); }

}  // namespace

// ---- PageChoice ----

bool PageChoice::Select(long item) {
    if (!Has(item)) return false;
    selection = static_cast<int>(item);
    return true;
}

void PageChoice::EnableItem(int item, bool enable) {
    // Has() checks against the control's item count; the second test keeps the index inside the
    // fixed array of eight should a control have more items.
    if (Has(item) && item < static_cast<int>(itemEnabled.size())) itemEnabled[static_cast<size_t>(item)] = enable;
}

PageChoice& ParameterChoice(ConfigPage& page, unsigned p) {
    // The position in this table is the parameter number used in the save record and in the unit's
    // bytes, so reordering entries would send values to the wrong setting.
    PageChoice* boxes[] = {&page.precockingMode, &page.burst,   &page.sensitivity, &page.batteryProtection,
                           &page.lowBatWarning,  &page.fireSelector, &page.boost,  &page.burstMode,
                           &page.rofControl,     &page.batteryCell,  &page.rofStab};
    // An index above 10 lands on the last entry, ROF stabilisation, instead of reading past the
    // table.
    return *boxes[p < 11 ? p : 10];
}

const PageChoice& ParameterChoice(const ConfigPage& page, unsigned p) {
    // Casting const away is harmless here: the other overload only picks a member and writes
    // nothing, and the result goes out as const again.
    return ParameterChoice(const_cast<ConfigPage&>(page), p);
}

bool SensitivityCovered(uint8_t triggerStatus, unsigned v) {
    if (triggerStatus & kDataInvalid) return false;
    // Must come before the shift: v is unsigned, so 4 - v would wrap to a huge shift count for v
    // above 4.
    if (v > 4) return false;
    // The scale runs against the bit order: v = 0 is bit 4 and v = 4 is bit 0. Status 0x18
    // therefore covers values 0 and 1, which are levels 1 and 2.
    return (triggerStatus >> (4 - v)) & 1u;
}

// ---- Save ----

std::string TriggerWarning(uint8_t t, uint8_t sensitivity, uint8_t augMode, uint8_t augConfig1,
                           uint8_t augConfig2) {
    const std::string head = " TRIGGER WARNING - Covered sensor (";
    std::string text;
    if (augMode != 0) {
        // The bracket stays open here because an AUG2 part may follow. With status 0x18, AUG1 = 0
        // and AUG2 = 1 the text ends "(AUG1: 1, AUG2: 2)"; the stored values are zero-based and
        // the text adds one.
        if (SensitivityCovered(t, augConfig1)) text = head + "AUG1: " + std::to_string(augConfig1 + 1);
        // The order test holds whatever the sensor data say.
        if (SensitivityCovered(t, augConfig2) || augConfig2 <= augConfig1) {
            // An empty text means AUG1 raised nothing, so AUG2 has to write the heading itself.
            if (text.empty())
                text = head + "AUG2: " + std::to_string(augConfig2 + 1) + ")";
            else
                text += ", AUG2: " + std::to_string(augConfig2 + 1) + ")";
        } else if (!text.empty()) {
            text += ")";
        }
    } else if (SensitivityCovered(t, sensitivity)) {
        text = head + std::to_string(sensitivity + 1) + ")";
    }
    return text;
}

SaveOutcome ApplySave(ConfigPage& page, uint8_t triggerStatus) {
    SaveOutcome out;
    SaveConfigRequest& r = out.request;
    // A combo box with no selection holds -1, which becomes 0xFF in the record.
    auto byte = [](int selection) { return static_cast<uint8_t>(selection & 0xFF); };

    // 1. No SMART pre-cocking with AUG mode.
    if (page.augMode.selection == 1 && page.precockingMode.selection == kSmart) page.precockingMode.Select(0);

    // 2. Sensitivity and AUG config 1 from whichever box is in use.
    uint8_t sensitivity = 0, aug1 = 0;
    if (page.augMode.selection != 0) {
        // The AUG1 box is the one shown in AUG mode, so its level is copied to the hidden
        // sensitivity box and both saved bytes carry the same value.
        const int a = page.aug1.selection;
        page.sensitivity.Select(a);
        sensitivity = byte(a);
        aug1 = byte(a);
    } else {
        const int s = page.sensitivity.selection;
        sensitivity = byte(s);
        // Outside AUG mode the copy runs the other way. Sensitivity item 2 gives AUG1 item 2,
        // while item 4 (level 5) is saved as 4 for sensitivity but as 3 for AUG1.
        int a = s;
        if (s == 4) {
            a = 3;  // level 5 has no AUG1 counterpart
            out.traces.push_back("aug mode config = 3\n");
        } else {
            out.traces.push_back("aug mode config = trigger_sensitivity\n");
        }
        page.aug1.Select(a);
        aug1 = byte(a);
    }

    // 3. The other parameters and settings.
    for (unsigned p = 0; p < 11; ++p)
        r.parameters[p] = p == 2 ? sensitivity : byte(ParameterChoice(page, p).selection);
    r.cycle_detection = byte(page.cycleDetection.selection);
    r.block_shot = byte(page.roundsLimit.selection);
    r.rifle_type = byte(page.gearType.selection);

    // 4. Safe mode saves AUG mode off (step 2 has used the selection shown before).
    if (r.cycle_detection == 0) page.augMode.Select(0);

    // 5. to 7.
    r.sniper_delay = static_cast<uint8_t>((page.sniperDelay.selection & 0x7F) | (page.vib ? 0x80 : 0));
    // Read after step 4, so with cycle detection off this is 0, and the warning below then judges
    // the plain sensitivity instead of the AUG pair.
    r.aug_mode = byte(page.augMode.selection);
    r.aug_config1 = aug1;
    r.trigger_equalizer = byte(page.equalizer.selection);
    // AUG2's items start at level 2, so adding one puts the byte on the same zero-based scale as
    // AUG1: item 0 is stored as 1, item 3 as 4.
    r.aug_config2 = byte(page.aug2.selection + 1);

    // 8. The warning shown after a successful save.
    r.note = TriggerWarning(triggerStatus, sensitivity, r.aug_mode, r.aug_config1, r.aug_config2);
    return out;
}

// ---- interlocks ----

namespace {

// Only the two low-battery captions follow the battery type; the selected warning item stays. The
// same pairs of texts are set by a configuration read and by the defaults.
void OnBatteryProtection(ConfigPage& page) {
    if (page.batteryProtection.selection == 2) {  // LIFE
        page.lowBatLabel1 = "2.7V";
        page.lowBatLabel2 = "2.9V";
    } else {
        page.lowBatLabel1 = "3.2V";
        page.lowBatLabel2 = "3.4V";
    }
}

void OnCycleDetection(ConfigPage& page, uint8_t t, PageEffects& fx) {
    // The same six boxes that a configuration read disables when its cycle-detection byte is zero;
    // keep the two lists alike.
    PageChoice* locked[] = {&page.burstMode, &page.burst, &page.precockingMode,
                            &page.boost,     &page.rofStab, &page.fireSelector};
    if (page.cycleDetection.selection == 1) {
        fx.safeMode = false;
        for (PageChoice* c : locked) c->enabled = true;
        page.captions = CaptionColour::Black;
        // With valid sensor data, a covered count of four or more keeps AUG mode locked. Invalid
        // data do not lock it.
        page.augMode.enabled = (t & kDataInvalid) != 0 || CoveredCount(t) < 4;
        page.roundsLimit.enabled = true;
        // Switching to safe mode hid the AUG boxes but left AUG mode selected, so turning
        // detection on again has to bring them back.
        if (page.augMode.selection == 1) {
            ShowAugBoxes(page, true);
            page.precockingMode.EnableItem(kSmart, false);
        }
        if (page.gearType.selection == kDsg) {
            page.precockingMode.EnableItem(kSmart, false);
            page.boost.EnableItem(kBoostLow, false);
            page.boost.EnableItem(kBoostHigh, false);
        } else {
            page.boost.EnableItem(kBoostLow, true);
            page.boost.EnableItem(kBoostHigh, true);
        }
    } else if (page.cycleDetection.selection == 0) {
        fx.safeMode = true;
        for (PageChoice* c : locked) c->enabled = false;
        page.captions = CaptionColour::Grey;
        page.augMode.enabled = false;
        page.roundsLimit.enabled = false;
        if (page.augMode.selection == 1) ShowAugBoxes(page, false);  // AUG MODE itself stays ON
    }
}

void OnGearType(ConfigPage& page) {
    if (page.gearType.selection == kDsg) {
        page.precockingMode.EnableItem(kSmart, false);
        // Disabling an item does not deselect it, so a selected SMART is moved to OFF explicitly.
        if (page.precockingMode.selection == kSmart) page.precockingMode.Select(0);
        page.boost.Select(kBoostMid);
        page.boost.EnableItem(kBoostLow, false);
        page.boost.EnableItem(kBoostHigh, false);
    } else if (page.cycleDetection.selection == 1) {
        // Leaving DSG gives SMART back only when AUG mode does not rule it out as well. In safe
        // mode this branch is skipped and the item states stay as they are.
        page.precockingMode.EnableItem(kSmart, page.augMode.selection != 1);
        page.boost.EnableItem(kBoostLow, true);
        page.boost.EnableItem(kBoostHigh, true);
    }
}

void OnAugMode(ConfigPage& page) {
    if (page.augMode.selection != 0) {
        ShowAugBoxes(page, true);
        page.precockingMode.EnableItem(kSmart, false);
        if (page.precockingMode.selection == kSmart) page.precockingMode.Select(0);
    } else {
        ShowAugBoxes(page, false);
        page.precockingMode.EnableItem(kSmart, true);  // whatever the gear type
    }
}

void OnAug1(ConfigPage& page, uint8_t t) {
    const int a1 = page.aug1.selection;
    // Covers a box without a selection, so the loops below can rely on a1 being 0 to 3.
    if (a1 < 0 || a1 > 3) return;
    auto allowed = [t](int i) { return !Aug2ItemCovered(t, i); };
    // Since AUG2 item i is one level above AUG1 item i, i >= a1 leaves just the higher levels: a1
    // = 1 (level 2) allows items 1 to 3 (levels 3 to 5), less the covered ones.
    for (int i = 0; i < 4; ++i) page.aug2.EnableItem(i, i >= a1 && allowed(i));
    const int a2 = page.aug2.selection;
    // An AUG2 choice already above AUG1 is kept, even when its own sensor is covered.
    if (a2 >= a1) return;
    if (a1 == 3) {
        page.aug2.Select(3);  // level 5, whatever its sensor
        return;
    }
    // Takes the lowest open level above AUG1. With a1 = 1, AUG2 at item 0 and status 0x04, item 1
    // is covered and item 2 (level 4) is selected. If every candidate is covered, the selection
    // stays.
    for (int i = a1; i <= 3; ++i) {
        if (allowed(i)) {
            page.aug2.Select(i);
            return;
        }
    }
}

}  // namespace

PageEffects ApplyInterlock(ConfigPage& page, PageAction action, uint8_t triggerStatus) {
    // Only the cycle-detection rule fills this in; after the other actions safeMode stays empty,
    // which asks for no write of the flag.
    PageEffects fx;
    switch (action) {
    case PageAction::BatteryProtection: OnBatteryProtection(page); break;
    case PageAction::CycleDetection: OnCycleDetection(page, triggerStatus, fx); break;
    case PageAction::GearType: OnGearType(page); break;
    case PageAction::AugMode: OnAugMode(page); break;
    case PageAction::Aug1: OnAug1(page, triggerStatus); break;
    }
    return fx;
}

// ---- receivers ----

PageEffects ApplyConfigRead(ConfigPage& page, const ConfigBytes& b, uint8_t t) {
    PageEffects fx;
    // Any non-zero byte counts as on, whereas most other bytes must match an item of their
    // control.
    const bool cycle_on = b[11] != 0;

    // 1. Parameters.
    for (unsigned p = 0; p < 11; ++p) {
        PageChoice& box = ParameterChoice(page, p);
        const std::string prefix = "\n\n ERROR PARAMETER: evt_data->config[" + std::to_string(p) + "] = ";
        if (p == 2) {
            // Sensitivity takes its value but keeps its enable state, as safe mode does not lock
            // this box.
            SelectFromUnit(box, b[p], prefix, b[p], fx);
            continue;
        }
        if (cycle_on) {
            box.enabled = true;
        } else {
            if (p == 0 || p == 1 || p == 5 || p == 6 || p == 7 || p == 10) box.enabled = false;
            if (p == 5 && b[p] == 0x7F) continue;  // the unit's safe mode: no change, no trace
        }
        SelectFromUnit(box, b[p], prefix, b[p], fx);
    }

    // 2. and 3.
    if (b[3] == 2) {
        page.lowBatLabel1 = "2.7V";
        page.lowBatLabel2 = "2.9V";
    } else {
        page.lowBatLabel1 = "3.2V";
        page.lowBatLabel2 = "3.4V";
    }
    page.cycleDetection.Select(cycle_on ? 1 : 0);
    page.roundsLimit.Select(b[12] != 0 ? 1 : 0);

    // 4. Gear type.
    SelectFromUnit(page.gearType, b[13], "rifle_type", fx);

    // 5. Safe mode.
    if (cycle_on) {
        fx.safeMode = false;
        page.captions = CaptionColour::Black;
        page.augMode.enabled = !((t & kDataInvalid) == 0 && CoveredCount(t) >= 4);
        page.roundsLimit.enabled = true;
        page.precockingMode.enabled = true;
        // Provisional: the AUG mode step and the gear-type step further down may disable SMART
        // again, so they have to run after this.
        page.precockingMode.EnableItem(kSmart, true);
    } else {
        fx.safeMode = true;
        page.captions = CaptionColour::Grey;
        page.augMode.enabled = false;
        page.roundsLimit.enabled = false;
        page.precockingMode.enabled = false;
        page.precockingMode.EnableItem(kSmart, false);
    }

    // 6. to 8.
    SelectFromUnit(page.equalizer, b[18], "trigger_equalizer", fx);
    SelectFromUnit(page.augMode, b[15], "aug_mode", fx);
    // Tests the selection and not the byte: after an out-of-range byte the box still shows its old
    // choice, and the view has to agree with that.
    if (page.augMode.selection == 1) {
        ShowAugBoxes(page, true);
        page.singleFireShown = false;
        page.augFireShown = true;
        page.precockingMode.EnableItem(kSmart, false);
        if (page.precockingMode.selection == kSmart) page.precockingMode.Select(0);
    } else {
        ShowAugBoxes(page, false);
        page.singleFireShown = true;
        page.augFireShown = false;
    }

    // 9. to 11.
    SelectFromUnit(page.aug1, b[16], "aug_mode_config", fx);
    // A byte of 0 wraps to 0xFF. The trace prints this item number, not the byte received, so a
    // received 5 appears as "04".
    const uint8_t aug2_item = static_cast<uint8_t>(b[17] - 1u);
    if (b[17] >= 1 && b[17] <= 4)
        page.aug2.Select(aug2_item);
    else
        fx.traces.push_back("\n\n ERROR PARAMETER: evt_data->aug_mode_config2 = " + Hex2(aug2_item) + "\n\n");
    // Gets the received byte, not the AUG1 selection, so an out-of-range value puts no order limit
    // on AUG2's items.
    EnableSensitivityItems(page, t, b[16]);

    // 12. Sniper delay and VIB.
    page.vib = (b[14] & 0x80) != 0;
    // The top bit is the VIB flag and the rest is the item: 0x83 means VIB on and item 3. The
    // trace shows the value without the flag.
    SelectFromUnit(page.sniperDelay, static_cast<uint8_t>(b[14] & 0x7F), "sniper_delay", fx);

    // 13. Gear-type rules, by what the combo box shows now.
    if (page.gearType.selection == kDsg) {
        page.precockingMode.EnableItem(kSmart, false);
        // Overrides the boost the unit sent in parameter 6, because DSG leaves MID as the one
        // enabled item.
        page.boost.Select(kBoostMid);
        page.boost.EnableItem(kBoostLow, false);
        page.boost.EnableItem(kBoostHigh, false);
    } else {
        if (page.augMode.selection == 1)
            page.precockingMode.EnableItem(kSmart, false);
        else if (cycle_on)
            page.precockingMode.EnableItem(kSmart, true);
        if (cycle_on) {
            page.boost.EnableItem(kBoostLow, true);
            page.boost.EnableItem(kBoostHigh, true);
        }
    }
    return fx;
}

PageEffects ApplyDefaultSettings(ConfigPage& page, uint8_t triggerState) {
    PageEffects fx;
    uint8_t s = 0, aug_mode = 0, a1 = 0, a2 = 0;
    // Fills s, a1 and a2 from the sensor byte; these choose the levels selected below.
    RestoreDefaultTriggerConfig(triggerState, s, aug_mode, a1, a2);  // AUG mode not used

    // Enabling goes with selecting because safe mode may have locked the box before the defaults
    // were asked for.
    auto select_enable = [](PageChoice& c, int item) {
        c.Select(item);
        c.enabled = true;
    };
    select_enable(page.batteryCell, 0);
    select_enable(page.batteryProtection, 0);
    page.lowBatLabel1 = "3.2V";
    page.lowBatLabel2 = "3.4V";
    select_enable(page.burst, 1);
    select_enable(page.burstMode, 0);
    select_enable(page.fireSelector, 0);
    select_enable(page.lowBatWarning, 0);
    select_enable(page.boost, 0);
    select_enable(page.precockingMode, 0);
    select_enable(page.rofControl, 5);
    select_enable(page.rofStab, 0);
    page.sensitivity.Select(s);
    select_enable(page.cycleDetection, 1);
    select_enable(page.roundsLimit, 1);
    select_enable(page.gearType, 0);
    select_enable(page.equalizer, 1);
    select_enable(page.augMode, 0);
    ShowAugBoxes(page, false);  // the FIRE texts stay as they are

    if (!page.aug1.Select(a1))
        fx.traces.push_back("\n\n ERROR PARAMETER: default aug_mode_config = " + Hex2(a1) + "\n\n");
    const uint8_t aug2_item = static_cast<uint8_t>(a2 - 1u);
    // A default of 0 wraps to 255, which Select refuses, so the old AUG2 choice stays and a trace
    // line is added.
    if (!page.aug2.Select(aug2_item))
        fx.traces.push_back("\n\n ERROR PARAMETER: default aug_mode_config2 = " + Hex2(aug2_item) + "\n\n");
    EnableSensitivityItems(page, triggerState, a1);

    page.vib = false;
    page.sniperDelay.Select(0);
    // An earlier DSG, AUG or safe-mode rule may have disabled SMART; the defaults end with all
    // three off.
    page.precockingMode.EnableItem(kSmart, true);
    fx.safeMode = false;
    page.captions = CaptionColour::Black;
    fx.message = PageMessage{kDefaultSettingsMessage, 255, 102, 0};
    return fx;
}

// ---- the page at a unit's connection ----

bool FillsPageAtConnection(bool userChangedSinceFill, const std::optional<UnitIdentity>& filledFrom,
                           const UnitIdentity& connecting) {
    if (!userChangedSinceFill) return true;
    return !filledFrom.has_value() || *filledFrom != connecting;
}

bool ConfigPageFill::AtConnection(const UnitIdentity& unit) {
    // A refusal leaves both members untouched, so the user's changes stay marked and a further
    // connection of the same unit is refused too.
    if (!FillsAtConnection(unit)) return false;
    changed_ = false;
    filledFrom_ = unit;
    return true;
}

ConfigBytes PageConfigBytes(const ConfigPage& page) {
    auto byte = [](int selection) { return static_cast<uint8_t>(selection & 0xFF); };
    ConfigBytes b{};
    for (unsigned p = 0; p < 11; ++p) b[p] = byte(ParameterChoice(page, p).selection);
    b[11] = byte(page.cycleDetection.selection);
    b[12] = byte(page.roundsLimit.selection);
    b[13] = byte(page.gearType.selection);
    b[14] = static_cast<uint8_t>((page.sniperDelay.selection & 0x7F) | (page.vib ? 0x80 : 0));
    b[15] = byte(page.augMode.selection);
    b[16] = byte(page.aug1.selection);
    // Mirrors the subtraction in ApplyConfigRead: item 3 becomes 4 here and 3 again there. Without
    // it the AUG2 choice would drop a level at each kept connection.
    b[17] = byte(page.aug2.selection + 1);
    b[18] = byte(page.equalizer.selection);
    return b;
}

PageEffects ApplyPageKept(ConfigPage& page, uint8_t triggerStatus) {
    // Feeding the page its own values reuses the read's locking and item rules. A gear type with
    // no selection travels as 0xFF, is refused and stays unselected, at the cost of a trace line.
    return ApplyConfigRead(page, PageConfigBytes(page), triggerStatus);
}

}  // namespace voka
