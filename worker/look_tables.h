// The connected and disconnected look of the unit/card controls and of the adapter
// controls, as data: one step per control change, in posting order. The main window
// turns each step into one queued event.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "worker/event_payloads.h"

enum class LookKind {
    Label,         // static text: label and text colour
    ButtonEnable,  // button: enabled state
    ComboEnable,   // combo box: enabled state
    ComboClear,    // combo box: all items and the text removed
    BoxColour,     // static box: caption colour
    PanelColour,   // panel: background colour
};

struct LookStep {
    LookKind kind;
    std::string control;  // the control's window name, e.g. "ID_STATICTEXT43"
    std::string label;    // Label: UTF-8
    EvtColour colour;     // Label, BoxColour, PanelColour
    bool enable = false;  // ButtonEnable, ComboEnable
};

// The unit/card look. `cycle_detection` chooses the gear-tooth captions; `error_name`
// gives the name of trouble code 0..29.
std::vector<LookStep> UnitLookSteps(bool connected, bool cycle_detection,
                                    const std::function<std::string(unsigned)>& error_name);

// The adapter look.
std::vector<LookStep> ProgrammerLookSteps(bool connected);

// Window name of the indicator panel of trouble code `code` (0..29); null above.
const char* ErrorPanelName(unsigned code);
// Window name of the name label of trouble code `code` (0..29); null above.
const char* ErrorLabelName(unsigned code);
// Window name of the radio box of configuration Parameter `parameter` (0..10); null above.
const char* ConfigRadioBoxName(unsigned parameter);
