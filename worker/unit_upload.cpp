/*
 * Runs the firmware upload of a unit or programming card as a state machine. The state lives in
 * the upload record: Step runs the one it finds there, the helper stores the state that follows,
 * and the next call goes on from it. The normal road is image check, power cycle into the
 * bootloader, flag, identity, blocks, table check, start of the new program and a version check.
 * Errors lead to the failed state, whose step hands the line back to the connection timer. Block,
 * table and restart bookkeeping comes from the base class, so Start has to run first.
 */
#include "worker/unit_upload.h"

#include "device/helpers.h"
#include "device/karvo.h"
#include "worker/frame_ids.h"
#include "worker/posters.h"
#include "worker/upload_common.h"

using namespace upload_common;

namespace {

// Indexed by the state's number, so the order must follow the numbers of the BootDevice_ states; a
// name put in the wrong place would mislabel the trace of each state after it.
const char* const kStateNames[] = {
    "Success",        "Failed",         "Abort",           "Start",
    "Clear_Program_Flag", "Leds_Enable", "Leds_Reenable",  "Write_Blocks",
    "Run_New_Program", "Pre_Reset",     "Reset",           "After_Reset",
    "Get_Serial_Number", "Get_PCB_Data", "Reupload_Blocks", "Recalculate_LRC_Table",
    "Get_LRC_Table",  "Check_LRC_Table", "Check_Restart",
};
// Taken from the array, so the range test follows when a name is added: 19 names now, states 0 to
// 18.
constexpr int kStateCount = sizeof kStateNames / sizeof kStateNames[0];

// Steps beyond the blocks: power cycles, flag, identity, table and restart checks.
constexpr uint32_t kGaugeExtra = 12;

}  // namespace

// State 0 gives "Success" and 18 gives "Check_Restart"; -1 and 19 give null, which Step takes as a
// state it must not run.
const char* UnitUploadStateName(int state) {
    return state >= 0 && state < kStateCount ? kStateNames[state] : nullptr;
}

UnitUpload::UnitUpload(const UploadContext& context)
    : UploadSteps(context, FrameIds::ID_GAUGE1, FrameIds::ID_STATICTEXT45, kGaugeExtra) {}

// The data pointer is cast unchecked, so the command must carry a UnitUpgradeRecord or null; with
// null nothing is run and the result is 0.
uint32_t UnitUpload::Step(QueueKCmd& command) {
    auto* upload = static_cast<UnitUpgradeRecord*>(command.data);
    return upload != nullptr ? Step(*upload) : 0;
}

