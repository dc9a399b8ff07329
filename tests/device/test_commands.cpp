// Every numbered command against the simulated adapter and unit on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "link_fixture.h"

using karvosim::AdapterState;
using karvosim::Bytes;
using karvosim::DeviceState;
using karvosim::Fault;
using karvosim::FaultKind;

namespace {

// Exercises the numbered commands from request to decoded field: the exact bytes sent, the values
// the getters return afterwards, the number and length of tries, and the result code. Tests shape
// the simulated unit with Edit, spoil its replies with AddFault, call Command, then compare the
// simulator's log and the device object's fields. In these tests result 0 is a good reply, 3 a
// request without a usable answer, and 2 a command that could not be sent. A CommandCase is one
// table row, used in the order setup, Command, request comparison, check.
struct CommandCase {
    int number;
    bool bootloader;                                      // the device runs its bootloader
    std::function<void(Karvo&, karvosim::Simulator&)> setup;
    Bytes request;                                        // without its checksum
    std::function<void(const Karvo&)> check;
};

// Appends the XOR of the bytes before it, the last byte of a request frame. The length byte in the
// tables already counts it: {0xAB, 0x04, 'V'} has three bytes but says 4.
Bytes WithChecksum(Bytes b) {
    uint8_t x = 0;
    for (auto v : b) x ^= v;
    b.push_back(x);
    return b;
}

void NoSetup(Karvo&, karvosim::Simulator&) {}
void NoCheck(const Karvo&) {}

// Builds the block-write request for block 1. The length byte 0x85 is 133: four leading bytes, 128
// data bytes and the checksum added later. The data formula must stay the same as in TwoBlocks, or
// the frame comparison for command 5 fails.
Bytes BlockRequest() {
    Bytes r = {0xAB, 0x85, 'D', 1};
    // The product wraps at 256, so i = 86 gives 258, stored as 2. The pattern thus covers high and
    // low byte values, and a shifted or repeated byte shows up.
    for (int i = 0; i < 128; ++i) r.push_back(static_cast<uint8_t>(i * 3));
    return r;
}

// Loads two blocks and selects the second. Block 0 differs from block 1, so sending the wrong
// block would change the request bytes.
void TwoBlocks(Karvo& k) {
    k.boot_data.assign(2, BootData());
    for (int i = 0; i < 128; ++i) k.boot_data[1].data[i] = static_cast<unsigned char>(i * 3);
    k.boot_data_length = 2;
    // Block numbers count from 0, so 1 is the last one that fits a length of 2.
    k.SetBlockCounter(1);
}

// One row per command and mode, run top to bottom on the same device object and simulator. Order
// matters: command 21 expects a field that command 20 filled, and command 20 expects fields to be
// zero that command 21 fills later. The letters 'C' and 'D' appear for two commands each, told
// apart by whether the unit is in its bootloader. Command 8 shows a narrowing: a length of 0x1A3
// is sent as its low byte, 0xA3.
const CommandCase kCases[] = {
    {0, false, [](Karvo&, karvosim::Simulator& s) {
         // Zero bytes behind the text are kept, so the getter returns 16 characters. The expected
         // string is built with an explicit count because a literal would end at its first zero
         // byte.
         s.Edit([](AdapterState&, DeviceState& d) { d.pcb = {'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; });
     },
     {0xAB, 0x04, 'P'},
     [](const Karvo& k) { EXPECT_EQ(k.GetPCBData(), std::string("X") + std::string(15, '\0')); }},
    {1, false, [](Karvo&, karvosim::Simulator& s) {
         // Two leading zero bytes are padding and are dropped, which leaves 8 of the 10
         // characters.
         s.Edit([](AdapterState&, DeviceState& d) { d.serial = {0, 0, 'A', 'B', '1', '2', '3', '4', '5', '6'}; });
     },
     {0xAB, 0x04, 'G'}, [](const Karvo& k) { EXPECT_EQ(k.GetSerial(), "AB123456"); }},
    {2, false, NoSetup, {0xAB, 0x04, 'V'}, [](const Karvo& k) { EXPECT_EQ(k.GetVersion(), "T1.9"); }},
    {2, true, NoSetup, {0xAB, 0x04, 'V'}, [](const Karvo& k) { EXPECT_EQ(k.GetVersion(), "B1.0"); }},
    {3, true, NoSetup, {0xAB, 0x04, 'c'}, NoCheck},
    {4, true, [](Karvo&, karvosim::Simulator& s) {
         // The flag is set in the simulated unit first, so a true result has to come from the
         // reply.
         s.Edit([](AdapterState&, DeviceState& d) { d.program_present = true; });
     },
     {0xAB, 0x04, 'Y'}, [](const Karvo& k) { EXPECT_TRUE(k.GetProgramFlagState()); }},
    {5, true, [](Karvo& k, karvosim::Simulator&) { TwoBlocks(k); }, BlockRequest(),
     [](const Karvo& k) { EXPECT_EQ(k.last_lrc, GetLRC(k.boot_data[1].data, 128)); }},
    {6, true, NoSetup, {0xAB, 0x04, 'F'}, NoCheck},
    {7, true, [](Karvo& k, karvosim::Simulator& s) {
         // Three blocks give three checksums in the reply. Block 0 is 128 times 0x01, an even
         // count, so its XOR is 0x00. Block 1 is left unset and is expected as 0x00. Block 2 is
         // zero but for one 0x77, so its XOR is 0x77.
         auto store = std::make_shared<karvosim::SimpleBlockStore>();
         store->block_count = 3;
         store->blocks[0] = Bytes(128, 0x01);
         store->blocks[2] = Bytes(128, 0x00);
         store->blocks[2][5] = 0x77;
         s.SetBlockStore(store);
         k.lrc_table[200] = 0x99;  // cleared before the read
     },
     {0xAB, 0x04, 'C'},
     [](const Karvo& k) {
         // The table receives the whole reply frame, header included, so the checksum of block n
         // sits at index 3 + n. The length byte 7 is three header bytes, three block checksums and
         // the frame's own checksum.
         const unsigned char head[] = {0xAC, 0x07, 'C', 0x00, 0x00, 0x77};
         EXPECT_EQ(0, memcmp(k.lrc_table, head, sizeof head));
         // The frame checksum is stored as well, right behind the last block: AC ^ 07 ^ 43 ^ 00 ^
         // 00 ^ 77 = 9F.
         EXPECT_EQ(k.lrc_table[6], GetLRC(head, 6));
         EXPECT_EQ(k.lrc_table[200], 0);
     }},
    {8, true, [](Karvo& k, karvosim::Simulator&) { k.boot_data_length = 0x1A3; }, {0xAB, 0x05, 'Q', 0xA3}, NoCheck},
    {9, true, NoSetup, {0xAB, 0x04, 'N'}, NoCheck},
    {10, false, [](Karvo&, karvosim::Simulator& s) {
         s.Edit([](AdapterState&, DeviceState& d) {
             // The request asks for 0x13 = 19 bytes from address 0, the size of this array. The
             // first 11 are the parameters in the order of the Parameter enum, and the values 7 to
             // 12 follow at 0x0C to 0x11. Those six differ from each other, so two swapped getters
             // would be noticed.
             const uint8_t cfg[19] = {2, 5, 4, 1, 2, 3, 1, 1, 3, 2, 1, 1, 7, 8, 9, 10, 11, 12, 1};
             for (int i = 0; i < 19; ++i) d.eeprom[i] = cfg[i];
         });
     },
     {0xAB, 0x06, 'r', 0x00, 0x13},
     [](const Karvo& k) {
         const int expect[11] = {2, 5, 4, 1, 2, 3, 1, 1, 3, 2, 1};
         // The enum value doubles as the index into the configuration, so a reordered enum breaks
         // this loop.
         for (int p = 0; p < 11; ++p) EXPECT_EQ(k.GetConfigParameter(static_cast<Parameter>(p)), expect[p]) << p;
         EXPECT_TRUE(k.IsBlockShotActivated());
         EXPECT_EQ(k.GetRifleType(), 7);
         EXPECT_EQ(k.GetSniperDelay(), 8);
         EXPECT_EQ(k.GetTriggerEqualizer(), 9);
         EXPECT_EQ(k.GetAugMode(), 10);
         EXPECT_EQ(k.GetAugModeConfig(), 11);
         EXPECT_EQ(k.GetAugModeConfig2(), 12);
         EXPECT_TRUE(k.IsCycleDetectionActivated());
     }},
    {11, false, [](Karvo&, karvosim::Simulator& s) {
         // A single cell is read here: the request names address 0x45 and a count of 1.
         s.Edit([](AdapterState&, DeviceState& d) { d.eeprom[0x45] = 0x5C; });
     },
     {0xAB, 0x06, 'r', 0x45, 0x01}, [](const Karvo& k) { EXPECT_EQ(k.GetTempCoeff(), 0x5C); }},
    {12, false, NoSetup, {0xAB, 0x04, 'D'}, NoCheck},
    {14, false, NoSetup, {0xAB, 0x05, 'U', 'S'}, NoCheck},
    {15, false, NoSetup, {0xAB, 0x04, 'C'}, NoCheck},
    {16, false, [](Karvo&, karvosim::Simulator& s) {
         s.Edit([](AdapterState&, DeviceState& d) {
             // Five bytes hold 30 error flags. The expected result fits six flags per byte,
             // counted from bit 5 down: 0x20 in byte 0 is error 0, 0x01 in byte 1 is error 6 + 5 =
             // 11, and 0x01 in byte 4 is error 24 + 5 = 29.
             const uint8_t e[5] = {0x20, 0x01, 0x00, 0x00, 0x01};
             for (int i = 0; i < 5; ++i) d.eeprom[0x46 + i] = e[i];
         });
     },
     {0xAB, 0x06, 'r', 0x46, 0x05},
     [](const Karvo& k) {
         // The loop walks the full range, so a flag that leaks into a neighbouring position fails
         // as well as a missing one.
         for (unsigned i = 0; i < 30; ++i) EXPECT_EQ(k.GetErrorStatus(i), i == 0 || i == 11 || i == 29) << i;
     }},
    {17, false, [](Karvo& k, karvosim::Simulator&) { k.SetCycleDetectionStatus(true); },
     {0xAB, 0x06, 'w', 0x15, 0x01}, NoCheck},
    {18, false, [](Karvo& k, karvosim::Simulator&) { k.SetRifleType(3); }, {0xAB, 0x06, 'w', 0x0C, 0x03}, NoCheck},
    {19, false, [](Karvo&, karvosim::Simulator& s) {
         s.Edit([](AdapterState&, DeviceState& d) {
             // Each 16-bit value has two different bytes, so a swapped byte order would show.
             // 0xFEDC also has its top bit set and must come back as a positive number.
             d.adc_temp = 0x0123;
             d.adc_sel_auto = 0x0456;
             d.adc_sel_safe = 0xFEDC;
             // The ADC reply carries these four cells too, the same ones that command 24 reads
             // straight from memory. The second trigger sense is no memory cell here but a
             // separate simulator field.
             d.eeprom[0x4B] = 1;
             d.eeprom[0x4C] = 2;
             d.eeprom[0x4D] = 0x10;
             d.eeprom[0x4E] = 4;
             d.trigger_sense2 = 5;
         });
     },
     {0xAB, 0x04, 'A'},
     [](const Karvo& k) {
         EXPECT_EQ(k.GetADCTemp(), 0x0123);
         EXPECT_EQ(k.GetADCSelAuto(), 0x0456);
         EXPECT_EQ(k.GetADCSelSafe(), 0xFEDC);
         EXPECT_EQ(k.GetGearState(), 1);
         EXPECT_EQ(k.GetSelectorState(), 2);
         EXPECT_EQ(k.GetTriggerState(), 0x10);
         EXPECT_EQ(k.GetTriggerSense(), 4);
         EXPECT_EQ(k.GetTriggerSense2(), 5);
         // A trigger state of 0x10 means that sensor 0 is covered and sensors 1 to 4 are not, so
         // the count is 1.
         EXPECT_TRUE(k.IsTriggerSensorCovered(0));
         for (unsigned char n = 1; n < 5; ++n) EXPECT_FALSE(k.IsTriggerSensorCovered(n));
         EXPECT_EQ(k.GetTriggerSensorCovered(), 1);
     }},
    {20, false, [](Karvo&, karvosim::Simulator& s) {
         s.Edit([](AdapterState&, DeviceState& d) {
             // Each cell holds its own address, so an expected value tells where it was read:
             // 0x1E1F must come from 0x1E and 0x1F, high byte first. The range 0x1B to 0x2D is 19
             // cells, the 0x13 in the request.
             for (int a = 0x1B; a <= 0x2D; ++a) d.eeprom[a] = static_cast<uint8_t>(a);
             // Four cells get small values instead, to check a 32-bit number with the high byte
             // first: 0, 1, 2, 3 gives 65536 + 512 + 3 = 66051.
             d.eeprom[0x24] = 0; d.eeprom[0x25] = 1; d.eeprom[0x26] = 2; d.eeprom[0x27] = 3;
         });
     },
     {0xAB, 0x06, 'r', 0x1B, 0x13},
     [](const Karvo& k) {
         // The getter returns one structure that commands 20 and 21 fill in parts. The two zero
         // checks below hold only while command 21 has not run on this object.
         StatisticKarvoData s = k.GetStatisticKarvoData();
         EXPECT_EQ(s.f8, 0x1B);
         EXPECT_EQ(s.f9, 0x1C);
         EXPECT_EQ(s.f1, 0x1E1F);
         EXPECT_EQ(s.f2, 0x2021);
         EXPECT_EQ(s.f3, 0x2223);
         EXPECT_EQ(s.f4, 1u * 65536 + 2 * 256 + 3);
         EXPECT_EQ(s.f5, 0x2829);
         EXPECT_EQ(s.f10, 0x2A2B);
         EXPECT_EQ(s.f11, 0x2C2D);
         EXPECT_EQ(s.f12, 0);  // filled only by command 21
         EXPECT_EQ(s.f6, 0);
     }},
    {21, false, [](Karvo&, karvosim::Simulator& s) {
         s.Edit([](AdapterState&, DeviceState& d) {
             // Continues the address pattern where command 20 stopped: 0x2E to 0x3E is 17 cells,
             // the 0x11 in the request.
             for (int a = 0x2E; a <= 0x3E; ++a) d.eeprom[a] = static_cast<uint8_t>(a);
         });
     },
     {0xAB, 0x06, 'r', 0x2E, 0x11},
     [](const Karvo& k) {
         StatisticKarvoData s = k.GetStatisticKarvoData();
         EXPECT_EQ(s.f12, 0x2E2F);
         EXPECT_EQ(s.f13, 0x3031);
         EXPECT_EQ(s.f14, 0x3233);
         EXPECT_EQ(s.f15, 0x34);
         EXPECT_EQ(s.f16, 0x35);
         EXPECT_EQ(s.f17, 0x36);
         EXPECT_EQ(s.f18, 0x3738);
         EXPECT_EQ(s.f19, 0x393A);
         EXPECT_EQ(s.f20, 0x3B3C);
         EXPECT_EQ(s.f6, 0x3D);
         EXPECT_EQ(s.f7, 0x3E);
         EXPECT_EQ(s.f1, 0x1E1F);  // command 20's fields stay as they were
     }},
    {22, false, [](Karvo& k, karvosim::Simulator&) { k.Set_Write_EEPROM_Byte(0x43, 0x81); },
     {0xAB, 0x06, 'w', 0x43, 0x81}, NoCheck},
    {23, false, [](Karvo& k, karvosim::Simulator& s) {
         // The cell gets 0x42 while the pending write value is 5, so a getter that returned the
         // pending value would fail.
         s.Edit([](AdapterState&, DeviceState& d) { d.eeprom[0x02] = 0x42; });
         k.Set_Write_EEPROM_Byte(0x02, 5);  // the address is shared with the read
     },
     {0xAB, 0x06, 'r', 0x02, 0x01}, [](const Karvo& k) { EXPECT_EQ(k.Get_Read_EEPROM_Byte(), 0x42); }},
    {24, false, [](Karvo&, karvosim::Simulator& s) {
         s.Edit([](AdapterState&, DeviceState& d) {
             // These values differ from those of command 19, so fields left over from that row
             // cannot pass the check.
             d.eeprom[0x4B] = 9; d.eeprom[0x4C] = 8; d.eeprom[0x4D] = 0x3F; d.eeprom[0x4E] = 6;
         });
     },
     {0xAB, 0x06, 'r', 0x4B, 0x05},
     [](const Karvo& k) {
         EXPECT_EQ(k.GetGearState(), 9);
         EXPECT_EQ(k.GetSelectorState(), 8);
         EXPECT_EQ(k.GetTriggerState(), 0x3F);
         EXPECT_EQ(k.GetTriggerSense(), 6);
         // 0x3F has bit 4 set just as 0x10 has, yet here no sensor counts as covered. The decoding
         // is therefore more than a test of one bit per sensor.
         for (unsigned char n = 0; n < 5; ++n) EXPECT_FALSE(k.IsTriggerSensorCovered(n));
         EXPECT_EQ(k.GetTriggerSensorCovered(), 0);
     }},
    {25, false, [](Karvo&, karvosim::Simulator& s) {
         // Address 0x1D lies inside the range command 20 reads, and is requested here on its own.
         s.Edit([](AdapterState&, DeviceState& d) { d.eeprom[0x1D] = 0xAC; });
     },
     {0xAB, 0x06, 'r', 0x1D, 0x01},
     [](const Karvo& k) { EXPECT_EQ(k.GetFirstProgramFlag(), 0xAC); }},
    {26, false, [](Karvo& k, karvosim::Simulator&) { k.Set_Led_Color(A_Led_Busy); }, {0xAB, 0x05, '2', 0x04}, NoCheck},
    {27, false, NoSetup, {0xAB, 0x04, 'q'}, NoCheck},
    {28, false, [](Karvo& k, karvosim::Simulator&) { k.Set_Ster_Line(1); }, {0xAB, 0x05, '3', 0x01}, NoCheck},
    {29, false, NoSetup, {0xAB, 0x04, 'v'}, [](const Karvo& k) { EXPECT_EQ(k.GetProgrammerVersion(), "p1.3"); }},
    {30, false, NoSetup, {0xAB, 0x04, 'R'}, NoCheck},
    {31, false, [](Karvo&, karvosim::Simulator& s) {
         // A serial number of ten zero bytes has no text left once the padding is dropped, and the
         // getter then reports "UNKNOWN".
         s.Edit([](AdapterState& a, DeviceState&) { a.serial = Bytes(10, 0); });
     },
     {0xAB, 0x04, '4'}, [](const Karvo& k) { EXPECT_EQ(k.GetProgrammerSerialNumber(), "UNKNOWN"); }},
    {32, false, NoSetup, {0xAB, 0x04, '5'},
     [](const Karvo& k) { EXPECT_EQ(k.GetProgrammerPCBData(), "USB-DROMO R2"); }},
};

// Gives these tests their own suite name; the simulator and the connected device object come from
// LinkTest.
class CommandSet : public LinkTest {};

}  // namespace

TEST_F(CommandSet, EveryCommandSendsItsRequestAndDecodesItsReply) {
    for (const auto& c : kCases) {
        SCOPED_TRACE("command " + std::to_string(c.number) + (c.bootloader ? " (bootloader)" : ""));
        // The log is emptied for each row, since several rows share a letter and the count below
        // must cover this command alone.
        sim->ClearLog();
        sim->Edit([&](AdapterState&, DeviceState& d) {
            // The mode is set before the row's setup, because it decides which version text and
            // which meaning of 'C' and 'D' the unit uses.
            d.mode = c.bootloader ? karvosim::DeviceMode::Bootloader : karvosim::DeviceMode::Program;
        });
        c.setup(karvo, *sim);
        EXPECT_EQ(karvo.Command(c.number), 0);
        // Byte 2 of a request is its command letter, which selects the log entries to compare.
        auto requests = Requests(c.request[2]);
        // One request means that the first try was answered. The check is fatal because the next
        // line indexes the list.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], WithChecksum(c.request));
        c.check(karvo);
    }
}

// Identity texts shorter than their field reach the line padded with zero bytes in front,
// as a unit sends them, so the device object reads them without a trailing zero byte.
struct PaddingCase {
    K_Command command;
    uint8_t letter;
    // Size of the text field in the reply, without header and checksum. It must be at least the
    // length of the text, as the padding is computed by an unsigned subtraction.
    size_t width;
    std::function<void(AdapterState&, DeviceState&)> setup;  // empty: the simulator's own text
    std::string text;
    std::function<std::string(const Karvo&)> read;
};

TEST_F(CommandSet, ShortIdentityTextsArePaddedInFront) {
    // Copies the characters without the terminating zero, which would otherwise arrive as part of
    // the identity text.
    auto bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    const PaddingCase cases[] = {
        {K_Command_Get_PCB_Data, 'P', 16, nullptr, "KARVO PCB 2.1", [](const Karvo& k) { return k.GetPCBData(); }},
        {K_Command_Get_Serial, 'G', 10, [&](AdapterState&, DeviceState& d) { d.serial = bytes("AB12"); }, "AB12",
         [](const Karvo& k) { return k.GetSerial(); }},
        {K_Command_Get_Programmer_Serial, '4', 10, [&](AdapterState& a, DeviceState&) { a.serial = bytes("UD7"); },
         "UD7", [](const Karvo& k) { return k.GetProgrammerSerialNumber(); }},
        {K_Command_Get_Programmer_PCB_Data, '5', 16, nullptr, "USB-DROMO R2",
         [](const Karvo& k) { return k.GetProgrammerPCBData(); }},
    };
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.letter)));
        // An empty std::function throws when it is called, so rows without a setup are skipped
        // here.
        if (c.setup) sim->Edit(c.setup);
        sim->ClearLog();
        ASSERT_EQ(karvo.Command(c.command), 0);
        EXPECT_EQ(c.read(karvo), c.text);
        // Builds the expected field: zeros up to the width, then the text. For "KARVO PCB 2.1"
        // with 13 characters in a field of 16, that is three zeros in front.
        Bytes field(c.width - c.text.size(), 0);
        field.insert(field.end(), c.text.begin(), c.text.end());
        std::vector<Bytes> replies;
        // Collects the replies that carry this letter. The size is tested before byte 2 is read,
        // as a logged chunk may be shorter than a header.
        for (const auto& e : sim->Log())
            if (e.direction == karvosim::Direction::FromDevice && e.bytes.size() > 2 && e.bytes[2] == c.letter)
                replies.push_back(e.bytes);
        ASSERT_EQ(replies.size(), 1u);
        // Cuts off the three header bytes and the checksum, so only the payload is compared. This
        // looks at the bytes on the line, while the getter check above sees the text without its
        // padding.
        EXPECT_EQ(Bytes(replies[0].begin() + 3, replies[0].end() - 1), field);
    }
}

