// Adapter discovery: one step per firing of TimerProgrammerConnection. Searches the
// serial ports for the USB-Dromo adapter, reads its version, serial number and PCB
// data, starts the unit connection when the adapter runs its program, and watches the
// adapter's port until it is gone.
#include "gui/main_frame.h"

#include <cstdio>

#include "events.h"

namespace {

bool Listed(const std::vector<std::string>& ports, const std::string& path) {
    for (const std::string& p : ports)
        if (p == path) return true;
    return false;
}

}  // namespace

void DVM_OSX_MainFrame::ProgrammerConnectionProcedure() {
    const int state = ProgrammerConnectionState;
    if (state != CommandProgConnect_Lost) std::printf("%s\n", ProgConnectStateName(state));

    switch (state) {
    case CommandProgConnect_FindDevices: {
        std::string path;
        if (karvo->IsProgrammerConnected(path)) {
            // Watch the known adapter without addressing it: its port must still be listed
            // and its line alive (an unplug and replug may give the same name).
            ProgrammerPorts.clear();
            bool listed = FindUSBDevices(ProgrammerPorts) && Listed(ProgrammerPorts, path);
            if (!listed || AdapterLineIsDead(karvo->GetLineHandle(), path)) {
                std::printf("adapter port %s gone\n", path.c_str());
                ProgrammerConnectionState = CommandProgConnect_Lost;
            }
            ProgrammerStepDelay = 200;
            break;
        }
        ProgrammerStepDelay = 200;
        ProgrammerPorts.clear();
        if (!FindUSBDevices(ProgrammerPorts)) break;
        if (ProgrammerPorts.size() > ProgrammerPreviousPortCount)
            UpdateGUI_StaticText_SetLabel(StaticText68, "Recognizing...", evtcolour::Black);
        else
            UpdateGUI_StaticText_SetLabel(StaticText68, "Disconnected", evtcolour::Red);
        ProgrammerPreviousPortCount = ProgrammerPorts.size();
        std::printf("ports found: %zu\n", ProgrammerPorts.size());
        for (const std::string& port : ProgrammerPorts) {
            std::printf("trying port %s\n", port.c_str());
            if (!karvo->Connect(port)) continue;
            if (karvo->Command(K_Command_Get_Programmer_Version) == 0) {
                std::printf("adapter found on %s\n", port.c_str());
                UpdateGUI_StaticText_SetLabel(StaticText68, "Recognizing...", evtcolour::Black);
                ProgrammerPath = port;
                karvo->SetProgrammerConnection(true, port);
                ProgrammerConnectionState = CommandProgConnect_Get_Version;
                break;
            }
            karvo->Disconnect();
        }
        break;
    }

    case CommandProgConnect_Get_Version: {
        UpdateGUI_StaticText_SetLabel(StaticText74, "Connected", evtcolour::Black);
        UpdateGUI_StaticText_SetLabel(StaticText68, "Connected", evtcolour::Green);
        AdapterVersionClass v = ClassifyAdapterVersion(karvo->GetProgrammerVersion());
        switch (v.kind) {
        case AdapterVersionClass::Bootloader:
            karvo->SetProgrammerSoftwareState(false);
            UpdateGUI_StaticText_SetLabel(StaticText75, "N/A (upgrade required)", evtcolour::Red);
            break;
        case AdapterVersionClass::Program:
            karvo->SetProgrammerSoftwareState(true);
            UpdateGUI_StaticText_SetLabel(StaticText75, LabelText(v.number_text), evtcolour::Black);
            break;
        default:
            break;
        }
        ProgrammerConnectionState = v.next_state;
        ProgrammerStepDelay = v.delay_ms;
        break;
    }

    case CommandProgConnect_Check_Programmer_State: {
        // Version 0.1 is reported by both the program and the bootloader; only the
        // program answers the LED command.
        const std::string number = karvo->GetProgrammerVersion().substr(karvo->GetProgrammerVersion().empty() ? 0 : 1);
        karvo->Set_Led_Color(A_Led_Idle);
        if (karvo->Command(K_Command_Set_Led_Color) != 0) {
            karvo->SetProgrammerConnection(true, ProgrammerPath);
            karvo->SetProgrammerSoftwareState(false);
            UpdateGUI_AfterUsbDromoConnect(false);
            TimerDeviceConnection.Stop();
            UpdateGUI_StaticText_SetLabel(StaticText75, "N/A (upgrade required)", evtcolour::Red);
        } else {
            UpdateGUI_StaticText_SetLabel(StaticText75, LabelText(number), evtcolour::Black);
            karvo->SetProgrammerConnection(true, ProgrammerPath);
            karvo->SetProgrammerSoftwareState(true);
            UpdateGUI_AfterUsbDromoConnect(true);
            TimerDeviceConnection.Start(0);
        }
        ProgrammerConnectionState = CommandProgConnect_FindDevices;
        ProgrammerStepDelay = 50;
        break;
    }

    case CommandProgConnect_Get_Serial:
        if (karvo->Command(K_Command_Get_Programmer_Serial) != 0) {
            ProgrammerConnectionState = CommandProgConnect_Lost;
        } else {
            UpdateGUI_StaticText_SetLabel(StaticText76, LabelText(karvo->GetProgrammerSerialNumber()),
                                          evtcolour::Black);
            ProgrammerConnectionState = CommandProgConnect_Get_PCB_Data;
        }
        ProgrammerStepDelay = 0;
        break;

    case CommandProgConnect_Get_PCB_Data:
        if (karvo->Command(K_Command_Get_Programmer_PCB_Data) != 0) {
            ProgrammerConnectionState = CommandProgConnect_Lost;
            ProgrammerStepDelay = 0;
            break;
        }
        UpdateGUI_StaticText_SetLabel(StaticText77, LabelText(karvo->GetProgrammerPCBData()), evtcolour::Black);
        karvo->SetProgrammerConnection(true, ProgrammerPath);
        SetControlsProgrammerColor(true);
        UpdateGUI_AfterUsbDromoConnect(true);
        if (karvo->GetProgrammerSoftwareState()) TimerDeviceConnection.Start(0);
        ProgrammerConnectionState = CommandProgConnect_FindDevices;
        ProgrammerStepDelay = 0;
        break;

    case CommandProgConnect_Lost:
        // The adapter is gone (or answers nonsense): its line is closed before anything
        // else, so nothing below waits on it, and the next search opens ports afresh.
        karvo->Disconnect();
        DeviceDisconnected();
        ProgrammerConnectionState = CommandProgConnect_FindDevices;
        ProgrammerStepDelay = 0;
        SetControlsColor(false);
        SetControlsProgrammerColor(false);
        karvo->SetProgrammerConnection(false, std::string());
        karvo->SetProgrammerSoftwareState(false);
        UpdateGUI_StaticText_SetLabel(StaticText75, "N/A", evtcolour::Black);
        UpdateGUI_StaticText_SetLabel(StaticText76, "N/A", evtcolour::Black);
        UpdateGUI_StaticText_SetLabel(StaticText77, "N/A", evtcolour::Black);
        UpdateGUI_StaticText_SetLabel(StaticText74, "Disconnected", evtcolour::Black);
        UpdateGUI_StaticText_SetLabel(StaticText68, "Disconnected", evtcolour::Red);
        UpdateGUI_StaticText_SetLabel(StaticText69, "Disconnected", evtcolour::Red);
        TimerDeviceConnection.Stop();
        break;

    default:
        break;  // unknown state: only the timer is re-armed
    }

    TimerProgrammerConnection.SetPeriod(ProgrammerStepDelay);
    TimerProgrammerConnection.Restart();
}
