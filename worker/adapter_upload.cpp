#include "worker/adapter_upload.h"

#include "device/helpers.h"
#include "device/karvo.h"
#include "worker/frame_ids.h"
#include "worker/posters.h"
#include "worker/unit_connection.h"
#include "worker/upload_common.h"

using namespace upload_common;

namespace {

// Indexed by the state's numeric value, so the order must match AdapterUploadState; a new state
// needs its name at the same position.
const char* const kStateNames[] = {
    "Success",         "Failed",      "Abort",       "Start",
    "Clear_Program_Flag", "Write_Blocks", "Run_New_Program", "Reset",
    "After_Reset",     "Check_Bootloader", "Reupload_Blocks", "Recalculate_LRC_Table",
    "Get_LRC_Table",   "Check_LRC_Table", "Check_Restart",
};
constexpr int kStateCount = sizeof kStateNames / sizeof kStateNames[0];

constexpr uint32_t kGaugeExtra = 3;
const char* const kApplicationLetter = "p";
const char* const kBootloaderLetter = "P";
const char* const kTooLate = "FAIL (too late, USB-Dromo in normal state)\n";

}  // namespace

const char* AdapterUploadStateName(int state) {
    // The bounds test keeps the index inside the table: 14 gives "Check_Restart", while 15 and -1
    // give null.
    return state >= 0 && state < kStateCount ? kStateNames[state] : nullptr;
}

AdapterUpload::AdapterUpload(const UploadContext& context)
    : UploadSteps(context, FrameIds::ID_GAUGE2, FrameIds::ID_STATICTEXT75, kGaugeExtra) {}

// The cast is not checked, so the command's data must point to an AdapterUpgradeRecord or be null.
// A null record changes nothing and returns 0.
uint32_t AdapterUpload::Step(QueuePCmd& command) {
    auto* upload = static_cast<AdapterUpgradeRecord*>(command.data);
    return upload != nullptr ? Step(*upload) : 0;
}

// The handlers return int, which is converted to uint32_t here, so a negative delay would become a
// huge one; they return 0 or 300.
uint32_t AdapterUpload::Step(AdapterUpgradeRecord& upload) {
    Karvo& k = c_.karvo;
    switch (upload.AdapterUpgradeState) {
    case BootProgrammer_Start:
        return Start(upload);
    case BootProgrammer_Reset:
        k.Command(K_Command_Programmer_Reset);  // the adapter restarts into its bootloader
        upload.AdapterUpgradeState = BootProgrammer_After_Reset;
        // The next step waits 100 ms before it asks the restarting adapter for its version.
        return 100;
    case BootProgrammer_After_Reset:
        return AfterReset(upload);
    case BootProgrammer_Check_Bootloader:
        return CheckBootloader(upload);
    case BootProgrammer_Clear_Program_Flag:
        // Require has already set Failed when it returns false, so the states built on it name
        // only their successor.
        if (Require(upload, K_Command_Clear_Program_Flag, " - Failed to clear program flag.\n")) {
            GaugeStep();
            upload.AdapterUpgradeState = BootProgrammer_Write_Blocks;
        }
        return 0;
    case BootProgrammer_Write_Blocks:
        return WriteBlocks(upload);
    case BootProgrammer_Recalculate_LRC_Table:
        Label(FrameIds::ID_STATICTEXT75, "Finalizing... (Remaining time: Less than 5s)", evtcolour::Black);
        Label(FrameIds::ID_STATICTEXT70, "Finalizing... (Remaining time: Less than 5s)", evtcolour::Black);
        if (Require(upload, K_Command_Recalculate_LRC_Table, " - Failed to recalculate LRC table.\n")) {
            GaugeStep();
            upload.AdapterUpgradeState = BootProgrammer_Get_LRC_Table;
        }
        return 0;
    case BootProgrammer_Get_LRC_Table:
        // This state is entered after the recalculation and again after each pass of re-uploaded
        // blocks, so every check works on a newly requested table.
        if (Require(upload, K_Command_Get_LRC_Table, " - Failed to get LRC table (after program flashing).\n"))
            upload.AdapterUpgradeState = BootProgrammer_Check_LRC_Table;
        return 0;
    case BootProgrammer_Check_LRC_Table:
        return CheckLRCTable(upload);
    case BootProgrammer_Reupload_Blocks:
        return ReuploadBlocks(upload);
    case BootProgrammer_Run_New_Program:
        Log(" - Attempting to run uploaded software ... ");
        // The command's result is not used; whether the program started is decided in
        // Check_Restart, which can lead back here.
        k.Command(K_Command_Run_New_Program);
        GaugeStep();
        upload.AdapterUpgradeState = BootProgrammer_Check_Restart;
        return 0;
    case BootProgrammer_Check_Restart:
        return CheckRestart(upload);
    case BootProgrammer_Success:
        return Success(upload);
    case BootProgrammer_Failed:
        return Failed(upload);
    case BootProgrammer_Abort:
        k.Command(K_Command_Programmer_Reset);
        Label(FrameIds::ID_STATICTEXT75, "N/A (upgrade required)", evtcolour::Red);
        Log(" - Upload aborted.\n");
        // The timer is still running at this point; the next step handles Failed, which stops it
        // and posts the final updates to the window.
        upload.AdapterUpgradeState = BootProgrammer_Failed;
        return 0;
    default:
        return 0;
    }
}