// Tries and time limit of every command, as the simulator counts them when nothing answers.
struct SilentCase {
    int number;
    uint8_t letter;
    // Number of requests expected before the command gives up.
    int tries;
    // Time limit of one try, not of the whole command.
    int limit_ms;
};

// The limits belong to the command number and not to the letter: 'r' appears with limits from 140
// to 500 ms. Number 13 is left out because it is no command. The longest row is command 6, whose
// three tries of 9000 ms take about 27 seconds.
const SilentCase kSilentCases[] = {
    {0, 'P', 3, 150},   {1, 'G', 3, 150},   {2, 'V', 2, 145},   {3, 'c', 3, 150},   {4, 'Y', 2, 150},
    {5, 'D', 1, 850},   {6, 'F', 3, 9000},  {7, 'C', 3, 3000},  {8, 'Q', 3, 150},   {9, 'N', 1, 150},
    {10, 'r', 3, 500},  {11, 'r', 3, 200},  {12, 'D', 3, 500},  {14, 'U', 3, 300},  {15, 'C', 3, 300},
    {16, 'r', 3, 300},  {17, 'w', 3, 300},  {18, 'w', 3, 300},  {19, 'A', 5, 160},  {20, 'r', 3, 300},
    {21, 'r', 3, 300},  {22, 'w', 3, 130},  {23, 'r', 3, 200},  {24, 'r', 6, 140},  {25, 'r', 3, 200},
    {26, '2', 3, 50},   {27, 'q', 2, 50},   {28, '3', 2, 50},   {29, 'v', 2, 80},   {30, 'R', 1, 50},
    {31, '4', 3, 150},  {32, '5', 3, 150},
};

