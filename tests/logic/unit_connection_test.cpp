/*
 * Checks the decisions made while a device connects: how connect states are named, what a version
 * text says about the device, which firmware is supported, and which items and colours the window
 * may show. All of them are plain functions from a few values to a result, so each test is a table
 * or a loop and no connection is opened. The tests share no state and can run in any order.
 */
#include "unit_connection.h"
#include "unit_connect_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace voka {
namespace {

TEST(DeviceConnectStates, NamesAndTraces) {
    std::set<std::string> names;
    for (int s = 0; s < kDeviceConnectStateCount; ++s) {
        // Stops the test on a null name, which strncmp below must not receive.
        ASSERT_NE(nullptr, DeviceConnectStateName(s)) << s;
        EXPECT_EQ(0, std::strncmp(DeviceConnectStateName(s), "CommandConnect_", 15)) << s;
        names.insert(DeviceConnectStateName(s));
        if (s != CommandConnect_Get_Config_Aux)
            EXPECT_STREQ(DeviceConnectStateName(s), DeviceConnectStateTrace(s)) << s;
    }
    // The set drops duplicates, so its size equals the number of states only if every name is
    // different.
    EXPECT_EQ(size_t(kDeviceConnectStateCount), names.size());
    // The one state whose trace differs from its name: it is traced like the ordinary
    // configuration read.
    EXPECT_STREQ("CommandConnect_Get_Config", DeviceConnectStateTrace(CommandConnect_Get_Config_Aux));
    EXPECT_STREQ("CommandConnect_Reset_Procedure", DeviceConnectStateName(29));
    EXPECT_STREQ("CommandConnect_Connected_With_Blocking_DVM", DeviceConnectStateName(30));
    // The valid states are 0 to 30, so 31 is the first one past the end; both lookups answer null
    // outside that range.
    for (int s : {-1, 31, 1000}) {
        EXPECT_EQ(nullptr, DeviceConnectStateName(s));
        EXPECT_EQ(nullptr, DeviceConnectStateTrace(s));
    }
}

// The first letter alone decides the kind, and its case matters: "k" is a card program, "K" a card
// bootloader, and "t" is unknown although "T" is a unit program. The number is everything after
// the first character, even when the kind is unknown.
TEST(DeviceVersion, KindLetterDeviceAndNumberText) {
    const struct {
        const char* text;
        DeviceVersionKind kind;
        int device;
        bool boot;
        const char* number;
    } cases[] = {
        {"T1.9", DeviceVersionKind::UnitProgram, 1, false, "1.9"},
        {"B1.0", DeviceVersionKind::UnitBootloader, 1, true, "1.0"},
        {"k1.2", DeviceVersionKind::CardProgram, 2, false, "1.2"},
        {"K0.1", DeviceVersionKind::CardBootloader, 2, true, "0.1"},
        {"T^_^", DeviceVersionKind::UnitProgram, 1, false, "^_^"},
        {"t1.9", DeviceVersionKind::Unknown, 0, false, "1.9"},
        {"p1.3", DeviceVersionKind::Unknown, 0, false, "1.3"},
        {"", DeviceVersionKind::Unknown, 0, false, ""},  // an empty text is never indexed
        {"T", DeviceVersionKind::UnitProgram, 1, false, ""},
    };
    for (const auto& c : cases) {
        const DeviceVersionKind kind = ClassifyDeviceVersion(c.text);
        EXPECT_EQ(c.kind, kind) << '"' << c.text << '"';
        EXPECT_EQ(c.device, DeviceIdOfVersion(kind)) << c.text;
        EXPECT_EQ(c.boot, IsBootloaderVersion(kind)) << c.text;
        EXPECT_EQ(c.number, VersionNumberText(c.text)) << c.text;
    }
    // This compares text and not numbers: "0.10" has the same numeric value as "0.1" and is still
    // refused.
    EXPECT_TRUE(IsBootDetectedNumber("0.1"));
    for (const char* other : {"0.10", "0.2", "1.0", "", " 0.1"}) EXPECT_FALSE(IsBootDetectedNumber(other)) << other;
}

// Firmware is supported from 1.7 upwards, or when the number text is exactly "^_^"; "T^_-" and
// texts without a number are refused.
TEST(DeviceVersion, SupportedFirmwareAndEqualizerRepair) {
    const struct {
        const char* text;
        bool supported;
    } firmware[] = {
        {"T1.6", false}, {"T1.69", false}, {"T1.7", true}, {"T1.8", true}, {"T2.0", true},
        {"T^_^", true},  {"T^_-", false},  {"T", false},   {"", false},    {"Tabc", false},
    };
    for (const auto& c : firmware) EXPECT_EQ(c.supported, IsSupportedUnitFirmware(c.text)) << c.text;

    // A repair is asked for only at versions 1.7 and 1.8, and only when the stored equalizer is
    // not already 1.
    const struct {
        double version;
        uint8_t equalizer;
        bool repair;
    } equalizer[] = {
        {1.7, 0, true}, {1.7, 2, true}, {1.7, 1, false}, {1.8, 2, true}, {1.8, 1, false},
        {1.9, 2, false}, {1.6, 2, false}, {0.0, 2, false},  // "^_^" reads as 0
    };
    for (const auto& c : equalizer)
        EXPECT_EQ(c.repair, NeedsEqualizerRepair(c.version, c.equalizer)) << c.version << " eq " << int(c.equalizer);
}

// Trigger-state bits of positions 1 to 5.
constexpr uint8_t P1 = 0x10, P2 = 0x08, P3 = 0x04, P4 = 0x02, P5 = 0x01;

// AUG1 is a zero-based index. AUG2 item i stands for position i + 2 and is enabled if that
// position is free and i is not below AUG1: with AUG1 at 1 and only position 5 covered, the items
// are {0, 1, 1, 0}. An AUG1 beyond the four items sets no lower limit. Three covered positions
// leave the AUG mode open, while positions 1 to 4 or all five lock it.
TEST(ConnectSensitivityItems, ByCoveredSensorsAndFirstAugPosition) {
    const struct {
        const char* what;
        uint8_t state;
        uint8_t aug1;
        std::array<bool, 5> sensitivity;
        std::array<bool, 4> aug1Items;
        std::array<bool, 4> aug2Items;
        bool locked;
    } cases[] = {
        {"nothing covered, AUG1 at 1", 0x00, 0, {1, 1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, false},
        {"data invalid, AUG1 at 1", 0x20 | 0x1F, 0, {1, 1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, false},
        {"data invalid, AUG1 at 3", 0x20, 2, {1, 1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 1}, false},
        {"AUG1 at 2", 0x00, 1, {1, 1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}, false},
        {"AUG1 at 4", 0x00, 3, {1, 1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, false},
        {"AUG1 beyond the box", 0x00, 4, {1, 1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, false},
        {"positions 1 to 4 covered", P1 | P2 | P3 | P4, 0, {0, 0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, true},
        {"all covered", 0x1F, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, true},
        {"three covered stays unlocked", P1 | P3 | P5, 0, {0, 1, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}, false},
        {"position 5 only", P5, 1, {1, 1, 1, 1, 0}, {1, 1, 1, 1}, {0, 1, 1, 0}, false},
        {"error byte 255 reads as invalid", 0xFF, 0, {1, 1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, false},
    };
    for (const auto& c : cases) {
        const SensitivityItems items = ConnectSensitivityItems(c.state, c.aug1);
        EXPECT_EQ(c.sensitivity, items.sensitivity) << c.what;
        EXPECT_EQ(c.aug1Items, items.aug1) << c.what;
        EXPECT_EQ(c.aug2Items, items.aug2) << c.what;
        EXPECT_EQ(c.locked, items.augModeLocked) << c.what;
    }
}

// The equalizer needs a numeric version of at least 1.9. "^_^" does not show it, although
// IsSupportedUnitFirmware accepts that text.
TEST(ConnectReceiverRules, EqualizerByVersionText) {
    const struct {
        const char* number;
        bool shown;
    } cases[] = {{"1.9", true}, {"2.0", true}, {"1.8", false}, {"1.89", false},
                 {"", false},   {"^_^", false}, {"abc", false}};
    for (const auto& c : cases) EXPECT_EQ(c.shown, ShowsEqualizer(c.number)) << '"' << c.number << '"';
}

// The first six codes have no colour of their own and return false. From there on 12 to 17, 25 and
// 26 are red, 27 to 29 are blue and the others yellow.
TEST(ConnectReceiverRules, TroubleCodeColourGroups) {
    const IndicatorColour yellow{255, 230, 90}, red{255, 130, 130}, blue{140, 215, 240};
    for (unsigned i = 0; i < 30; ++i) {
        IndicatorColour c;
        const bool coloured = ActiveTroubleCodeColour(i, c);
        if (i < 6) {
            EXPECT_FALSE(coloured) << i;
            continue;
        }
        ASSERT_TRUE(coloured) << i;
        const IndicatorColour& want = (i >= 12 && i <= 17) || i == 25 || i == 26 ? red : i >= 27 ? blue : yellow;
        EXPECT_TRUE(want == c) << "index " << i;
    }
    IndicatorColour c;
    // 30 is the first index past the last code; it must return false like the uncoloured ones.
    EXPECT_FALSE(ActiveTroubleCodeColour(30, c));
    EXPECT_FALSE(ActiveTroubleCodeColour(1000, c));
}

}  // namespace
}  // namespace voka