int AdapterUpload::Start(AdapterUpgradeRecord& upload) {
    Karvo& k = c_.karvo;
    Reset(k.GetProgrammerVersion());

    // The image is checked before anything else: a refused one leaves both devices and
    // their looks as they were.
    k.LoadBootData(c_.DownloadedProgrammerImage);  // an unreadable stream loads nothing
    std::string error;
    if (!k.DecryptProgrammerData(error)) return Refused(upload, error);
    TakeImage();

    // The unit or card goes offline; its connection starts again from the reset.
    c_.ConnectedDeviceID = DeviceID_None;
    c_.FirmwareListLoaded = false;
    if (c_.SetControlsColor) c_.SetControlsColor(false);
    k.SetKarvoConnection(false);
    k.SetKarvoSoftwareState(false);
    c_.DeviceConnectionState = CommandConnect_Reset_Procedure;

    Label(FrameIds::ID_STATICTEXT69, "Disconnected", evtcolour::Red);
    Label(FrameIds::ID_STATICTEXT50, "Disconnected", evtcolour::Black);
    Label(FrameIds::ID_STATICTEXT45, "N/A", evtcolour::Black);
    Label(FrameIds::ID_STATICTEXT46, "N/A", evtcolour::Black);
    Label(FrameIds::ID_STATICTEXT42, "N/A", evtcolour::Black);
    if (c_.ForgetUnitTexts) c_.ForgetUnitTexts();

    Label(FrameIds::ID_STATICTEXT74, "Connected", evtcolour::Black);
    Label(FrameIds::ID_STATICTEXT75, "Uploading... (Calculating remaining time...)", evtcolour::Black);
    Label(FrameIds::ID_STATICTEXT70, "Uploading... (Calculating remaining time...)", evtcolour::Black);

    k.FlushTXRX();
    Log(" - Program file loaded successfully.\n");
    k.SetBlockCounter(0);
    c_.posters.UpdateGUI_Gauge_SetRange(FrameIds::ID_GAUGE2, GaugeRange());
    if (c_.TimerDeviceConnection.IsRunning()) c_.TimerDeviceConnection.Stop();
    upload.AdapterUpgradeState = BootProgrammer_Reset;
    return 0;
}

int AdapterUpload::Refused(AdapterUpgradeRecord& upload, const std::string& error) {
    EndRefused(error, FrameIds::ID_STATICTEXT79, FrameIds::ID_BUTTON14, c_.TimerUpgradeProgrammer);
    upload.AdapterUpgradeState = BootProgrammer_Failed;
    c_.posters.UpdateGUI_AfterUpgradeProgFailure(upload.AdapterUpgradeFromWeb, true);
    return 0;
}

// Looks for the bootloader after a reset. No answer, an application that is already running or an
// unknown letter leads back to Reset, and the loop ends in Failed once BootloaderAttemptLeft
// refuses another try.
int AdapterUpload::AfterReset(AdapterUpgradeRecord& upload) {
    Karvo& k = c_.karvo;
    if (!BootloaderAttemptLeft()) {
        upload.AdapterUpgradeState = BootProgrammer_Failed;
        return 0;
    }
    if (k.Command(K_Command_Get_Programmer_Version) != K_OK) {
        Append("FAILED (no answer)\n");
        upload.AdapterUpgradeState = BootProgrammer_Reset;
        return 0;
    }
    const std::string version = k.GetProgrammerVersion();
    // This test must come before the plain application letter test, which would otherwise send
    // such a bootloader back to Reset. The letter "p" with number 0.1 goes to the probe, with 1.0
    // it counts as too late.
    if (HasLetter(version, kApplicationLetter) && StdStringToDouble(NumberText(version)) == 0.1) {
        // Some bootloaders report as the application with number 0.1: the LED probe decides.
        upload.AdapterUpgradeState = BootProgrammer_Check_Bootloader;
    } else if (HasLetter(version, kApplicationLetter)) {
        Append(kTooLate);
        upload.AdapterUpgradeState = BootProgrammer_Reset;
    } else if (HasLetter(version, kBootloaderLetter)) {
        Append("SUCCESS\n");
        Append(CurrentTime() + " - Bootloader version: " + version + "\n");
        upload.AdapterUpgradeState = BootProgrammer_Clear_Program_Flag;
    } else {
        Append("FAIL (unrecognized state)\n");
        upload.AdapterUpgradeState = BootProgrammer_Reset;
    }
    GaugeStep();
    return 0;
}

int AdapterUpload::CheckBootloader(AdapterUpgradeRecord& upload) {
    Karvo& k = c_.karvo;
    // Only the adapter's application answers the LED command.
    if (k.Command(K_Command_Set_Led_Color) == K_OK) {
        Append(kTooLate);
        upload.AdapterUpgradeState = BootProgrammer_Reset;
    } else {
        Append("SUCCESS\n");
        Append(CurrentTime() + " - Bootloader version: " + k.GetProgrammerVersion() + "\n");
        upload.AdapterUpgradeState = BootProgrammer_Clear_Program_Flag;
    }
    return 0;
}