// GoogleTest finds this function through the type's namespace and uses it in failure messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const SilentCase& c, std::ostream* os) { *os << "command " << c.number; }

// Runs the silence test once per table row, each with a fresh fixture, so one slow or failing
// command does not disturb the others.
class SilentCommand : public LinkTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentCommand, IsTriedTheTableNumberOfTimesWithinItsLimit) {
    const SilentCase& c = GetParam();
    // A block write without a valid block ends with 2 before anything is sent, so it needs blocks
    // to reach the silent line.
    if (c.number == K_Command_Write_Block) TwoBlocks(karvo);
    // Letter 0 makes the fault apply to whatever command the row sends, and the count -1 keeps it
    // active for every try.
    sim->AddFault(Fault{FaultKind::Silence, 0, -1});
    double start = NowMs();
    EXPECT_EQ(karvo.Command(c.number), 3);
    double took = NowMs() - start;
    EXPECT_EQ(Tries(c.letter, c.tries), c.tries);
    // Each read holds its limit and may overrun it by at most one read of 0.1 s.
    EXPECT_GE(took, c.tries * c.limit_ms - 1);
    // For command 24, six tries of 140 ms must take at least 839 ms and less than 6 * 240 + 400 =
    // 1840 ms.
    EXPECT_LT(took, c.tries * (c.limit_ms + 100) + 400);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, SilentCommand, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SilentCase>& info) {
                             // GoogleTest needs a unique name of letters and digits per parameter,
                             // so the command number must occur once in the table.
                             return "Command" + std::to_string(info.param.number);
                         });

