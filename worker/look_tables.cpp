/*
 * Describes, as lists of steps, how the window's controls change when a unit, card or adapter
 * connects or goes away. UnitLookSteps and ProgrammerLookSteps append the steps through three
 * small builders, which leave the fields their kind has no use for at neutral values. Controls are
 * given by window name, so nothing here needs a window to exist. The Name functions give
 * bounds-checked access to the same tables.
 */
#include "look_tables.h"

namespace {

// The position is the trouble code, and the panel numbers do not follow it: code 7 is ID_PANEL15,
// while code 12 is ID_PANEL12. Reordering the rows would light the wrong indicator.
const char* const kErrorPanels[30] = {
    "ID_PANEL5",  "ID_PANEL6",  "ID_PANEL7",  "ID_PANEL8",  "ID_PANEL9",  "ID_PANEL10",
    "ID_PANEL11", "ID_PANEL15", "ID_PANEL16", "ID_PANEL17", "ID_PANEL18", "ID_PANEL19",
    "ID_PANEL12", "ID_PANEL20", "ID_PANEL21", "ID_PANEL22", "ID_PANEL23", "ID_PANEL24",
    "ID_PANEL13", "ID_PANEL25", "ID_PANEL26", "ID_PANEL27", "ID_PANEL28", "ID_PANEL29",
    "ID_PANEL14", "ID_PANEL30", "ID_PANEL31", "ID_PANEL32", "ID_PANEL33", "ID_PANEL34",
};

const char* const kErrorLabels[30] = {
    "ID_STATICTEXT1",  "ID_STATICTEXT2",  "ID_STATICTEXT3",  "ID_STATICTEXT4",  "ID_STATICTEXT5",
    "ID_STATICTEXT6",  "ID_STATICTEXT7",  "ID_STATICTEXT8",  "ID_STATICTEXT9",  "ID_STATICTEXT10",
    "ID_STATICTEXT11", "ID_STATICTEXT12", "ID_STATICTEXT13", "ID_STATICTEXT14", "ID_STATICTEXT15",
    "ID_STATICTEXT16", "ID_STATICTEXT17", "ID_STATICTEXT18", "ID_STATICTEXT19", "ID_STATICTEXT20",
    "ID_STATICTEXT21", "ID_STATICTEXT22", "ID_STATICTEXT23", "ID_STATICTEXT24", "ID_STATICTEXT25",
    "ID_STATICTEXT26", "ID_STATICTEXT27", "ID_STATICTEXT28", "ID_STATICTEXT29", "ID_STATICTEXT30",
};

// Indexed by parameter number. Parameter 2 breaks the run with ID_RADIOBOX18.
const char* const kConfigRadioBoxes[11] = {
    "ID_RADIOBOX1", "ID_RADIOBOX2", "ID_RADIOBOX18", "ID_RADIOBOX4", "ID_RADIOBOX5", "ID_RADIOBOX6",
    "ID_RADIOBOX7", "ID_RADIOBOX8", "ID_RADIOBOX9",  "ID_RADIOBOX10", "ID_RADIOBOX11",
};

// The sensor captions that both looks relabel, in posting order, after the gear-tooth pair.
struct Caption {
    const char* box;  // static box coloured black first in the connected look, or null
    const char* text;
    const char* label;
};
const Caption kSensorCaptions[] = {
    {"ID_STATICBOX10", "ID_STATICTEXT52", "SAFE"},
    {nullptr, "ID_STATICTEXT53", "SEMI"},
    {nullptr, "ID_STATICTEXT54", "AUTO"},
    {"ID_STATICBOX11", "ID_STATICTEXT38", "FIRE"},
    {nullptr, "ID_STATICTEXT125", "FIRE"},
    {nullptr, "ID_STATICTEXT126", "FIRE"},
    {nullptr, "ID_STATICTEXT60", "1"},
    {nullptr, "ID_STATICTEXT61", "2"},
    {nullptr, "ID_STATICTEXT62", "3"},
    {nullptr, "ID_STATICTEXT63", "4"},
    {nullptr, "ID_STATICTEXT64", "5"},
};

LookStep Label(const char* control, const std::string& text, EvtColour colour) {
    LookStep s{LookKind::Label, control, text, colour, false};
    return s;
}
LookStep Enable(LookKind kind, const char* control, bool enable) {
    LookStep s{kind, control, std::string(), EvtColour(), enable};
    return s;
}
LookStep Colour(LookKind kind, const char* control, EvtColour colour) {
    LookStep s{kind, control, std::string(), colour, false};
    return s;
}

}  // namespace