// Handles one block per step, so a long image is spread over many calls. The state stays the same
// until WriteBlock reports the last block or gives up.
int AdapterUpload::WriteBlocks(AdapterUpgradeRecord& upload) {
    switch (WriteBlock()) {
    case Block::Written:
    case Block::Resend:  // the same block again
        upload.AdapterUpgradeState = BootProgrammer_Write_Blocks;
        break;
    case Block::WrittenLast:
        upload.AdapterUpgradeState = BootProgrammer_Recalculate_LRC_Table;
        break;
    case Block::GiveUp:
        upload.AdapterUpgradeState = BootProgrammer_Failed;
        break;
    }
    return 0;
}

// A matching table leads on to the new program after a pause of 300 ms. Otherwise blocks are sent
// again and the table is fetched and checked once more, until CheckTable gives up.
int AdapterUpload::CheckLRCTable(AdapterUpgradeRecord& upload) {
    switch (CheckTable()) {
    case Table::Clean:
        upload.AdapterUpgradeState = BootProgrammer_Run_New_Program;
        return 300;
    case Table::Reupload:
        upload.AdapterUpgradeState = BootProgrammer_Reupload_Blocks;
        break;
    case Table::GiveUp:
        upload.AdapterUpgradeState = BootProgrammer_Failed;
        break;
    }
    return 0;
}

int AdapterUpload::ReuploadBlocks(AdapterUpgradeRecord& upload) {
    // The state is left unchanged while ReuploadNextBlock returns true, so the next step sends
    // another block.
    if (!ReuploadNextBlock()) upload.AdapterUpgradeState = BootProgrammer_Get_LRC_Table;  // the table again, no recalculation
    return 0;
}

int AdapterUpload::CheckRestart(AdapterUpgradeRecord& upload) {
    // The class name is needed because this method hides the inherited one of the same name. The
    // version command, its getter and the two letters adapt the shared check to the adapter.
    switch (UploadSteps::CheckRestart(K_Command_Get_Programmer_Version, &Karvo::GetProgrammerVersion,
                                      kApplicationLetter, kBootloaderLetter)) {
    case Restart::Running:
        upload.AdapterUpgradeState = BootProgrammer_Success;
        break;
    case Restart::Again:
        upload.AdapterUpgradeState = BootProgrammer_Run_New_Program;
        break;
    case Restart::GiveUp:
        upload.AdapterUpgradeState = BootProgrammer_Failed;
        break;
    }
    return 0;
}

int AdapterUpload::Success(AdapterUpgradeRecord& upload) {
    WorkerPosters& p = c_.posters;
    p.UpdateGUI_Gauge_SetValue(FrameIds::ID_GAUGE2, GaugeRange());
    Log(" - Software upload finished successfully.\n");
    Label(FrameIds::ID_STATICTEXT70, "Software upload finished successfully.", evtcolour::Green);
    // The colour is set first, since the command that follows carries no colour argument.
    c_.karvo.Set_Led_Color(A_Led_Idle);
    c_.karvo.Command(K_Command_Set_Led_Color);
    p.UpdateGUI_Gauge_SetValue(FrameIds::ID_GAUGE2, 0);
    // The record stays in the Success state; stopping the timer is what ends the stepping.
    c_.TimerUpgradeProgrammer.Stop();
    c_.TimerDeviceConnection.Start(500);  // the unit connection starts again from its reset
    p.UpdateGUI_AfterUpgradeProgSuccess(upload.AdapterUpgradeFromWeb);
    return 0;
}

int AdapterUpload::Failed(AdapterUpgradeRecord& upload) {
    WorkerPosters& p = c_.posters;
    c_.karvo.Command(K_Command_Programmer_Reset);
    Log(" - Software upload failed.\n");
    WriteFailureLines();
    Label(FrameIds::ID_STATICTEXT70, "Software upload failed.", evtcolour::Red);
    Label(FrameIds::ID_STATICTEXT75, "N/A (upgrade required)", evtcolour::Red);
    Label(FrameIds::ID_STATICTEXT79, "-", evtcolour::Black);
    p.UpdateGUI_Button_Set_Enable(FrameIds::ID_BUTTON14, true);
    p.UpdateGUI_Gauge_SetValue(FrameIds::ID_GAUGE2, 0);
    c_.TimerUpgradeProgrammer.Stop();
    // The unit connection stays stopped until the adapter discovery connects again.
    p.UpdateGUI_AfterUpgradeProgFailure(upload.AdapterUpgradeFromWeb);
    return 0;
}

// Sends one command that the upload cannot do without. On failure it logs the given text and moves
// the record to Failed, so the caller must not set a state after false.
bool AdapterUpload::Require(AdapterUpgradeRecord& upload, int command, const char* failure) {
    if (Send(command) == K_OK) return true;
    Log(failure);
    upload.AdapterUpgradeState = BootProgrammer_Failed;
    return false;
}