TEST_F(CommandSet, WrongAcknowledgementEndsAtOnce) {
    sim->SetAdapterBootHook(nullptr);
    // A reply "NO" to the LED command: valid frame, wrong acknowledgement.
    sim->Edit([](AdapterState& a, DeviceState&) { a.version = "p1.3"; });
    // Silences the simulator's own answers to this letter, so the reply sent by the thread is the
    // one the command sees.
    sim->AddFault(Fault{FaultKind::Silence, '2', -1});
    // Command blocks while it waits for a reply, so the answer has to come from a second thread.
    // It waits for the request first, because a reply sent earlier could be discarded as old
    // input.
    std::thread answer([this] {
        if (sim->WaitForRequests('2', 1, 2000)) sim->SendReply('2', {'N', 'O'});
    });
    EXPECT_EQ(karvo.Command(K_Command_Set_Led_Color), 3);
    // The thread must be joined before its object goes out of scope, or the program terminates.
    answer.join();
    // The command may be tried three times when the line is silent, but a well-formed refusal ends
    // it after one request.
    EXPECT_EQ(sim->RequestCount('2'), 1);
}

TEST_F(CommandSet, BadRepliesAreRetriedUntilAGoodOne) {
    // bad_replies is how many replies the fault spoils, tries the requests expected, and expect
    // the result. Get_Errors has three tries, so two spoiled replies leave one for success, while
    // three use them all up and give 3. Noise costs no try, since the good frame behind it is
    // still found.
    struct Case { FaultKind kind; int bad_replies; int tries; int expect; } cases[] = {
        {FaultKind::WrongChecksum, 1, 2, 0},
        {FaultKind::WrongEcho, 2, 3, 0},
        {FaultKind::ShortReply, 2, 3, 0},   // a reply shorter than its decoder reads is no reply
        {FaultKind::Truncate, 1, 2, 0},
        {FaultKind::Noise, 1, 1, 0},        // noise before a good reply is skipped
        {FaultKind::ShortReply, 3, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("fault " + std::to_string(static_cast<int>(c.kind)) + " x" + std::to_string(c.bad_replies));
        sim->ClearLog();
        // Faults are queued in the simulator, so one left from the row before would spoil this
        // row's replies.
        sim->ClearFaults();
        sim->Edit([](AdapterState&, DeviceState& d) { d.eeprom[0x45] = 0x33; d.eeprom[0x46] = 0; });
        Fault f{c.kind, 'r', c.bad_replies};
        sim->AddFault(f);
        // Errors read 5 bytes; a shortened reply has only 4.
        EXPECT_EQ(karvo.Command(K_Command_Get_Errors), c.expect);
        EXPECT_EQ(Tries('r', c.tries), c.tries);
    }
}

TEST_F(CommandSet, ShortReplyLeavesFieldsAsTheyWere) {
    // The configuration is written back by the page: a short reply to it is no reply.
    sim->Edit([](AdapterState&, DeviceState& d) { d.eeprom[Parameter_BURST] = 3; d.eeprom[0x12] = 1; });
    ASSERT_EQ(karvo.Command(K_Command_Get_Config), 0);
    sim->Edit([](AdapterState&, DeviceState& d) { d.eeprom[Parameter_BURST] = 5; d.eeprom[0x12] = 0; });
    sim->AddFault(Fault{FaultKind::ShortReply, 'r', -1, 0, 3});
    EXPECT_EQ(karvo.Command(K_Command_Get_Config), 3);
    EXPECT_EQ(karvo.GetConfigParameter(Parameter_BURST), 3);
    EXPECT_TRUE(karvo.IsCycleDetectionActivated());
    EXPECT_EQ(sim->RequestCount('r'), 1 + 3);
}

TEST_F(CommandSet, BlockWriteIsTriedOnceAndChecksItsBlockNumber) {
    InBootloader();
    TwoBlocks(karvo);
    sim->AddFault(Fault{FaultKind::Silence, 'D', -1});
    double start = NowMs();
    EXPECT_EQ(karvo.Command(K_Command_Write_Block), 3);
    // The bound leaves room for one try of 850 ms but not for a second.
    EXPECT_LT(NowMs() - start, 850 + 400);
    EXPECT_EQ(Tries('D', 1), 1);

    sim->ClearLog();
    // Two blocks are held, so 2 is the first number outside, and 255 is the largest the counter
    // can take.
    for (int n : {2, 3, 255}) {
        karvo.SetBlockCounter(static_cast<unsigned char>(n));
        EXPECT_EQ(karvo.Command(K_Command_Write_Block), 2) << n;
    }
    karvo.boot_data_length = 5;  // count beyond the blocks actually held
    // Number 3 is below the claimed length of 5 but beyond the two stored blocks. Both bounds have
    // to hold, or the command would read past the end of boot_data.
    karvo.SetBlockCounter(3);
    EXPECT_EQ(karvo.Command(K_Command_Write_Block), 2);
    // Gives a wrongly sent request time to reach the simulator's log; without the wait the log
    // could look empty too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sim->Log().empty()) << "nothing may be sent";
}

TEST_F(CommandSet, LrcTableClearedEvenWhenAllTriesFail) {
    InBootloader();
    // Fills the table with a value that is not zero, so the check below proves that it was
    // cleared.
    std::memset(karvo.lrc_table, 0x5A, sizeof karvo.lrc_table);
    sim->AddFault(Fault{FaultKind::WrongChecksum, 'C', -1});
    // Every try gets a rejected frame: nothing of them may stay in the table.
    EXPECT_EQ(karvo.Command(K_Command_Get_LRC_Table), 3);
    // The fatal form stops at the first wrong byte instead of reporting each one.
    for (unsigned char b : karvo.lrc_table) ASSERT_EQ(b, 0);
    EXPECT_EQ(Tries('C', 3), 3);
}

TEST_F(CommandSet, LiveStateReadKeepsSecondSenseAndAdc) {
    // The first ADC read stores 7 and 900. The simulator's values then change, so a state read
    // that touched these two fields would bring in 1.
    sim->Edit([](AdapterState&, DeviceState& d) { d.trigger_sense2 = 7; d.adc_temp = 900; });
    ASSERT_EQ(karvo.Command(K_Command_Get_ADC), 0);
    sim->Edit([](AdapterState&, DeviceState& d) { d.trigger_sense2 = 1; d.adc_temp = 1; d.eeprom[0x4E] = 3; });
    ASSERT_EQ(karvo.Command(K_Command_Get_State), 0);
    EXPECT_EQ(karvo.GetTriggerSense2(), 7);
    EXPECT_EQ(karvo.GetADCTemp(), 900);
    EXPECT_EQ(karvo.GetTriggerSense(), 3);
}

TEST_F(CommandSet, WritesAndRestoresTheUnitMemory) {
    // The parameter's enum value is used directly as its memory address, which lets the same
    // constant serve the write, the simulator and the configuration getter.
    karvo.Set_Write_EEPROM_Byte(Parameter_BURST, 4);
    ASSERT_EQ(karvo.Command(K_Command_Write_EEPROM_Byte), 0);
    EXPECT_EQ(sim->Device().eeprom[Parameter_BURST], 4);
    ASSERT_EQ(karvo.Command(K_Command_Get_Config), 0);
    EXPECT_EQ(karvo.GetConfigParameter(Parameter_BURST), 4);
    ASSERT_EQ(karvo.Command(K_Command_Restore_Defaults), 0);
    ASSERT_EQ(karvo.Command(K_Command_Get_Config), 0);
    // Restoring replaces the written 4 by the default of 1. The configuration is read again first,
    // because the getter returns the last decoded copy.
    EXPECT_EQ(karvo.GetConfigParameter(Parameter_BURST), 1);
    // 0x48 is one of the five error bytes from 0x46 on, so clearing the errors must set it to
    // zero.
    sim->Edit([](AdapterState&, DeviceState& d) { d.eeprom[0x48] = 0x3F; });
    ASSERT_EQ(karvo.Command(K_Command_Clear_Errors), 0);
    EXPECT_EQ(sim->Device().eeprom[0x48], 0);
}

TEST_F(CommandSet, NoCommandNumbersSendNothing) {
    // 13 is the gap in the numbering, 33 the first number past the last command, and -1 and 1000
    // lie far outside on either side.
    for (int n : {13, 33, -1, 1000}) EXPECT_EQ(karvo.Command(n), 2) << n;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(CommandSet, AfterDisconnectEveryTryFailsToWrite) {
    karvo.Disconnect();
    testing::internal::CaptureStdout();
    double start = NowMs();
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 2);
    EXPECT_EQ(karvo.Command(K_Command_Set_Led_Color), 2);
    // Waiting out the read limits would take at least 290 ms for the version and 150 ms for the
    // LED, so this bound shows that a failed write is not followed by a read.
    EXPECT_LT(NowMs() - start, 100);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WriteData - ERROR (wlen = -1)"), std::string::npos);
}

TEST_F(CommandSet, SupplyLineStartsTheUnitWithItsBanners) {
    // Sets how long the unit stays in its bootloader after power-up. The first version request
    // below has to be answered within these 300 ms.
    sim->Edit([](AdapterState&, DeviceState& d) { d.boot_window_ms = 300; });
    karvo.Set_Ster_Line(0);
    ASSERT_EQ(karvo.Command(K_Command_Set_Ster_Line), 0);
    EXPECT_FALSE(sim->Adapter().supply_on);
    // Only the unit has lost its supply: the adapter still accepts the supply command that
    // follows.
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 3) << "nothing answers while the supply is off";
    karvo.Set_Ster_Line(1);
    ASSERT_EQ(karvo.Command(K_Command_Set_Ster_Line), 0);
    EXPECT_EQ(sim->Adapter().last_supply_value, 1);

    unsigned char reply[256];
    // Reads up to ten times for at most about 50 ms of limit each, until the given banner flag is
    // set. The flag describes the latest read alone, so it has to be tested after each one. The
    // result of ReadData is ignored, as a banner is not a reply frame.
    auto wait_for = [&](bool (Karvo::*seen)() const) {
        for (int i = 0; i < 10; ++i) {
            karvo.ReadData('V', reply, 50);
            if ((karvo.*seen)()) return true;
        }
        return false;
    };
    EXPECT_TRUE(wait_for(&Karvo::BootBannerSeen));
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(karvo.GetVersion(), "B1.0") << "the bootloader answers first";
    // The second banner marks the change from bootloader to program, after which the same command
    // returns the other version text.
    EXPECT_TRUE(wait_for(&Karvo::UnitBannerSeen));
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(karvo.GetVersion(), "T1.9");
}

