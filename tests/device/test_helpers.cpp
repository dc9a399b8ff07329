/*
 * Pins the exact strings and numbers that the conversion helpers return, and the shape and order
 * of what the clock helpers return. Conversions are compared with literal text, while clock texts
 * are matched against a digit pattern because their value changes from run to run.
 * StdStringToDouble also prints a trace, so its calls sit between the start and the end of a
 * stdout capture. The start value of the monotonic clock needs a process in which nothing has read
 * it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helpers.h"

TEST(Helpers, HexTexts) {
    EXPECT_EQ(ByteToHexStdString(0x0A), "0A");
    EXPECT_EQ(ByteToHexStdString(0xFF), "FF");
    const unsigned char two[] = {0xAB, 0x04};
    EXPECT_EQ(ByteArrayToHexStdString(two, 2), "AB-04");
    const unsigned char one[] = {0x05};
    EXPECT_EQ(ByteArrayToHexStdString(one, 1), "05");
    EXPECT_EQ(ByteArrayToHexStdString(one, 0), "");
    EXPECT_EQ(ByteArrayToHexStdString(one, -3), "");
}

TEST(Helpers, ByteTexts) {
    const unsigned char b[] = {0x41, 0x42, 0x00, 0x43};
    // The text stops at the first zero byte, so the 0x43 behind it is lost; ByteArrayToStdString
    // below keeps all four bytes.
    EXPECT_EQ(ByteArrayToStdStringEx(b, 4), "AB");
    const unsigned char nul_first[] = {0x00, 0x41};
    EXPECT_EQ(ByteArrayToStdStringEx(nul_first, 2), "");
    const unsigned char no_nul[] = {'x', 'y', 'z'};
    EXPECT_EQ(ByteArrayToStdStringEx(no_nul, 3), "xyz");
    std::string whole = ByteArrayToStdString(b, 4);
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[2], '\0');
    EXPECT_EQ(whole[3], 'C');
}

TEST(Helpers, StringToDoubleTracesAndParses) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(StdStringToDouble("abc"), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Conversion error on: abc\nConverted \"abc\" to: 0\n");

    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(StdStringToDouble("1.10"), 1.1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Converted \"1.10\" to: 1.1\n");

    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(StdStringToDouble(" 2.5xyz"), 2.5);
    EXPECT_EQ(StdStringToDouble(""), 0.0);
    // gtest allows one stdout capture at a time, so this one must be ended even though its text is
    // not compared.
    testing::internal::GetCapturedStdout();
}

TEST(Helpers, NumberTexts) {
    EXPECT_EQ(DoubleToStringEx(1.5, 2), "1.50");
    // 1.5 lies exactly between 1 and 2, and rounding half up or half to even both give 2.
    EXPECT_EQ(DoubleToStringEx(1.5, 0), "2");
    EXPECT_EQ(DoubleToString(1.5), "1.50000");
    EXPECT_EQ(IntToStdString(-42), "-42");
    EXPECT_EQ(IntToStdString(1234567), "1234567");
    EXPECT_EQ(UInt64ToStdString(65535), "65535");
}

TEST(Helpers, RemoveCarriageReturn) {
    // At most one carriage return goes, and only from the very end: "1.2\r\r" keeps its first one.
    struct Case { std::string in, out; } cases[] = {
        {"1.2\r", "1.2"}, {"1.2\r\r", "1.2\r"}, {"1.2\n", "1.2\n"}, {"", ""}, {"\r", ""},
    };
    for (auto& c : cases) {
        std::string s = c.in;
        remove_carriage_return(s);
        EXPECT_EQ(s, c.out) << "input of length " << c.in.size();
    }
}

namespace {
// True when `text` has a digit wherever `shape` has '9' and the same character elsewhere.
bool HasShape(const std::string& text, const std::string& shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (shape[i] == '9' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i]) return false;
    }
    return true;
}
}  // namespace

TEST(Helpers, ClockTexts) {
    EXPECT_TRUE(HasShape(CurrentTime(), "99:99:99")) << CurrentTime();
    EXPECT_TRUE(HasShape(CurrentDateTimeWithoutMilli(), "9999-99-99 99:99:99")) << CurrentDateTimeWithoutMilli();
}

TEST(Helpers, MonotonicClockNeverDecreases) {
    uint64_t last = monotonicTimeNanos();
    for (int i = 0; i < 10000; ++i) {
        uint64_t now = monotonicTimeNanos();
        // Two readings may fall on the same tick, so equal values pass.
        ASSERT_GE(now, last);
        last = now;
    }
    int64_t ms = monotonicTimeMillis();
    EXPECT_GE(monotonicTimeMillis(), ms);
}

// The clock counts from its first reading. The check runs in a fresh copy of this program
// (the "threadsafe" style re-executes it), where nothing has read the clock yet.
TEST(HelpersDeathTest, MonotonicClockStartsAtZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(monotonicTimeNanos() == 0 ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}
