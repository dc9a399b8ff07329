// The live view of a connected unit, without any window: what each sensor label of the
// Configuration page shows for a polled live state, and which click sound a change of
// trigger position or selector plays.
//
// The worker reads the live state after its poll command, calls LiveView::Poll and posts
// the label updates in the order given; it hands the clicks to the ClickPlayer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "click_player.h"

class Karvo;

namespace voka {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
constexpr Rgb kLiveBlack{0, 0, 0};
constexpr Rgb kLiveRed{255, 0, 0};
constexpr Rgb kLiveGreen{0, 160, 0};

struct LabelLook {
    std::string text;
    Rgb colour;
    bool operator==(const LabelLook& o) const { return text == o.text && colour == o.colour; }
};

// The labels of the live view, in the order a poll writes them, with their controls.
enum class LiveLabel {
    Sensor1,          // ID_STATICTEXT60
    Sensor2,          // ID_STATICTEXT61
    Sensor3,          // ID_STATICTEXT62
    Sensor4,          // ID_STATICTEXT63
    Sensor5,          // ID_STATICTEXT64
    GearYes,          // ID_STATICTEXT37
    GearNo,           // ID_STATICTEXT51
    SelectorSafe,     // ID_STATICTEXT52
    SelectorSemi,     // ID_STATICTEXT53
    SelectorAuto,     // ID_STATICTEXT54
    TriggerSense,     // ID_STATICTEXT38 (shown without AUG mode)
    TriggerSenseAug,  // ID_STATICTEXT125 (first sense with AUG mode)
    TriggerSense2,    // ID_STATICTEXT126 (second sense, AUG mode)
    VoltageAuto,      // ID_STATICTEXT124
    VoltageSafe,      // ID_STATICTEXT123
};

struct LabelUpdate {
    LiveLabel label;
    LabelLook look;
};

// How a poll runs, chosen by the firmware version.
enum class LiveViewVariant {
    StateOnly,      // below 1.7: live state command, no voltages, no clicks
    WithVoltages,   // the "^_^" firmware: analogue command, voltages, no clicks
    Full,           // 1.7 or newer: analogue command, voltages and clicks
};

// `numberText` is the version text without its kind letter.
LiveViewVariant ChooseLiveViewVariant(const std::string& numberText);
// The device command the variant polls with (K_Command_Get_State or K_Command_Get_ADC).
int LiveViewCommand(LiveViewVariant variant);
bool LiveViewHasVoltages(LiveViewVariant variant);
bool LiveViewHasClicks(LiveViewVariant variant);

// One poll's values from the device object.
struct LiveState {
    uint8_t gear = 0;
    uint8_t trigger = 0;
    uint8_t selector = 0;
    uint8_t sense = 0;
    uint8_t sense2 = 0;
    uint16_t adcSelAuto = 0;
    uint16_t adcSelSafe = 0;
};
LiveState ReadLiveState(const Karvo& karvo);

// ---- single labels ----
struct GearLabels {
    LabelLook yes, no;
};
GearLabels RenderGear(bool safeMode, uint8_t gear);

std::array<LabelLook, 5> RenderTriggerSensors(uint8_t triggerState);
// Trigger position of a state: 0 when nothing is covered or the data are invalid,
// otherwise the lowest set bit of bits 0 to 4 (the highest-numbered covered sensor).
// An error state (255) keeps `previous`.
uint8_t TriggerPositionOf(uint8_t triggerState, uint8_t previous);

struct SelectorLabels {
    LabelLook safe, semi, automatic;
    uint8_t value = 0;  // 255 or the selector byte masked with 0x1C
};
SelectorLabels RenderSelector(uint8_t selectorState);

LabelLook RenderTriggerSense(uint8_t sense);
// Sample * 3 / 1024 with 3 decimals, followed by " V".
LabelLook RenderSelectorVoltage(uint16_t sample);

// ---- clicks ----
constexpr uint8_t kLiveNoValue = 0xFE;  // nothing stored since the unit connected
ClickSound ChooseTriggerClick(uint8_t newPosition, uint8_t lastPosition);
ClickSound ChooseSelectorClick(uint8_t newValue, uint8_t lastValue);

struct LiveViewPoll {
    std::vector<LabelUpdate> labels;  // in writing order: 13, or 15 with voltages
    ClickSound triggerClick = ClickSound::None;
    ClickSound selectorClick = ClickSound::None;
};

// Keeps the positions between polls; they survive disconnections.
class LiveView {
public:
    // A new unit is being identified: the next poll stores positions without clicking.
    void StartConnection();
    LiveViewPoll Poll(LiveViewVariant variant, bool safeMode, const LiveState& state);

    uint8_t TriggerPosition() const { return triggerPosition_; }
    uint8_t LastTriggerPosition() const { return lastTriggerPosition_; }
    uint8_t LastSelectorValue() const { return lastSelectorValue_; }

private:
    uint8_t triggerPosition_ = 0;
    uint8_t lastTriggerPosition_ = 0;
    uint8_t lastSelectorValue_ = 0;
};

}  // namespace voka
