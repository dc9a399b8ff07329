// What the window shows for a newly connected unit, without any widget: which trigger
// and AUG sensitivity items stay selectable with the covered trigger sensors, whether
// AUG mode can be switched on, whether the equalizer applies, and the colour of a
// trouble-code indicator.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace voka {

// Trigger position p (1 to 5) is covered when the sensor data are valid (bit 5 clear)
// and bit (5 - p) is set.
bool IsTriggerPositionCovered(uint8_t triggerState, unsigned position);

struct SensitivityItems {
    std::array<bool, 5> sensitivity{};  // TRIGGER SENSITIVITY item n: position n + 1
    std::array<bool, 4> aug1{};         // AUG1 SENSITIVITY item n: position n + 1
    std::array<bool, 4> aug2{};         // AUG2 SENSITIVITY item n: position n + 2
    bool augModeLocked = false;         // four or more sensitivity items disabled: AUG mode OFF, box disabled
};

// Enabled items for the trigger state and the first AUG position's index `augConfig1`:
// a covered position is never offered, and a second AUG position is offered only above
// the first one.
SensitivityItems ConnectSensitivityItems(uint8_t triggerState, uint8_t augConfig1);

// The equalizer setting exists from firmware 1.9 on; a number text that is not a
// number counts as older.
bool ShowsEqualizer(const std::string& numberText);

// Background of trouble-code indicator `index` when its code is active. Indices 0 to 5
// have no code (false). Colours as red, green, blue.
struct IndicatorColour {
    uint8_t r = 255, g = 255, b = 255;
    bool operator==(const IndicatorColour& o) const { return r == o.r && g == o.g && b == o.b; }
};
bool ActiveTroubleCodeColour(unsigned index, IndicatorColour& colour);

}  // namespace voka
