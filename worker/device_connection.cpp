// The unit connection: one state per firing of TimerDeviceConnection. It power-cycles the
// KARVO unit or programming card through the adapter's supply line, recognises it by its
// version reply, reads its identity and configuration, keeps its trigger settings off
// covered sensors, shows it connected and then keeps the live view (state 0).
//
// Every failure leads to the reset state, which power-cycles the device and asks again;
// the machine never gives up while the adapter is connected.
#include "worker/worker.h"

#include "worker/frame_ids.h"

#include <cstdio>

#include "trigger_rules.h"
#include "unit_connection.h"

namespace {

// Flushing after the line puts it out before the device command that follows, which may take its
// time; stdout to a file or pipe would otherwise hold it back in its buffer.
void Trace(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The LED value the blink alternates with; the adapter decides what it shows for it.
constexpr A_Led_Color kLedBlinkOff = static_cast<A_Led_Color>(0);

}  // namespace

// ---------------------------------------------------------------------- the step

void Worker::DeviceConnectionProcedure() {
    // The state is read once, so the traced state and the one that runs are the same even if
    // DeviceConnectionState changes in between.
    const int state = DeviceConnectionState.load();
    // A value outside the range runs nothing and is not traced, but the timer below is still
    // re-armed, so a valid state set later is picked up.
    if (state >= 0 && state < kDeviceConnectStateCount) {
        Trace(voka::DeviceConnectStateTrace(state));
        RunDeviceConnectionState(state);
    }
    // The period is set after the step, so the delay chosen by this step spaces the next one. A
    // step that leaves DeviceConnectionDelay alone inherits the delay of the step before it.
    TimerDeviceConnection.SetPeriod(DeviceConnectionDelay);
    TimerDeviceConnection.Restart();
}

// Runs one state and normally names its successor. A unit with a working program goes
// Not_Connected, Get_Serial, Get_PCB_Data, Get_Config, Get_Config_Aux, Get_ADC,
// Reconfigure_Trigger, Set_First_Program_Flag, Get_Errors, Connected. If the bootloader answers
// first, Enable_Power_Supply and Check_Device come in before Get_Serial. A state that sets no
// successor simply runs again at the next firing.
void Worker::RunDeviceConnectionState(int state) {
    switch (state) {
    case CommandConnect_Connected:
        ConnectConnected();
        break;
    case CommandConnect_Not_Connected:
        ConnectNotConnected();
        break;
    case CommandConnect_Boot_Detected:
        karvo->SetKarvoSoftwareState(false);
        // The counter grows in ConnectCheckDevice. Below the limit the device is asked again from
        // Not_Connected; at the limit it is accepted as having no program. Reset_Procedure clears
        // the counter, so a failure in between starts the count anew.
        if (BootDetectedCounter < voka::kBootDetectedLimit) {
            NextConnectState(CommandConnect_Not_Connected, 0);
        } else {
            BootDetectedCounter = voka::kBootDetectedLimit;
            NextConnectState(CommandConnect_Get_Serial_Without_Software, 0);
        }
        break;
    case CommandConnect_Get_Serial:
        // Belongs to the road of a running program only; the two serial states below lead to
        // devices without a working one and do not start it.
        liveView.StartConnection();
        if (karvo->Command(K_Command_Get_Serial) != K_OK) return ConnectFailed();
        NextConnectState(CommandConnect_Get_PCB_Data, 0);
        break;
    // The three serial states send the same command and differ in their successor: the state
    // itself carries the knowledge of which road the device is on, so merging them would lose it.
    case CommandConnect_Get_Serial_Without_Software:
        if (karvo->Command(K_Command_Get_Serial) != K_OK) return ConnectFailed();
        NextConnectState(CommandConnect_Get_PCB_Data_Without_Software, 0);
        break;
    case CommandConnect_Get_Serial_After_Program_Failure:
        if (karvo->Command(K_Command_Get_Serial) != K_OK) return ConnectFailed();
        NextConnectState(CommandConnect_Get_PCB_Data_After_Program_Failure, 0);
        break;
    case CommandConnect_Enable_Power_Supply:
        SetSupplyLine(true);
        // VersionAnswerCounter counts answers in Not_Connected that were not followed by an answer
        // in Check_Device. With a limit of n, the nth such answer raises it to n, the comparison
        // fails here and the program is taken as damaged without another check.
        if (VersionAnswerCounter < voka::kVersionAnswerLimit) {
            NextConnectState(CommandConnect_Check_Device, 400);
        } else {
            // The unit answers just after power-on but never once its program should run.
            std::printf("\n\n\nWYKRYTO USZKODZENIE PROGRAMU\n\n\n");
            std::fflush(stdout);
            // Both counts start from zero again, so the next recognition is not judged by the
            // tries that led to this diagnosis.
            VersionAnswerCounter = 0;
            BootDetectedCounter = 0;
            NextConnectState(CommandConnect_Get_Version_After_Program_Failure, 0);
        }
        break;
    case CommandConnect_Check_Device:
        ConnectCheckDevice();
        break;
    case CommandConnect_Get_PCB_Data:
        ConnectGetPCBData();
        break;
    case CommandConnect_Get_PCB_Data_Without_Software:
        ConnectGetPCBDataWithoutProgram(CommandConnect_Connected_Without_Software);
        break;
    case CommandConnect_Get_PCB_Data_After_Program_Failure:
        ConnectGetPCBDataWithoutProgram(CommandConnect_Connected_After_Program_Failure);
        break;
    case CommandConnect_Update_Led_Connect_State:
    case CommandConnect_Update_Led_Disconnect_State:
        break;  // no road leads here
    case CommandConnect_Reset:
        SetSupplyLine(true);
        // The short 80 ms wait is meant to catch the device while its bootloader still answers;
        // Enable_Power_Supply waits 400 ms instead so that the program can be the one to answer.
        NextConnectState(CommandConnect_Not_Connected, 80);
        break;
    case CommandConnect_Pre_Reset:
        SetSupplyLine(false);
        // Off for 40 ms, then on for 80 ms before the version is asked: a failed try costs about
        // 120 ms plus the time of its commands.
        NextConnectState(CommandConnect_Reset, 40);
        break;
    case CommandConnect_Reset_Without_Software:
        SetSupplyLine(true);
        // One round of the loop without a program takes 50 ms off and 400 ms on. The long wait
        // gives a freshly uploaded program time to start, and ConnectWithoutProgram then
        // recognises it.
        NextConnectState(CommandConnect_Connected_Without_Software, 400);
        break;
    case CommandConnect_Pre_Reset_Without_Software:
        SetSupplyLine(false);
        NextConnectState(CommandConnect_Reset_Without_Software, 50);
        break;
    case CommandConnect_Reset_After_Program_Failure:
        SetSupplyLine(true);
        // The wait is 150 ms and not 400 because this unit answers just after power-on and falls
        // silent later; a longer wait would look like a removed unit.
        NextConnectState(CommandConnect_Connected_After_Program_Failure, 150);
        break;
    case CommandConnect_Get_Version_After_Program_Failure:
        // Asked with no delay after the supply comes on, for the same reason: a unit with a
        // damaged program answers only early.
        if (karvo->Command(K_Command_Get_Version) != K_OK) return ConnectFailed();
        NextConnectState(CommandConnect_Get_Serial_After_Program_Failure, 0);
        break;
    case CommandConnect_Connected_After_Program_Failure:
        // Any answer keeps this loop going, whatever version it holds; silence is its way out. The
        // device is already shown as connected, so ConnectLost is used to take that back from the
        // window.
        if (karvo->Command(K_Command_Get_Version) != K_OK) return ConnectLost();
        BlinkLed();
        NextConnectState(CommandConnect_Pre_Reset_After_Program_Failure, 0);
        break;
    case CommandConnect_Pre_Reset_After_Program_Failure:
        SetSupplyLine(false);
        NextConnectState(CommandConnect_Reset_After_Program_Failure, 50);
        break;
    case CommandConnect_Get_Errors:
        ConnectGetErrors();
        break;
    case CommandConnect_Connected_Without_Software:
        ConnectWithoutProgram();
        break;
    case CommandConnect_Get_Config:
        ConnectGetConfig();
        break;
    case CommandConnect_Restore_Valid_Equalizer:
        // Prepare_Write comes before the byte write, and the device object is changed only once
        // the write has succeeded, so it does not claim a repair the unit did not take.
        if (karvo->Command(K_Command_Prepare_Write) != K_OK) return ConnectFailed();
        karvo->Set_Write_EEPROM_Byte(voka::kEepromTriggerEqualizer, 1);
        if (karvo->Command(K_Command_Write_EEPROM_Byte) != K_OK) return ConnectFailed();
        // The device object follows the unit, so the page and the report show the repair.
        karvo->SetTriggerEqualizer(1);
        NextConnectState(CommandConnect_Get_Config_Aux, 0);
        break;
    case CommandConnect_Get_Config_Aux:
        if (karvo->Command(K_Command_Get_Temp_Coeff) != K_OK) return ConnectFailed();
        NextConnectState(CommandConnect_Get_ADC, 0);
        break;
    case CommandConnect_Get_ADC:
        if (karvo->Command(K_Command_Get_ADC) != K_OK) return ConnectFailed();
        NextConnectState(CommandConnect_Reconfigure_Trigger, 0);
        break;
    case CommandConnect_Reconfigure_Trigger:
        ConnectReconfigureTrigger();
        break;
    case CommandConnect_Set_First_Program_Flag:
        if (karvo->Command(K_Command_Get_First_Program_Flag) != K_OK) return ConnectFailed();
        // The flag is read first and written only when it differs, so a unit that already carries
        // it is spared an EEPROM write at each connection. Prepare_Write was sent by
        // Reconfigure_Trigger, the state before, which sends it even when it has nothing to write.
        if (karvo->GetFirstProgramFlag() != voka::kFirstProgramFlagValue) {
            karvo->Set_Write_EEPROM_Byte(voka::kEepromFirstProgramFlag, voka::kFirstProgramFlagValue);
            if (karvo->Command(K_Command_Write_EEPROM_Byte) != K_OK) return ConnectFailed();
        }
        NextConnectState(CommandConnect_Get_Errors, 0);
        break;
    case CommandConnect_Reset_Procedure:
        // Keeps the delay of the step that led here.
        BootDetectedCounter = 0;
        // After a silent Check_Device the kept delay is 400 ms, so the supply goes off 800 ms
        // after that question: 400 to get here and 400 more to Pre_Reset. VersionAnswerCounter is
        // left alone on purpose, since it has to count across resets.
        DeviceConnectionState = CommandConnect_Pre_Reset;
        break;
    case CommandConnect_Connected_With_Blocking_DVM:
        // The unsupported unit is only watched here. Silence, or any version that is not a unit
        // program, ends the state through ConnectLost, which also removes the red firmware line.
        if (karvo->Command(K_Command_Get_Version) == K_OK &&
            voka::ClassifyDeviceVersion(karvo->GetVersion()) == voka::DeviceVersionKind::UnitProgram) {
            NextConnectState(CommandConnect_Connected_With_Blocking_DVM, 0);
        } else {
            ConnectLost();
        }
        break;
    default:
        break;
    }
}

// Only records the choice; it takes effect when DeviceConnectionProcedure re-arms the timer. The
// caller goes on running after the call, so it must return or break if a later line could choose
// another state.
void Worker::NextConnectState(int state, uint32_t delayMs) {
    DeviceConnectionDelay = delayMs;
    DeviceConnectionState = state;
}

// For a device still being recognised: it restarts the machine and leaves the window and the
// connection generation as they are. Once a device has been announced, its loss goes through
// ConnectLost instead.
void Worker::ConnectFailed() { NextConnectState(CommandConnect_Reset_Procedure, 0); }

void Worker::ConnectLost() {
    DeviceDisconnected();
    // DeviceDisconnected already sets this state but not the delay, so the call is needed to let
    // the reset follow at once.
    NextConnectState(CommandConnect_Reset_Procedure, 0);
}

// ---------------------------------------------------------------------- states with lists

void Worker::ConnectConnected() {
    // The ID set during recognition chooses how the device is watched. Success sets no new state
    // here for the card, so the machine stays in Connected; an ID that is neither device restarts
    // recognition.
    switch (karvo->GetDeviceID()) {
    case DeviceID_ProgrammingCard:
        // The card is watched by its version; the delay stays as it came.
        if (karvo->Command(K_Command_Get_Version) != K_OK) ConnectLost();
        break;
    case DeviceID_Karvo:
        LiveViewPoll();
        break;
    default:
        ConnectFailed();
        break;
    }
}

// First question after power-on. Silence returns to the reset loop, a bootloader leads to a power
// cycle and a second question in ConnectCheckDevice, and a running program goes straight to
// reading the serial number.
void Worker::ConnectNotConnected() {
    if (karvo->Command(K_Command_Get_Version) != K_OK) {
        SetLedColour(karvo->GetCommunitationErrorState() ? A_Led_Error : A_Led_Idle);
        ShowDisconnectedLabels();
        karvo->SetKarvoSoftwareState(false);
        karvo->SetKarvoConnection(false);
        // Silence breaks the run of answers that Enable_Power_Supply counts, so an empty connector
        // can never be taken for a unit with a damaged program.
        VersionAnswerCounter = 0;
        return ConnectFailed();
    }
    ++VersionAnswerCounter;
    DeviceRepliedOnceFlag = true;
    ShowRecognizingLabels();
    SetLedColour(A_Led_Connected);

    const voka::DeviceVersionKind kind = voka::ClassifyDeviceVersion(karvo->GetVersion());
    switch (kind) {
    case voka::DeviceVersionKind::UnitBootloader:
    case voka::DeviceVersionKind::CardBootloader:
        // Answered from the bootloader: power-cycle and ask again once the program runs.
        karvo->SetDeviceID(static_cast<DeviceID>(voka::DeviceIdOfVersion(kind)));
        SetSupplyLine(false);
        NextConnectState(CommandConnect_Enable_Power_Supply, 50);
        break;
    case voka::DeviceVersionKind::UnitProgram:
    case voka::DeviceVersionKind::CardProgram:
        karvo->SetDeviceID(static_cast<DeviceID>(voka::DeviceIdOfVersion(kind)));
        NextConnectState(CommandConnect_Get_Serial, 0);
        break;
    default:
        ConnectFailed();
        break;
    }
}

// Second question, 400 ms after power-on, when a healthy program should have taken over. A program
// version continues on the normal road; a bootloader version means that no program started, and
// the checks below find out why.
void Worker::ConnectCheckDevice() {
    // No answer keeps the 400 ms of the power-on step, so the reset follows after them.
    if (karvo->Command(K_Command_Get_Version) != K_OK) {
        DeviceConnectionState = CommandConnect_Reset_Procedure;
        return;
    }
    // Any answer at this moment rules out the damaged program, which shows itself by silence here.
    VersionAnswerCounter = 0;
    DeviceConnectionDelay = 0;

    const std::string version = karvo->GetVersion();
    const voka::DeviceVersionKind kind = voka::ClassifyDeviceVersion(version);
    if (voka::IsBootloaderVersion(kind)) {
        karvo->SetDeviceID(static_cast<DeviceID>(voka::DeviceIdOfVersion(kind)));
        // These version numbers are settled by repetition: each sighting adds one, and
        // Boot_Detected decides between another try and the road without a program. Other
        // bootloaders are asked for their program flag instead, which settles it at once.
        if (voka::IsBootDetectedNumber(voka::VersionNumberText(version))) {
            ++BootDetectedCounter;
            return NextConnectState(CommandConnect_Boot_Detected, 0);
        }
        if (karvo->Command(K_Command_Get_Program_Flag) != K_OK) return ConnectFailed();
        // A program is present, yet the bootloader answered: power-cycle again.
        if (karvo->GetProgramFlagState()) return ConnectFailed();
        return NextConnectState(CommandConnect_Get_Serial_Without_Software, 0);
    }
    if (kind == voka::DeviceVersionKind::UnitProgram || kind == voka::DeviceVersionKind::CardProgram) {
        karvo->SetDeviceID(static_cast<DeviceID>(voka::DeviceIdOfVersion(kind)));
        return NextConnectState(CommandConnect_Get_Serial, 0);
    }
    ConnectFailed();
}

// The roads part here. A card has no configuration to read, so it is marked connected now; a
// supported unit goes on to Get_Config and is marked connected only in ConnectGetErrors.
void Worker::ConnectGetPCBData() {
    if (karvo->Command(K_Command_Get_PCB_Data) != K_OK) return ConnectFailed();
    DeviceConnectionDelay = 0;

    const std::string number = karvo->GetStringVersionNumber();
    switch (karvo->GetDeviceID()) {
    case DeviceID_ProgrammingCard:
        MarkDeviceConnected();
        ShowIdentityLabels(number, evtcolour::Black);
        ShowDeviceNameLabels();
        AnnounceCard(true);
        SetControlsColor(true);
        NextConnectState(CommandConnect_Connected, 0);
        break;
    case DeviceID_Karvo:
        if (voka::IsSupportedUnitFirmware(karvo->GetVersion())) {
            NextConnectState(CommandConnect_Get_Config, 0);
            break;
        }
        // Unsupported firmware: shown, announced as blocking, not marked connected.
        ShowDeviceNameLabels();
        posters.UpdateGUI_StaticText_SetLabel(
            FrameIds::ID_STATICTEXT70, "Unsupported KARVO firmware - contact with VOKA to get more information.",
            evtcolour::Red);
        // Remembered so that DeviceDisconnected clears the red line even if the window has not yet
        // taken the unit as blocking.
        FirmwareWarningShown = true;
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT45, number + " (NEED UPGRADE)", evtcolour::Red);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT46, karvo->GetSerial(), evtcolour::Black);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT42, karvo->GetPCBData(), evtcolour::Black);
        AnnounceUnit(true, std::string(), true);
        NextConnectState(CommandConnect_Connected_With_Blocking_DVM, 0);
        break;
    default:
        ConnectFailed();
        break;
    }
}

