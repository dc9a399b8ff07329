/*
 * Turns a connected unit's raw values into plain answers for the window, keeping nothing between
 * calls. The covered-sensor test feeds all three item lists, so a change to its bit order shifts
 * them together.
 */
#include "unit_connect_rules.h"

#include "helpers.h"

namespace voka {

bool IsTriggerPositionCovered(uint8_t triggerState, unsigned position) {
    if (position < 1 || position > 5) return false;
    if (triggerState & 0x20) return false;
    // Position 1 is bit 4 and position 5 is bit 0: state 0x12 covers positions 1 and 4.
    return (triggerState >> (5 - position)) & 1u;
}

SensitivityItems ConnectSensitivityItems(uint8_t t, uint8_t a) {
    SensitivityItems items;
    unsigned disabled = 0;
    for (unsigned n = 0; n < 5; ++n) {
        items.sensitivity[n] = !IsTriggerPositionCovered(t, n + 1);
        if (!items.sensitivity[n]) ++disabled;
    }
    // State 0x0F covers positions 2 to 5, so four are disabled and the mode locks.
    items.augModeLocked = disabled > 3;
    for (unsigned n = 0; n < 4; ++n) items.aug1[n] = !IsTriggerPositionCovered(t, n + 1);
    // Second position above the first one (A + 1), on a free sensor.
    items.aug2[0] = !IsTriggerPositionCovered(t, 2) && (a == 0 || a >= 4);
    // With a = 2 (position 3) only positions 4 and 5 can follow; 4 or more names no first position
    // and rules nothing out.
    items.aug2[1] = !IsTriggerPositionCovered(t, 3) && !(a == 2 || a == 3);
    items.aug2[2] = !IsTriggerPositionCovered(t, 4) && a != 3;
    items.aug2[3] = !IsTriggerPositionCovered(t, 5);
    return items;
}

bool ShowsEqualizer(const std::string& numberText) { return StdStringToDouble(numberText) >= 1.9; }

// On false `colour` is left untouched, so test the result before using it.
bool ActiveTroubleCodeColour(unsigned index, IndicatorColour& colour) {
    static const IndicatorColour kYellow{255, 230, 90};
    static const IndicatorColour kLightRed{255, 130, 130};
    static const IndicatorColour kLightBlue{140, 215, 240};
    struct Group {
        unsigned first, last;
        const IndicatorColour* colour;
    };
    static const Group kGroups[] = {
        {6, 11, &kYellow},      // UVP1 .. MOTR DISC
        {12, 17, &kLightRed},   // E01 .. E06
        {18, 24, &kYellow},     // E07 .. E13
        {25, 26, &kLightRed},   // E14, E15
        {27, 29, &kLightBlue},  // NT1 .. NT3
    };
    for (const Group& g : kGroups) {
        if (index >= g.first && index <= g.last) {
            colour = *g.colour;
            return true;
        }
    }
    return false;
}

}  // namespace voka
