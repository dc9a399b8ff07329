/*
 * Turns the ADC words stored for five selector positions into two coefficient bytes, one for auto
 * and one for safe. SafeADCCoeffSelData must first fill the rows of coeff_samples_ that a
 * procedure reads; CalculateCoeffSel uses the first three positions and CalculateCoeffSel2 the
 * last two. Both convert the words with Volts, divide a selector voltage by the mean temperature
 * voltage less 0.25, and pass the quotients to Finish. Finish writes the bytes in either case, so
 * only the returned bool tells whether they may be used. Each intermediate value is traced on
 * standard output.
 */
#include "calibration.h"

#include <cmath>
#include <initializer_list>
#include <iostream>
#include <string>

#include "helpers.h"
#include "karvo.h"

namespace voka {
namespace calibration {

// The last factor is exactly 1/1024: word 512 gives 1.5 V and word 1023 about 2.997 V. The word is
// not checked, so kUnsampled would come out as about 192 V.
double Volts(uint16_t word) { return static_cast<double>(word) * 3.0 * 0.0009765625; }

// The added 0.05 makes the truncation round to the nearest tenth for non-negative k: 1.23 gives 12
// and 1.27 gives 13. A result between -1 and 0 truncates to 0 and still counts as valid.
CoeffByte CoeffToByte(double k) {
    CoeffByte out;
    double scaled = (k + 0.05) * 10.0;
    // Only values whose truncation fits a signed 32-bit integer are converted.
    if (!std::isfinite(scaled) || !(scaled > -2147483649.0) || !(scaled < 2147483648.0))
        return out;
    int32_t whole = static_cast<int32_t>(scaled);
    // Out of range, the byte wraps: k = 26 scales to 260.5, giving whole 260, byte 4 and valid
    // false.
    out.byte = static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xFFu);
    out.valid = whole >= 0 && whole <= 255;
    return out;
}

}  // namespace calibration
}  // namespace voka

namespace {

using voka::calibration::CoeffToByte;
using voka::calibration::kUnsampled;
using voka::calibration::Volts;

// Indexed by the numeric value of SelectorState, so the order must follow that enumeration.
const char* const kStateNames[5] = {"SAFE", "SEMI", "AUTO", "SAFE_SEMI", "SEMI_AUTO"};
const char* const kWordNames[3] = {"adc_temp_", "adc_sel_auto_", "adc_sel_safe_"};
// Column numbers in a row of coeff_samples_; kWordNames follows the same order.
enum { kTemp = 0, kAuto = 1, kSafe = 2 };

std::string WordHex(uint16_t w) {
    return ByteToHexStdString(static_cast<unsigned char>(w >> 8)) +
           ByteToHexStdString(static_cast<unsigned char>(w & 0xFF));
}

void TraceWords(int state, const uint16_t* words) {
    for (int i = 0; i < 3; ++i)
        std::cout << kWordNames[i] << kStateNames[state] << " = " << WordHex(words[i]) << "\n";
}

void TraceVolts(int state, const uint16_t* words) {
    for (int i = 0; i < 3; ++i)
        std::cout << "v_" << kWordNames[i] << kStateNames[state] << " = "
                  << DoubleToString(Volts(words[i])) << "\n";
}

// True when none of the words is the marker 0xFFFF, which a 10-bit reading, at most 1023, can't
// equal.
bool Sampled(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words)
        if (w == kUnsampled) return false;
    return true;
}

// Bytes, their trace and the validity shared by both procedures.
bool Finish(double vt, double k_auto, double k_safe, bool sampled, uint8_t& coeff_auto,
            uint8_t& coeff_safe) {
    auto a = CoeffToByte(k_auto);
    auto s = CoeffToByte(k_safe);
    // Written even when the function goes on to return false.
    coeff_auto = a.byte;
    coeff_safe = s.byte;
    std::cout << "coeff_auto (HEX) = " << ByteToHexStdString(coeff_auto) << "\n"
              << "coeff_safe (HEX) = " << ByteToHexStdString(coeff_safe) << std::endl;
    // With vt at or below 0.25 the divisor was zero or negative, so the quotients mean nothing
    // even if their bytes look valid.
    return sampled && vt > 0.25 && a.valid && s.valid;
}

}  // namespace

// Overwrites the row of one position. The cast turns a negative state into a large number, so the
// single comparison rejects both ends.
void Karvo::SafeADCCoeffSelData(SelectorState state, uint16_t temp, uint16_t sel_auto,
                                uint16_t sel_safe) {
    unsigned s = static_cast<unsigned>(state);
    if (s > 4) return;
    coeff_samples_[s][kTemp] = temp;
    coeff_samples_[s][kAuto] = sel_auto;
    coeff_samples_[s][kSafe] = sel_safe;
    TraceWords(static_cast<int>(s), coeff_samples_[s]);
    std::cout.flush();
}

// For a state out of range the three outputs keep the caller's values.
void Karvo::GetADCCoeffSelData(SelectorState state, uint16_t& temp, uint16_t& sel_auto,
                               uint16_t& sel_safe) const {
    unsigned s = static_cast<unsigned>(state);
    if (s > 4) return;
    temp = coeff_samples_[s][kTemp];
    sel_auto = coeff_samples_[s][kAuto];
    sel_safe = coeff_samples_[s][kSafe];
}