// Shared end of both roads without a working program; next selects the watching loop, either the
// one that looks for an uploaded program or the one that only waits for silence. The connection
// flag is set and the software flag cleared, unlike in MarkDeviceConnected, which sets both.
void Worker::ConnectGetPCBDataWithoutProgram(int next) {
    if (karvo->Command(K_Command_Get_PCB_Data) != K_OK) return ConnectFailed();
    ShowIdentityLabels("N/A (upgrade required)", evtcolour::Red);
    DeviceConnectedOnceFlag = true;
    karvo->SetKarvoConnection(true);
    karvo->SetKarvoSoftwareState(false);

    switch (karvo->GetDeviceID()) {
    case DeviceID_Karvo:
        ShowDeviceNameLabels();
        AnnounceUnit(false, karvo->GetStringVersionNumber(), false);
        break;
    case DeviceID_ProgrammingCard:
        ShowDeviceNameLabels();
        AnnounceCard(false);
        break;
    default:
        return ConnectFailed();
    }
    NextConnectState(next, 0);
}

// Last reading step of the unit's road. The unit is marked connected only after it, so a failure
// in any earlier step leaves no half-read unit marked as connected.
void Worker::ConnectGetErrors() {
    if (karvo->Command(K_Command_Get_Errors) != K_OK) return ConnectFailed();
    MarkDeviceConnected();
    // The trouble-code page may ask again.
    KarvoSlots[KCmd_ReadErrors].SetPending(false);

    ShowIdentityLabels(karvo->GetStringVersionNumber(), evtcolour::Black);
    ShowDeviceNameLabels();
    posters.UpdateGUI_AfterKarvoErrorsRead();
    AnnounceUnit(true, karvo->GetStringVersionNumber(), false);
    // The Configuration page shows what the unit holds (as read, with the connection's
    // own changes), so that a Save writes back nothing the user did not change, unless it
    // holds the user's unsaved changes for this same unit (the window decides). After the
    // announcement: the page's rules then see this unit's trigger sensors.
    posters.UpdateGUI_AfterKarvoConnectConfigRead();
    SetControlsColor(true);
    NextConnectState(CommandConnect_Connected, 0);
}

