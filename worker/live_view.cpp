/*
 * Turns one polled state of the unit into label texts, colours and click sounds, without touching
 * a window. ReadLiveState copies the raw values, the Render functions map them to looks, and
 * LiveView::Poll gathers the looks in a fixed order. In the Full variant Poll also compares the
 * trigger position and selector value with the stored ones to choose clicks, then stores the new
 * ones. StartConnection has to run before the first poll of a new unit, or its values would be
 * compared with the previous unit's.
 */
#include "live_view.h"

#include "helpers.h"
#include "karvo.h"

namespace voka {

namespace {

constexpr uint8_t kStateError = 255;
constexpr uint8_t kTriggerInvalid = 0x20;
constexpr uint8_t kSelectorMask = 0x1C;
constexpr uint8_t kSelectorSafe = 0x10;
constexpr uint8_t kSelectorSemi = 0x08;
constexpr uint8_t kSelectorAuto = 0x04;
constexpr uint8_t kSenseActive = 0x85;
constexpr uint8_t kSenseIdle = 0x3F;

LabelLook Look(const char* text, Rgb colour) { return LabelLook{text, colour}; }

}  // namespace

LiveViewVariant ChooseLiveViewVariant(const std::string& numberText) {
    // Compared as text before the parse, because this version text is not a number.
    if (numberText == "^_^") return LiveViewVariant::WithVoltages;
    return StdStringToDouble(numberText) < 1.7 ? LiveViewVariant::StateOnly : LiveViewVariant::Full;
}

int LiveViewCommand(LiveViewVariant variant) {
    return variant == LiveViewVariant::StateOnly ? K_Command_Get_State : K_Command_Get_ADC;
}

bool LiveViewHasVoltages(LiveViewVariant variant) { return variant != LiveViewVariant::StateOnly; }
bool LiveViewHasClicks(LiveViewVariant variant) { return variant == LiveViewVariant::Full; }

LiveState ReadLiveState(const Karvo& k) {
    LiveState s;
    s.gear = k.GetGearState();
    s.trigger = k.GetTriggerState();
    s.selector = k.GetSelectorState();
    s.sense = k.GetTriggerSense();
    s.sense2 = k.GetTriggerSense2();
    s.adcSelAuto = k.GetADCSelAuto();
    s.adcSelSafe = k.GetADCSelSafe();
    return s;
}

GearLabels RenderGear(bool safeMode, uint8_t gear) {
    // Safe mode wins over the gear byte, so even a value that would show ERROR reads N/A.
    if (safeMode) return {Look("     N/A", kLiveBlack), Look("", kLiveBlack)};
    switch (gear) {
    case 0: return {Look("YES", kLiveBlack), Look("NO", kLiveGreen)};
    case 1: return {Look("YES", kLiveGreen), Look("NO", kLiveBlack)};
    default: return {Look("    ERROR", kLiveRed), Look("", kLiveBlack)};
    }
}

std::array<LabelLook, 5> RenderTriggerSensors(uint8_t t) {
    static const char* const kNumbers[5] = {"1", "2", "3", "4", "5"};
    std::array<LabelLook, 5> labels;
    for (unsigned i = 0; i < 5; ++i) {
        // 255 has every bit set, including the invalid bit, so it must be told apart first. The
        // error is written once, on the second label, and the other four are blanked.
        if (t == kStateError) {
            labels[i] = Look(i == 1 ? "ERROR" : "", kLiveRed);
        } else {
            // Sensor i + 1 is bit 4 - i; a set bit means covered.
            const bool covered = !(t & kTriggerInvalid) && ((t >> (4 - i)) & 1u);
            // For t = 0x12, bits 4 and 1 are set, so labels 1 and 4 turn green.
            labels[i] = Look(kNumbers[i], covered ? kLiveGreen : kLiveBlack);
        }
    }
    return labels;
}

uint8_t TriggerPositionOf(uint8_t t, uint8_t previous) {
    // Must precede the invalid test: 255 also contains 0x20, and returning 0 here would look like
    // a movement and cause a click.
    if (t == kStateError) return previous;
    if (t & kTriggerInvalid) return 0;
    for (unsigned bit = 0; bit < 5; ++bit) {
        // The scan starts at bit 0, so with two sensors covered, t = 0x18, the result is 8 and not
        // 16.
        if (t & (1u << bit)) return static_cast<uint8_t>(1u << bit);
    }
    return 0;
}

SelectorLabels RenderSelector(uint8_t s) {
    SelectorLabels out;
    // 255 is kept whole, since masking would turn it into 0x1C. Other bytes lose the bits outside
    // the mask: 0x93 becomes 0x10, which is SAFE.
    out.value = s == kStateError ? kStateError : static_cast<uint8_t>(s & kSelectorMask);
    const uint8_t lit = out.value;
    // No bit or several bits set, such as 0x18, is an error too. The value is still returned, so
    // Poll sees a change into or out of the error as a selector change.
    if (lit != kSelectorSafe && lit != kSelectorSemi && lit != kSelectorAuto) {
        out.safe = Look("", kLiveBlack);
        out.semi = Look("ERROR", kLiveRed);
        out.automatic = Look("", kLiveBlack);
        return out;
    }
    out.safe = Look("SAFE", lit == kSelectorSafe ? kLiveGreen : kLiveBlack);
    out.semi = Look("SEMI", lit == kSelectorSemi ? kLiveGreen : kLiveBlack);
    out.automatic = Look("AUTO", lit == kSelectorAuto ? kLiveGreen : kLiveBlack);
    return out;
}

LabelLook RenderTriggerSense(uint8_t sense) {
    if (sense == kSenseActive) return Look("FIRE", kLiveGreen);
    if (sense == kSenseIdle) return Look("FIRE", kLiveBlack);
    return Look("ERROR", kLiveRed);
}

LabelLook RenderSelectorVoltage(uint16_t sample) {
    // The factor is 1/1024, so a sample of 512 gives 1536 / 1024 = 1.5 volts.
    const double volts = static_cast<int>(sample) * 3 * 0.0009765625;
    return LabelLook{DoubleToStringEx(volts, 3) + " V", kLiveBlack};
}

ClickSound ChooseTriggerClick(uint8_t now, uint8_t last) {
    // The marker 0xFE cannot be mistaken for a real position, because those are 0 or a single bit
    // up to 16.
    if (last == kLiveNoValue || last == now) return ClickSound::None;
    // Each step between neighbouring positions 0, 16, 8, 4, 2, 1 has its own sound; a
    // jump plays the sound of the step that ends at the new position.
    switch (now) {
    case 0: return ClickSound::A;
    case 16: return last == 0 ? ClickSound::A : ClickSound::B;
    // Coming from 16 the step is 16 to 8, sound B. Coming from 1 the last step is 4 to 8, sound C.
    case 8: return last > 8 ? ClickSound::B : ClickSound::C;
    case 4: return last > 4 ? ClickSound::C : ClickSound::D;
    case 2: return last > 2 ? ClickSound::D : ClickSound::E;
    case 1: return ClickSound::E;
    default: return ClickSound::None;
    }
}

ClickSound ChooseSelectorClick(uint8_t now, uint8_t last) {
    if (last == kLiveNoValue || last == now) return ClickSound::None;
    return ClickSound::Selector;
}

// Leaves triggerPosition_ alone, so if the first state of the new unit is an error, the position
// from before is kept.
void LiveView::StartConnection() {
    lastTriggerPosition_ = kLiveNoValue;
    lastSelectorValue_ = kLiveNoValue;
}

LiveViewPoll LiveView::Poll(LiveViewVariant variant, bool safeMode, const LiveState& s) {
    LiveViewPoll poll;
    const bool clicks = LiveViewHasClicks(variant);

    const GearLabels gear = RenderGear(safeMode, s.gear);
    const std::array<LabelLook, 5> sensors = RenderTriggerSensors(s.trigger);
    if (clicks) {
        // The order matters: derive the position, compare it with the last one, then store it.
        // Storing earlier would make both equal and silence each click.
        triggerPosition_ = TriggerPositionOf(s.trigger, triggerPosition_);
        poll.triggerClick = ChooseTriggerClick(triggerPosition_, lastTriggerPosition_);
        lastTriggerPosition_ = triggerPosition_;
    }

    const SelectorLabels selector = RenderSelector(s.selector);
    if (clicks) {
        poll.selectorClick = ChooseSelectorClick(selector.value, lastSelectorValue_);
        lastSelectorValue_ = selector.value;
    }

    const LabelLook sense = RenderTriggerSense(s.sense);
    const LabelLook sense2 = RenderTriggerSense(s.sense2);

    static const LiveLabel kSensorLabels[5] = {LiveLabel::Sensor1, LiveLabel::Sensor2,
                                               LiveLabel::Sensor3, LiveLabel::Sensor4,
                                               LiveLabel::Sensor5};
    poll.labels.reserve(15);
    for (unsigned i = 0; i < 5; ++i) poll.labels.push_back({kSensorLabels[i], sensors[i]});
    poll.labels.push_back({LiveLabel::GearYes, gear.yes});
    poll.labels.push_back({LiveLabel::GearNo, gear.no});
    poll.labels.push_back({LiveLabel::SelectorSafe, selector.safe});
    poll.labels.push_back({LiveLabel::SelectorSemi, selector.semi});
    poll.labels.push_back({LiveLabel::SelectorAuto, selector.automatic});
    poll.labels.push_back({LiveLabel::TriggerSense, sense});
    // Poll is not told the AUG mode, so the first sense goes to both controls.
    poll.labels.push_back({LiveLabel::TriggerSenseAug, sense});
    poll.labels.push_back({LiveLabel::TriggerSense2, sense2});
    if (LiveViewHasVoltages(variant)) {
        poll.labels.push_back({LiveLabel::VoltageAuto, RenderSelectorVoltage(s.adcSelAuto)});
        poll.labels.push_back({LiveLabel::VoltageSafe, RenderSelectorVoltage(s.adcSelSafe)});
    }
    return poll;
}

}  // namespace voka
