// The firmware upload of the KARVO unit or the programming card through the device's
// bootloader, one step per call. The worker calls Step for every step record of the
// device queue (code 8) and re-arms TimerUpgradeDevice with the returned delay.
#pragma once

#include <cstdint>
#include <string>

#include "worker/commands.h"
#include "worker/event_payloads.h"
#include "worker/upload_context.h"
#include "worker/upload_steps.h"

enum UnitUploadState {
    BootDevice_Success = 0,
    BootDevice_Failed = 1,
    BootDevice_Abort = 2,
    BootDevice_Start = 3,
    BootDevice_Clear_Program_Flag = 4,
    BootDevice_Leds_Enable = 5,
    BootDevice_Leds_Reenable = 6,
    BootDevice_Write_Blocks = 7,
    BootDevice_Run_New_Program = 8,
    BootDevice_Pre_Reset = 9,
    BootDevice_Reset = 10,
    BootDevice_After_Reset = 11,
    BootDevice_Get_Serial_Number = 12,
    BootDevice_Get_PCB_Data = 13,
    BootDevice_Reupload_Blocks = 14,
    BootDevice_Recalculate_LRC_Table = 15,
    BootDevice_Get_LRC_Table = 16,
    BootDevice_Check_LRC_Table = 17,
    BootDevice_Check_Restart = 18,
};

// "Write_Blocks" for BootDevice_Write_Blocks; null outside 0..18.
const char* UnitUploadStateName(int state);

class UnitUpload : private UploadSteps {
public:
    explicit UnitUpload(const UploadContext& context);

    // One step of the upload whose record is `upload`; returns the milliseconds before
    // the next step. A state outside 0..18 does nothing and returns 0.
    uint32_t Step(UnitUpgradeRecord& upload);
    // The same with the step record of the device queue (its data is the upload record).
    uint32_t Step(QueueKCmd& command);

private:
    int Start(UnitUpgradeRecord& upload);
    int AfterReset(UnitUpgradeRecord& upload);
    int WriteBlocks(UnitUpgradeRecord& upload);
    int CheckLRCTable(UnitUpgradeRecord& upload);
    int ReuploadBlocks(UnitUpgradeRecord& upload);
    int RunNewProgram(UnitUpgradeRecord& upload);
    int CheckRestart(UnitUpgradeRecord& upload);
    int Success(UnitUpgradeRecord& upload);
    int Failed(UnitUpgradeRecord& upload);
    // The end of an upload whose image the check refused with `error`.
    int Refused(UnitUpgradeRecord& upload, const std::string& error);

    // Sends a command that must succeed; on failure logs `failure` and goes to Failed.
    bool Require(UnitUpgradeRecord& upload, int command, const char* failure);
    void SetLed(int colour) const;

    // The device's kind letters, set by Start from the device being updated.
    std::string application_letter_;
    std::string bootloader_letter_;
};
