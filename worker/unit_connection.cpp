/*
 * Turns raw connection values into answers: a state number into its name or trace text, and a
 * version reply such as "T1.9" into a device kind, a device number and firmware tests.
 * ClassifyDeviceVersion supplies the kind that DeviceIdOfVersion and IsBootloaderVersion work on,
 * while VersionNumberText cuts out the part that is read as a number. No function keeps state
 * between calls.
 */
#include "unit_connection.h"

#include "helpers.h"

namespace voka {

namespace {

// Entry i is the name of state i, so the order must follow DeviceConnectState. The fixed size
// makes one name too many a compile error, but a missing one only leaves a null pointer at the
// end.
const char* const kStateNames[kDeviceConnectStateCount] = {
    "CommandConnect_Connected",
    "CommandConnect_Not_Connected",
    "CommandConnect_Boot_Detected",
    "CommandConnect_Get_Serial",
    "CommandConnect_Get_Serial_Without_Software",
    "CommandConnect_Get_Serial_After_Program_Failure",
    "CommandConnect_Enable_Power_Supply",
    "CommandConnect_Check_Device",
    "CommandConnect_Get_PCB_Data",
    "CommandConnect_Get_PCB_Data_Without_Software",
    "CommandConnect_Get_PCB_Data_After_Program_Failure",
    "CommandConnect_Update_Led_Connect_State",
    "CommandConnect_Update_Led_Disconnect_State",
    "CommandConnect_Reset",
    "CommandConnect_Pre_Reset",
    "CommandConnect_Reset_Without_Software",
    "CommandConnect_Pre_Reset_Without_Software",
    "CommandConnect_Reset_After_Program_Failure",
    "CommandConnect_Get_Version_After_Program_Failure",
    "CommandConnect_Connected_After_Program_Failure",
    "CommandConnect_Pre_Reset_After_Program_Failure",
    "CommandConnect_Get_Errors",
    "CommandConnect_Connected_Without_Software",
    "CommandConnect_Get_Config",
    "CommandConnect_Restore_Valid_Equalizer",
    "CommandConnect_Get_Config_Aux",
    "CommandConnect_Get_ADC",
    "CommandConnect_Reconfigure_Trigger",
    "CommandConnect_Set_First_Program_Flag",
    "CommandConnect_Reset_Procedure",
    "CommandConnect_Connected_With_Blocking_DVM",
};

}  // namespace

const char* DeviceConnectStateName(int state) {
    if (state < 0 || state >= kDeviceConnectStateCount) return nullptr;
    return kStateNames[state];
}

// State 25 gives entry 23; every other value goes through the range check of
// DeviceConnectStateName.
const char* DeviceConnectStateTrace(int state) {
    if (state == CommandConnect_Get_Config_Aux) return kStateNames[CommandConnect_Get_Config];
    return DeviceConnectStateName(state);
}

DeviceVersionKind ClassifyDeviceVersion(const std::string& versionText) {
    if (versionText.empty()) return DeviceVersionKind::Unknown;
    switch (versionText[0]) {
    case 'T': return DeviceVersionKind::UnitProgram;
    case 'B': return DeviceVersionKind::UnitBootloader;
    case 'k': return DeviceVersionKind::CardProgram;
    case 'K': return DeviceVersionKind::CardBootloader;
    default: return DeviceVersionKind::Unknown;
    }
}

int DeviceIdOfVersion(DeviceVersionKind kind) {
    switch (kind) {
    case DeviceVersionKind::UnitProgram:
    case DeviceVersionKind::UnitBootloader: return 1;
    case DeviceVersionKind::CardProgram:
    case DeviceVersionKind::CardBootloader: return 2;
    default: return 0;
    }
}

bool IsBootloaderVersion(DeviceVersionKind kind) {
    return kind == DeviceVersionKind::UnitBootloader || kind == DeviceVersionKind::CardBootloader;
}

std::string VersionNumberText(const std::string& versionText) {
    return versionText.empty() ? std::string() : versionText.substr(1);
}

bool IsBootDetectedNumber(const std::string& numberText) { return numberText == "0.1"; }

bool IsSupportedUnitFirmware(const std::string& versionText) {
    // Accepted before the number test, because "^_^" holds no number to compare.
    if (versionText == "T^_^") return true;
    if (versionText.empty()) return false;
    // Only the number counts here, the letter is dropped unread: "T1.9" passes with 1.9, "T1.6"
    // does not.
    return StdStringToDouble(VersionNumberText(versionText)) >= 1.7;
}

bool NeedsEqualizerRepair(double versionNumber, uint8_t equalizer) {
    // The comparison is exact, so it suits a number read straight from the version text, not one
    // reached by arithmetic. 1.8 with equalizer 0 gives true, 1.9 with 0 gives false.
    return (versionNumber == 1.7 || versionNumber == 1.8) && equalizer != 1;
}

}  // namespace voka
