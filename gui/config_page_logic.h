// The Configuration page's decisions without a widget: what the Save button puts into
// the save record, how the dependent controls follow a change of one of them, and how a
// configuration read from the unit or the default settings land on the page.
//
// The page is a value (`ConfigPage`): for every control its item count, selection,
// enable state, visibility and item enable states, plus the few texts and colours the
// rules change. The window reads its controls into a ConfigPage, runs one of the
// functions below and applies the differences back to the controls. Nothing here
// selects an item beyond a control's items: such a value leaves the selection as it was
// and, where the unit sent it, yields a trace line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "worker/commands.h"

namespace voka {

// One radio box (or the gear-type combo box).
struct PageChoice {
    int count = 0;        // items
    int selection = 0;    // 0..count-1 (a combo box may have none: -1)
    bool enabled = true;  // the whole control
    bool shown = true;
    std::array<bool, 8> itemEnabled{{true, true, true, true, true, true, true, true}};

    PageChoice() = default;
    explicit PageChoice(int items, int sel = 0) : count(items), selection(sel) {}

    bool Has(long item) const { return item >= 0 && item < count; }
    // Selects `item` when the control has it; false (selection kept) otherwise.
    bool Select(long item);
    // Enables or disables one item; items the control lacks are ignored.
    void EnableItem(int item, bool enable);
    bool ItemEnabled(int item) const { return Has(item) && itemEnabled[static_cast<size_t>(item)]; }
};

enum class CaptionColour { Black, Grey };

// Everything of the Configuration page that the rules read or change.
struct ConfigPage {
    PageChoice precockingMode{3};     // ID_RADIOBOX1: OFF, SMART, AUTO (parameter 0)
    PageChoice burst{6};              // ID_RADIOBOX2 (parameter 1)
    PageChoice sensitivity{5};        // ID_RADIOBOX18: levels 1..5 (parameter 2)
    PageChoice batteryProtection{3};  // ID_RADIOBOX4: OFF, LIPO, LIFE (parameter 3)
    PageChoice lowBatWarning{3};      // ID_RADIOBOX5 (parameter 4)
    PageChoice fireSelector{6};       // ID_RADIOBOX6 (parameter 5)
    PageChoice boost{3};              // ID_RADIOBOX7: LOW, MID, HIGH (parameter 6)
    PageChoice burstMode{2};          // ID_RADIOBOX8: FULL, TRIG (parameter 7)
    PageChoice rofControl{6};         // ID_RADIOBOX9 (parameter 8)
    PageChoice batteryCell{4};        // ID_RADIOBOX10 (parameter 9)
    PageChoice rofStab{2};            // ID_RADIOBOX11 (parameter 10)
    PageChoice cycleDetection{2};     // ID_RADIOBOX12: OFF, ON
    PageChoice roundsLimit{2};        // ID_RADIOBOX13: 30-rounds limit OFF, ON
    PageChoice gearType{4};           // ID_COMBOBOX3: STOCK, TORQ, SPEED, DSG
    PageChoice sniperDelay{5};        // ID_RADIOBOX14: OFF, 0.5s, 1s, 2s, 3s
    PageChoice equalizer{3};          // ID_RADIOBOX3
    PageChoice augMode{2};            // ID_RADIOBOX15: OFF, ON
    PageChoice aug1{4};               // ID_RADIOBOX16: levels 1..4
    PageChoice aug2{4};               // ID_RADIOBOX17: levels 2..5
    bool vib = false;                 // ID_CHECKBOX1