// Example: temperature words of 256 give vt = 0.75 and a divisor of 0.5. Auto words 64 (SAFE), 128
// (SEMI) and 384 (AUTO) give (0.375 + 1.125) / 2 = 0.75, so k_auto is 1.5 and the byte 15.
bool Karvo::CalculateCoeffSel(uint8_t& coeff_auto, uint8_t& coeff_safe) {
    const uint16_t* safe = coeff_samples_[SelectorState_SAFE];
    const uint16_t* semi = coeff_samples_[SelectorState_SEMI];
    const uint16_t* aut = coeff_samples_[SelectorState_AUTO];
    for (int st = SelectorState_SAFE; st <= SelectorState_AUTO; ++st) TraceWords(st, coeff_samples_[st]);
    for (int st = SelectorState_SAFE; st <= SelectorState_AUTO; ++st) TraceVolts(st, coeff_samples_[st]);

    double vt = ((Volts(safe[kTemp]) + Volts(semi[kTemp])) + Volts(aut[kTemp])) / 3.0;
    std::cout << "v_adc_temp = (v_adc_temp_SAFE + v_adc_temp_SEMI + v_adc_temp_AUTO) / 3 = "
              << DoubleToString(vt) << "\n";

    // The auto voltage is the midpoint between the AUTO reading and the higher of the other two.
    double a;
    if (Volts(safe[kAuto]) > Volts(semi[kAuto])) {
        a = Volts(safe[kAuto]);
        std::cout << "MAX(v_adc_sel_auto_SAFE, v_adc_sel_auto_SEMI) = v_adc_sel_auto_SAFE\n";
    } else {
        a = Volts(semi[kAuto]);
        std::cout << "MAX(v_adc_sel_auto_SAFE, v_adc_sel_auto_SEMI) = v_adc_sel_auto_SEMI\n";
    }
    double k_auto = ((a + Volts(aut[kAuto])) * 0.5) / (vt - 0.25);
    std::cout << "coeff_auto = ((MAX + v_adc_sel_auto_AUTO) / 2) / (v_adc_temp - 0.25) = "
              << DoubleToString(k_auto) << "\n";

    // The mirror case: the midpoint between the SAFE reading and the lower of the other two. When
    // these are equal the AUTO branch runs, with the same value.
    double s;
    if (Volts(aut[kSafe]) > Volts(semi[kSafe])) {
        s = Volts(semi[kSafe]);
        std::cout << "MIN(v_adc_sel_safe_SEMI, v_adc_sel_safe_AUTO) = v_adc_sel_safe_SEMI\n";
    } else {
        s = Volts(aut[kSafe]);
        std::cout << "MIN(v_adc_sel_safe_SEMI, v_adc_sel_safe_AUTO) = v_adc_sel_safe_AUTO\n";
    }
    double k_safe = ((Volts(safe[kSafe]) + s) * 0.5) / (vt - 0.25);
    std::cout << "coeff_safe = ((v_adc_sel_safe_SAFE + MIN) / 2) / (v_adc_temp - 0.25) = "
              << DoubleToString(k_safe) << "\n";

    // Checked only after the arithmetic, so an incomplete set is still traced but makes the result
    // false.
    bool sampled = Sampled({safe[kTemp], safe[kAuto], safe[kSafe], semi[kTemp], semi[kAuto],
                            semi[kSafe], aut[kTemp], aut[kAuto], aut[kSafe]});
    return Finish(vt, k_auto, k_safe, sampled, coeff_auto, coeff_safe);
}

// The procedure with two positions takes each selector voltage from a single reading, without a
// maximum, minimum or midpoint. With both temperature words and the SEMI_AUTO auto word at 256,
// k_auto is 0.75 / 0.5 = 1.5 and its byte 15.
bool Karvo::CalculateCoeffSel2(uint8_t& coeff_auto, uint8_t& coeff_safe) {
    const uint16_t* safe_semi = coeff_samples_[SelectorState_SAFE_SEMI];
    const uint16_t* semi_auto = coeff_samples_[SelectorState_SEMI_AUTO];
    for (int st = SelectorState_SAFE_SEMI; st <= SelectorState_SEMI_AUTO; ++st)
        TraceWords(st, coeff_samples_[st]);
    for (int st = SelectorState_SAFE_SEMI; st <= SelectorState_SEMI_AUTO; ++st)
        TraceVolts(st, coeff_samples_[st]);

    double vt = (Volts(safe_semi[kTemp]) + Volts(semi_auto[kTemp])) * 0.5;
    std::cout << "v_adc_temp = (v_adc_temp_SAFE_SEMI + v_adc_temp_SEMI_AUTO) / 2 = "
              << DoubleToString(vt) << "\n";
    double k_auto = Volts(semi_auto[kAuto]) / (vt - 0.25);
    std::cout << "coeff_auto = v_adc_sel_auto_SEMI_AUTO / (v_adc_temp - 0.25) = "
              << DoubleToString(k_auto) << "\n";
    double k_safe = Volts(safe_semi[kSafe]) / (vt - 0.25);
    std::cout << "coeff_safe = v_adc_sel_safe_SAFE_SEMI / (v_adc_temp - 0.25) = "
              << DoubleToString(k_safe) << "\n";

    // The SAFE_SEMI auto word and the SEMI_AUTO safe word take no part.
    bool sampled = Sampled({safe_semi[kTemp], semi_auto[kTemp], semi_auto[kAuto], safe_semi[kSafe]});
    return Finish(vt, k_auto, k_safe, sampled, coeff_auto, coeff_safe);
}
