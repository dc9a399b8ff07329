// The Update page: the unit or card with its firmware update, the application's update
// check, the USB adapter with its firmware update, and the diagnostic report.
#include "gui/controls.h"
#include "gui/main_frame.h"

using namespace voka;

// Creates the controls of Panel2, which must already exist, at fixed coordinates and stores each
// one in a frame member; no event is bound here. Two similar halves serve the device on the left
// and the adapter on the right, each with a notebook offering a Web and a Manual source. The
// update, abort and web-check controls of both halves start disabled. The receivers in
// gui/receivers.cpp enable them on connection or when an upload ends, and they depend on the tab
// order chosen here.
void DVM_OSX_MainFrame::BuildUpdatePage() {
    wxWindow* const page = Panel2;

    // Order of creation is the keyboard order of the page.
    StaticBox6 = MakeBox(page, VOKA_ID(ID_STATICBOX6), "VOKA Control Dororav", wxPoint(14, 423), wxSize(426, 125));
    StaticBox7 = MakeBox(page, VOKA_ID(ID_STATICBOX7), "DEVICE", wxPoint(14, 14), wxSize(426, 398));
    StaticBox4 = MakeBox(page, VOKA_ID(ID_STATICBOX4), "Update", wxPoint(24, 144), wxSize(403, 256));
    TextCtrl2 = MakeTextCtrl(page, VOKA_ID(ID_TEXTCTRL2), "", wxPoint(80, 504), wxSize(48, 24), wxTE_MULTILINE);
    TextCtrl2->Disable();
    TextCtrl2->Hide();
    // Stands outside Notebook2 and so serves both tabs. OnMyEvtAfterProgrammingCardConnect enables
    // it only while the Manual tab is selected.
    Button8 = MakeButton(page, VOKA_ID(ID_BUTTON8), "Update", wxPoint(96, 352), wxSize(112, 32));
    Button8->Disable();
    Button9 = MakeButton(page, VOKA_ID(ID_BUTTON9), "Abort", wxPoint(242, 352), wxSize(112, 32));
    Button9->Disable();
    // No range is set here. OnMyEvtGaugeSetValue drops a value above the gauge's current range, so
    // a range event has to arrive before the values that need it.
    Gauge1 = MakeGauge(page, VOKA_ID(ID_GAUGE1), wxPoint(47, 313), wxSize(352, 22));

    // One row for each text. out is the address of the frame member to fill, and both tables below
    // share the type.
    struct TextSpec {
        wxStaticText** out;
        long id;
        const char* name;
        const char* text;
        int x, y;
    };
    // Captions stand at x 48 and their values at x 176, in rows 24 pixels apart. The ids do not
    // follow the pairs: "Serial number:" is StaticText48 and its value is StaticText46, both at y
    // 88.
    const TextSpec device_texts[] = {
        {&StaticText45, VOKA_ID(ID_STATICTEXT45), "N/A", 176, 64},
        {&StaticText46, VOKA_ID(ID_STATICTEXT46), "N/A", 176, 88},
        {&StaticText47, VOKA_ID(ID_STATICTEXT47), "Software version:", 48, 64},
        {&StaticText48, VOKA_ID(ID_STATICTEXT48), "Serial number:", 48, 88},
        {&StaticText49, VOKA_ID(ID_STATICTEXT49), "Device:", 48, 40},
        {&StaticText50, VOKA_ID(ID_STATICTEXT50), "Disconnected", 176, 40},
        {&StaticText41, VOKA_ID(ID_STATICTEXT41), "PCB data:", 48, 112},
        {&StaticText42, VOKA_ID(ID_STATICTEXT42), "N/A", 176, 112},
    };
    for (const TextSpec& t : device_texts) *t.out = MakeText(page, t.id, t.name, t.text, wxPoint(t.x, t.y));

    Notebook2 = new wxNotebook(page, ID_NOTEBOOK2, wxPoint(47, 160), wxSize(355, 150), 0, "ID_NOTEBOOK2");
    // A page must be a child of its notebook before AddPage takes it. Controls on the panel use
    // coordinates relative to the panel, not to Panel2.
    Panel35 = MakePanel(Notebook2, VOKA_ID(ID_PANEL35));
    Button1 = MakeButton(Panel35, VOKA_ID(ID_BUTTON1), "Check update", wxPoint(195, 56), wxSize(112, 25));
    Button1->Disable();
    StaticText39 = MakeText(Panel35, VOKA_ID(ID_STATICTEXT39), "Software update:", wxPoint(24, 24));
    // The "-" is the neutral status that NeutralCheckStatus puts back after an upload.
    StaticText43 = MakeText(Panel35, VOKA_ID(ID_STATICTEXT43), "-", wxPoint(130, 24));
    ComboBox1 = MakeCombo(Panel35, VOKA_ID(ID_COMBOBOX1), wxPoint(88, 56), wxSize(65, 26));
    // Starts empty and disabled, the same state EndUnitUpgradeLook returns it to.
    ComboBox1->Disable();
    StaticText65 = MakeText(Panel35, VOKA_ID(ID_STATICTEXT65), "Version:", wxPoint(24, 59));
    Panel36 = MakePanel(Notebook2, VOKA_ID(ID_PANEL36));
    TextCtrl3 = MakeTextCtrl(Panel36, VOKA_ID(ID_TEXTCTRL3), "", wxPoint(64, 21), wxSize(240, 21));
    Button2 = MakeButton(Panel36, VOKA_ID(ID_BUTTON2), "Select file", wxPoint(192, 56), wxSize(112, 25));
    StaticText40 = MakeText(Panel36, VOKA_ID(ID_STATICTEXT40), "File:", wxPoint(24, 24));
    // The order gives Web index 0 and Manual index 1. The receivers compare the selection with 1
    // to recognise Manual, so swapping these two calls would enable Button8 on the wrong tab.
    Notebook2->AddPage(Panel35, Tr("Web"), false);
    Notebook2->AddPage(Panel36, Tr("Manual"), false);

    StaticBox5 = MakeBox(page, VOKA_ID(ID_STATICBOX5), "Send report to VOKA", wxPoint(452, 336), wxSize(436, 212));
    Button10 = MakeButton(page, VOKA_ID(ID_BUTTON10), "Send", wxPoint(696, 512), wxSize(64, 23));
    StaticText44 = MakeText(page, VOKA_ID(ID_STATICTEXT44), "-", wxPoint(560, 516));
    StaticText56 = MakeText(page, VOKA_ID(ID_STATICTEXT56), "Report status:", wxPoint(472, 516));
    TextCtrl1 = MakeTextCtrl(page, VOKA_ID(ID_TEXTCTRL1), "", wxPoint(472, 384), wxSize(396, 118), wxTE_MULTILINE);
    StaticText57 = MakeText(page, VOKA_ID(ID_STATICTEXT57), "User note:", wxPoint(472, 360));
    Button11 = MakeButton(page, VOKA_ID(ID_BUTTON11), "Check update", wxPoint(296, 496), wxSize(112, 32));
    StaticText58 = MakeText(page, VOKA_ID(ID_STATICTEXT58), "Software update:", wxPoint(48, 464));
    StaticText59 = MakeText(page, VOKA_ID(ID_STATICTEXT59), "-", wxPoint(152, 464));
    StaticBox8 = MakeBox(page, VOKA_ID(ID_STATICBOX8), "USB-Dromo", wxPoint(452, 14), wxSize(436, 312));
    Button13 = MakeButton(page, VOKA_ID(ID_BUTTON13), "Save", wxPoint(776, 512), wxSize(64, 23));

    // Uses the rows of device_texts shifted 440 pixels to the right: captions go from x 48 to 488
    // and values from 176 to 616.
    const TextSpec adapter_texts[] = {
        {&StaticText55, VOKA_ID(ID_STATICTEXT55), "Status:", 488, 40},
        {&StaticText71, VOKA_ID(ID_STATICTEXT71), "Software version:", 488, 64},
        {&StaticText72, VOKA_ID(ID_STATICTEXT72), "Serial number:", 488, 88},
        {&StaticText73, VOKA_ID(ID_STATICTEXT73), "PCB data:", 488, 112},
        {&StaticText74, VOKA_ID(ID_STATICTEXT74), "Disconnected", 616, 40},
        {&StaticText75, VOKA_ID(ID_STATICTEXT75), "N/A", 616, 64},
        {&StaticText76, VOKA_ID(ID_STATICTEXT76), "N/A", 616, 88},
        {&StaticText77, VOKA_ID(ID_STATICTEXT77), "N/A", 616, 112},
    };
    for (const TextSpec& t : adapter_texts) *t.out = MakeText(page, t.id, t.name, t.text, wxPoint(t.x, t.y));

    StaticBox12 = MakeBox(page, VOKA_ID(ID_STATICBOX12), "Update", wxPoint(460, 144), wxSize(420, 170));
    // Starts at y 280, exactly where Notebook3 ends (160 + 120), so a taller notebook would cover
    // it.
    Gauge2 = MakeGauge(page, VOKA_ID(ID_GAUGE2), wxPoint(478, 280), wxSize(381, 22));
    // The notebook ends at x 765, which leaves this column free for the two buttons that serve
    // both of its tabs.
    Button15 = MakeButton(page, VOKA_ID(ID_BUTTON15), "Update", wxPoint(776, 192), wxSize(75, 32));
    Button15->Disable();
    Button16 = MakeButton(page, VOKA_ID(ID_BUTTON16), "Abort", wxPoint(776, 232), wxSize(75, 32));
    Button16->Disable();

    Notebook3 = new wxNotebook(page, ID_NOTEBOOK3, wxPoint(465, 160), wxSize(300, 120), 0, "ID_NOTEBOOK3");
    Panel39 = MakePanel(Notebook3, VOKA_ID(ID_PANEL39));
    StaticText78 = MakeText(Panel39, VOKA_ID(ID_STATICTEXT78), "Software version:", wxPoint(11, 14));
    StaticText79 = MakeText(Panel39, VOKA_ID(ID_STATICTEXT79), "-", wxPoint(115, 14));
    StaticText80 = MakeText(Panel39, VOKA_ID(ID_STATICTEXT80), "Version:", wxPoint(11, 43));
    ComboBox2 = MakeCombo(Panel39, VOKA_ID(ID_COMBOBOX2), wxPoint(66, 39), wxSize(56, 26));
    ComboBox2->Disable();
    Button14 = MakeButton(Panel39, VOKA_ID(ID_BUTTON14), "Check update", wxPoint(139, 39), wxSize(112, 25));
    // OnMyEvtAfterUsbDromoConnect enables this button, and so does the end of either kind of
    // upload.
    Button14->Disable();
    Panel40 = MakePanel(Notebook3, VOKA_ID(ID_PANEL40));
    StaticText81 = MakeText(Panel40, VOKA_ID(ID_STATICTEXT81), "File:", wxPoint(14, 14));
    TextCtrl4 = MakeTextCtrl(Panel40, VOKA_ID(ID_TEXTCTRL4), "", wxPoint(48, 11), wxSize(192, 23));
    Button17 = MakeButton(Panel40, VOKA_ID(ID_BUTTON17), "Select file", wxPoint(128, 40), wxSize(112, 25));
    // The same order as in Notebook2: OnMyEvtAfterUsbDromoConnect enables Button15 only when index
    // 1, Manual, is selected.
    Notebook3->AddPage(Panel39, Tr("Web"), false);
    Notebook3->AddPage(Panel40, Tr("Manual"), false);

    TextCtrl5 = MakeTextCtrl(page, VOKA_ID(ID_TEXTCTRL5), "Enter your email here", wxPoint(648, 356), wxSize(200, 23));
    // The field spans x 648 to 848 and Button27 spans 760 to 840 at nearly the same height, so
    // showing both would make them overlap.
    TextCtrl5->Hide();
    Button27 = MakeButton(page, VOKA_ID(ID_BUTTON27), "User Data", wxPoint(760, 354), wxSize(80, 25));
}
