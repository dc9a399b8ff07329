// The unit or programming card is no longer reachable: the device object, the unit
// connection and the window go back to "disconnected", in this order (the window sees
// the changes in the same order, so later ones win).
#include "gui/main_frame.h"

#include <cstdio>

#include "events.h"

void DVM_OSX_MainFrame::DeviceDisconnected() {
    std::printf("\n\n\nDEVICE DISCONNECTED\n\n\n");

    ConnectedDeviceID = 0;
    FirmwareListLoaded = false;

    if (FirmwareBlocked.load()) UpdateGUI_StaticText_SetLabel(StaticText70, wxString(), evtcolour::Black);
    FirmwareBlocked = false;

    SetControlsColor(false);

    karvo->SetKarvoConnection(false);
    karvo->SetKarvoSoftwareState(false);

    DeviceConnectionState = 29;  // CommandConnect_Reset_Procedure
    UnitRememberedSerial = "unread";
    UnitRememberedVersion = "unread";
    UnitRememberedPCBData = "unread";

    UpdateGUI_StaticText_SetLabel(StaticText69, "Disconnected", evtcolour::Red);
    UpdateGUI_StaticText_SetLabel(StaticText50, "Disconnected", evtcolour::Black);
    UpdateGUI_StaticText_SetLabel(StaticText45, "N/A", evtcolour::Black);
    UpdateGUI_StaticText_SetLabel(StaticText46, "N/A", evtcolour::Black);
    UpdateGUI_StaticText_SetLabel(StaticText42, "N/A", evtcolour::Black);

    // What the configuration rules may have disabled.
    for (uint8_t i = 0; i < 5; ++i) UpdateGUI_RadioBox_Button_Set_Enable(RadioBox18, i, true);
    for (uint8_t i = 0; i < 4; ++i) UpdateGUI_RadioBox_Button_Set_Enable(RadioBox16, i, true);
    for (uint8_t i = 0; i < 4; ++i) UpdateGUI_RadioBox_Button_Set_Enable(RadioBox17, i, true);
    UpdateGUI_RadioBox_Set_Enable(RadioBox15, true);
    UpdateGUI_RadioBox_Set_Enable(RadioBox7, true);
    UpdateGUI_RadioBox_Button_Set_Enable(RadioBox7, 0, true);
    UpdateGUI_RadioBox_Button_Set_Enable(RadioBox7, 2, true);
    for (wxRadioBox* box : {RadioBox1, RadioBox6, RadioBox13, RadioBox2, RadioBox8, RadioBox11})
        UpdateGUI_RadioBox_Set_Enable(box, true);

    struct Caption {
        wxStaticText* text;
        const char* label;
    };
    const Caption captions[] = {
        {StaticText32, "SAFE\n\nAUTO"}, {StaticText33, "SAFE\n\nSEMI"},    {StaticText34, "SAFE\n\nBURST"},
        {StaticText35, "SAFE\n\nAUTO"}, {StaticText31, "SAFE\n\nBST/AUT"}, {StaticText36, "SEMI\n\nAUTO"},
    };
    for (const Caption& c : captions) UpdateGUI_StaticText_SetLabel(c.text, c.label, evtcolour::Black);

    UpdateGUI_StaticBox_Show(StaticBox18, false);
    UpdateGUI_StaticText_Show(StaticText128, false);
    UpdateGUI_RadioBox_Show(RadioBox3, true);

    UpdateGUI_StaticText_SetLabel(StaticText124, "n/a V", evtcolour::Grey);
    UpdateGUI_StaticText_SetLabel(StaticText123, "n/a V", evtcolour::Grey);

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
