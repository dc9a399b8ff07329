// Adapter discovery: one step per firing of TimerProgrammerConnection. Searches the
// serial ports for the USB-Dromo adapter, reads its version, serial number and PCB
// data, starts the unit connection when the adapter runs its program, and watches the
// adapter's port until it is gone.
#include "worker/worker.h"

#include "worker/frame_ids.h"

#include <cstdio>


namespace {

// Compares whole names exactly, so a port whose name merely begins the same does not count; an
// empty list gives false.
bool Listed(const std::vector<std::string>& ports, const std::string& path) {
    for (const std::string& p : ports)
        if (p == path) return true;
    return false;
}

}  // namespace

// A new adapter passes through FindDevices and Get_Version, then the states ClassifyAdapterVersion
// selects, and ends in FindDevices again, which from then on watches it. Lost undoes everything
// and also returns there, so the search starts over.
void Worker::ProgrammerConnectionProcedure() {
    const int state = ProgrammerConnectionState;
    if (state != CommandProgConnect_Lost) std::printf("%s\n", ProgConnectStateName(state));

    switch (state) {
    case CommandProgConnect_FindDevices: {
        std::string path;
        // This state has two jobs: with an adapter connected it watches the port and leaves,
        // otherwise it falls through to the search below.
        if (karvo->IsProgrammerConnected(path)) {
            // Watch the known adapter without addressing it: its port must still be listed
            // and its line alive (an unplug and replug may give the same name).
            ProgrammerPorts.clear();
            // A failed enumeration counts as not listed, so it too is treated as a lost adapter.
            // The line itself is tested only if the port is still listed.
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
        // A failed enumeration ends the step before the label and the port count are touched; the
        // search is repeated after 200 ms.
        if (!FindUSBDevices(ProgrammerPorts)) break;
        // Only a growing list announces a recognition. Going from 1 port to 2 shows
        // "Recognizing..."; if the next search still finds 2, none of them proved to be an adapter
        // and the label returns to "Disconnected".
        if (ProgrammerPorts.size() > ProgrammerPreviousPortCount)
            posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT68, "Recognizing...", evtcolour::Black);
        else
            posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT68, "Disconnected", evtcolour::Red);
        ProgrammerPreviousPortCount = ProgrammerPorts.size();
        std::printf("ports found: %zu\n", ProgrammerPorts.size());
        for (const std::string& port : ProgrammerPorts) {
            // Each silent port costs its tries; once the window is closing the search ends.
            if (ExitRequested()) break;
            std::printf("trying port %s\n", port.c_str());
            if (!karvo->Connect(port)) continue;
            // Answering the adapter version command is what identifies the adapter. Its port stays
            // open for all later commands, while a port that opened but stayed silent is closed
            // again before the next is tried.
            if (karvo->Command(K_Command_Get_Programmer_Version) == 0) {
                std::printf("adapter found on %s\n", port.c_str());
                posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT68, "Recognizing...", evtcolour::Black);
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
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT74, "Connected", evtcolour::Black);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT68, "Connected", evtcolour::Green);
        // The classification supplies the next state and delay as well as the kind. A kind that is
        // neither bootloader nor program leaves the software state and the version label untouched
        // but still follows that next state.
        AdapterVersionClass v = ClassifyAdapterVersion(karvo->GetProgrammerVersion());
        switch (v.kind) {
        case AdapterVersionClass::Bootloader:
            karvo->SetProgrammerSoftwareState(false);
            posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT75, "N/A (upgrade required)", evtcolour::Red);
            break;
        case AdapterVersionClass::Program:
            karvo->SetProgrammerSoftwareState(true);
            posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT75, v.number_text, evtcolour::Black);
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
        // Sent directly, without comparing with the current colour as SetLedColour does: the
        // command is a probe here, and skipping it would leave the question unanswered.
        karvo->Set_Led_Color(A_Led_Idle);
        if (karvo->Command(K_Command_Set_Led_Color) != 0) {
            karvo->SetProgrammerConnection(true, ProgrammerPath);
            karvo->SetProgrammerSoftwareState(false);
            posters.UpdateGUI_AfterUsbDromoConnect(false);
            // An adapter in its bootloader cannot serve the unit, so the unit connection must not
            // keep running on it.
            TimerDeviceConnection.Stop();
            posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT75, "N/A (upgrade required)", evtcolour::Red);
        } else {
            posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT75, number, evtcolour::Black);
            karvo->SetProgrammerConnection(true, ProgrammerPath);
            karvo->SetProgrammerSoftwareState(true);
            posters.UpdateGUI_AfterUsbDromoConnect(true);
            TimerDeviceConnection.Start(0);
        }
        // The serial number and PCB data are not asked for on this road; the next step already
        // watches the port.
        ProgrammerConnectionState = CommandProgConnect_FindDevices;
        ProgrammerStepDelay = 50;
        break;
    }

    case CommandProgConnect_Get_Serial:
        if (karvo->Command(K_Command_Get_Programmer_Serial) != 0) {
            // An adapter that stops answering during its identification is handled like an
            // unplugged one: Lost closes the port and the search begins again without delay.
            ProgrammerConnectionState = CommandProgConnect_Lost;
        } else {
            posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT76, karvo->GetProgrammerSerialNumber(),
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
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT77, karvo->GetProgrammerPCBData(), evtcolour::Black);
        karvo->SetProgrammerConnection(true, ProgrammerPath);
        SetControlsProgrammerColor(true);
        posters.UpdateGUI_AfterUsbDromoConnect(true);
        // The software state set in Get_Version decides here: an adapter known to be in its
        // bootloader is shown, but no unit connection is started through it.
        if (karvo->GetProgrammerSoftwareState()) TimerDeviceConnection.Start(0);
        ProgrammerConnectionState = CommandProgConnect_FindDevices;
        ProgrammerStepDelay = 0;
        break;

    case CommandProgConnect_Lost:
        // The adapter is gone (or answers nonsense): its line is closed before anything
        // else, so nothing below waits on it, and the next search opens ports afresh.
        karvo->Disconnect();
        // Also leaves the unit connection in its reset procedure, so once its timer is started for
        // the next adapter it begins with a power cycle.
        DeviceDisconnected();
        ProgrammerConnectionState = CommandProgConnect_FindDevices;
        ProgrammerStepDelay = 0;
        SetControlsColor(false);
        SetControlsProgrammerColor(false);
        karvo->SetProgrammerConnection(false, std::string());
        karvo->SetProgrammerSoftwareState(false);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT75, "N/A", evtcolour::Black);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT76, "N/A", evtcolour::Black);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT77, "N/A", evtcolour::Black);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT74, "Disconnected", evtcolour::Black);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT68, "Disconnected", evtcolour::Red);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT69, "Disconnected", evtcolour::Red);
        // DeviceDisconnected resets the unit connection but does not stop its timer; without this
        // the machine would go on sending commands to a closed port.
        TimerDeviceConnection.Stop();
        break;

    default:
        break;  // unknown state: only the timer is re-armed
    }

    // Every state ends here, so the machine keeps running whatever the step's result. A step that
    // sets no delay reuses the last one.
    TimerProgrammerConnection.SetPeriod(ProgrammerStepDelay);
    TimerProgrammerConnection.Restart();
}