// Runs one state and returns. A number without a name leaves the record as it is and sends nothing
// to the device.
uint32_t UnitUpload::Step(UnitUpgradeRecord& upload) {
    const int state = upload.UnitUpgradeState;
    const char* name = UnitUploadStateName(state);
    if (name == nullptr) return 0;
    Trace(c_, std::string("UpgradeDevice: BootDevice_") + name + "\n");

    Karvo& k = c_.karvo;
    switch (state) {
    case BootDevice_Start:
        return Start(upload);
    // Switching off and on are separate states with a returned 200 after each. The answers to both
    // commands are not tested: After_Reset judges the power cycle by the version reply and comes
    // back here if it did not reach the bootloader.
    case BootDevice_Pre_Reset:
        k.Set_Ster_Line(0);  // supply off
        k.Command(K_Command_Set_Ster_Line);
        upload.UnitUpgradeState = BootDevice_Reset;
        return 200;
    case BootDevice_Reset:
        k.Set_Ster_Line(1);  // supply on: the bootloader listens for a moment
        k.Command(K_Command_Set_Ster_Line);
        upload.UnitUpgradeState = BootDevice_After_Reset;
        return 200;
    case BootDevice_After_Reset:
        return AfterReset(upload);
    case BootDevice_Clear_Program_Flag:
        if (Require(upload, K_Command_Clear_Program_Flag, " - Failed to clear program flag.\n")) {
            GaugeStep();
            // Only a programming card takes the extra LED step; a unit goes straight on to its
            // serial number.
            upload.UnitUpgradeState = k.GetDeviceID() == DeviceID_ProgrammingCard ? BootDevice_Leds_Enable
                                                                                : BootDevice_Get_Serial_Number;
        }
        return 0;
    case BootDevice_Leds_Enable:
        if (Require(upload, K_Command_Leds_Enable, " - Failed to enable LEDs.\n"))
            upload.UnitUpgradeState = BootDevice_Get_Serial_Number;
        return 0;
    // Unlike Leds_Enable, the result is ignored here: the block is sent again in either case, and
    // WriteBlock decides whether the upload goes on.
    case BootDevice_Leds_Reenable:
        Send(K_Command_Leds_Enable);  // the card's LEDs again before a resend
        upload.UnitUpgradeState = BootDevice_Write_Blocks;
        return 0;
    case BootDevice_Get_Serial_Number:
        if (Require(upload, K_Command_Get_Serial, " - Failed to get serial number.\n")) {
            Log(" - Serial Number: " + k.GetSerial());
            Append("\n");
            GaugeStep();
            upload.UnitUpgradeState = BootDevice_Get_PCB_Data;
        }
        return 0;
    case BootDevice_Get_PCB_Data:
        if (Require(upload, K_Command_Get_PCB_Data, " - Failed to get PCB data.\n")) {
            Log(" - PCB data: " + k.GetPCBData());
            Append("\n");
            GaugeStep();
            upload.UnitUpgradeState = BootDevice_Write_Blocks;
        }
        return 0;
    case BootDevice_Write_Blocks:
        return WriteBlocks(upload);
    // Both labels are posted before the command, so the window can show the final phase while the
    // worker waits for the answer.
    case BootDevice_Recalculate_LRC_Table:
        Label(FrameIds::ID_STATICTEXT45, "Finalizing... (Remaining time: Less than 10s)", evtcolour::Black);
        Label(FrameIds::ID_STATICTEXT70, "Finalizing... (Remaining time: Less than 10s)", evtcolour::Black);
        if (Require(upload, K_Command_Recalculate_LRC_Table, " - Failed to recalculate LRC table.\n")) {
            GaugeStep();
            upload.UnitUpgradeState = BootDevice_Get_LRC_Table;
        }
        return 0;
    // Entered after the recalculation and again after each round of resent blocks, so the check
    // works on a freshly read table.
    case BootDevice_Get_LRC_Table:
        if (Require(upload, K_Command_Get_LRC_Table, " - Failed to get LRC table (after program flashing).\n"))
            upload.UnitUpgradeState = BootDevice_Check_LRC_Table;
        return 0;
    case BootDevice_Check_LRC_Table:
        return CheckLRCTable(upload);
    case BootDevice_Reupload_Blocks:
        return ReuploadBlocks(upload);
    case BootDevice_Run_New_Program:
        return RunNewProgram(upload);
    case BootDevice_Check_Restart:
        return CheckRestart(upload);
    case BootDevice_Success:
        return Success(upload);
    case BootDevice_Failed:
        return Failed(upload);
    // Only marks the upload as aborted; the next step runs Failed, which stops the upload timer
    // and starts the connection timer.
    case BootDevice_Abort:
        Label(FrameIds::ID_STATICTEXT45, "N/A (upgrade required)", evtcolour::Red);
        Log(" - Upload aborted.\n");
        upload.UnitUpgradeState = BootDevice_Failed;
        return 0;
    default:
        return 0;
    }
}

int UnitUpload::Start(UnitUpgradeRecord& upload) {
    Karvo& k = c_.karvo;
    Reset(k.GetVersion());

    // The image is checked before anything else: a refused one leaves the device and its
    // look as they were. A stream that cannot be read loads nothing; the check then
    // refuses the empty image.
    k.LoadBootData(c_.DownloadedImage);
    std::string error;
    // Returning here comes before the LED, the gauge and the connection timer are touched, so a
    // refused image needs none of them put back.
    if (!k.DecryptData(error)) return Refused(upload, error);
    TakeImage();

    // The letters let AfterReset and CheckRestart tell a running program from a bootloader. Case
    // matters for the card: "k" is its program, "K" its bootloader.
    switch (k.GetDeviceID()) {
    case DeviceID_Karvo:
        application_letter_ = "T";
        bootloader_letter_ = "B";
        Label(FrameIds::ID_STATICTEXT50, "KARVO", evtcolour::Black);
        break;
    case DeviceID_ProgrammingCard:
        application_letter_ = "k";
        bootloader_letter_ = "K";
        Label(FrameIds::ID_STATICTEXT50, "PROGRAMMING CARD", evtcolour::Black);
        break;
    default:
        break;
    }
    Label(FrameIds::ID_STATICTEXT45, "Uploading... (Calculating remaining time...)", evtcolour::Black);
    Label(FrameIds::ID_STATICTEXT70, "Uploading... (Calculating remaining time...)", evtcolour::Black);

    k.FlushTXRX();
    SetLed(A_Led_Busy);
    Log(" - Program file loaded successfully.\n");
    k.SetBlockCounter(0);
    c_.posters.UpdateGUI_Gauge_SetRange(FrameIds::ID_GAUGE1, GaugeRange());
    // The connection timer's steps use the same line and would mix with the upload's commands;
    // Success and Failed start it again at 500.
    if (c_.TimerDeviceConnection.IsRunning()) c_.TimerDeviceConnection.Stop();
    upload.UnitUpgradeState = BootDevice_Pre_Reset;
    return 0;
}

