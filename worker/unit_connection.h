// Decisions of the unit connection that need neither a window nor a line: the states
// with their trace texts, what a version reply says about the device behind the adapter,
// and the firmware tests of the connection road.
#pragma once

#include <cstdint>
#include <string>

// States of the unit connection, one step per firing of the connection timer.
enum DeviceConnectState {
    CommandConnect_Connected = 0,
    CommandConnect_Not_Connected = 1,
    CommandConnect_Boot_Detected = 2,
    CommandConnect_Get_Serial = 3,
    CommandConnect_Get_Serial_Without_Software = 4,
    CommandConnect_Get_Serial_After_Program_Failure = 5,
    CommandConnect_Enable_Power_Supply = 6,
    CommandConnect_Check_Device = 7,
    CommandConnect_Get_PCB_Data = 8,
    CommandConnect_Get_PCB_Data_Without_Software = 9,
    CommandConnect_Get_PCB_Data_After_Program_Failure = 10,
    CommandConnect_Update_Led_Connect_State = 11,
    CommandConnect_Update_Led_Disconnect_State = 12,
    CommandConnect_Reset = 13,
    CommandConnect_Pre_Reset = 14,
    CommandConnect_Reset_Without_Software = 15,
    CommandConnect_Pre_Reset_Without_Software = 16,
    CommandConnect_Reset_After_Program_Failure = 17,
    CommandConnect_Get_Version_After_Program_Failure = 18,
    CommandConnect_Connected_After_Program_Failure = 19,
    CommandConnect_Pre_Reset_After_Program_Failure = 20,
    CommandConnect_Get_Errors = 21,
    CommandConnect_Connected_Without_Software = 22,
    CommandConnect_Get_Config = 23,
    CommandConnect_Restore_Valid_Equalizer = 24,
    CommandConnect_Get_Config_Aux = 25,
    CommandConnect_Get_ADC = 26,
    CommandConnect_Reconfigure_Trigger = 27,
    CommandConnect_Set_First_Program_Flag = 28,
    CommandConnect_Reset_Procedure = 29,
    CommandConnect_Connected_With_Blocking_DVM = 30,
};
constexpr int kDeviceConnectStateCount = 31;

namespace voka {

// Name of a state (null outside 0..30).
const char* DeviceConnectStateName(int state);
// The line a state's step writes to standard output (null outside 0..30). It is the
// state's name, except that the temperature-coefficient step shares the trace of the
// configuration read.
const char* DeviceConnectStateTrace(int state);

// What the kind letter of a version reply says.
enum class DeviceVersionKind {
    UnitProgram,     // 'T'
    UnitBootloader,  // 'B'
    CardProgram,     // 'k'
    CardBootloader,  // 'K'
    Unknown,         // any other letter, or an empty text
};
DeviceVersionKind ClassifyDeviceVersion(const std::string& versionText);
// 1 for the unit, 2 for the programming card, 0 for an unknown kind.
int DeviceIdOfVersion(DeviceVersionKind kind);
bool IsBootloaderVersion(DeviceVersionKind kind);

// The version text without its kind letter (empty for an empty text).
std::string VersionNumberText(const std::string& versionText);

// A bootloader that gives "0.1" as its number is counted, not asked for its program.
bool IsBootDetectedNumber(const std::string& numberText);

// The unit firmware the desktop works with: "T^_^", or a version number of 1.7 or more.
bool IsSupportedUnitFirmware(const std::string& versionText);

// Firmware 1.7 and 1.8 need the trigger equalizer at 1.
bool NeedsEqualizerRepair(double versionNumber, uint8_t equalizer);

// The first-program flag a unit carries once it has been programmed.
constexpr uint8_t kFirstProgramFlagValue = 0xAC;
constexpr uint8_t kEepromFirstProgramFlag = 0x1D;
constexpr uint8_t kEepromTriggerEqualizer = 0x0E;

// Limits of the two answer counters.
constexpr unsigned kVersionAnswerLimit = 5;
constexpr unsigned kBootDetectedLimit = 3;

}  // namespace voka
