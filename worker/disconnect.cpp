// The unit or programming card is no longer reachable: the device object, the unit
// connection and the window go back to "disconnected", in this order (the window sees
// the changes in the same order, so later ones win).
#include "worker/worker.h"

#include "worker/frame_ids.h"

#include <cstdio>


void Worker::DeviceDisconnected() {
    std::printf("\n\n\nDEVICE DISCONNECTED\n\n\n");

    bool blocked;
    {
        // A connect event still on its way to the window belongs to the old generation
        // and changes nothing there.
        std::lock_guard<std::mutex> lock(ConnectionMutex);
        ++ConnectionGeneration;
        ConnectedDeviceID = 0;
        blocked = FirmwareBlocked.exchange(false);
    }
    FirmwareListLoaded = false;

    // The red firmware line goes with the unit, whether or not the window had taken the
    // unit as blocking yet.
    if (blocked || FirmwareWarningShown) posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT70, std::string(), evtcolour::Black);
    FirmwareWarningShown = false;

    SetControlsColor(false);

    karvo->SetKarvoConnection(false);
    karvo->SetKarvoSoftwareState(false);

    DeviceConnectionState = 29;  // CommandConnect_Reset_Procedure
    UnitRememberedSerial = "unread";
    UnitRememberedVersion = "unread";
    UnitRememberedPCBData = "unread";

    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT69, "Disconnected", evtcolour::Red);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT50, "Disconnected", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT45, "N/A", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT46, "N/A", evtcolour::Black);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT42, "N/A", evtcolour::Black);

    // What the configuration rules may have disabled.
    for (uint8_t i = 0; i < 5; ++i) posters.UpdateGUI_RadioBox_Button_Set_Enable(FrameIds::ID_RADIOBOX18, i, true);
    for (uint8_t i = 0; i < 4; ++i) posters.UpdateGUI_RadioBox_Button_Set_Enable(FrameIds::ID_RADIOBOX16, i, true);
    for (uint8_t i = 0; i < 4; ++i) posters.UpdateGUI_RadioBox_Button_Set_Enable(FrameIds::ID_RADIOBOX17, i, true);
    posters.UpdateGUI_RadioBox_Set_Enable(FrameIds::ID_RADIOBOX15, true);
    posters.UpdateGUI_RadioBox_Set_Enable(FrameIds::ID_RADIOBOX7, true);
    posters.UpdateGUI_RadioBox_Button_Set_Enable(FrameIds::ID_RADIOBOX7, 0, true);
    posters.UpdateGUI_RadioBox_Button_Set_Enable(FrameIds::ID_RADIOBOX7, 2, true);
    for (long box : {FrameIds::ID_RADIOBOX1, FrameIds::ID_RADIOBOX6, FrameIds::ID_RADIOBOX13, FrameIds::ID_RADIOBOX2, FrameIds::ID_RADIOBOX8, FrameIds::ID_RADIOBOX11})
        posters.UpdateGUI_RadioBox_Set_Enable(box, true);

    struct Caption {
        long text;
        const char* label;
    };
    const Caption captions[] = {
        {FrameIds::ID_STATICTEXT32, "SAFE\n\nAUTO"}, {FrameIds::ID_STATICTEXT33, "SAFE\n\nSEMI"},    {FrameIds::ID_STATICTEXT34, "SAFE\n\nBURST"},
        {FrameIds::ID_STATICTEXT35, "SAFE\n\nAUTO"}, {FrameIds::ID_STATICTEXT31, "SAFE\n\nBST/AUT"}, {FrameIds::ID_STATICTEXT36, "SEMI\n\nAUTO"},
    };
    for (const Caption& c : captions) posters.UpdateGUI_StaticText_SetLabel(c.text, c.label, evtcolour::Black);

    posters.UpdateGUI_StaticBox_Show(FrameIds::ID_STATICBOX18, false);
    posters.UpdateGUI_StaticText_Show(FrameIds::ID_STATICTEXT128, false);
    posters.UpdateGUI_RadioBox_Show(FrameIds::ID_RADIOBOX3, true);

    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT124, "n/a V", evtcolour::Grey);
    posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT123, "n/a V", evtcolour::Grey);

    switch (karvo->GetDeviceID()) {
    case DeviceID_Karvo: {
        A_Led_Color wanted = karvo->GetCommunitationErrorState() ? A_Led_Error : A_Led_Idle;
        if (karvo->Get_Led_Color() != wanted) {
            karvo->Set_Led_Color(wanted);
            karvo->Command(K_Command_Set_Led_Color);  // result not needed
        }
        break;
    }
    case DeviceID_ProgrammingCard:
        if (karvo->Get_Led_Color() != A_Led_Idle) {
            karvo->Set_Led_Color(A_Led_Idle);
            karvo->Command(K_Command_Set_Led_Color);
        }
        break;
    default:
        break;
    }
}
