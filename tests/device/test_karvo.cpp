/*
 * Exercises a Karvo object with no device behind it: values go in through its setters and come
 * back through its getters, so no line is opened. Each test builds its own object, and the trouble
 * code test one per case, so no state passes between them. Together they pin the start values, the
 * treatment of indices out of range, the unpacking of trouble code bytes, the version texts and
 * the adapter flag.
 */
#include <gtest/gtest.h>

#include "karvo.h"

TEST(KarvoObject, FreshObjectDefaults) {
    Karvo k;
    const int expected[] = {0, 1, 2, 0, 0, 0, 0, 0, 5, 0, 0};
    for (int p = 0; p <= 10; ++p) EXPECT_EQ(k.GetConfigParameter(static_cast<Parameter>(p)), expected[p]) << p;
    EXPECT_EQ(k.Get_Led_Color(), A_Led_Idle);
    EXPECT_EQ(k.GetDeviceID(), DeviceID_None);
    EXPECT_FALSE(k.IsCycleDetectionActivated());
    EXPECT_FALSE(k.IsConnected());
    EXPECT_EQ(k.GetLineHandle(), -1);
    for (unsigned i = 0; i < 30; ++i) EXPECT_FALSE(k.GetErrorStatus(i));
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(k.GetErrorName(i), "");
    EXPECT_EQ(k.GetErrorName(6), "UVP1");
    EXPECT_EQ(k.GetErrorName(11), "MOTR DISC");
    EXPECT_EQ(k.kind_karvo, "KARVO");
    EXPECT_EQ(k.kind_progcard, "PROGCARD");
    EXPECT_EQ(k.kind_usbdromo, "USBDROMO");
    // The stale text shows that a negative answer also empties the caller's string.
    std::string path = "stale";
    EXPECT_FALSE(k.IsProgrammerConnected(path));
    EXPECT_EQ(path, "");
}

TEST(KarvoObject, ConfigParameterKeepsValueGivesLowByte) {
    Karvo k;
    // 0x105 is 256 + 5, so its low byte is 5.
    k.SetConfigParameter(Parameter_ROFCONTROL, 0x105);
    EXPECT_EQ(k.GetConfigParameter(Parameter_ROFCONTROL), 5);
    k.SetConfigParameter(Parameter_FIRESELECTORMODE, 0x7F);
    EXPECT_EQ(k.GetConfigParameter(Parameter_FIRESELECTORMODE), 0x7F);
}

TEST(KarvoObject, IndicesOutsideTheirRangeAreHarmless) {
    Karvo k;
    k.SetConfigParameter(static_cast<Parameter>(11), 9);
    k.SetConfigParameter(static_cast<Parameter>(-1), 9);
    EXPECT_EQ(k.GetConfigParameter(static_cast<Parameter>(11)), 0);
    EXPECT_EQ(k.GetConfigParameter(static_cast<Parameter>(-1)), 0);
    // 9 is no parameter's start value, so finding it here would mean that a write with a bad index
    // had landed in a neighbouring slot.
    for (int p = 0; p <= 10; ++p) EXPECT_NE(k.GetConfigParameter(static_cast<Parameter>(p)), 9);
    k.SetErrorStatus(30, true);
    k.SetErrorStatus(1000, true);
    EXPECT_FALSE(k.GetErrorStatus(30));
    EXPECT_EQ(k.GetErrorName(30), "");
    EXPECT_EQ(k.GetErrorName(0xFFFFFFFFu), "");
    for (unsigned i = 0; i < 30; ++i) EXPECT_FALSE(k.GetErrorStatus(i));
}

// Each byte carries six codes, highest first, in bits 5 to 0; bits 6 and 7 are ignored. Code = 6 *
// byte index + (5 - bit): 0x20 in byte 0 is code 0, and 0x01 in byte 4 is 24 + 5 = 29.
TEST(KarvoObject, TroubleCodeBits) {
    struct Case {
        unsigned char bytes[5];
        std::vector<unsigned> active;
    } cases[] = {
        {{0x20, 0x00, 0x00, 0x00, 0x01}, {0, 29}},
        {{0xC0, 0xC0, 0xC0, 0xC0, 0xC0}, {}},
        {{0x01, 0x20, 0x00, 0x00, 0x00}, {5, 6}},
        {{0x00, 0x01, 0x3F, 0x00, 0x20}, {11, 12, 13, 14, 15, 16, 17, 24}},
    };
    for (const auto& c : cases) {
        Karvo k;
        k.SetErrorStatus(3, true);  // every flag is rewritten
        k.UpdateErrorData(c.bytes);
        for (unsigned i = 0; i < 30; ++i) {
            bool expect = std::find(c.active.begin(), c.active.end(), i) != c.active.end();
            EXPECT_EQ(k.GetErrorStatus(i), expect) << "code " << i;
        }
    }
}

TEST(KarvoObject, VersionTexts) {
    Karvo k;
    // Capturing keeps whatever the setters print out of the test log.
    testing::internal::CaptureStdout();
    k.SetVersion("T1.9");
    EXPECT_DOUBLE_EQ(k.GetVersionNumber(), 1.9);
    EXPECT_EQ(k.GetStringVersionNumber(), "1.9");
    // The first character is dropped and the rest read as a number; text that is not a number
    // gives 0.0 but is still returned as text.
    k.SetVersion("T^_^");
    EXPECT_EQ(k.GetVersionNumber(), 0.0);
    EXPECT_EQ(k.GetStringVersionNumber(), "^_^");
    k.SetVersion("");
    EXPECT_EQ(k.GetVersionNumber(), 0.0);
    EXPECT_EQ(k.GetStringVersionNumber(), "");
    // The adapter's version is stored apart from the unit's, so it is still empty here.
    EXPECT_EQ(k.GetProgrammerVersionNumber(), 0.0);
    EXPECT_EQ(k.GetProgrammerStringVersionNumber(), "");
    k.SetProgrammerVersion("p1.3");
    EXPECT_DOUBLE_EQ(k.GetProgrammerVersionNumber(), 1.3);
    EXPECT_EQ(k.GetProgrammerVersion(), "p1.3");
    testing::internal::GetCapturedStdout();
}

TEST(KarvoObject, AdapterConnectionFlag) {
    Karvo k;
    k.SetProgrammerConnection(true, "/dev/ttyUSB0");
    std::string path;
    EXPECT_TRUE(k.IsProgrammerConnected(path));
    EXPECT_EQ(path, "/dev/ttyUSB0");
    // No line was opened, so this call has only the flag to clear.
    k.Disconnect();
    k.Disconnect();  // harmless twice
    EXPECT_FALSE(k.IsProgrammerConnected(path));
    EXPECT_EQ(path, "");
    EXPECT_EQ(k.GetLineHandle(), -1);
}
