// The Configuration and Diagnostic Trouble Codes pages' commands, the interlocks of the
// Configuration page's controls, the main notebook's trouble-code read and the two
// configuration receivers. The decisions live in gui/config_page_logic.h and reach the
// controls through gui/config_page_widgets.h; what the commands do on the unit is the
// worker's (worker/config_ops.h).
#include <wx/msgdlg.h>

#include "gui/config_page_widgets.h"
#include "gui/events.h"
#include "gui/main_frame.h"
#include "worker/config_ops.h"

void DVM_OSX_MainFrame::BindConfigurationEvents() {
    ConfigWidgets = voka::FindConfigPageWidgets(this);
    // Save is the page's default button. GTK keeps one default widget per window and
    // gives it only to a button already inside that window: the pages are in the
    // notebook by now, which they were not when the page was built.
    if (Button4 != nullptr) Button4->SetDefault();

    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnConfigReadClick, this, ID_BUTTON3);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnConfigSetDefaultClick, this, ID_BUTTON5);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnConfigShowDefaultClick, this, ID_BUTTON12);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnConfigSaveClick, this, ID_BUTTON4);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnErrorsClearClick, this, ID_BUTTON7);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &DVM_OSX_MainFrame::OnNotebook1PageChanged, this, ID_NOTEBOOK1);
    Bind(wxEVT_COMBOBOX, &DVM_OSX_MainFrame::OnCbConfigRIFLETYPESelected, this, ID_COMBOBOX3);

    struct RadioHandler {
        const long* id;
        void (DVM_OSX_MainFrame::*handler)(wxCommandEvent&);
    };
    static const RadioHandler radios[] = {
        {&ID_RADIOBOX1, &DVM_OSX_MainFrame::OnRbConfigPRECOCKINGMODESelect},
        {&ID_RADIOBOX2, &DVM_OSX_MainFrame::OnRbConfigBURSTSelect},
        {&ID_RADIOBOX4, &DVM_OSX_MainFrame::OnRbConfigBATTERYPROTECTIONSelect},
        {&ID_RADIOBOX5, &DVM_OSX_MainFrame::OnRbConfigLOWBATWARNINGSelect},
        {&ID_RADIOBOX6, &DVM_OSX_MainFrame::OnRbConfigFIRESELECTORMODESelect},
        {&ID_RADIOBOX7, &DVM_OSX_MainFrame::OnRbConfigPRECOCKINGBOOSTSelect},
        {&ID_RADIOBOX8, &DVM_OSX_MainFrame::OnRbConfigBURSTMODESelect},
        {&ID_RADIOBOX9, &DVM_OSX_MainFrame::OnRbConfigROFCONTROLSelect},
        {&ID_RADIOBOX10, &DVM_OSX_MainFrame::OnRbConfigBATTERYCELLSelect},
        {&ID_RADIOBOX11, &DVM_OSX_MainFrame::OnRbConfigROFSTABSelect},
        {&ID_RADIOBOX12, &DVM_OSX_MainFrame::OnRbConfigSAFEMODESelect},
        {&ID_RADIOBOX15, &DVM_OSX_MainFrame::OnRbConfigAUGMODESelect},
        {&ID_RADIOBOX16, &DVM_OSX_MainFrame::OnRbConfigAUGMODE_CONFIG1Select},
        {&ID_RADIOBOX17, &DVM_OSX_MainFrame::OnRbConfigAUGMODE_CONFIG2Select},
        {&ID_RADIOBOX18, &DVM_OSX_MainFrame::OnRbConfigTRIGGERSENSITIVITYSelect},
    };
    for (const RadioHandler& r : radios) Bind(wxEVT_RADIOBOX, r.handler, this, *r.id);

    // What the user changes, seen on each control before the window's handlers (the
    // event goes on to them). The toolkit sends these events only for the user's
    // actions: the program's selections (fills, rules, Save) send none.
    for (wxRadioBox* box : voka::PageRadioBoxes(ConfigWidgets))
        if (box != nullptr) box->Bind(wxEVT_RADIOBOX, &DVM_OSX_MainFrame::OnConfigControlChangedByUser, this);
    if (ConfigWidgets.gearType != nullptr)
        ConfigWidgets.gearType->Bind(wxEVT_COMBOBOX, &DVM_OSX_MainFrame::OnConfigControlChangedByUser, this);
    if (ConfigWidgets.vib != nullptr)
        ConfigWidgets.vib->Bind(wxEVT_CHECKBOX, &DVM_OSX_MainFrame::OnConfigControlChangedByUser, this);
}

void DVM_OSX_MainFrame::OnConfigControlChangedByUser(wxCommandEvent& event) {
    PageFill.UserChanged();
    event.Skip();
}

// ---- commands ----

void DVM_OSX_MainFrame::OnBtnConfigReadClick(wxCommandEvent&) {
    KarvoSlots[KCmd_ReadConfig].PostIfIdle(QueueKarvoCommands, true);
}