int UnitUpload::AfterReset(UnitUpgradeRecord& upload) {
    Karvo& k = c_.karvo;
    // Bounds the loop Pre_Reset, Reset, After_Reset: each failed try below goes back to Pre_Reset,
    // and only this test ends the retries.
    if (!BootloaderAttemptLeft()) {
        upload.UnitUpgradeState = BootDevice_Failed;
        return 0;
    }
    if (k.Command(K_Command_Get_Version) != K_OK) {
        Append("FAILED (no answer)\n");
        upload.UnitUpgradeState = BootDevice_Pre_Reset;
        return 0;
    }
    const std::string version = k.GetVersion();
    // A unit answering with "T" has already started its program, so the moment for the bootloader
    // was missed and the supply is cycled again; "B" lets the upload go on.
    if (HasLetter(version, application_letter_)) {
        Append("FAIL (too late, KARVO in normal state)\n");
        upload.UnitUpgradeState = BootDevice_Pre_Reset;
    } else if (HasLetter(version, bootloader_letter_)) {
        Append("SUCCESS\n");
        Append(CurrentTime() + " - Bootloader version: " + version + "\n");
        upload.UnitUpgradeState = BootDevice_Clear_Program_Flag;
    } else {
        Append("FAIL (unrecognized state)\n");
        upload.UnitUpgradeState = BootDevice_Pre_Reset;
    }
    // Reached for any version reply, even a late or unknown one; a try without an answer returned
    // earlier and does not move the gauge.
    GaugeStep();
    return 0;
}

int UnitUpload::WriteBlocks(UnitUpgradeRecord& upload) {
    switch (WriteBlock()) {
    case Block::Written:
        upload.UnitUpgradeState = BootDevice_Write_Blocks;
        break;
    case Block::WrittenLast:
        upload.UnitUpgradeState = BootDevice_Recalculate_LRC_Table;
        break;
    // A unit repeats the block directly, a card goes through Leds_Reenable first, and any other
    // device ID ends the upload as failed.
    case Block::Resend:
        // The card's LEDs are enabled again before it takes the block once more.
        switch (c_.karvo.GetDeviceID()) {
        case DeviceID_Karvo:
            upload.UnitUpgradeState = BootDevice_Write_Blocks;
            break;
        case DeviceID_ProgrammingCard:
            upload.UnitUpgradeState = BootDevice_Leds_Reenable;
            break;
        default:
            upload.UnitUpgradeState = BootDevice_Failed;
            break;
        }
        break;
    case Block::GiveUp:
        upload.UnitUpgradeState = BootDevice_Failed;
        break;
    }
    return 0;
}

// A table that needs repair leads to Reupload_Blocks, then Get_LRC_Table, then back here, until
// CheckTable reports it clean or gives up.
int UnitUpload::CheckLRCTable(UnitUpgradeRecord& upload) {
    switch (CheckTable()) {
    case Table::Clean:
        upload.UnitUpgradeState = BootDevice_Run_New_Program;
        return 150;
    case Table::Reupload:
        upload.UnitUpgradeState = BootDevice_Reupload_Blocks;
        break;
    case Table::GiveUp:
        upload.UnitUpgradeState = BootDevice_Failed;
        break;
    }
    return 0;
}

int UnitUpload::ReuploadBlocks(UnitUpgradeRecord& upload) {
    // While ReuploadNextBlock gives true the state stays as it is, so the next step calls it
    // again.
    if (!ReuploadNextBlock()) upload.UnitUpgradeState = BootDevice_Get_LRC_Table;  // the table again, no recalculation
    return 0;
}