void Worker::ConnectWithoutProgram() {
    // The device was announced before this loop began, so silence has to undo the announcement and
    // not just restart.
    if (karvo->Command(K_Command_Get_Version) != K_OK) return ConnectLost();

    switch (voka::ClassifyDeviceVersion(karvo->GetVersion())) {
    case voka::DeviceVersionKind::UnitProgram:
        // The unit runs a program now (after an upload): read it as on the normal road.
        NextConnectState(CommandConnect_Get_Config, 0);
        break;
    case voka::DeviceVersionKind::CardProgram:
        MarkDeviceConnected();
        ShowIdentityLabels(karvo->GetStringVersionNumber(), evtcolour::Black);
        ShowDeviceNameLabels();
        AnnounceCard(true);
        SetControlsColor(true);
        NextConnectState(CommandConnect_Connected, 0);
        break;
    default:
        karvo->SetKarvoSoftwareState(false);
        BlinkLed();
        // A card is asked again after 50 ms with its supply left on. A unit is power-cycled
        // between questions, which makes each round about 450 ms and gives a new program a start
        // to run from.
        if (karvo->GetDeviceID() == DeviceID_ProgrammingCard) {
            NextConnectState(CommandConnect_Connected_Without_Software, 50);
        } else {
            NextConnectState(CommandConnect_Pre_Reset_Without_Software, 0);
        }
        break;
    }
}

