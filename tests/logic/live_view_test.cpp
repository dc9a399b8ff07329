/*
 * Checks how one reading of the unit turns into label texts, colours and click sounds. Tables
 * first drive the free functions: version text to variant, raw bytes to labels, and an old and a
 * new value to a sound. The LiveViewPolls fixture then feeds whole LiveState readings through one
 * LiveView, which keeps the trigger position and the last trigger and selector values between
 * polls. StartConnection sets the two last values to kLiveNoValue, so the click tests call it
 * before their first poll, and the order of polls within such a test matters.
 */
#include "live_view.h"

#include <gtest/gtest.h>

#include "karvo.h"

namespace voka {

// GoogleTest finds these printers by argument-dependent lookup, so they stand in voka itself and
// not in the unnamed namespace below. The int casts make byte-sized colour channels print as
// numbers instead of characters.
std::ostream& operator<<(std::ostream& os, const LabelLook& l) {
    return os << "\"" << l.text << "\" (" << int(l.colour.r) << "," << int(l.colour.g) << ","
              << int(l.colour.b) << ")";
}
// None is answered here, so ClickSoundFileName is asked only about real sounds.
std::ostream& operator<<(std::ostream& os, ClickSound s) {
    return os << (s == ClickSound::None ? "none" : ClickSoundFileName(s));
}

namespace {

const Rgb K = kLiveBlack, R = kLiveRed, G = kLiveGreen;

// The text is the version number without its kind letter. It compares as a number, not digit group
// by digit group: "1.69" is below 1.7 and so gets StateOnly. Text that holds no number also falls
// to StateOnly, with "^_^" as the one exception in the table.
TEST(LiveViewVariant, ByVersionNumberText) {
    struct {
        const char* text;
        LiveViewVariant variant;
        int command;
    } cases[] = {
        {"1.7", LiveViewVariant::Full, K_Command_Get_ADC},
        {"1.8", LiveViewVariant::Full, K_Command_Get_ADC},
        {"2.0", LiveViewVariant::Full, K_Command_Get_ADC},
        {"1.6", LiveViewVariant::StateOnly, K_Command_Get_State},
        {"1.69", LiveViewVariant::StateOnly, K_Command_Get_State},
        {"^_^", LiveViewVariant::WithVoltages, K_Command_Get_ADC},
        {"", LiveViewVariant::StateOnly, K_Command_Get_State},
        {"abc", LiveViewVariant::StateOnly, K_Command_Get_State},
    };
    for (const auto& c : cases) {
        const LiveViewVariant v = ChooseLiveViewVariant(c.text);
        EXPECT_EQ(c.variant, v) << c.text;
        EXPECT_EQ(c.command, LiveViewCommand(v)) << c.text;
    }
    // Voltages and clicks are separate abilities: WithVoltages has the first without the second.
    // Both variants with voltages ask for K_Command_Get_ADC in the table above.
    EXPECT_FALSE(LiveViewHasVoltages(LiveViewVariant::StateOnly));
    EXPECT_TRUE(LiveViewHasVoltages(LiveViewVariant::WithVoltages));
    EXPECT_FALSE(LiveViewHasClicks(LiveViewVariant::WithVoltages));
    EXPECT_TRUE(LiveViewHasClicks(LiveViewVariant::Full));
}

// Gear 0 lights NO and gear 1 lights YES; other values put an error in the first label and blank
// the second. Safe mode is decided before the gear byte, so gear 7 shows N/A there and not ERROR.
// The leading spaces belong to the expected text.
TEST(LiveViewLabels, Gear) {
    struct {
        bool safeMode;
        uint8_t gear;
        LabelLook yes, no;
    } cases[] = {
        {false, 0, {"YES", K}, {"NO", G}},
        {false, 1, {"YES", G}, {"NO", K}},
        {false, 2, {"    ERROR", R}, {"", K}},
        {false, 255, {"    ERROR", R}, {"", K}},
        {true, 0, {"     N/A", K}, {"", K}},
        {true, 1, {"     N/A", K}, {"", K}},
        {true, 7, {"     N/A", K}, {"", K}},
    };
    for (const auto& c : cases) {
        const GearLabels g = RenderGear(c.safeMode, c.gear);
        EXPECT_EQ(c.yes, g.yes) << "safe " << c.safeMode << " gear " << int(c.gear);
        EXPECT_EQ(c.no, g.no) << "safe " << c.safeMode << " gear " << int(c.gear);
    }
}

// Sensor 1 is bit 0x10 and sensor 5 is bit 0x01. The position is the lowest set bit: 0x18 lights
// sensors 1 and 2 and gives 8. With bit 0x20 set no sensor lights and the position is 0, whatever
// the lower bits say, as 0x3F shows. 0xFF is tested ahead of that bit and counts as an error.
TEST(LiveViewLabels, TriggerSensorsAndPosition) {
    struct {
        uint8_t state;
        std::array<LabelLook, 5> labels;
        uint8_t position;  // previous position is 4
    } cases[] = {
        {0x00, {{{"1", K}, {"2", K}, {"3", K}, {"4", K}, {"5", K}}}, 0},
        {0x10, {{{"1", G}, {"2", K}, {"3", K}, {"4", K}, {"5", K}}}, 16},
        {0x18, {{{"1", G}, {"2", G}, {"3", K}, {"4", K}, {"5", K}}}, 8},
        {0x0C, {{{"1", K}, {"2", G}, {"3", G}, {"4", K}, {"5", K}}}, 4},
        {0x1F, {{{"1", G}, {"2", G}, {"3", G}, {"4", G}, {"5", G}}}, 1},
        {0x01, {{{"1", K}, {"2", K}, {"3", K}, {"4", K}, {"5", G}}}, 1},
        {0x3F, {{{"1", K}, {"2", K}, {"3", K}, {"4", K}, {"5", K}}}, 0},
        {0x22, {{{"1", K}, {"2", K}, {"3", K}, {"4", K}, {"5", K}}}, 0},
        {0xFF, {{{"", R}, {"ERROR", R}, {"", R}, {"", R}, {"", R}}}, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.labels, RenderTriggerSensors(c.state)) << "state " << int(c.state);
        // The 4 passed in comes back only for the error byte 0xFF. The 0x0C row also expects 4,
        // but there it is the lowest set bit of the state itself.
        EXPECT_EQ(c.position, TriggerPositionOf(c.state, 4)) << "state " << int(c.state);
    }
}

// Exactly one of the bits 0x10, 0x08 and 0x04 must be set for a valid selector. None or two of
// them (0x00, 0x18) give ERROR, yet the value is still reported so that a later change can be
// noticed. 0xFF keeps its full value and is not cut down to the three bits.
TEST(LiveViewLabels, Selector) {
    struct {
        uint8_t state;
        LabelLook safe, semi, automatic;
        uint8_t value;
    } cases[] = {
        {0x10, {"SAFE", G}, {"SEMI", K}, {"AUTO", K}, 0x10},
        {0x08, {"SAFE", K}, {"SEMI", G}, {"AUTO", K}, 0x08},
        {0x04, {"SAFE", K}, {"SEMI", K}, {"AUTO", G}, 0x04},
        {0xE3 | 0x08, {"SAFE", K}, {"SEMI", G}, {"AUTO", K}, 0x08},  // other bits masked off
        {0xFF, {"", K}, {"ERROR", R}, {"", K}, 0xFF},
        {0x00, {"", K}, {"ERROR", R}, {"", K}, 0x00},
        {0x18, {"", K}, {"ERROR", R}, {"", K}, 0x18},
    };
    for (const auto& c : cases) {
        const SelectorLabels s = RenderSelector(c.state);
        EXPECT_EQ(c.safe, s.safe) << "state " << int(c.state);
        EXPECT_EQ(c.semi, s.semi) << "state " << int(c.state);
        EXPECT_EQ(c.automatic, s.automatic) << "state " << int(c.state);
        EXPECT_EQ(c.value, s.value) << "state " << int(c.state);
    }
}

TEST(LiveViewLabels, TriggerSenseAndVoltages) {
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the comma inside the braces.
    EXPECT_EQ((LabelLook{"FIRE", G}), RenderTriggerSense(0x85));
    EXPECT_EQ((LabelLook{"FIRE", K}), RenderTriggerSense(0x3F));
    EXPECT_EQ((LabelLook{"ERROR", R}), RenderTriggerSense(0x00));
    EXPECT_EQ((LabelLook{"ERROR", R}), RenderTriggerSense(0xFF));

    // The voltage is sample * 3 / 1024 with three decimals: 341 * 3 / 1024 = 0.99902 gives "0.999
    // V". Nothing is clamped at 1024, so 65535 gives 191.997.
    struct {
        uint16_t sample;
        const char* text;
    } volts[] = {
        {0, "0.000 V"}, {341, "0.999 V"}, {512, "1.500 V"}, {1024, "3.000 V"},
        {1023, "2.997 V"}, {65535, "191.997 V"},
    };
    for (const auto& v : volts) EXPECT_EQ((LabelLook{v.text, K}), RenderSelectorVoltage(v.sample));
}

// The positions follow each other as 0, 16, 8, 4, 2, 1, and a step sounds the same in both
// directions. For a jump the numeric direction picks the step: 0 to 4 rises, so it sounds like 2
// to 4 (D), while 16 to 4 falls and sounds like 8 to 4 (C).
TEST(LiveViewClicks, TriggerTable) {
    using S = ClickSound;
    struct {
        // The new value comes first, as in the call; the failure message prints them the other way
        // round, old to new.
        uint8_t now, last;
        ClickSound sound;
    } cases[] = {
        // neighbouring steps, both directions
        {16, 0, S::A}, {0, 16, S::A}, {8, 16, S::B}, {16, 8, S::B}, {4, 8, S::C},
        {8, 4, S::C}, {2, 4, S::D}, {4, 2, S::D}, {1, 2, S::E}, {2, 1, S::E},
        // jumps take the sound of the step ending at the new position
        {4, 0, S::D}, {0, 1, S::A}, {16, 1, S::B}, {8, 0, S::C}, {2, 0, S::E},
        {1, 16, S::E}, {4, 16, S::C},
        // no change, or nothing stored since connecting
        {8, 8, S::None}, {0, 0, S::None}, {16, kLiveNoValue, S::None}, {0, kLiveNoValue, S::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sound, ChooseTriggerClick(c.now, c.last)) << int(c.last) << " -> " << int(c.now);

    // The selector has one sound for every change tested here, and the error value 0xFF counts as
    // a change too. With kLiveNoValue as the old value there is nothing to compare with, so it
    // stays silent.
    EXPECT_EQ(S::Selector, ChooseSelectorClick(0x08, 0x10));
    EXPECT_EQ(S::Selector, ChooseSelectorClick(0xFF, 0x10));
    EXPECT_EQ(S::None, ChooseSelectorClick(0x10, 0x10));
    EXPECT_EQ(S::None, ChooseSelectorClick(0x10, kLiveNoValue));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own LiveView and
// stored positions never leak from one test into the next.
class LiveViewPolls : public ::testing::Test {
protected:
    // A complete reading in which only the trigger and selector vary. The two ADC samples are
    // chosen to give round voltages, 1.500 V and 3.000 V, which LabelsInWritingOrder checks.
    static LiveState State(uint8_t trigger, uint8_t selector = 0x10) {
        LiveState s;
        s.gear = 0;
        s.trigger = trigger;
        s.selector = selector;
        s.sense = 0x3F;
        s.sense2 = 0x3F;
        s.adcSelAuto = 512;
        s.adcSelSafe = 1024;
        return s;
    }
    LiveViewPoll Poll(uint8_t trigger, uint8_t selector = 0x10,
                      LiveViewVariant v = LiveViewVariant::Full) {
        return view.Poll(v, false, State(trigger, selector));
    }
    LiveView view;
};

// 0x1C follows 0x18 with lowest bit 4, so the step 8 to 4 sounds C. The error byte 0xFF keeps
// position 4 silently, which is why 0x1E is then compared with 4 and sounds D. 0x3F reads as
// position 0 and sounds A, so the following 0x00 is no change.
TEST_F(LiveViewPolls, TriggerSequenceClicksOncePerChange) {
    view.StartConnection();
    struct {
        uint8_t trigger;
        ClickSound click;
        uint8_t position;
    } steps[] = {
        {0x00, ClickSound::None, 0},  // first poll after connecting
        {0x10, ClickSound::A, 16},  {0x10, ClickSound::None, 16}, {0x18, ClickSound::B, 8},
        {0x1C, ClickSound::C, 4},   {0xFF, ClickSound::None, 4},  {0x1E, ClickSound::D, 2},
        {0x1F, ClickSound::E, 1},   {0x3F, ClickSound::A, 0},     {0x00, ClickSound::None, 0},
        {0x04, ClickSound::D, 4},
    };
    for (const auto& s : steps) {
        const LiveViewPoll p = Poll(s.trigger);
        EXPECT_EQ(s.click, p.triggerClick) << "trigger " << int(s.trigger);
        EXPECT_EQ(s.position, view.TriggerPosition()) << "trigger " << int(s.trigger);
        EXPECT_EQ(s.position, view.LastTriggerPosition()) << "trigger " << int(s.trigger);
    }
}

// 0xFF is stored like any other value, so both entering and leaving the error click. 0x0B reduces
// to 0x08 and is therefore no change after 0x08.
TEST_F(LiveViewPolls, SelectorSequence) {
    view.StartConnection();
    struct {
        uint8_t selector;
        ClickSound click;
    } steps[] = {
        {0x10, ClickSound::None}, {0x10, ClickSound::None}, {0xFF, ClickSound::Selector},
        {0x08, ClickSound::Selector}, {0x0B, ClickSound::None}, {0x04, ClickSound::Selector},
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.click, Poll(0x00, s.selector).selectorClick) << "selector " << int(s.selector);
}

// The first poll after connecting is silent but still stores what it read. The second poll can
// click only because 8 and 0x04 were stored by the first.
TEST_F(LiveViewPolls, NewConnectionSilencesOnlyTheFirstPoll) {
    view.StartConnection();
    Poll(0x10, 0x10);
    view.StartConnection();
    EXPECT_EQ(kLiveNoValue, view.LastTriggerPosition());
    EXPECT_EQ(kLiveNoValue, view.LastSelectorValue());
    EXPECT_EQ(16, view.TriggerPosition());  // the position itself survives

    LiveViewPoll first = Poll(0x08, 0x04);  // both changed, yet silent
    EXPECT_EQ(ClickSound::None, first.triggerClick);
    EXPECT_EQ(ClickSound::None, first.selectorClick);
    LiveViewPoll second = Poll(0x00, 0x08);
    EXPECT_EQ(ClickSound::A, second.triggerClick);
    EXPECT_EQ(ClickSound::Selector, second.selectorClick);
}

// Polls of these variants must not touch the stored values. If one had stored position 1, the last
// poll here would see no change; it sounds E because it compares 1 with the 16 from before the
// loop.
TEST_F(LiveViewPolls, VariantsWithoutClicksKeepTheStoredPositions) {
    view.StartConnection();
    Poll(0x10, 0x10);  // stores 16 and SAFE
    for (LiveViewVariant v : {LiveViewVariant::StateOnly, LiveViewVariant::WithVoltages}) {
        LiveViewPoll p = Poll(0x01, 0x04, v);
        EXPECT_EQ(ClickSound::None, p.triggerClick);
        EXPECT_EQ(ClickSound::None, p.selectorClick);
        EXPECT_EQ(16, view.TriggerPosition());
        EXPECT_EQ(16, view.LastTriggerPosition());
        EXPECT_EQ(0x10, view.LastSelectorValue());
        // the labels still follow the unit
        EXPECT_EQ((LabelLook{"5", G}), p.labels[4].look);
        // Index 9 is SelectorAuto and index 4 above is Sensor5, in the order that
        // LabelsInWritingOrder fixes.
        EXPECT_EQ((LabelLook{"AUTO", G}), p.labels[9].look);
    }
    EXPECT_EQ(ClickSound::E, Poll(0x01, 0x04).triggerClick);
}

// Other tests pick labels by index, so a change of this order breaks them as well. The voltages
// come last, which keeps the first 13 indices the same in all three variants.
TEST_F(LiveViewPolls, LabelsInWritingOrder) {
    using L = LiveLabel;
    const std::vector<LiveLabel> base = {L::Sensor1, L::Sensor2, L::Sensor3, L::Sensor4,
                                         L::Sensor5, L::GearYes, L::GearNo, L::SelectorSafe,
                                         L::SelectorSemi, L::SelectorAuto, L::TriggerSense,
                                         L::TriggerSenseAug, L::TriggerSense2};
    std::vector<LiveLabel> withVolts = base;
    withVolts.push_back(L::VoltageAuto);
    withVolts.push_back(L::VoltageSafe);

    struct {
        LiveViewVariant variant;
        const std::vector<LiveLabel>* order;
    } cases[] = {{LiveViewVariant::StateOnly, &base},
                 {LiveViewVariant::WithVoltages, &withVolts},
                 {LiveViewVariant::Full, &withVolts}};
    for (const auto& c : cases) {
        LiveState s = State(0x18, 0x08);
        // Different values tell the sources apart: labels 10 and 11 both show sense and turn
        // green, while label 12 shows sense2 and stays black.
        s.sense = 0x85;
        s.sense2 = 0x3F;
        const LiveViewPoll p = view.Poll(c.variant, false, s);
        std::vector<LiveLabel> order;
        for (const auto& u : p.labels) order.push_back(u.label);
        // Stops the test on a wrong list, since the fixed indices below could otherwise reach past
        // its end.
        ASSERT_EQ(*c.order, order);
        EXPECT_EQ((LabelLook{"FIRE", G}), p.labels[10].look);
        EXPECT_EQ((LabelLook{"FIRE", G}), p.labels[11].look);
        EXPECT_EQ((LabelLook{"FIRE", K}), p.labels[12].look);
        // 13 base labels plus 2 voltages; StateOnly has no entries 13 and 14 to look at.
        if (p.labels.size() == 15) {
            EXPECT_EQ((LabelLook{"1.500 V", K}), p.labels[13].look);
            EXPECT_EQ((LabelLook{"3.000 V", K}), p.labels[14].look);
        }
    }
}

TEST_F(LiveViewPolls, SafeModeHidesTheGear) {
    LiveState s = State(0x00);
    // Gear 1 would light YES in green, so N/A shows that the safe mode flag reaches the gear
    // labels through Poll.
    s.gear = 1;
    const LiveViewPoll p = view.Poll(LiveViewVariant::Full, true, s);
    EXPECT_EQ((LabelLook{"     N/A", K}), p.labels[5].look);
    EXPECT_EQ((LabelLook{"", K}), p.labels[6].look);
}

}  // namespace
}  // namespace voka
