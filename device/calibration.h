// Selector calibration arithmetic: ADC words to volts and coefficients to the bytes the
// unit stores.
#pragma once

#include <cstdint>

namespace voka {
namespace calibration {

// A word the wizard never sampled.
constexpr uint16_t kUnsampled = 0xFFFF;

// Volts of a 10-bit ADC word with a 3.0 V reference.
double Volts(uint16_t word);

struct CoeffByte {
    uint8_t byte = 0;
    // The scaled value was a number within 0..255 before its low 8 bits were taken.
    bool valid = false;
};

// (k + 0.05) * 10, truncated toward zero to a signed 32-bit value, low 8 bits.
// Not a number, infinite or beyond 32 bits: byte 0, not valid.
CoeffByte CoeffToByte(double k);

}  // namespace calibration
}  // namespace voka
