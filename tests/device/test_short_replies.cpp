// Valid replies shorter than what their decoder reads. The live state and the identity
// texts are read with every missing position 0; the records that are written back or
// reported as the unit's data refuse them as no reply; an acknowledgement too short to
// hold its "OK" is a wrong acknowledgement.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "link_fixture.h"

using karvosim::AdapterState;
using karvosim::Bytes;
using karvosim::DeviceState;
using karvosim::Fault;
using karvosim::FaultKind;

namespace {

enum class Outcome {
    ZeroFilled,  // decoded at the first try, missing positions 0
    Refused,     // no reply: every try is made, the fields stay as they were
    WrongAck,    // result 3 at the first try
};

struct ShortCase {
    const char* name;
    K_Command command;
    uint8_t letter;
    int short_by;
    Outcome outcome;
    int tries;                                        // the command's tries
    bool bootloader;
    std::function<void(const Karvo&)> check;          // ZeroFilled: the decoded fields
};

void Unit(AdapterState&, DeviceState& d) {
    d.adc_temp = 0x0102;
    d.adc_sel_auto = 0x0304;
    d.adc_sel_safe = 0x0506;
    d.eeprom[0x4B] = 7;     // gear
    d.eeprom[0x4C] = 2;     // selector
    d.eeprom[0x4D] = 0x11;  // trigger
    d.eeprom[0x4E] = 3;     // trigger sense
    d.trigger_sense2 = 9;
    d.serial = {'K', 'V', '0', '0', '0', '0', '1', '2', '3', '4'};
    for (int k = 0; k <= 0x3E; ++k) d.eeprom[k] = static_cast<uint8_t>(k + 1);  // config, statistics
    d.eeprom[0x1D] = 0xAC;
    d.eeprom[0x45] = 0x33;
    d.eeprom[0x46] = 0x20;  // trouble code 0
}

std::string Padded(const std::string& text, size_t zeros) { return text + std::string(zeros, '\0'); }

const ShortCase kCases[] = {
    {"AdcOneShort", K_Command_Get_ADC, 'A', 1, Outcome::ZeroFilled, 5, false,
     [](const Karvo& k) {
         EXPECT_EQ(k.GetADCTemp(), 0x0102);
         EXPECT_EQ(k.GetADCSelAuto(), 0x0304);
         EXPECT_EQ(k.GetADCSelSafe(), 0x0506);
         EXPECT_EQ(k.GetGearState(), 7);
         EXPECT_EQ(k.GetSelectorState(), 2);
         EXPECT_EQ(k.GetTriggerState(), 0x11);
         EXPECT_EQ(k.GetTriggerSense(), 3);
         EXPECT_EQ(k.GetTriggerSense2(), 0) << "missing, not the checksum byte";
     }},
    {"AdcHalf", K_Command_Get_ADC, 'A', 6, Outcome::ZeroFilled, 5, false,
     [](const Karvo& k) {
         EXPECT_EQ(k.GetADCTemp(), 0x0102);
         EXPECT_EQ(k.GetADCSelAuto(), 0x0304);
         EXPECT_EQ(k.GetADCSelSafe(), 0x0500) << "its low byte missing";
         EXPECT_EQ(k.GetGearState(), 0);
         EXPECT_EQ(k.GetTriggerState(), 0);
         EXPECT_EQ(k.GetTriggerSense2(), 0);
     }},
    {"StateTwoShort", K_Command_Get_State, 'r', 2, Outcome::ZeroFilled, 6, false,
     [](const Karvo& k) {
         EXPECT_EQ(k.GetGearState(), 7);
         EXPECT_EQ(k.GetSelectorState(), 2);
         EXPECT_EQ(k.GetTriggerState(), 0x11);
         EXPECT_EQ(k.GetTriggerSense(), 0);
     }},
    {"PcbTwoShort", K_Command_Get_PCB_Data, 'P', 2, Outcome::ZeroFilled, 3, false,
     [](const Karvo& k) { EXPECT_EQ(k.GetPCBData(), Padded("KARVO PCB 2", 2)); }},
    {"SerialTwoShort", K_Command_Get_Serial, 'G', 2, Outcome::ZeroFilled, 3, false,
     [](const Karvo& k) { EXPECT_EQ(k.GetSerial(), Padded("KV000012", 2)); }},
    {"AdapterSerialThreeShort", K_Command_Get_Programmer_Serial, '4', 3, Outcome::ZeroFilled, 3, false,
     [](const Karvo& k) { EXPECT_EQ(k.GetProgrammerSerialNumber().size(), 10u); }},
    {"AdapterPcbEmpty", K_Command_Get_Programmer_PCB_Data, '5', 16, Outcome::ZeroFilled, 3, false,
     [](const Karvo& k) { EXPECT_EQ(k.GetProgrammerPCBData(), "UNKNOWN"); }},

    {"Config", K_Command_Get_Config, 'r', 1, Outcome::Refused, 3, false, nullptr},
    {"TroubleCodes", K_Command_Get_Errors, 'r', 1, Outcome::Refused, 3, false, nullptr},
    {"Statistics1", K_Command_Get_Statistics_1, 'r', 1, Outcome::Refused, 3, false, nullptr},
    {"Statistics2", K_Command_Get_Statistics_2, 'r', 1, Outcome::Refused, 3, false, nullptr},
    {"TempCoeff", K_Command_Get_Temp_Coeff, 'r', 1, Outcome::Refused, 3, false, nullptr},
    {"EepromByte", K_Command_Read_EEPROM_Byte, 'r', 1, Outcome::Refused, 3, false, nullptr},
    {"FirstProgramFlag", K_Command_Get_First_Program_Flag, 'r', 1, Outcome::Refused, 3, false, nullptr},
    {"Version", K_Command_Get_Version, 'V', 1, Outcome::Refused, 2, false, nullptr},
    {"AdapterVersion", K_Command_Get_Programmer_Version, 'v', 1, Outcome::Refused, 2, false, nullptr},
    {"ProgramFlag", K_Command_Get_Program_Flag, 'Y', 1, Outcome::Refused, 2, true, nullptr},

    {"LedHalfAck", K_Command_Set_Led_Color, '2', 1, Outcome::WrongAck, 3, false, nullptr},
    {"SupplyNoAck", K_Command_Set_Ster_Line, '3', 2, Outcome::WrongAck, 2, false, nullptr},
    {"EepromWriteHalfAck", K_Command_Write_EEPROM_Byte, 'w', 1, Outcome::WrongAck, 3, false, nullptr},
    {"ClearErrorsNoAck", K_Command_Clear_Errors, 'C', 2, Outcome::WrongAck, 3, false, nullptr},
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

// Every field a command can decode into, to tell a refused reply from a decoded one.
std::string Fields(Karvo& k) {
    std::ostringstream o;
    o << k.GetVersion() << '|' << k.GetSerial() << '|' << k.GetPCBData() << '|' << k.GetProgrammerVersion() << '|'
      << k.GetProgrammerSerialNumber() << '|' << k.GetProgrammerPCBData() << '|' << k.GetProgramFlagState() << '|'
      << int(k.GetFirstProgramFlag()) << '|' << int(k.GetTempCoeff()) << '|' << int(k.Get_Read_EEPROM_Byte()) << '|';
    for (int p = 0; p <= Parameter_ROFSTAB; ++p) o << int(k.GetConfigParameter(static_cast<Parameter>(p))) << ',';
    o << int(k.GetRifleType()) << ',' << int(k.GetAugMode()) << ',' << k.IsCycleDetectionActivated() << '|';
    for (unsigned i = 0; i < 30; ++i) o << k.GetErrorStatus(i);
    const StatisticKarvoData s = k.GetStatisticKarvoData();
    o << '|' << s.f1 << ',' << s.f4 << ',' << s.f8 << ',' << s.f12 << ',' << s.f20 << ',' << int(s.f6);
    o << '|' << k.GetADCTemp() << ',' << int(k.GetGearState()) << ',' << int(k.GetTriggerSense());
    return o.str();
}

class ShortReply : public LinkTest, public ::testing::WithParamInterface<ShortCase> {};

}  // namespace

TEST_P(ShortReply, IsReadAsItsCommandReadsIt) {
    const ShortCase& c = GetParam();
    sim->Edit(Unit);
    if (c.bootloader) InBootloader();
    karvo.Set_Write_EEPROM_Byte(0x45, 0x34);  // the address of the single-byte read and write
    const std::string before = Fields(karvo);
    sim->AddFault(Fault{FaultKind::ShortReply, c.letter, -1, 0, c.short_by});

    testing::internal::CaptureStdout();
    const int result = karvo.Command(c.command);
    const std::string trace = testing::internal::GetCapturedStdout();
    int notes = 0;
    for (size_t at = trace.find("Command - "); at != std::string::npos; at = trace.find("Command - ", at + 1)) ++notes;

    switch (c.outcome) {
    case Outcome::ZeroFilled:
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Tries(c.letter, 1), 1);
        EXPECT_EQ(notes, 1) << "one trace line names the short reply: " << trace;
        c.check(karvo);
        break;
    case Outcome::Refused:
        EXPECT_EQ(result, 3);
        EXPECT_EQ(Tries(c.letter, c.tries), c.tries);
        EXPECT_EQ(Fields(karvo), before) << "nothing of a short reply is kept";
        break;
    case Outcome::WrongAck:
        EXPECT_EQ(result, 3);
        EXPECT_EQ(Tries(c.letter, 1), 1) << "not tried again";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ShortReply, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShortCase>& info) { return info.param.name; });