int UnitUpload::RunNewProgram(UnitUpgradeRecord& upload) {
    Karvo& k = c_.karvo;
    Log(" - Attempting to run uploaded software ... ");
    // The answer is not tested; whether the program really started is decided by the version query
    // in CheckRestart.
    k.Command(K_Command_Run_New_Program);
    GaugeStep();
    upload.UnitUpgradeState = BootDevice_Check_Restart;
    switch (k.GetDeviceID()) {
    case DeviceID_Karvo:
        return 380;
    case DeviceID_ProgrammingCard:
        return 180;
    default:
        return 0;
    }
}

int UnitUpload::CheckRestart(UnitUpgradeRecord& upload) {
    // The base class name is needed because this method hides the base method of the same name.
    // Restart::Again sends the run command once more rather than only repeating the query.
    switch (UploadSteps::CheckRestart(K_Command_Get_Version, &Karvo::GetVersion, application_letter_, bootloader_letter_)) {
    case Restart::Running:
        upload.UnitUpgradeState = BootDevice_Success;
        break;
    case Restart::Again:
        upload.UnitUpgradeState = BootDevice_Run_New_Program;
        break;
    case Restart::GiveUp:
        upload.UnitUpgradeState = BootDevice_Failed;
        break;
    }
    return 0;
}

int UnitUpload::Success(UnitUpgradeRecord& upload) {
    WorkerPosters& p = c_.posters;
    p.UpdateGUI_Gauge_SetValue(FrameIds::ID_GAUGE1, GaugeRange());
    Log(" - Software upload finished successfully.\n");
    Label(FrameIds::ID_STATICTEXT70, "Software upload finished successfully.", evtcolour::Green);
    SetLed(A_Led_Connected);
    p.UpdateGUI_Gauge_SetValue(FrameIds::ID_GAUGE1, 0);
    // Worker::UploadRunning counts this timer as a running upload, so reports are held back until
    // it stops.
    c_.TimerUpgradeDevice.Stop();
    c_.TimerDeviceConnection.Start(500);
    p.UpdateGUI_AfterUpgradeSuccess(upload.UnitUpgradeFromWeb, c_.karvo.GetVersionNumber());
    return 0;
}

int UnitUpload::Failed(UnitUpgradeRecord& upload) {
    WorkerPosters& p = c_.posters;
    Log(" - Software upload failed.\n");
    WriteFailureLines();
    Label(FrameIds::ID_STATICTEXT70, "Software upload failed.", evtcolour::Red);
    Label(FrameIds::ID_STATICTEXT45, "N/A (upgrade required)", evtcolour::Red);
    Label(FrameIds::ID_STATICTEXT43, "-", evtcolour::Black);
    p.UpdateGUI_Button_Set_Enable(FrameIds::ID_BUTTON1, true);
    SetLed(A_Led_Error);
    p.UpdateGUI_Gauge_SetValue(FrameIds::ID_GAUGE1, 0);
    c_.TimerUpgradeDevice.Stop();
    c_.TimerDeviceConnection.Start(500);
    // The second argument keeps its default of false, which tells the window this was not a
    // refused image; Refused passes true.
    p.UpdateGUI_AfterUpgradeFailure(upload.UnitUpgradeFromWeb);
    return 0;
}

// Called from Start before the connection timer is stopped. It ends the upload itself, without the
// log lines and LED change of Failed.
int UnitUpload::Refused(UnitUpgradeRecord& upload, const std::string& error) {
    EndRefused(error, FrameIds::ID_STATICTEXT43, FrameIds::ID_BUTTON1, c_.TimerUpgradeDevice);
    upload.UnitUpgradeState = BootDevice_Failed;
    c_.posters.UpdateGUI_AfterUpgradeFailure(upload.UnitUpgradeFromWeb, true);
    return 0;
}

// On failure the record already holds the failed state, so a caller must set its next state only
// after true; on success the state is left for the caller to set.
bool UnitUpload::Require(UnitUpgradeRecord& upload, int command, const char* failure) {
    if (Send(command) == K_OK) return true;
    Log(failure);
    upload.UnitUpgradeState = BootDevice_Failed;
    return false;
}

void UnitUpload::SetLed(int colour) const {
    // The colour is stored in the device object first, since the command that follows takes no
    // argument. Its result is dropped, so an LED error never changes the course of the upload.
    c_.karvo.Set_Led_Color(static_cast<A_Led_Color>(colour));
    c_.karvo.Command(K_Command_Set_Led_Color);
}
