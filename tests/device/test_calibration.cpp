// Selector calibration: sample table, coefficient bytes and their validity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "calibration.h"
#include "karvo.h"

using voka::calibration::CoeffToByte;

namespace {

// Checks how words sampled at the selector positions become two coefficient bytes.
// SafeADCCoeffSelData stores three words per selector state; CalculateCoeffSel works from SAFE,
// SEMI and AUTO, and CalculateCoeffSel2 from the two in-between states. Both write the two bytes
// and return whether they are valid, so the samples must be stored first: a word never stored
// reads as 0xFFFF and makes a result that uses it invalid. The calculations print their steps,
// which the fixture captures to see which words were chosen.
struct Words {
    uint16_t temp, sel_auto, sel_safe;
};

}  // namespace

// The byte is k * 10 + 0.5 with the fraction cut: 2.37 gives 24.2, so 24 or 0x18. Only 0 to 255 is
// valid. Outside that range the byte still holds the low eight bits, as 300 gives 0x2C, while the
// number fits 32 bits; beyond that, and for NaN or infinity, it is 0.
TEST(CoeffByte, FollowsTheDoubleArithmetic) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double k;
        uint8_t byte;
        bool valid;
    } cases[] = {
        {2.37, 0x18, true},
        {0.35, 0x03, true},  // 3.9999999999999996 before the cut
        {0.45, 0x05, true},
        {0.0, 0x00, true},
        {25.5, 0xFF, true},   // 255.5 -> 255
        {25.55, 0x00, false},  // 256
        {30.0, 0x2C, false},   // 300
        {-1.25, 0xF4, false},  // -12
        {std::nan(""), 0x00, false},
        {inf, 0x00, false},
        {-inf, 0x00, false},
        {3.0e8, 0x00, false},   // beyond 32 bits
        {-3.0e8, 0x00, false},
        {214748364.0, 0xF8, false},  // 2147483640.5 -> 0x7FFFFFF8, still 32 bits
    };
    for (const auto& c : cases) {
        auto r = CoeffToByte(c.k);
        EXPECT_EQ(r.byte, c.byte) << c.k;
        EXPECT_EQ(r.valid, c.valid) << c.k;
    }
}

// A word stands for word * 3 / 1024 volts, so 85 gives 0.249. The division is exact in a double,
// which allows comparing for equality, and 0xFFFF is converted like any other word.
TEST(CoeffByte, VoltsOfAWord) {
    EXPECT_EQ(voka::calibration::Volts(0), 0.0);
    EXPECT_EQ(voka::calibration::Volts(85), 0.2490234375);
    EXPECT_EQ(voka::calibration::Volts(0xFFFF), 191.9970703125);
}

class Calibration : public ::testing::Test {
protected:
    void Sample(SelectorState s, Words w) { karvo.SafeADCCoeffSelData(s, w.temp, w.sel_auto, w.sel_safe); }
    bool Three(Words safe, Words semi, Words aut) {
        Sample(SelectorState_SAFE, safe);
        Sample(SelectorState_SEMI, semi);
        Sample(SelectorState_AUTO, aut);
        // Only one stdout capture can be open at a time, so each must be closed with
        // GetCapturedStdout before the next begins.
        testing::internal::CaptureStdout();
        bool ok = karvo.CalculateCoeffSel(coeff_auto, coeff_safe);
        trace = testing::internal::GetCapturedStdout();
        return ok;
    }
    bool Two(Words safe_semi, Words semi_auto) {
        Sample(SelectorState_SAFE_SEMI, safe_semi);
        Sample(SelectorState_SEMI_AUTO, semi_auto);
        testing::internal::CaptureStdout();
        bool ok = karvo.CalculateCoeffSel2(coeff_auto, coeff_safe);
        trace = testing::internal::GetCapturedStdout();
        return ok;
    }
    // The added newline pins the end of the line, so a value cannot match a longer one that begins
    // the same way. The start is not pinned.
    bool Has(const std::string& line) const { return trace.find(line + "\n") != std::string::npos; }

    Karvo karvo;
    // Preset to a value that no test expects, so a calculation that left its outputs untouched
    // would be noticed.
    uint8_t coeff_auto = 0x77, coeff_safe = 0x77;
    std::string trace;
};