void Worker::ConnectGetConfig() {
    if (karvo->Command(K_Command_Get_Config) != K_OK) return ConnectFailed();
    const bool aug = karvo->GetAugMode() != 0;
    // Text 38 and the pair 125 and 126 exclude each other: an AUG mode of 0 shows the first, any
    // other value shows the pair.
    posters.UpdateGUI_StaticText_Show(FrameIds::ID_STATICTEXT38, !aug);
    posters.UpdateGUI_StaticText_Show(FrameIds::ID_STATICTEXT125, aug);
    posters.UpdateGUI_StaticText_Show(FrameIds::ID_STATICTEXT126, aug);

    // The repair is a detour: it writes the equalizer as 1 and then joins Get_Config_Aux, where
    // units that need no repair go directly.
    if (voka::NeedsEqualizerRepair(karvo->GetVersionNumber(), karvo->GetTriggerEqualizer())) {
        NextConnectState(CommandConnect_Restore_Valid_Equalizer, 0);
    } else {
        NextConnectState(CommandConnect_Get_Config_Aux, 0);
    }
}

// Compares the settings as read with the settings the trigger rules allow and writes the resulting
// bytes. If a write fails midway, the bytes already written stay in the unit and in the device
// object; the restart reads the configuration again and comes back here with those as the new
// starting point.
void Worker::ConnectReconfigureTrigger() {
    const voka::TriggerConfig before{karvo->GetConfigParameter(Parameter_TRIGGERSENSITIVITY), karvo->GetAugMode(),
                                     karvo->GetAugModeConfig(), karvo->GetAugModeConfig2()};
    voka::TriggerConfig after = before;
    // Changes the copy in place, so before still holds what the unit has and the two can be
    // compared.
    ReconfigureTriggerConfig(after.sensitivity, after.augMode, after.augConfig1, after.augConfig2);

    // Sent even if the list of writes turns out empty, because the flag write in the next state
    // follows it.
    if (karvo->Command(K_Command_Prepare_Write) != K_OK) return ConnectFailed();
    for (const voka::EepromByteWrite& write : voka::TriggerConfigWrites(before, after)) {
        karvo->Set_Write_EEPROM_Byte(write.address, write.value);
        if (karvo->Command(K_Command_Write_EEPROM_Byte) != K_OK) return ConnectFailed();
        // The device object follows the unit one value at a time.
        switch (write.address) {
        case voka::kEepromTriggerSensitivity:
            karvo->SetConfigParameter(Parameter_TRIGGERSENSITIVITY, write.value);
            break;
        case voka::kEepromAugMode: karvo->SetAugMode(write.value); break;
        case voka::kEepromAugConfig1: karvo->SetAugModeConfig(write.value); break;
        case voka::kEepromAugConfig2: karvo->SetAugModeConfig2(write.value); break;
        default: break;
        }
    }
    NextConnectState(CommandConnect_Set_First_Program_Flag, 0);
}

