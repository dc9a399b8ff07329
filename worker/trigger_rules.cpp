/*
 * Chooses the trigger sensitivity and the two AUG positions from a byte telling which of five
 * sensors are covered, and lists the EEPROM bytes that a changed configuration needs. The restore
 * and reconfigure functions clamp a copy of the configuration, then look for free sensors, keeping
 * AUG config 2 above AUG config 1. No state is kept between calls, and nothing here talks to the
 * unit.
 */
#include "trigger_rules.h"

#include <algorithm>

namespace voka {

namespace {

// With this bit set no sensor counts as covered, so positions are chosen as if all five were free.
constexpr uint8_t kSensorDataInvalid = 0x20;

class Sensors {
public:
    explicit Sensors(uint8_t state) : state_(state) {}
    bool Covered(unsigned n) const { return IsTriggerSensorCovered(state_, n); }
    bool Free(unsigned n) const { return !Covered(n); }
    bool PairFree(unsigned n) const { return Free(n) && Free(n + 1); }
    unsigned CoveredCount() const { return GetTriggerSensorCovered(state_); }

private:
    uint8_t state_;
};

// Must run before the sensors are asked: a number above 4 reads as not covered, so an out-of-range
// position would pass as free.
void Clamp(TriggerConfig& c) {
    if (c.sensitivity > 4) c.sensitivity = 1;
    if (c.augConfig1 > 4) c.augConfig1 = 1;
    if (c.augConfig2 > 3) c.augConfig2 = 2;
}

// AUG config 2 onto a free sensor above `a`, the AUG config 1 just chosen.
void PlaceAug2Above(const Sensors& s, TriggerConfig& c, uint8_t a) {
    if (s.Free(c.augConfig2) && c.augConfig2 > a) return;
    // With a = 1, sensor 2 covered, sensor 3 free and AUG config 2 at 2, this gives 3.
    for (unsigned n = a + 1u; n <= 4; ++n) {
        if (s.Free(n)) {
            c.augConfig2 = static_cast<uint8_t>(n);
            return;
        }
    }
    // Nothing free above `a`: a higher value stays although covered. `a` must be at most 3, or a +
    // 1 is no sensor.
    if (c.augConfig2 <= a) c.augConfig2 = static_cast<uint8_t>(a + 1);
}

void SetPosition(const Sensors& s, TriggerConfig& c, uint8_t v) {
    c.sensitivity = v;
    c.augConfig1 = v;
    PlaceAug2Above(s, c, v);
}

// Sensitivity 4 leaves no sensor above it for AUG config 2, so AUG config 1 stays at 3.
void SetLastPositions(TriggerConfig& c, uint8_t sensitivity) {
    c.sensitivity = sensitivity;
    c.augConfig1 = 3;
    c.augConfig2 = 4;
}

// Sets sensitivity and AUG config 1 together, preferring two free neighbouring sensors.
void ChoosePosition(const Sensors& s, TriggerConfig& c) {
    // `v` is the upper sensor of the pair: state 0x10 covers sensor 0, so v = 1 fails and v = 2
    // wins on sensors 1 and 2.
    for (uint8_t v = 1; v <= 3; ++v) {
        if (s.PairFree(v - 1u)) {
            SetPosition(s, c, v);
            return;
        }
    }
    if (s.PairFree(3)) {
        SetLastPositions(c, 4);
        return;
    }
    for (uint8_t v = 0; v <= 3; ++v) {
        if (s.Free(v)) {
            SetPosition(s, c, v);
            return;
        }
    }
    if (s.Free(4)) {
        SetLastPositions(c, 4);
        return;
    }
    // Every sensor covered: the sensitivity keeps its value.
    if (c.sensitivity == 4) {
        SetLastPositions(c, 4);
    } else {
        c.augConfig1 = c.sensitivity;
        if (c.augConfig2 <= c.sensitivity) c.augConfig2 = static_cast<uint8_t>(c.sensitivity + 1);
    }
}

void ReconfigureAugOn(const Sensors& s, TriggerConfig& c) {
    // A free AUG config 1 is kept and the sensitivity follows it; 4 is excluded because AUG config
    // 2 must lie above it.
    if (s.Free(c.augConfig1) && c.augConfig1 != 4) {
        c.sensitivity = c.augConfig1;
        PlaceAug2Above(s, c, c.augConfig1);
    } else if (s.PairFree(0)) {
        SetPosition(s, c, 1);
    } else if (s.PairFree(1)) {
        SetPosition(s, c, 2);
    } else if (s.PairFree(2)) {
        // Sets AUG config 2 to 4 without looking at sensor 4; if that is covered, the test at the
        // end switches AUG mode off.
        SetLastPositions(c, 3);
    } else if (s.Free(0)) {
        SetPosition(s, c, 0);
    } else if (s.Free(1)) {
        SetPosition(s, c, 1);
    } else if (s.Free(2)) {
        SetPosition(s, c, 2);
    } else if (s.Free(3)) {
        SetLastPositions(c, 3);
    } else if (c.augConfig1 == 3) {
        // Sensors 0 to 3 covered; sensor 4 is not looked at.
        c.sensitivity = 3;
        c.augConfig2 = 4;
    } else {
        // Sensors 0 to 3 covered: keep the AUG positions inside the ranges the unit
        // accepts; the final test below switches AUG mode off in any case.
        c.augConfig1 = std::min<uint8_t>(c.sensitivity, kAugConfig1Max);
        if (c.augConfig2 <= c.augConfig1) c.augConfig2 = static_cast<uint8_t>(c.augConfig1 + 1);
    }

    if (s.Covered(c.augConfig1) || s.Covered(c.augConfig2)) c.augMode = 0;
    // Applies even when both AUG positions are free: state 0x07 with positions 0 and 1 still ends
    // with mode 0.
    if (s.CoveredCount() >= 3) c.augMode = 0;
}

void Unpack(const TriggerConfig& c, uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1,
            uint8_t& augConfig2) {
    sensitivity = c.sensitivity;
    augMode = c.augMode;
    augConfig1 = c.augConfig1;
    augConfig2 = c.augConfig2;
}

}  // namespace

bool IsTriggerSensorCovered(uint8_t triggerState, unsigned n) {
    if (triggerState & kSensorDataInvalid) return false;
    if (n > 4) return false;
    // Sensor 0 is bit 4 and sensor 4 is bit 0. The range test above keeps 4 - n from wrapping to a
    // huge shift.
    return (triggerState >> (4 - n)) & 1u;
}

unsigned GetTriggerSensorCovered(uint8_t triggerState) {
    if (triggerState & kSensorDataInvalid) return 0;
    unsigned count = 0;
    for (unsigned bit = 0; bit < 5; ++bit) count += (triggerState >> bit) & 1u;
    return count;
}

TriggerConfig RestoreDefaultTriggerConfig(uint8_t triggerState, TriggerConfig c) {
    Sensors s(triggerState);
    Clamp(c);
    c.augMode = 0;
    ChoosePosition(s, c);
    return c;
}

void RestoreDefaultTriggerConfig(uint8_t triggerState, uint8_t& sensitivity, uint8_t& augMode,
                                 uint8_t& augConfig1, uint8_t& augConfig2) {
    TriggerConfig c = RestoreDefaultTriggerConfig(
        triggerState, TriggerConfig{sensitivity, augMode, augConfig1, augConfig2});
    Unpack(c, sensitivity, augMode, augConfig1, augConfig2);
}

TriggerConfig ReconfigureTriggerConfig(uint8_t triggerState, TriggerConfig c) {
    Sensors s(triggerState);
    Clamp(c);
    if (c.augMode != 0) {
        ReconfigureAugOn(s, c);
    } else if (s.Free(c.sensitivity)) {
        c.augConfig1 = std::min<uint8_t>(c.sensitivity, kAugConfig1Max);
        PlaceAug2Above(s, c, c.augConfig1);
    } else {
        ChoosePosition(s, c);
    }
    return c;
}

void ReconfigureTriggerConfig(uint8_t triggerState, uint8_t& sensitivity, uint8_t& augMode,
                              uint8_t& augConfig1, uint8_t& augConfig2) {
    TriggerConfig c = ReconfigureTriggerConfig(
        triggerState, TriggerConfig{sensitivity, augMode, augConfig1, augConfig2});
    Unpack(c, sensitivity, augMode, augConfig1, augConfig2);
}

bool IsTriggerConfigInRange(const TriggerConfig& c) {
    return c.sensitivity <= kSensitivityMax && c.augConfig1 <= kAugConfig1Max &&
           c.augConfig2 >= kAugConfig2Min && c.augConfig2 <= kAugConfig2Max;
}

std::vector<EepromByteWrite> TriggerConfigWrites(const TriggerConfig& stored,
                                                 const TriggerConfig& wanted) {
    struct Field {
        uint8_t address;
        uint8_t TriggerConfig::*member;
        uint8_t min, max;
    };
    static const Field kFields[] = {
        {kEepromTriggerSensitivity, &TriggerConfig::sensitivity, 0, kSensitivityMax},
        {kEepromAugMode, &TriggerConfig::augMode, 0, 0xFF},
        {kEepromAugConfig1, &TriggerConfig::augConfig1, 0, kAugConfig1Max},
        {kEepromAugConfig2, &TriggerConfig::augConfig2, kAugConfig2Min, kAugConfig2Max},
    };
    std::vector<EepromByteWrite> writes;
    for (const Field& f : kFields) {
        uint8_t value = wanted.*f.member;
        if (value == stored.*f.member) continue;
        // A changed value outside its range is left out without notice, so the list may hold only
        // part of the change.
        if (value < f.min || value > f.max) continue;
        writes.push_back({f.address, value});
    }
    return writes;
}

}  // namespace voka
