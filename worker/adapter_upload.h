// The firmware upload of the USB-Dromo adapter itself through its bootloader, one step
// per call. The worker calls Step for every step record of the adapter queue (code 2)
// and re-arms TimerUpgradeProgrammer with the returned delay. While it runs, the unit or
// card behind the adapter is offline and the unit connection is paused.
#pragma once

#include <cstdint>
#include <string>

#include "worker/commands.h"
#include "worker/event_payloads.h"
#include "worker/upload_context.h"
#include "worker/upload_steps.h"

enum AdapterUploadState {
    BootProgrammer_Success = 0,
    BootProgrammer_Failed = 1,
    BootProgrammer_Abort = 2,
    BootProgrammer_Start = 3,
    BootProgrammer_Clear_Program_Flag = 4,
    BootProgrammer_Write_Blocks = 5,
    BootProgrammer_Run_New_Program = 6,
    BootProgrammer_Reset = 7,
    BootProgrammer_After_Reset = 8,
    BootProgrammer_Check_Bootloader = 9,
    BootProgrammer_Reupload_Blocks = 10,
    BootProgrammer_Recalculate_LRC_Table = 11,
    BootProgrammer_Get_LRC_Table = 12,
    BootProgrammer_Check_LRC_Table = 13,
    BootProgrammer_Check_Restart = 14,
};

// "Write_Blocks" for BootProgrammer_Write_Blocks; null outside 0..14.
const char* AdapterUploadStateName(int state);

class AdapterUpload : private UploadSteps {
public:
    explicit AdapterUpload(const UploadContext& context);

    // One step of the upload whose record is `upload`; returns the milliseconds before
    // the next step. A state outside 0..14 does nothing and returns 0.
    uint32_t Step(AdapterUpgradeRecord& upload);
    // The same with the step record of the adapter queue (its data is the upload record).
    uint32_t Step(QueuePCmd& command);

private:
    int Start(AdapterUpgradeRecord& upload);
    int AfterReset(AdapterUpgradeRecord& upload);
    int CheckBootloader(AdapterUpgradeRecord& upload);
    int WriteBlocks(AdapterUpgradeRecord& upload);
    int CheckLRCTable(AdapterUpgradeRecord& upload);
    int ReuploadBlocks(AdapterUpgradeRecord& upload);
    int CheckRestart(AdapterUpgradeRecord& upload);
    int Success(AdapterUpgradeRecord& upload);
    int Failed(AdapterUpgradeRecord& upload);
    // The end of an upload whose image the check refused with `error`.
    int Refused(AdapterUpgradeRecord& upload, const std::string& error);

    bool Require(AdapterUpgradeRecord& upload, int command, const char* failure);
};
