// The Configuration page's controls and the rules of gui/config_page_logic.h: the page
// is read from the controls into a ConfigPage, a rule runs on it, and what changed goes
// back to the controls. Every selection and item index is checked against the control
// before it is used, so no rule can trip a toolkit assert.
//
// The toolkit (GTK) keeps no item states of its own for a disabled radio box: disabling
// the box makes every item insensitive, and enabling it makes every item sensitive
// again. The page's item states are kept here while their box is disabled and put back
// whenever it is enabled, by the rules or by the worker's events.
//
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gui/config_page_logic.h"
#include "worker/event_payloads.h"

class wxCheckBox;
class wxComboBox;
class wxMutex;
class wxRadioBox;
class wxStaticText;
class wxWindow;

namespace voka {

struct ConfigPageWidgets {
    wxRadioBox* precockingMode = nullptr;     // ID_RADIOBOX1
    wxRadioBox* burst = nullptr;              // ID_RADIOBOX2
    wxRadioBox* sensitivity = nullptr;        // ID_RADIOBOX18
    wxRadioBox* batteryProtection = nullptr;  // ID_RADIOBOX4
    wxRadioBox* lowBatWarning = nullptr;      // ID_RADIOBOX5
    wxRadioBox* fireSelector = nullptr;       // ID_RADIOBOX6
    wxRadioBox* boost = nullptr;              // ID_RADIOBOX7
    wxRadioBox* burstMode = nullptr;          // ID_RADIOBOX8
    wxRadioBox* rofControl = nullptr;         // ID_RADIOBOX9
    wxRadioBox* batteryCell = nullptr;        // ID_RADIOBOX10
    wxRadioBox* rofStab = nullptr;            // ID_RADIOBOX11
    wxRadioBox* cycleDetection = nullptr;     // ID_RADIOBOX12
    wxRadioBox* roundsLimit = nullptr;        // ID_RADIOBOX13
    wxRadioBox* sniperDelay = nullptr;        // ID_RADIOBOX14
    wxRadioBox* equalizer = nullptr;          // ID_RADIOBOX3
    wxRadioBox* augMode = nullptr;            // ID_RADIOBOX15
    wxRadioBox* aug1 = nullptr;               // ID_RADIOBOX16
    wxRadioBox* aug2 = nullptr;               // ID_RADIOBOX17
    wxComboBox* gearType = nullptr;           // ID_COMBOBOX3
    wxCheckBox* vib = nullptr;                // ID_CHECKBOX1
    // The fire-selector captions in the order the rules colour them: ID_STATICTEXT32,
    // 33, 34, 35, 31, 36.
    std::array<wxStaticText*, 6> captions{};
    wxStaticText* singleFire = nullptr;          // ID_STATICTEXT38
    std::array<wxStaticText*, 2> augFire{};      // ID_STATICTEXT125, ID_STATICTEXT126
    wxStaticText* message = nullptr;             // ID_STATICTEXT70

    // Item states of the eighteen radio boxes as the rules last decided them (kept for
    // the boxes the toolkit shows disabled).
    std::array<std::array<bool, 8>, 18> items{};
    std::array<bool, 18> itemsKnown{};
};

// The controls under `root` by their identifiers (worker/frame_ids.h); missing ones stay
// null and are left alone.
ConfigPageWidgets FindConfigPageWidgets(wxWindow* root);
// The eighteen radio boxes of the page (null for a missing one).
std::array<wxRadioBox*, 18> PageRadioBoxes(const ConfigPageWidgets& w);

// What the controls show now.
ConfigPage ReadConfigPage(ConfigPageWidgets& w);
// Brings the controls to `page`, touching only what differs.
void ApplyConfigPage(ConfigPageWidgets& w, const ConfigPage& page);
// An enable of a whole radio box from outside the page's rules (the worker's events, the
// connection receiver): a box that is enabled shows the page's item states, not the
// toolkit's all-sensitive items. A box that is none of the page's is enabled as it is.
// Changes nothing when the box already shows `enable`; true when it changed.
bool EnablePageBox(ConfigPageWidgets& w, wxRadioBox* box, bool enable);
// One item of a radio box, kept as the page's item state (also while its box is disabled).
void EnablePageItem(ConfigPageWidgets& w, wxRadioBox* box, unsigned item, bool enable);

// The safe-mode flag (under its mutex), the message line and the trace lines.
void ApplyPageEffects(const ConfigPageWidgets& w, const PageEffects& effects, bool& safeModeFlag,
                      wxMutex& safeModeMutex);

// The handlers' and receivers' whole work on the controls. The caller applies the
// effects (ApplyPageEffects) and, for Save, posts the record (PostSaveRequestIfIdle).
PageEffects RunInterlock(ConfigPageWidgets& w, PageAction action, uint8_t triggerStatus);
PageEffects RunConfigRead(ConfigPageWidgets& w, const KarvoConfigData& data, uint8_t triggerStatus);
// A unit's connection that leaves the page as the user set it (ApplyPageKept).
PageEffects RunConfigKept(ConfigPageWidgets& w, uint8_t triggerStatus);
PageEffects RunDefaultSettings(ConfigPageWidgets& w, uint8_t triggerState);
SaveOutcome RunSave(ConfigPageWidgets& w, uint8_t triggerStatus);

// The 19 bytes of a configuration event in the unit's order.
ConfigBytes ConfigBytesOf(const KarvoConfigData& data);

}  // namespace voka