std::vector<LookStep> UnitLookSteps(bool connected, bool cycle_detection,
                                    const std::function<std::string(unsigned)>& error_name) {
    // With connected true the list has 48 steps, otherwise 78; the difference is mostly the 30
    // panel steps.
    std::vector<LookStep> steps;
    const EvtColour caption = connected ? evtcolour::Black : evtcolour::Grey;

    steps.push_back(Label("ID_STATICTEXT43", "-", evtcolour::Black));
    steps.push_back(Enable(LookKind::ButtonEnable, "ID_BUTTON1", connected));
    // There is no matching branch for a connected unit, so this button and combo box keep their
    // state until something else changes it.
    if (!connected) {
        steps.push_back(Enable(LookKind::ButtonEnable, "ID_BUTTON8", false));
        steps.push_back(Enable(LookKind::ComboEnable, "ID_COMBOBOX1", false));
        // The flag means nothing for ComboClear; Enable is used because it builds a step without
        // text or colour.
        steps.push_back(Enable(LookKind::ComboClear, "ID_COMBOBOX1", false));
    }

    if (connected) steps.push_back(Colour(LookKind::BoxColour, "ID_STATICBOX9", evtcolour::Black));
    // Without cycle detection the pair acts as one caption: the first label says N/A and the
    // second is emptied.
    steps.push_back(Label("ID_STATICTEXT37", cycle_detection ? "YES" : "     N/A", caption));
    steps.push_back(Label("ID_STATICTEXT51", cycle_detection ? "NO" : "", caption));

    for (const Caption& c : kSensorCaptions) {
        // The box step goes directly before its first caption. When disconnected, box colours are
        // left as they were.
        if (connected && c.box != nullptr) steps.push_back(Colour(LookKind::BoxColour, c.box, evtcolour::Black));
        steps.push_back(Label(c.text, c.label, caption));
    }

    // error_name is called for codes 0 to 29 in both looks, so it must hold a callable; an empty
    // std::function throws here.
    for (unsigned code = 0; code < 30; ++code)
        steps.push_back(Label(kErrorLabels[code], error_name(code), caption));
    // Turns the indicators white so that no trouble of the departed unit stays visible. The
    // connected look leaves the panels untouched.
    if (!connected)
        for (unsigned code = 0; code < 30; ++code)
            steps.push_back(Colour(LookKind::PanelColour, kErrorPanels[code], evtcolour::White));
    return steps;
}

std::vector<LookStep> ProgrammerLookSteps(bool connected) {
    std::vector<LookStep> steps;
    steps.push_back(Label("ID_STATICTEXT79", "-", evtcolour::Black));
    steps.push_back(Enable(LookKind::ButtonEnable, "ID_BUTTON14", connected));
    if (!connected) {
        steps.push_back(Enable(LookKind::ButtonEnable, "ID_BUTTON15", false));
        steps.push_back(Enable(LookKind::ComboEnable, "ID_COMBOBOX2", false));
        steps.push_back(Enable(LookKind::ComboClear, "ID_COMBOBOX2", false));
    }
    return steps;
}

// code is unsigned, so a negative number passed by a caller wraps to a large one and also gives
// null.
const char* ErrorPanelName(unsigned code) { return code < 30 ? kErrorPanels[code] : nullptr; }
const char* ErrorLabelName(unsigned code) { return code < 30 ? kErrorLabels[code] : nullptr; }
const char* ConfigRadioBoxName(unsigned parameter) {
    return parameter < 11 ? kConfigRadioBoxes[parameter] : nullptr;
}