TEST_F(CommandSet, LateReplyIsTakenByTheRetry) {
    // A reply that misses the first read's limit is still on the line for the second try.
    // The limit is tested between reads of 0.1 s, so the reply must come well after it.
    sim->AddFault(Fault{FaultKind::LateReply, 'V', 1, 320});
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(Tries('V', 2), 2);
    // The late frame still waits on the line; the next command drops it before its request.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Lowercase 'v' is the adapter's version and uppercase 'V' the unit's, so the two frames
    // cannot be mistaken for each other.
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    // A single request shows that the leftover input did not cost this command a try.
    EXPECT_EQ(sim->RequestCount('v'), 1);
}

TEST_F(CommandSet, ReplyLeftOnTheLineIsNotTakenForTheNextRequest) {
    // A reply that came after its command had given up waits on the line; the next
    // command with the same letter must get its own reply, or none.
    struct Case {
        const char* what;
        Fault late;                // spoils the first command's first try
        K_Command first;
        // Added after the late reply has arrived, so these faults affect the second command and
        // not the retry of the first.
        std::vector<Fault> after;  // what the unit does to the second command
        K_Command second;
        int second_result;
        std::function<void(const Karvo&)> check;
    };
    // The delays exceed the limits of the first commands: 700 ms against 500 for the
    // configuration, and 320 ms against 130 for the write. The first try therefore times out, and
    // its reply comes while or after the second is answered.
    const Case cases[] = {
        {"a late configuration is not read as the temperature coefficient", Fault{FaultKind::LateReply, 'r', 1, 700},
         K_Command_Get_Config, {}, K_Command_Get_Temp_Coeff, 0,
         [](const Karvo& k) { EXPECT_EQ(k.GetTempCoeff(), 0x21); }},
        {"a late acknowledgement is not taken for a write never answered", Fault{FaultKind::LateReply, 'w', 1, 320},
         K_Command_Write_EEPROM_Byte, {Fault{FaultKind::Silence, 'w', -1}}, K_Command_Write_EEPROM_Byte, 3,
         [](const Karvo&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->ClearFaults();
        sim->Edit([](AdapterState&, DeviceState& d) {
            // Address 0 is the first byte of a configuration reply. Taken for the temperature
            // coefficient, the late frame would yield 0x5A instead of the 0x21 stored at 0x45.
            d.eeprom[0x00] = 0x5A;
            d.eeprom[0x45] = 0x21;
        });
        sim->AddFault(c.late);
        karvo.Set_Write_EEPROM_Byte(0x03, 0x11);
        EXPECT_EQ(karvo.Command(c.first), 0);
        EXPECT_EQ(sim->RequestCount(c.late.command), 2) << "the second try is answered";
        // The first try's reply is on the line by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.late.delay_ms));
        for (const Fault& f : c.after) sim->AddFault(f);
        // The second write uses another address and value, but its acknowledgement would look like
        // the first one's. Only discarding old input can tell them apart.
        karvo.Set_Write_EEPROM_Byte(0x05, 0x22);
        EXPECT_EQ(karvo.Command(c.second), c.second_result);
        c.check(karvo);
        // Empties the log at the end of a pass, so the count of 2 in the next pass starts from
        // zero.
        sim->ClearLog();
    }
}

class CardCommands : public LinkTest {
protected:
    // Selects the card at construction, so the fixture starts the simulator with that kind of
    // device.
    CardCommands() : LinkTest(karvosim::DeviceKind::Card) {}
};

TEST_F(CardCommands, CardAnswersIdentityButNoUnitMemory) {
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(karvo.GetVersion(), "k1.2");
    EXPECT_EQ(karvo.Command(K_Command_Get_Serial), 0);
    EXPECT_EQ(karvo.GetSerial(), "PC00000815");
    // The card does not answer memory reads, so the tries run out and the result is 3, as on a
    // silent line.
    EXPECT_EQ(karvo.Command(K_Command_Get_Temp_Coeff), 3);
}

// The window thread reads version texts and the adapter flag while the worker rewrites them.
TEST_F(CommandSet, GuardedFieldsReadFromAnotherThread) {
    // Both variables are shared between the threads and must be atomic, as one thread writes while
    // the other reads.
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread window([&] {
        std::string path;
        while (!done) {
            std::string v = karvo.GetVersion();
            std::string p = karvo.GetProgrammerVersion();
            // An empty text is accepted because the thread may look before the first command has
            // finished. Anything else must be one of the complete texts; a mixture counts as bad.
            if (!(v.empty() || v == "T1.9" || v == "T2.0")) ++bad;
            if (!(p.empty() || p == "p1.3")) ++bad;
            // The result is not checked. The call is there to read the path and the flag while
            // SetProgrammerConnection changes them.
            karvo.IsProgrammerConnected(path);
        }
    });
    for (int i = 0; i < 20; ++i) {
        // Switches the text on each pass, so the stored version really changes under the reader.
        sim->Edit([i](AdapterState&, DeviceState& d) { d.program_version = i % 2 ? "T2.0" : "T1.9"; });
        EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
        EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
        karvo.SetProgrammerConnection(i % 2 == 0, "/dev/ttyUSB0");
    }
    // Ends the loop of the other thread, which must be joined before karvo is destroyed. The
    // checks in the loop above are non-fatal for the same reason: an early return would leave the
    // thread unjoined.
    done = true;
    window.join();
    EXPECT_EQ(bad, 0);
}
