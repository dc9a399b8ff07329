// The report text and subject as plain functions of a snapshot, golden byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "names.h"
#include "report_text.h"

namespace {

// Builds a snapshot by hand, turns it into the report text and subject, and compares the result
// with fixed text, so no device, clock or host setting has a part in it. UserAndHost gives the
// fields of the report's head, and FullUnit adds an adapter and a connected unit. The tests take a
// new FullUnit, change a few fields and look at what follows. Two tests compare the whole text,
// one looks for a single fragment, and the last two cover the cleaning of bytes that come from a
// device.
ReportSnapshot UserAndHost() {
    ReportSnapshot s;
    s.date_time = "2026-12-26 17:20:25";
    s.os_description = "Debian GNU/Linux 12 (bookworm)";
    s.screen = {1920, 1080};
    s.email = "ann@example.org";
    s.first_name = "Ann";
    s.last_name = "Lee";
    s.country = "Finland";
    s.note = "Trigger feels slow.\r\nSince Monday.";
    return s;
}

// Common to the layouts below: whatever is connected, the text up to the end of the user note
// stays the same.
const std::string kHead =
    "VOKA Control Dororav BETA v1.1"
    "\r\n\r\nTime of report - 2026-12-26 17:20:25\r\n"
    "\r\nE-mail - ann@example.org\r\nFirst name - Ann\r\nLast name - Lee\r\nCountry - Finland\r\n"
    "\r\nOS Description: Debian GNU/Linux 12 (bookworm)"
    "\r\nMAC Address: UNKNOWN"
    "\r\nScreen resolution: 1920 x 1080\r\n"
    "\r\nUser note:\r\nTrigger feels slow.\r\nSince Monday.\r\nEnd of user note\r\n\r\n";

const std::string kAdapter =
    "USB-DROMO: CONNECTED\r\nSerial Number: DR00012345\r\nSoftware: p1.3\r\nPCB data: PCB-USB-DROMO-02\r\n\r\n";

ReportSnapshot FullUnit() {
    ReportSnapshot s = UserAndHost();
    s.adapter_connected = true;
    s.adapter_serial = "DR00012345";
    s.adapter_version = "p1.3";
    s.adapter_pcb = "PCB-USB-DROMO-02";
    // 1 is reported as KARVO and 2 as the programming card.
    s.device_id = 1;
    s.connected = true;
    s.connected_once = true;
    s.replied_once = true;
    s.serial = "KV00000042";
    s.version = "T1.9";
    s.pcb = "KARVO-PCB-REV-03";
    s.software_state = true;
    // The values are mostly indexes into name tables, and one past its table gives ERROR with the
    // number. 0x7F at index 5 is an exception: it gives SAFE MODE, whereas 6 there gives ERROR
    // (06).
    const uint8_t parameters[11] = {1, 2, 3, 1, 2, 0x7F, 2, 1, 5, 0, 1};
    for (int i = 0; i < 11; ++i) s.parameters[i] = parameters[i];
    s.cycle_detection = true;
    s.block_shot = false;
    // The top bit is VIB and the low seven bits are the delay: 0x82 is VIB ON with value 2, shown
    // as 1s, while 0x85 has value 5 and gives ERROR (05).
    s.sniper_delay = 0x82;
    s.equalizer = 2;
    s.aug_mode = 1;
    // The two AUG settings are stored from 0 and shown from 1, so 0 and 4 become 1 and 5; a stored
    // 5 is out of range.
    s.aug_config1 = 0;
    s.aug_config2 = 4;
    s.rifle_type = 3;
    for (int i = 0; i < 30; ++i) s.dtc_name[i] = KarvoErrorNames[i];
    // Entries 6, 11 and 29 are named UVP1, MOTR DISC and NT3, and the report lists them in index
    // order. Entry 0 has an empty name and would add an empty line.
    s.dtc_active[6] = s.dtc_active[11] = s.dtc_active[29] = true;
    s.gear = 1;
    // Shown from bit 4 down to bit 0: 0x13 is 10011 and gives "1 0 0 1 1". 0xFF gives ERROR
    // instead, and 0x3F, with bit 5 set, gives five zeros although its low bits are set.
    s.trigger = 0x13;
    s.trigger_sense = 0x85;
    // 0x08 gives SEMI and 0x13 gives SAFE; 0x18 matches no single position and gives ERROR.
    s.selector = 0x08;
    s.adc_temp = 300;
    const uint8_t bytes[9] = {0x01, 0x2C, 0x85, 20, 30, 40, 50, 1, 2};  // 0x16 0x17 0x45 0x41 0x42 0x43 0x44 0x3D 0x3E
    // The slot number, not the address, tells the report which byte it has: slots 0 and 1 make
    // INT_CW, slot 2 is INT_CT, and slots 5 and 6 are also the factors of the two thresholds.
    for (int i = 0; i < 9; ++i) s.eeprom[i] = {true, bytes[i]};
    s.safe_semi_auto = 512;
    s.safe_semi_safe = 600;
    s.semi_auto_auto = 700;
    // 0xFFFF is printed here as 65535. In safe_semi_auto the same value leaves all four
    // calibration labels without a number.
    s.semi_auto_safe = 0xFFFF;
    return s;
}

// Has to stay below kHead and kAdapter: strings at this level are initialized in the order they
// are defined, and it is joined from both.
const std::string kFullUnitText =
    kHead + kAdapter +
    "KARVO: CONNECTED\r\n"
    "Serial Number: KV00000042\r\nSoftware: T1.9\r\nPCB data: KARVO-PCB-REV-03"
    "\r\n\r\nConfiguration:"
    "\r\nPre-cocking Mode: SMART"
    "\r\nBurst: 4"
    "\r\nTrigger Sensitivity: 4"
    "\r\nBattery Protection: LIPO"
    "\r\nLow Bat. Warning: 3.4V"
    "\r\nFire Selector Mode: SAFE MODE"
    "\r\nPre-cocking Boost: HIGH"
    "\r\nBurst Mode: TRIG"
    "\r\nROF Control: 100%"
    "\r\nBattery Cell: AUTO"
    "\r\nROF Stab.: ON"
    "\r\nCycle Detection: ON"
    "\r\n30-Rounds Limit: OFF"
    "\r\nSniper Delay: 1s  /  VIB: ON"
    "\r\nEqualizer: EQ2"
    "\r\nAUG Mode: ON"
    "\r\nAUG Mode Config 1: 1"
    "\r\nAUG Mode Config 2: 5"
    "\r\nGear Type: DSG"
    "\r\n\r\n"
    "DTC:\r\nUVP1\r\nMOTR DISC\r\nNT3\r\nEnd of DTC\r\n"
    "\r\nSensors:"
    "\r\nGear tooth: YES"
    "\r\nTrigger from 1 to 5: 1 0 0 1 1 "
    "\r\nTrigger sense: FIRE"
    "\r\nSelector: SEMI"
    "\r\nEnd of sensors\r\n"
    "\r\nInternal parameters:"
    "\r\nINT_CW: 300"
    "\r\nINT_CT: -5"
    "\r\nINT_CS_DEF: 20 30"
    "\r\nINT_CS_USR: 40 50"
    "\r\nINT_NP_BC: 1 2"
    "\r\nINT_T: 300"
    "\r\nINT_A_THR: 860"
    "\r\nINT_S_THR: 1075"
    "\r\nINT_A_SASE: 512"
    "\r\nINT_S_SASE: 600"
    "\r\nINT_A_SEAU: 700"
    "\r\nINT_S_SEAU: 65535"
    "\r\nEnd of internal parameters\r\n"
    "\r\n\r\nEnd of report";

TEST(ReportText, FullUnitGolden) {
    EXPECT_EQ(BuildReportText(FullUnit()), kFullUnitText);
    EXPECT_EQ(BuildReportSubject(FullUnit()), "NAME: KARVO; SW: T1.9; SN: KV00000042");
}

// Covers the layouts that stop before the configuration, each compared as a whole text.
TEST(ReportText, ShortenedLayoutsGolden) {
    struct Case {
        const char* name;
        std::function<void(ReportSnapshot&)> change;
        std::string after_note;
        std::string subject;
    };
    // Also printed for a unit that is no longer connected, or that just replied, as long as the
    // snapshot holds its data.
    const std::string identity = "Serial Number: KV00000042\r\nSoftware: T1.9\r\nPCB data: KARVO-PCB-REV-03";
    const Case cases[] = {
        {"nothing ever connected",
         [](ReportSnapshot& s) { s = UserAndHost(); },
         "USB-DROMO: NOT CONNECTED\r\n\r\n"
         "DEVICE: NOT CONNECTED\r\n"
         "Additional info: DEVICE WAS NOT CONNECTED DURING THE CURRENT APPLICATION SESSION\r\n\r\n"
         "\r\n\r\nEnd of report",
         "NAME: N/A; SW: N/A; SN: N/A"},
        {"programming card",
         [](ReportSnapshot& s) {
             s.device_id = 2;
             // software_state stays true from FullUnit, so it is the device ID that leaves out the
             // configuration here.
             s.serial = "PC00000007";
             s.version = "C1.2";
             s.pcb = "PROGCARD-PCB-01";
         },
         kAdapter + "VANTRELL PROGRAMMING CARD: CONNECTED\r\n"
                    "Serial Number: PC00000007\r\nSoftware: C1.2\r\nPCB data: PROGCARD-PCB-01"
                    "\r\n\r\nEnd of report",
         "NAME: VANTRELL PROGRAMMING CARD; SW: C1.2; SN: PC00000007"},
        {"unit without software",
         [](ReportSnapshot& s) { s.software_state = false; },
         kAdapter + "KARVO: CONNECTED\r\n" + identity + "\r\n\r\nEnd of report",
         "NAME: KARVO; SW: T1.9; SN: KV00000042"},
        {"unit once connected",
         [](ReportSnapshot& s) {
             // connected_once keeps its true from FullUnit, which selects the "at least once"
             // wording.
             s.adapter_connected = false;
             s.connected = false;
             s.software_state = false;
         },
         "USB-DROMO: NOT CONNECTED\r\n\r\nKARVO: NOT CONNECTED\r\n"
         "Additional info: DEVICE WAS CONNECTED AT LEAST ONCE\r\n\r\n" +
             identity + "\r\n\r\nEnd of report",
         "NAME: N/A; SW: N/A; SN: N/A"},
        {"unit that only replied",
         [](ReportSnapshot& s) {
             // With connected_once cleared as well, replied_once is what remains, and it gives the
             // weaker wording.
             s.connected = s.connected_once = false;
             s.software_state = false;
         },
         kAdapter + "KARVO: NOT CONNECTED\r\n"
                    "Additional info: DEVICE REPLIED AT LEAST ONCE (BUT HAS NEVER FULLY CONNECTED)\r\n\r\n" +
             identity + "\r\n\r\nEnd of report",
         "NAME: N/A; SW: N/A; SN: N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so one case's changes do not reach the next.
        ReportSnapshot s = FullUnit();
        c.change(s);
        EXPECT_EQ(BuildReportText(s), kHead + c.after_note);
        // The subject names a device while it is connected; otherwise it has N/A three times, even
        // where the text still gives the serial number.
        EXPECT_EQ(BuildReportSubject(s), c.subject);
    }
}

// One changed input of the full unit and the text it must give.
TEST(ReportText, FormattingTable) {
    struct Case {
        const char* name;
        std::function<void(ReportSnapshot&)> change;
        std::string expected;
    };
    // The threshold rows follow (T - 85) * factor / 10 in 32-bit unsigned arithmetic. At T 80 the
    // factor 40 gives -200, which wraps to 4294967096 and prints 429496709; at T 86 a factor of 9
    // gives 9 / 10, so 0. For INT_CT, 0x80 is a sign with magnitude 0 and prints 0, and 0xFF
    // prints -127. A failed read spoils just the values that use that byte: without 0x43,
    // INT_S_THR is still 1075.
    const Case cases[] = {
        {"sniper delay 0x85", [](ReportSnapshot& s) { s.sniper_delay = 0x85; },
         "\r\nSniper Delay: ERROR (05)  /  VIB: ON\r\n"},
        {"sniper delay 0 without VIB", [](ReportSnapshot& s) { s.sniper_delay = 0; },
         "\r\nSniper Delay: OFF  /  VIB: OFF\r\n"},
        {"equalizer 3 has no line", [](ReportSnapshot& s) { s.equalizer = 3; },
         "\r\nSniper Delay: 1s  /  VIB: ON\r\nAUG Mode: ON\r\n"},
        {"gear type 7", [](ReportSnapshot& s) { s.rifle_type = 7; }, "\r\nGear Type: ERROR (07)\r\n"},
        {"AUG mode 2", [](ReportSnapshot& s) { s.aug_mode = 2; }, "\r\nAUG Mode: ERROR (02)\r\n"},
        {"AUG config 5", [](ReportSnapshot& s) { s.aug_config2 = 5; }, "\r\nAUG Mode Config 2: ERROR (05)\r\n"},
        {"INT_CT 0x80", [](ReportSnapshot& s) { s.eeprom[2].value = 0x80; }, "\r\nINT_CT: 0\r\n"},
        {"INT_CT 0xFF", [](ReportSnapshot& s) { s.eeprom[2].value = 0xFF; }, "\r\nINT_CT: -127\r\n"},
        {"INT_CT 0x7F", [](ReportSnapshot& s) { s.eeprom[2].value = 0x7F; }, "\r\nINT_CT: 127\r\n"},
        {"INT_CT 0x81", [](ReportSnapshot& s) { s.eeprom[2].value = 0x81; }, "\r\nINT_CT: -1\r\n"},
        {"thresholds at T 85", [](ReportSnapshot& s) { s.adc_temp = 85; },
         "\r\nINT_T: 85\r\nINT_A_THR: 0\r\nINT_S_THR: 0\r\n"},
        {"thresholds wrap below T 85", [](ReportSnapshot& s) { s.adc_temp = 80; },
         "\r\nINT_T: 80\r\nINT_A_THR: 429496709\r\nINT_S_THR: 429496704\r\n"},
        {"threshold rounds down", [](ReportSnapshot& s) { s.adc_temp = 86; s.eeprom[5].value = 9; },
         "\r\nINT_A_THR: 0\r\n"},
        {"calibration labels without values", [](ReportSnapshot& s) { s.safe_semi_auto = 0xFFFF; },
         "\r\nINT_A_SASE: \r\nINT_S_SASE: \r\nINT_A_SEAU: \r\nINT_S_SEAU: \r\nEnd of internal parameters\r\n"},
        {"value past its name table", [](ReportSnapshot& s) { s.parameters[7] = 2; },
         "\r\nBurst Mode: ERROR (02)\r\n"},
        {"fire selector value past its table", [](ReportSnapshot& s) { s.parameters[5] = 6; },
         "\r\nFire Selector Mode: ERROR (06)\r\n"},
        {"failed read of 0x17", [](ReportSnapshot& s) { s.eeprom[1].ok = false; }, "\r\nINT_CW: N/A\r\nINT_CT: -5\r\n"},
        {"failed read of 0x43",
         [](ReportSnapshot& s) { s.eeprom[5].ok = false; },
         "\r\nINT_CS_USR: N/A\r\nINT_NP_BC: 1 2\r\nINT_T: 300\r\nINT_A_THR: N/A\r\nINT_S_THR: 1075\r\n"},
        {"failed read of 0x45", [](ReportSnapshot& s) { s.eeprom[2].ok = false; }, "\r\nINT_CT: N/A\r\n"},
        {"failed read of 0x3E", [](ReportSnapshot& s) { s.eeprom[8].ok = false; }, "\r\nINT_NP_BC: N/A\r\n"},
        {"DTC with an empty name", [](ReportSnapshot& s) { s.dtc_active[0] = true; },
         "DTC:\r\n\r\nUVP1\r\n"},
        {"DTC name with a line feed",
         [](ReportSnapshot& s) { s.dtc_name[6] = "UVP\n1"; }, "DTC:\r\nUVP 1\r\n"},
        {"NUL and invalid bytes in the serial number",
         [](ReportSnapshot& s) { s.serial = std::string("KV\0\x01\xFF" "42\xC3\xA9", 9); },
         "Serial Number: KV???42\xC3\xA9\r\n"},
        {"trigger 0xFF", [](ReportSnapshot& s) { s.trigger = 0xFF; }, "\r\nTrigger: ERROR\r\n"},
        {"trigger bit 5", [](ReportSnapshot& s) { s.trigger = 0x3F; }, "\r\nTrigger from 1 to 5: 0 0 0 0 0\r\n"},
        {"trigger sense other", [](ReportSnapshot& s) { s.trigger_sense = 0x3F; }, "\r\nTrigger sense: NOT FIRE\r\n"},
        {"gear tooth 2", [](ReportSnapshot& s) { s.gear = 2; }, "\r\nGear tooth: ERROR (02)\r\n"},
        {"selector SAFE", [](ReportSnapshot& s) { s.selector = 0x13; }, "\r\nSelector: SAFE\r\n"},
        {"selector two positions", [](ReportSnapshot& s) { s.selector = 0x18; }, "\r\nSelector: ERROR\r\n"},
        {"selector 0xFF", [](ReportSnapshot& s) { s.selector = 0xFF; }, "\r\nSelector: ERROR\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportSnapshot s = FullUnit();
        c.change(s);
        const std::string text = BuildReportText(s);
        // Most of the expected pieces carry the line ends on both sides, so "-1" cannot match
        // inside "-127".
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST(ReportText, DeviceTextsInTheSubjectAreCleaned) {
    ReportSnapshot s = FullUnit();
    // The explicit length 11 keeps the final NUL, where a plain literal would end. If CR LF
    // reached the subject, "Bcc: x" would start a header of its own.
    s.serial = std::string("KV\r\nBcc: x\0", 11);
    // 0x7F gives one '?', and a three-byte character cut after two bytes gives one for each of
    // them.
    s.version = "T1\x7F\xE2\x82";
    EXPECT_EQ(BuildReportSubject(s), "NAME: KARVO; SW: T1???; SN: KV??Bcc: x?");
}

TEST(ReportText, CleanDeviceTextTable) {
    // Bytes that are not valid UTF-8 give one '?' each, so the surrogate row has three. The C1
    // control is valid UTF-8 and is replaced as one character, so its two bytes give a single '?'.
    // Valid printable characters of two, three or four bytes pass unchanged.
    const struct {
        std::string in, out;
    } cases[] = {
        {"KV00000042", "KV00000042"},
        {std::string("A\0B", 3), "A?B"},
        {"\t\x1F\x7F", "???"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},              // valid two-byte sequence kept
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},            // euro sign kept
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // four bytes kept
        {"\xC3", "?"},                               // cut short
        {"\xC0\xAF", "??"},                          // overlong
        {"\xED\xA0\x80", "???"},                     // surrogate
        {"\xC2\x85", "?"},                           // C1 control
        {"\xFF\xFE", "??"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanDeviceText(c.in), c.out) << c.in;
}

}  // namespace