// ---------------------------------------------------------------------- groups of actions

void Worker::SetSupplyLine(bool on) {
    karvo->Set_Ster_Line(on ? 1 : 0);
    karvo->Command(K_Command_Set_Ster_Line);  // the result does not matter
}

void Worker::SetLedColour(A_Led_Color colour) {
    // Skipping an unchanged colour matters in the reset loop, which asks for the same colour at
    // every unanswered try and would otherwise send a command each time.
    if (karvo->Get_Led_Color() == colour) return;
    karvo->Set_Led_Color(colour);
    karvo->Command(K_Command_Set_Led_Color);  // the result does not matter
}

// Each call shows one half of the blink: a false phase sends the off value, the next call the
// connected colour. The loop that calls it sets the pace, so a unit without a program needs two
// rounds of about 450 ms for a full blink.
void Worker::BlinkLed() {
    const bool was = LedBlinkPhase;
    LedBlinkPhase = !was;
    SetLedColour(was ? A_Led_Connected : kLedBlinkOff);
}

void Worker::ShowDisconnectedLabels() {
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT69, "Disconnected", evtcolour::Red);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT50, "Disconnected", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT45, "N/A", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT46, "N/A", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT42, "N/A", evtcolour::Black);
}

void Worker::ShowRecognizingLabels() {
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT69, "Recognizing...", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT50, "Recognizing...", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT45, "N/A", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT46, "N/A", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT42, "N/A", evtcolour::Black);
}