TEST_F(Calibration, ThreePositionBytes) {
    const struct {
        const char* name;
        Words safe, semi, aut;
        uint8_t coeff_auto, coeff_safe;
        bool valid;
        const char* max_line;
        const char* min_line;
    } cases[] = {
        {"SEMI auto word and AUTO safe word chosen", {300, 100, 700}, {302, 120, 400}, {301, 650, 380},
         18, 25, true, "= v_adc_sel_auto_SEMI", "= v_adc_sel_safe_AUTO"},
        {"SAFE auto word and SEMI safe word chosen", {300, 130, 700}, {302, 120, 400}, {301, 650, 420},
         18, 26, true, "= v_adc_sel_auto_SAFE", "= v_adc_sel_safe_SEMI"},
        {"equal words take SEMI and AUTO", {300, 120, 700}, {302, 120, 400}, {301, 650, 400},
         18, 26, true, "= v_adc_sel_auto_SEMI", "= v_adc_sel_safe_AUTO"},
        {"mean temperature exactly 0.25 V", {85, 100, 700}, {85, 120, 400}, {86, 650, 380},
         0, 0, false, nullptr, nullptr},
        {"0.25 V and zero numerators", {85, 0, 0}, {85, 0, 0}, {86, 0, 0}, 0, 0, false, nullptr, nullptr},
        {"mean temperature below 0.25 V", {60, 100, 700}, {60, 120, 400}, {60, 650, 380},
         0x69, 0x2C, false, nullptr, nullptr},  // -151 and -212
        {"coefficients beyond a byte", {86, 500, 700}, {86, 500, 400}, {86, 650, 380},
         177, 164, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = Three(c.safe, c.semi, c.aut);
        EXPECT_EQ(ok, c.valid);
        EXPECT_EQ(coeff_auto, c.coeff_auto);
        EXPECT_EQ(coeff_safe, c.coeff_safe);
        // Rows with a null line leave the choice of word unchecked.
        if (c.max_line) {
            EXPECT_TRUE(Has(std::string("MAX(v_adc_sel_auto_SAFE, v_adc_sel_auto_SEMI) ") + c.max_line)) << trace;
        }
        if (c.min_line) {
            EXPECT_TRUE(Has(std::string("MIN(v_adc_sel_safe_SEMI, v_adc_sel_safe_AUTO) ") + c.min_line)) << trace;
        }
    }
}

TEST_F(Calibration, ThreePositionTrace) {
    ASSERT_TRUE(Three({300, 100, 700}, {302, 120, 400}, {301, 650, 380}));
    // The words are printed as four hex digits: 300 is 012C and 380 is 017C.
    EXPECT_TRUE(Has("adc_temp_SAFE = 012C")) << trace;
    EXPECT_TRUE(Has("adc_sel_safe_AUTO = 017C")) << trace;
    EXPECT_TRUE(Has("v_adc_temp_SAFE = 0.87891")) << trace;
    EXPECT_TRUE(Has("v_adc_temp = (v_adc_temp_SAFE + v_adc_temp_SEMI + v_adc_temp_AUTO) / 3 = 0.88184")) << trace;
    EXPECT_TRUE(Has("coeff_auto (HEX) = 12")) << trace;
    EXPECT_TRUE(Has("coeff_safe (HEX) = 19")) << trace;
}

// Here nothing is averaged but the temperature. The auto byte uses only the SEMI_AUTO auto word
// and the safe byte only the SAFE_SEMI safe word. In the first row 650 is 1.9043 V, divided by
// 0.6318 gives 3.014, so byte 30.
TEST_F(Calibration, TwoPositionBytes) {
    const struct {
        const char* name;
        Words safe_semi, semi_auto;
        uint8_t coeff_auto, coeff_safe;
        bool valid;
    } cases[] = {
        {"ordinary", {300, 100, 700}, {302, 650, 380}, 30, 32, true},
        {"words that take no part may be unsampled", {200, 0xFFFF, 300}, {210, 400, 0xFFFF}, 33, 25, true},
        {"mean temperature below 0.25 V", {85, 0, 700}, {85, 650, 380}, 213, 249, false},
        {"used word unsampled", {300, 100, 0xFFFF}, {302, 650, 380}, 30, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = Two(c.safe_semi, c.semi_auto);
        EXPECT_EQ(ok, c.valid);
        EXPECT_EQ(coeff_auto, c.coeff_auto);
        // With the used safe word unsampled only the refusal matters, so the 0 in that row is not
        // compared.
        if (c.safe_semi.sel_safe != 0xFFFF) {
            EXPECT_EQ(coeff_safe, c.coeff_safe);
        }
    }
    // Each run replaces the trace, so these lines belong to the last row: 100 is 0064 and 30 is
    // 1E.
    EXPECT_TRUE(Has("adc_sel_auto_SAFE_SEMI = 0064")) << trace;
    EXPECT_TRUE(Has("coeff_auto (HEX) = 1E")) << trace;
}

TEST_F(Calibration, NeverSampledWordsGiveADefinedButInvalidResult) {
    testing::internal::CaptureStdout();
    // The bytes come out as 0x0A, well within range, so the refusal has to come from the unsampled
    // words and not from the size of the result.
    EXPECT_FALSE(karvo.CalculateCoeffSel(coeff_auto, coeff_safe));
    trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(coeff_auto, 0x0A);  // 191.997 V everywhere: coefficient 1.0013
    EXPECT_EQ(coeff_safe, 0x0A);
    EXPECT_TRUE(Has("adc_temp_SAFE = FFFF")) << trace;

    coeff_auto = coeff_safe = 0x77;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(karvo.CalculateCoeffSel2(coeff_auto, coeff_safe));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(coeff_auto, 0x0A);

    // One used word left unsampled is enough to refuse the result.
    Sample(SelectorState_SAFE, {300, 100, 700});
    Sample(SelectorState_SEMI, {302, 120, 400});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(karvo.CalculateCoeffSel(coeff_auto, coeff_safe));
    testing::internal::GetCapturedStdout();
    // Storing the third state completes the set, and the same calculation is now accepted.
    Sample(SelectorState_AUTO, {301, 650, 380});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(karvo.CalculateCoeffSel(coeff_auto, coeff_safe));
    testing::internal::GetCapturedStdout();
}

TEST_F(Calibration, SampleTableKeepsEachStateApart) {
    // Distinct starting values show that all three outputs are overwritten even for a state never
    // sampled.
    uint16_t t = 1, a = 2, s = 3;
    karvo.GetADCCoeffSelData(SelectorState_SEMI_AUTO, t, a, s);
    EXPECT_EQ(t, 0xFFFF);
    EXPECT_EQ(a, 0xFFFF);
    EXPECT_EQ(s, 0xFFFF);

    testing::internal::CaptureStdout();
    karvo.SafeADCCoeffSelData(SelectorState_SEMI_AUTO, 0x0102, 0x0A0B, 0xFFEE);
    trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trace,
              "adc_temp_SEMI_AUTO = 0102\n"
              "adc_sel_auto_SEMI_AUTO = 0A0B\n"
              "adc_sel_safe_SEMI_AUTO = FFEE\n");
    karvo.GetADCCoeffSelData(SelectorState_SEMI_AUTO, t, a, s);
    EXPECT_EQ(t, 0x0102);
    EXPECT_EQ(a, 0x0A0B);
    EXPECT_EQ(s, 0xFFEE);
    karvo.GetADCCoeffSelData(SelectorState_SAFE_SEMI, t, a, s);
    EXPECT_EQ(t, 0xFFFF);

    // A state beyond the table stores, reads and traces nothing.
    testing::internal::CaptureStdout();
    // The table covers states 0 to 4, so 5 is the first value beyond it.
    karvo.SafeADCCoeffSelData(static_cast<SelectorState>(5), 1, 2, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Reading such a state must leave the caller's variables as they were, hence the 7 expected in
    // each.
    t = a = s = 7;
    karvo.GetADCCoeffSelData(static_cast<SelectorState>(5), t, a, s);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(s, 7);
    for (int st = 0; st < 5; ++st) {
        karvo.GetADCCoeffSelData(static_cast<SelectorState>(st), t, a, s);
        // Only SEMI_AUTO was stored, so the other four still read 0xFFFF; neither that store nor
        // the one for state 5 reached their temperature words.
        if (st != SelectorState_SEMI_AUTO) {
            EXPECT_EQ(t, 0xFFFF) << st;
        }
    }
}