void DVM_OSX_MainFrame::OnBtnConfigSetDefaultClick(wxCommandEvent&) {
    if (MessageDialogRestoreFactory == nullptr || MessageDialogRestoreFactory->ShowModal() != wxID_YES) return;
    KarvoSlots[KCmd_RestoreFactorySettings].PostIfIdle(QueueKarvoCommands, true);
}

void DVM_OSX_MainFrame::OnBtnConfigShowDefaultClick(wxCommandEvent&) {
    KarvoSlots[KCmd_LoadDefaultSettings].PostIfIdle(QueueKarvoCommands, true);
}

void DVM_OSX_MainFrame::OnBtnConfigSaveClick(wxCommandEvent&) {
    // The controls are brought in line even while a save is pending; the record is
    // written and posted only while it is not.
    const voka::SaveOutcome out = voka::RunSave(ConfigWidgets, TriggerStatus);
    voka::PostSaveRequestIfIdle(KarvoSlots[KCmd_SaveConfig], QueueKarvoCommands, out.request);
}

void DVM_OSX_MainFrame::OnBtnErrorsClearClick(wxCommandEvent&) {
    if (MessageDialogClearErrors == nullptr || MessageDialogClearErrors->ShowModal() != wxID_YES) return;
    KarvoSlots[KCmd_ClearErrors].PostIfIdle(QueueKarvoCommands, true);
}

void DVM_OSX_MainFrame::OnNotebook1PageChanged(wxBookCtrlEvent&) {
    // The notebook's own selection, not the event's: after a veto the guard puts the old
    // page back, and the gate keeps that switch from reading.
    if (Notebook1 != nullptr && Notebook1Gate.Changed(Notebook1->GetSelection()))
        KarvoSlots[KCmd_ReadErrors].PostIfIdle(QueueKarvoCommands, true);
}

// ---- interlocks ----

void DVM_OSX_MainFrame::ApplyConfigInterlock(voka::PageAction action) {
    voka::ApplyPageEffects(ConfigWidgets, voka::RunInterlock(ConfigWidgets, action, TriggerStatus), SafeModeFlag,
                           SafeModeMutex);
}

void DVM_OSX_MainFrame::OnRbConfigBATTERYPROTECTIONSelect(wxCommandEvent&) {
    ApplyConfigInterlock(voka::PageAction::BatteryProtection);
}
void DVM_OSX_MainFrame::OnRbConfigSAFEMODESelect(wxCommandEvent&) {
    ApplyConfigInterlock(voka::PageAction::CycleDetection);
}
void DVM_OSX_MainFrame::OnCbConfigRIFLETYPESelected(wxCommandEvent&) {
    ApplyConfigInterlock(voka::PageAction::GearType);
}
void DVM_OSX_MainFrame::OnRbConfigAUGMODESelect(wxCommandEvent&) { ApplyConfigInterlock(voka::PageAction::AugMode); }
void DVM_OSX_MainFrame::OnRbConfigAUGMODE_CONFIG1Select(wxCommandEvent&) {
    ApplyConfigInterlock(voka::PageAction::Aug1);
}

// These settings depend on nothing else on the page.
void DVM_OSX_MainFrame::OnRbConfigPRECOCKINGMODESelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigBURSTSelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigLOWBATWARNINGSelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigFIRESELECTORMODESelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigPRECOCKINGBOOSTSelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigBURSTMODESelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigROFCONTROLSelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigBATTERYCELLSelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigROFSTABSelect(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigAUGMODE_CONFIG2Select(wxCommandEvent&) {}
void DVM_OSX_MainFrame::OnRbConfigTRIGGERSENSITIVITYSelect(wxCommandEvent&) {}

// ---- receivers ----

void DVM_OSX_MainFrame::OnMyEvtAfterKarvoConfigRead(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<KarvoConfigData>(event);
    if (!d) return;
    // A connection's configuration fills the page unless the page holds the user's
    // unsaved changes for this same unit: those stay, with the rules of a read of them.
    if (d->at_connection && !PageFill.AtConnection({d->serial, d->pcb_data})) {
        voka::ApplyPageEffects(ConfigWidgets, voka::RunConfigKept(ConfigWidgets, TriggerStatus), SafeModeFlag,
                               SafeModeMutex);
        return;
    }
    PageFill.Filled();
    voka::ApplyPageEffects(ConfigWidgets, voka::RunConfigRead(ConfigWidgets, *d, TriggerStatus), SafeModeFlag,
                           SafeModeMutex);
}

void DVM_OSX_MainFrame::OnMyEvtLoadDefaultSettings(wxCommandEvent& event) {
    // The payload is released unread: the defaults follow the sensors covered now.
    TakeWorkerPayload<DefaultTriggerData>(event);
    PageFill.Filled();
    voka::ApplyPageEffects(ConfigWidgets, voka::RunDefaultSettings(ConfigWidgets, karvo->GetTriggerState()),
                           SafeModeFlag, SafeModeMutex);
}