// The serial number and PCB data come from the device object, so both commands must have succeeded
// before this is called. The version is a parameter because some callers show a notice in its
// place.
void Worker::ShowIdentityLabels(const std::string& version, EvtColour colour) {
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT45, version, colour);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT46, karvo->GetSerial(), evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT42, karvo->GetPCBData(), evtcolour::Black);
}

void Worker::ShowDeviceNameLabels() {
    // Anything that is not a programming card is named KARVO, so the device ID has to be settled
    // before the call.
    const char* name = karvo->GetDeviceID() == DeviceID_ProgrammingCard ? "PROGRAMMING CARD" : "KARVO";
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT69, name, evtcolour::Green);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT50, name, evtcolour::Black);
}

void Worker::MarkDeviceConnected() {
    karvo->SetKarvoConnection(true);
    karvo->SetKarvoSoftwareState(true);
    // With the error cleared, a later disconnect turns the LED to the idle colour unless a new
    // communication error has been recorded since.
    karvo->SetCommunitationErrorState(false);
    DeviceConnectedOnceFlag = true;
}

// The trigger values are taken from the device object as it stands at the call. On the full road
// ConnectReconfigureTrigger has brought them up to date before, so the window's rules start from
// what the unit now holds.
void Worker::AnnounceUnit(bool softwareOk, const std::string& versionNumber, bool blocking) {
    posters.UpdateGUI_AfterKarvoConnect(DeviceID_Karvo, softwareOk, karvo->GetSerial(), versionNumber, blocking,
                                karvo->GetTriggerState(), karvo->GetConfigParameter(Parameter_TRIGGERSENSITIVITY),
                                karvo->GetAugMode(), karvo->GetAugModeConfig(), karvo->GetAugModeConfig2(),
                                karvo->GetPCBData());
    posters.UpdateGUI_Button_Set_Enable(FrameIds::ID_BUTTON1, true);
}

// The card's counterpart of AnnounceUnit: it passes no trigger settings, and enables the same
// button after the announcement.
void Worker::AnnounceCard(bool softwareOk) {
    posters.UpdateGUI_AfterProgrammingCardConnect(DeviceID_ProgrammingCard, softwareOk, karvo->GetSerial(),
                                          karvo->GetStringVersionNumber());
    posters.UpdateGUI_Button_Set_Enable(FrameIds::ID_BUTTON1, true);
}

// ---------------------------------------------------------------------- trigger rules

void Worker::ReconfigureTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1,
                                                 uint8_t& augConfig2) {
    // Adds the trigger state of the connected unit to the shared rule and lets it change the four
    // values in place. Nothing reaches the unit here; writing is left to the caller.
    voka::ReconfigureTriggerConfig(karvo->GetTriggerState(), sensitivity, augMode, augConfig1, augConfig2);
}

void Worker::RestoreDefaultTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1,
                                                    uint8_t& augConfig2) {
    // Same arrangement for the defaults: the result depends on the unit's current trigger state
    // and exists only in the caller's variables until they are written.
    voka::RestoreDefaultTriggerConfig(karvo->GetTriggerState(), sensitivity, augMode, augConfig1, augConfig2);
}
