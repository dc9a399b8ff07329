/*
 * Checks the rules that choose a trigger sensitivity and an AUG pair from the covered sensors and
 * the stored settings, and the step that turns the chosen settings into EEPROM writes.
 * RestoreDefaultTriggerConfig chooses afresh and switches AUG off, while ReconfigureTriggerConfig
 * keeps what is still usable. Tables fix exact results for chosen cases, and a sweep over all
 * sensor states then checks the conditions that every result must meet. TriggerConfigWrites
 * compares a stored and a wanted configuration and lists only the bytes that have to change.
 */
#include "trigger_rules.h"

#include <gtest/gtest.h>

#include <ostream>

namespace voka {

std::ostream& operator<<(std::ostream& os, const TriggerConfig& c) {
    return os << "{sens " << int(c.sensitivity) << ", aug " << int(c.augMode) << ", aug1 "
              << int(c.augConfig1) << ", aug2 " << int(c.augConfig2) << "}";
}

namespace {

// Trigger-sensor byte bits: sensor n is bit 4 - n.
constexpr uint8_t S0 = 0x10, S1 = 0x08, S2 = 0x04, S3 = 0x02, S4 = 0x01;
// With this bit set the sensor bits are disregarded: 0x20 | 0x1F counts zero covered sensors, and
// the rules treat all five as free.
constexpr uint8_t kInvalid = 0x20;

// One row for the rule tables. Both configurations list sensitivity, AUG mode, AUG1 and AUG2, in
// that order.
struct RuleCase {
    const char* what;
    uint8_t sensors;
    TriggerConfig in;
    TriggerConfig out;
};

// Sensor 5 does not exist and must read as uncovered in every state. The bits 0xC0 alone change
// nothing, but 0xFF also contains the invalid bit, so it counts no sensor.
TEST(TriggerSensors, CoveredBitsAndCount) {
    struct {
        uint8_t state;
        bool covered[6];  // sensors 0..5
        unsigned count;
    } cases[] = {
        {0x00, {false, false, false, false, false, false}, 0},
        {S0, {true, false, false, false, false, false}, 1},
        {S4, {false, false, false, false, true, false}, 1},
        {S1 | S3, {false, true, false, true, false, false}, 2},
        {0x1F, {true, true, true, true, true, false}, 5},
        {kInvalid | 0x1F, {false, false, false, false, false, false}, 0},
        {0xFF, {false, false, false, false, false, false}, 0},
        {0xC0 | S2, {false, false, true, false, false, false}, 1},
    };
    for (const auto& c : cases) {
        for (unsigned n = 0; n < 6; ++n)
            EXPECT_EQ(c.covered[n], IsTriggerSensorCovered(c.state, n))
                << "state " << int(c.state) << " sensor " << n;
        EXPECT_EQ(c.count, GetTriggerSensorCovered(c.state)) << "state " << int(c.state);
    }
}

// The first free neighbouring pair wins and its upper sensor becomes the sensitivity: with sensor
// 1 covered, pair 2-3 gives 3. Without a pair the first free single sensor is taken. AUG1 is the
// sensitivity capped at 3, and AUG2 must lie above AUG1, so sensitivity 4 leads to 3 and 4.
TEST(RestoreDefaultTriggerConfig, Table) {
    const RuleCase cases[] = {
        {"nothing covered, all zero", 0x00, {0, 0, 0, 0}, {1, 0, 1, 2}},
        {"data invalid counts as free", kInvalid | 0x1F, {0, 0, 0, 0}, {1, 0, 1, 2}},
        {"AUG2 above 1 and free is kept, AUG off", 0x00, {3, 1, 2, 3}, {1, 0, 1, 3}},
        {"AUG2 of 4 clamps to 2", 0x00, {0, 1, 0, 4}, {1, 0, 1, 2}},
        {"sensor 0 covered", S0, {0, 0, 0, 0}, {2, 0, 2, 3}},
        {"sensor 0 covered, free AUG2 above kept", S0, {0, 0, 0, 3}, {2, 0, 2, 3}},
        {"sensor 1 covered: pair 2-3", S1, {0, 0, 0, 0}, {3, 0, 3, 4}},
        {"sensors 0 1 2 covered: pair 3-4", S0 | S1 | S2, {1, 1, 1, 1}, {4, 0, 3, 4}},
        {"no free pair: first free single", S1 | S3, {2, 0, 2, 3}, {0, 0, 0, 2}},
        {"single, covered AUG2 moves up", S0 | S2 | S4, {0, 0, 0, 2}, {1, 0, 1, 3}},
        {"only sensor 4 free", S0 | S1 | S2 | S3, {0, 0, 0, 0}, {4, 0, 3, 4}},
        {"nothing free above, AUG2 at/below goes to a+1", S2 | S3 | S4, {0, 0, 0, 0}, {1, 0, 1, 2}},
        {"nothing free above, AUG2 above is kept", S2 | S3 | S4, {0, 0, 0, 3}, {1, 0, 1, 3}},
        {"all covered, sensitivity 4", 0x1F, {4, 1, 0, 1}, {4, 0, 3, 4}},
        {"all covered, sensitivity kept", 0x1F, {2, 0, 0, 1}, {2, 0, 2, 3}},
        {"all covered, AUG2 above sensitivity kept", 0x1F, {2, 0, 0, 3}, {2, 0, 2, 3}},
        {"all covered, clamps first", 0x1F, {7, 1, 9, 0}, {1, 0, 1, 2}},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(c.out, RestoreDefaultTriggerConfig(c.sensors, c.in)) << c.what;
    }
}

// With AUG off, a sensitivity on a free sensor stays, and so does one when all five are covered.
// Otherwise a position is chosen as for the defaults: sensitivity 4 on covered sensor 4 moves to
// pair 0-1, giving 1, with AUG1 1 and AUG2 2.
TEST(ReconfigureTriggerConfig, AugOffTable) {
    const RuleCase cases[] = {
        {"free sensitivity kept, AUG placed above", 0x00, {2, 0, 0, 0}, {2, 0, 2, 3}},
        {"sensitivity 4 gives AUG1 3", 0x00, {4, 0, 1, 3}, {4, 0, 3, 4}},
        {"free sensitivity kept among covered", S1 | S2 | S3 | S4, {0, 0, 3, 1}, {0, 0, 0, 1}},
        {"sensitivity above 4 clamps to 1", 0x00, {7, 0, 0, 0}, {1, 0, 1, 2}},
        {"covered sensitivity: choose position", S0, {0, 0, 0, 0}, {2, 0, 2, 3}},
        {"covered sensitivity 4: pair 0-1", S4, {4, 0, 3, 4}, {1, 0, 1, 2}},
        {"all covered: sensitivity kept", 0x1F, {3, 0, 0, 0}, {3, 0, 3, 4}},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(c.out, ReconfigureTriggerConfig(c.sensors, c.in)) << c.what;
    }
}

// With AUG on, AUG1 leads and the sensitivity follows it: {1, 1, 2, 3} becomes sensitivity 2. A
// covered AUG1 moves to the upper sensor of a free pair. AUG goes off when three or more sensors
// are covered, or when AUG2 would land on a covered one: AUG1 3 forces AUG2 to 4, which fails if
// sensor 4 is covered.
TEST(ReconfigureTriggerConfig, AugOnTable) {
    const RuleCase cases[] = {
        {"free AUG1 sets the sensitivity, stays on", 0x00, {1, 1, 2, 3}, {2, 1, 2, 3}},
        {"any non-zero AUG mode is kept", 0x00, {0, 5, 1, 2}, {1, 5, 1, 2}},
        {"three covered switches off", S2 | S3 | S4, {0, 1, 0, 1}, {0, 0, 0, 1}},
        {"AUG1 covered: pair 2-3", S1, {0, 1, 1, 2}, {3, 1, 3, 4}},
        {"AUG1 covered: pair 1-2", S0, {0, 1, 0, 0}, {2, 1, 2, 3}},
        {"AUG1 covered: pair 2-3 with two covered", S0 | S1, {0, 1, 0, 2}, {3, 1, 3, 4}},
        {"AUG1 of 4 is chosen again", 0x00, {0, 1, 4, 2}, {1, 1, 1, 2}},
        {"AUG2 placed on a covered sensor switches off", S4, {0, 1, 3, 3}, {3, 0, 3, 4}},
        {"first free single of 0..2", S1 | S3 | S4, {0, 1, 3, 4}, {0, 0, 0, 2}},
        {"only sensor 3 of 0..3 free", S0 | S1 | S2 | S4, {0, 1, 0, 1}, {3, 0, 3, 4}},
        {"0..3 covered, AUG1 3", S0 | S1 | S2 | S3, {1, 1, 3, 2}, {3, 0, 3, 4}},
        // Sensors 0..3 covered with AUG1 other than 3: AUG1 := min(sensitivity, 3).
        {"0..3 covered, sensitivity 4", S0 | S1 | S2 | S3, {4, 1, 1, 2}, {4, 0, 3, 4}},
        {"0..3 covered, AUG2 above kept", S0 | S1 | S2 | S3, {2, 1, 0, 3}, {2, 0, 2, 3}},
        {"all covered, sensitivity 0", 0x1F, {0, 1, 2, 0}, {0, 0, 0, 1}},
        {"all covered, AUG2 4 clamps to 2 and is kept", 0x1F, {1, 1, 0, 4}, {1, 0, 1, 2}},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(c.out, ReconfigureTriggerConfig(c.sensors, c.in)) << c.what;
    }
}

// The reference form overwrites its four arguments. They share one type, so a swapped order would
// still compile; comparing all four against a result with different values catches it.
TEST(TriggerRules, ReferenceFormMatchesValueForm) {
    uint8_t s = 4, m = 1, a1 = 1, a2 = 2;
    ReconfigureTriggerConfig(S0 | S1 | S2 | S3, s, m, a1, a2);
    EXPECT_EQ((TriggerConfig{4, 0, 3, 4}), (TriggerConfig{s, m, a1, a2}));
    s = m = a1 = a2 = 0;
    RestoreDefaultTriggerConfig(0x00, s, m, a1, a2);
    EXPECT_EQ((TriggerConfig{1, 0, 1, 2}), (TriggerConfig{s, m, a1, a2}));
}

// Every sensor state against a spread of stored values, including garbage.
TEST(TriggerRules, InvariantsOverAllInputs) {
    // 5, 6, 200 and 255 are outside the range of every position, as bytes read from a unit may be.
    const uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 200, 255};
    std::vector<uint8_t> states;
    // 0 to 63 covers each combination of the five sensor bits and the invalid bit; 0xFF is added
    // as the error byte.
    for (unsigned t = 0; t < 64; ++t) states.push_back(static_cast<uint8_t>(t));
    states.push_back(0xFF);
    int failures = 0;
    for (uint8_t t : states) {
        for (uint8_t s : values)
            for (uint8_t m : values)
                for (uint8_t a1 : values)
                    for (uint8_t a2 : values) {
                        // The loops make 65 * 9^4 = 426465 combinations, so the conditions are
                        // gathered in one flag instead of being separate expectations.
                        const TriggerConfig in{s, m, a1, a2};
                        const TriggerConfig d = RestoreDefaultTriggerConfig(t, in);
                        const TriggerConfig r = ReconfigureTriggerConfig(t, in);
                        bool ok = IsTriggerConfigInRange(d) && IsTriggerConfigInRange(r);
                        ok = ok && d.augMode == 0;
                        if (m == 0) ok = ok && r.augMode == 0;
                        // AUG may stay on only with its mode value unchanged, both AUG sensors
                        // free and fewer than three sensors covered.
                        if (r.augMode != 0) {
                            ok = ok && r.augMode == m && !IsTriggerSensorCovered(t, r.augConfig1) &&
                                 !IsTriggerSensorCovered(t, r.augConfig2) &&
                                 GetTriggerSensorCovered(t) < 3;
                        }
                        // A usable sensitivity must survive while AUG is off. The test s <= 4
                        // leaves out values that get clamped and so may change.
                        if (m == 0 && s <= 4 && !IsTriggerSensorCovered(t, s))
                            ok = ok && r.sensitivity == s;
                        // Every failing combination is counted, but only the first five are
                        // printed; the check after the loops reports the total.
                        if (!ok && ++failures <= 5) {
                            ADD_FAILURE() << "state " << int(t) << " in " << in << " default " << d
                                          << " reconfigure " << r;
                        }
                    }
    }
    EXPECT_EQ(0, failures);
}

// The writes come in the order sensitivity (0x02), AUG mode (0x0F), AUG1 (0x10), AUG2 (0x11). Each
// value is checked alone: for {5, 0, 4, 5} the mode is still written, while 5, 4 and 5 exceed the
// limits 4, 3 and 4 and are left out. AUG2 has a lower limit of 1 as well.
TEST(TriggerConfigWrites, OnlyChangedValuesInUnitOrder) {
    using W = std::vector<EepromByteWrite>;
    struct {
        const char* what;
        TriggerConfig stored, wanted;
        W writes;
    } cases[] = {
        {"nothing changed", {1, 0, 1, 2}, {1, 0, 1, 2}, {}},
        {"everything changed", {0, 1, 0, 0}, {4, 0, 3, 4},
         {{0x02, 4}, {0x0F, 0}, {0x10, 3}, {0x11, 4}}},
        {"only AUG2", {1, 0, 1, 2}, {1, 0, 1, 3}, {{0x11, 3}}},
        {"AUG mode switched off", {2, 1, 2, 3}, {2, 0, 2, 3}, {{0x0F, 0}}},
        {"out-of-range values are never written", {1, 1, 1, 2}, {5, 0, 4, 5}, {{0x0F, 0}}},
        {"AUG2 of 0 is never written", {1, 0, 1, 2}, {1, 0, 1, 0}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.writes, TriggerConfigWrites(c.stored, c.wanted)) << c.what;
}

}  // namespace
}  // namespace voka
