// Rules that keep the trigger sensitivity and the two AUG sensitivities on trigger
// sensors that are not covered.
//
// A value v names trigger sensor v (0 to 4); the window shows it as v + 1. The sensor
// state comes from the unit's live trigger-sensor byte: bit (4 - n) set means sensor n is
// covered, and while bit 5 is set (sensor data invalid) no sensor counts as covered.
//
// The functions only compute; they never talk to the unit. Callers write back what
// changed, with TriggerConfigWrites() giving the EEPROM writes in the unit's order.
#pragma once

#include <cstdint>
#include <vector>

namespace voka {

// The four trigger values as the unit stores them.
struct TriggerConfig {
    uint8_t sensitivity = 0;  // parameter 2, EEPROM 0x02, 0..4
    uint8_t augMode = 0;      // EEPROM 0x0F, 0 off, otherwise on
    uint8_t augConfig1 = 0;   // EEPROM 0x10, 0..3
    uint8_t augConfig2 = 0;   // EEPROM 0x11, 1..4

    bool operator==(const TriggerConfig& o) const {
        return sensitivity == o.sensitivity && augMode == o.augMode &&
               augConfig1 == o.augConfig1 && augConfig2 == o.augConfig2;
    }
    bool operator!=(const TriggerConfig& o) const { return !(*this == o); }
};

// EEPROM addresses of the four values.
enum : uint8_t {
    kEepromTriggerSensitivity = 0x02,
    kEepromAugMode = 0x0F,
    kEepromAugConfig1 = 0x10,
    kEepromAugConfig2 = 0x11,
};

// Ranges the window offers and the unit may be given.
constexpr uint8_t kSensitivityMax = 4;
constexpr uint8_t kAugConfig1Max = 3;
constexpr uint8_t kAugConfig2Min = 1;
constexpr uint8_t kAugConfig2Max = 4;

// Sensor n covered in the trigger-sensor byte; sensors above 4 are never covered.
bool IsTriggerSensorCovered(uint8_t triggerState, unsigned n);
// Number of covered sensors (0 while the data are marked invalid).
unsigned GetTriggerSensorCovered(uint8_t triggerState);

// Factory trigger values for the given sensor state: AUG mode off, sensitivity and AUG
// positions on free sensors. Used after a factory restore and for the default settings.
void RestoreDefaultTriggerConfig(uint8_t triggerState, uint8_t& sensitivity, uint8_t& augMode,
                                 uint8_t& augConfig1, uint8_t& augConfig2);
TriggerConfig RestoreDefaultTriggerConfig(uint8_t triggerState, TriggerConfig config);

// Corrects stored trigger values after a unit connects; may switch AUG mode off.
void ReconfigureTriggerConfig(uint8_t triggerState, uint8_t& sensitivity, uint8_t& augMode,
                              uint8_t& augConfig1, uint8_t& augConfig2);
TriggerConfig ReconfigureTriggerConfig(uint8_t triggerState, TriggerConfig config);

// True when every value lies in the range the unit may be given.
bool IsTriggerConfigInRange(const TriggerConfig& config);

struct EepromByteWrite {
    uint8_t address;
    uint8_t value;
    bool operator==(const EepromByteWrite& o) const {
        return address == o.address && value == o.value;
    }
};

// The writes that bring the unit from `stored` to `wanted`: one per changed value, in the
// order sensitivity, AUG mode, AUG config 1, AUG config 2. A value outside its range is
// never written.
std::vector<EepromByteWrite> TriggerConfigWrites(const TriggerConfig& stored,
                                                 const TriggerConfig& wanted);

}  // namespace voka