    // LOW BAT. WARNING items 1 and 2.
    std::string lowBatLabel1 = "3.2V";
    std::string lowBatLabel2 = "3.4V";
    // The six fire-selector captions ID_STATICTEXT31..36.
    CaptionColour captions = CaptionColour::Black;
    // Trigger Sense texts: the single "FIRE" (ID_STATICTEXT38) and the two AUG ones
    // (ID_STATICTEXT125, ID_STATICTEXT126).
    bool singleFireShown = true;
    bool augFireShown = false;
};

// The page's controls by their indices in ConfigPage, for parameter p (0..10).
PageChoice& ParameterChoice(ConfigPage& page, unsigned p);
const PageChoice& ParameterChoice(const ConfigPage& page, unsigned p);

// A message for the line ID_STATICTEXT70.
struct PageMessage {
    std::string text;
    uint8_t r = 0, g = 0, b = 0;
};

// What a rule asks of the window besides the page itself.
struct PageEffects {
    std::optional<bool> safeMode;        // write SafeModeFlag (under its mutex)
    std::optional<PageMessage> message;  // the message line
    std::vector<std::string> traces;     // lines for standard output, in order
};

// A value v (0..4) of the sensitivity scale sits on trigger sensor v: covered when the
// data are valid (bit 5 clear) and bit (4 - v) is set. Values above 4 are never covered.
bool SensitivityCovered(uint8_t triggerStatus, unsigned v);

// ---- Save (button ID_BUTTON4) ----

struct SaveOutcome {
    SaveConfigRequest request;        // the 19 bytes and the warning text
    std::vector<std::string> traces;  // lines for standard output
};

// Works out the save record from the page and adjusts the page as the Save button does
// (SMART off with AUG mode, the sensitivity boxes brought in line, AUG mode off in safe
// mode). The page changes even when the record is then not posted.
SaveOutcome ApplySave(ConfigPage& page, uint8_t triggerStatus);

// The trigger warning for saved bytes: sensitivity (byte 2), AUG mode, AUG config 1 and
// 2 (bytes 15 to 17). Empty when there is nothing to warn about.
std::string TriggerWarning(uint8_t triggerStatus, uint8_t sensitivity, uint8_t augMode, uint8_t augConfig1,
                           uint8_t augConfig2);

// ---- interlocks: the user changed one control ----

enum class PageAction {
    BatteryProtection,  // ID_RADIOBOX4
    CycleDetection,     // ID_RADIOBOX12
    GearType,           // ID_COMBOBOX3
    AugMode,            // ID_RADIOBOX15
    Aug1,               // ID_RADIOBOX16
};

// Applies the rule of `action` to the page (which already shows the user's new choice).
PageEffects ApplyInterlock(ConfigPage& page, PageAction action, uint8_t triggerStatus);

// ---- receivers ----

// The 19 configuration bytes in the unit's order (parameters 0..10, cycle detection,
// block shot, rifle type, sniper delay, AUG mode, AUG config 1, AUG config 2, equalizer).
using ConfigBytes = std::array<uint8_t, 19>;

// A configuration read from the unit onto the page. `triggerStatus` is the window's
// copy of the unit's trigger-sensor bits.
PageEffects ApplyConfigRead(ConfigPage& page, const ConfigBytes& bytes, uint8_t triggerStatus);

// The default settings onto the page; `triggerState` is the device object's live
// trigger-sensor byte, which chooses the sensitivity and the AUG positions.
PageEffects ApplyDefaultSettings(ConfigPage& page, uint8_t triggerState);

extern const char* const kDefaultSettingsMessage;

// ---- the page at a unit's connection ----

// A unit as it names itself: its serial number and PCB data texts (raw bytes).
struct UnitIdentity {
    std::string serial;
    std::string pcbData;

    bool operator==(const UnitIdentity& o) const { return serial == o.serial && pcbData == o.pcbData; }
    bool operator!=(const UnitIdentity& o) const { return !(*this == o); }
};

// Whether a unit that connects puts its configuration on the page. It does when the user
// has changed nothing on the page since it was last filled, and when it is another unit
// than the one the page was last filled from at a connection (`filledFrom`; none yet
// counts as another). Otherwise the page keeps what the user set, for Save to write.
bool FillsPageAtConnection(bool userChangedSinceFill, const std::optional<UnitIdentity>& filledFrom,
                           const UnitIdentity& connecting);

// What the page holds against the units: whether the user has changed a control since
// the page was last filled, and which unit a connection last filled it from.
class ConfigPageFill {
public:
    // The user changed a control of the page (not the program: fills, rules, Save).
    void UserChanged() { changed_ = true; }
    // The page was filled by a Read, a Save, Restore Factory Settings or Default
    // Settings: it holds nothing of the user's. The unit it came from stays the one the
    // last connection named (these fills need the connected unit, or name none).
    void Filled() { changed_ = false; }
    // Whether `unit`, connecting now, fills the page (FillsPageAtConnection).
    bool FillsAtConnection(const UnitIdentity& unit) const {
        return FillsPageAtConnection(changed_, filledFrom_, unit);
    }
    // The configuration of `unit`'s connection: true when it fills the page, which is
    // then counted as filled from `unit`; false when the page keeps what it holds.
    bool AtConnection(const UnitIdentity& unit);

    bool UserChangedSinceFill() const { return changed_; }
    const std::optional<UnitIdentity>& FilledFrom() const { return filledFrom_; }

private:
    bool changed_ = false;
    std::optional<UnitIdentity> filledFrom_;
};

// The page's own values in the unit's order, as Save would take them before its own
// adjustments: for a connection that keeps the page, which then gets the rules of a read
// of these values (the item states for this unit's trigger sensors, the boxes the safe
// mode locks, the AUG view), without a selection moving.
ConfigBytes PageConfigBytes(const ConfigPage& page);
// A connection that keeps the page: the rules of a read of the page's own values.
PageEffects ApplyPageKept(ConfigPage& page, uint8_t triggerStatus);

// ---- the main notebook ----

// Whether a page change of ID_NOTEBOOK1 reads the trouble codes (device code 1). The
// toolkit switches the page even when the page guard vetoes the change, and the guard
// then puts the old page back; no switch after a veto reads until the next change is
// asked for (every change the user or the program asks for sends page changing first).
// Tell it every page-changing event with its outcome, then ask at page changed with the
// notebook's own selection.
class NotebookReadGate {
public:
    void Changing(bool vetoed) { vetoed_ = vetoed; }
    bool Changed(int selection) const { return !vetoed_ && selection == kTroubleCodesPage; }
    static constexpr int kTroubleCodesPage = 2;

private:
    bool vetoed_ = false;
};

}  // namespace voka
