// Receivers of the worker's events that change plain widgets, end an upload on the
// window side, and take the adapter and programming-card connections. Each takes its
// payload out of the event first, so the payload is freed on every path.
#include "gui/main_frame.h"

#include <climits>

#include <wx/statbmp.h>

#include "events.h"
#include "gui/config_page_widgets.h"

namespace {

// Colours are equal when red, green, blue and alpha are.
bool SameColour(const wxColour& shown, const EvtColour& wanted) {
    return shown.IsOk() && EvtColourFrom(shown) == wanted;
}

// The enable and colour receivers change a control only when it shows something else;
// `repaint` asks for a redraw of controls that GTK does not repaint by themselves.
void EnableUnlessShown(wxWindow* w, bool enable, bool repaint) {
    if (w == nullptr || w->IsEnabled() == enable) return;
    w->Enable(enable);
    if (repaint) w->Refresh(true, nullptr);
}

void SetForegroundUnlessShown(wxWindow* w, const EvtColour& colour) {
    if (w == nullptr || SameColour(w->GetForegroundColour(), colour)) return;
    w->SetForegroundColour(ToColour(colour));
    w->Refresh(true, nullptr);
}

void SetBackgroundUnlessShown(wxWindow* w, const EvtColour& colour) {
    if (w == nullptr || SameColour(w->GetBackgroundColour(), colour)) return;
    w->SetBackgroundColour(ToColour(colour));
    w->Refresh(true, nullptr);
}

int GaugeInt(uint32_t v) { return v > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(v); }

}  // namespace

void DVM_OSX_MainFrame::OnMyEvtStaticTextSetLabel(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<StaticTextData>(event);
    LiveLabelMerges.Settle(d.get());  // from here on no newer write is merged into it
    auto* w = d ? ControlAs<wxStaticText>(d->control) : nullptr;
    if (!d || w == nullptr) return;
    WriteWorkerLabel(w, d.get());
}

void DVM_OSX_MainFrame::OnMyEvtStaticTextShow(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<StaticTextData>(event);
    auto* w = d ? ControlAs<wxStaticText>(d->control) : nullptr;
    if (d && w) w->Show(d->show);
}

void DVM_OSX_MainFrame::OnMyEvtTextCtrlAppendText(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<TextCtrlData>(event);
    auto* w = d ? ControlAs<wxTextCtrl>(d->control) : nullptr;
    if (d && w) w->AppendText(LabelText(d->text));
}

void DVM_OSX_MainFrame::OnMyEvtGaugeSetRange(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<GaugeData>(event);
    auto* w = d ? ControlAs<wxGauge>(d->control) : nullptr;
    if (d && w) w->SetRange(GaugeInt(d->range));
}

void DVM_OSX_MainFrame::OnMyEvtGaugeSetValue(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<GaugeData>(event);
    auto* w = d ? ControlAs<wxGauge>(d->control) : nullptr;
    if (!d || w == nullptr) return;
    if (d->value > static_cast<uint32_t>(w->GetRange())) return;
    w->SetValue(static_cast<int>(d->value));
}

void DVM_OSX_MainFrame::OnMyEvtGaugeSetModifiedValue(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<GaugeData>(event);
    auto* w = d ? ControlAs<wxGauge>(d->control) : nullptr;
    if (!d || w == nullptr) return;
    long long value = static_cast<long long>(w->GetValue()) + d->delta;
    if (value <= 0 || value > w->GetRange()) return;
    w->SetValue(static_cast<int>(value));
}

// ---- end of an upload ----

namespace {

void EnableIf(wxWindow* w, bool enable) { EnableUnlessShown(w, enable, false); }

// A check's status back to its neutral "-": black, as the page starts and as the looks
// and the failed uploads leave it, not in the green of a version the check had offered.
void NeutralCheckStatus(wxStaticText* status) {
    if (status == nullptr) return;
    status->SetForegroundColour(*wxBLACK);
    status->SetLabel("-");
}

// Success and failure of a unit or card upload give the Update page the same look.
void EndUnitUpgradeLook(DVM_OSX_MainFrame* f) {
    NeutralCheckStatus(f->StaticText43);
    EnableIf(f->Button9, false);
    EnableIf(f->Button1, true);
    EnableIf(f->Button14, true);
    EnableIf(f->Button11, true);
    EnableIf(f->Button2, true);
    if (f->ComboBox1) f->ComboBox1->Clear();
    EnableIf(f->ComboBox1, false);
    f->EnableCloseButton(true);
    EnableIf(f->TextCtrl3, true);
}

}  // namespace

void DVM_OSX_MainFrame::OnMyEvtAfterUpgradeSuccess(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<UpgradeResultData>(event);
    if (!d) return;
    if (!d->fromWeb) EnableIf(Button8, true);
    FirmwareListLoaded = false;
    UpgradeRunning = false;
    switch (ConnectedDeviceID.load()) {
    case DeviceID_ProgrammingCard:
        DeviceConnectionState = 0;  // CommandConnect_Connected
        break;
    case DeviceID_Karvo:
        if (d->version < 1.7) {
            FirmwareBlocked = true;
            if (Notebook1 != nullptr && Notebook1->GetPageCount() > 0) Notebook1->SetSelection(0);
            DeviceConnectionState = 30;  // CommandConnect_Connected_With_Blocking_DVM
        } else {
            FirmwareBlocked = false;
            DeviceConnectionState = 23;  // CommandConnect_Get_Config
        }
        break;
    default:
        break;
    }
    EndUnitUpgradeLook(this);
}

void DVM_OSX_MainFrame::OnMyEvtAfterUpgradeFailure(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<UpgradeResultData>(event);
    if (!d) return;
    if (!d->fromWeb) EnableIf(Button8, true);
    FirmwareListLoaded = false;
    UpgradeRunning = false;
    // After a refused image nothing was sent: the unit connection goes on where it was.
    if (!d->imageRefused) DeviceConnectionState = 29;  // CommandConnect_Reset_Procedure
    EndUnitUpgradeLook(this);
}

namespace {

// Success and failure of an adapter upload end the same way.
void EndProgrammerUpgrade(DVM_OSX_MainFrame* f, const UpgradeResultData& d) {
    if (!d.fromWeb) EnableIf(f->Button15, true);
    f->ProgrammerFirmwareListLoaded = false;
    f->UpgradeRunning = false;
    NeutralCheckStatus(f->StaticText79);
    EnableIf(f->Button16, false);
    EnableIf(f->Button14, true);
    EnableIf(f->Button1, true);
    EnableIf(f->Button11, true);
    EnableIf(f->Button17, true);
    if (f->ComboBox2) f->ComboBox2->Clear();
    EnableIf(f->ComboBox2, false);
    f->EnableCloseButton(true);
    EnableIf(f->TextCtrl4, true);
}

}  // namespace

void DVM_OSX_MainFrame::OnMyEvtAfterUpgradeProgSuccess(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<UpgradeResultData>(event);
    if (d) EndProgrammerUpgrade(this, *d);
}

void DVM_OSX_MainFrame::OnMyEvtAfterUpgradeProgFailure(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<UpgradeResultData>(event);
    if (d) EndProgrammerUpgrade(this, *d);
}

// ---- statistics ----
// No control shows the statistics: the payload is only freed. The configuration
// receivers are in gui/config_page_handlers.cpp.

void DVM_OSX_MainFrame::OnMyEvtAfterKarvoStatisticsRead(wxCommandEvent& event) {
    TakeWorkerPayload<StatisticKarvoData>(event);
}

void DVM_OSX_MainFrame::OnMyEvtAfterKarvoRestoreDefaultSettings(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<TriggerStateData>(event);
    if (d) TriggerStatus = d->trigger_state;
}

// ---- static boxes, radio boxes and buttons ----

void DVM_OSX_MainFrame::OnMyEvtStaticBoxSetForegroundColour(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<StaticBoxData>(event);
    auto* w = d ? ControlAs<wxStaticBox>(d->control) : nullptr;
    if (d) SetForegroundUnlessShown(w, d->colour);
}

void DVM_OSX_MainFrame::OnMyEvtStaticBoxShow(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<StaticBoxData>(event);
    auto* w = d ? ControlAs<wxStaticBox>(d->control) : nullptr;
    if (d && w) w->Show(d->show);
}

void DVM_OSX_MainFrame::OnMyEvtRadioBoxSetEnable(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<RadioBoxData>(event);
    auto* w = d ? ControlAs<wxRadioBox>(d->control) : nullptr;
    // GTK makes every item of a box it enables sensitive; the page's item states (a
    // forbidden SMART, say) go back on.
    if (d && voka::EnablePageBox(ConfigWidgets, w, d->enable)) w->Refresh(true, nullptr);
}

void DVM_OSX_MainFrame::OnMyEvtRadioBoxShow(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<RadioBoxData>(event);
    auto* w = d ? ControlAs<wxRadioBox>(d->control) : nullptr;
    if (d && w) w->Show(d->show);
}

void DVM_OSX_MainFrame::OnMyEvtRadioBoxButtonSetEnable(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<RadioBoxData>(event);
    auto* w = d ? ControlAs<wxRadioBox>(d->control) : nullptr;
    if (!d || w == nullptr) return;
    if (d->item >= w->GetCount()) return;  // no such button
    voka::EnablePageItem(ConfigWidgets, w, d->item, d->enable);
    w->Refresh(true, nullptr);
}

void DVM_OSX_MainFrame::OnMyEvtRadioButtonSetEnable(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<RadioButtonData>(event);
    auto* w = d ? ControlAs<wxRadioButton>(d->control) : nullptr;
    if (d) EnableUnlessShown(w, d->enable, true);
}

void DVM_OSX_MainFrame::OnMyEvtButtonSetEnable(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<ButtonData>(event);
    auto* w = d ? ControlAs<wxButton>(d->control) : nullptr;
    if (d && !HeldControlKeeps(w, d->enable)) EnableUnlessShown(w, d->enable, false);
}

void DVM_OSX_MainFrame::OnMyEvtButtonSetLabel(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<ButtonData>(event);
    auto* w = d ? ControlAs<wxButton>(d->control) : nullptr;
    if (!d || w == nullptr) return;
    wxString label = LabelText(d->label);
    if (w->GetLabel() == label) return;
    w->SetLabel(label);
}

void DVM_OSX_MainFrame::OnMyEvtButtonSetFocus(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<ButtonData>(event);
    auto* w = d ? ControlAs<wxButton>(d->control) : nullptr;
    if (d && w) w->SetFocus();
}

// ---- card and adapter connections ----

void DVM_OSX_MainFrame::OnMyEvtAfterProgrammingCardConnect(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<KarvoConnectData>(event);
    // An event posted before the unit was lost changes nothing.
    if (!d || !worker.ApplyConnect(d->generation, d->device, false)) return;
    // Without the page-change events: the page guard does not run.
    if (Notebook1 != nullptr && Notebook1->GetPageCount() > 0) Notebook1->ChangeSelection(0);
    if (Notebook2 != nullptr && Notebook2->GetSelection() == 1 && !HeldControlKeeps(Button8, true))
        EnableIf(Button8, true);
}

void DVM_OSX_MainFrame::OnMyEvtAfterUsbDromoConnect(wxCommandEvent& event) {
    TakeWorkerPayload<UsbDromoConnectData>(event);  // the flag is not needed here
    if (!HeldControlKeeps(Button14, true)) EnableIf(Button14, true);
    if (Notebook3 != nullptr && Notebook3->GetSelection() == 1 && !HeldControlKeeps(Button15, true))
        EnableIf(Button15, true);
}

// ---- panels, pictures and combo boxes ----

void DVM_OSX_MainFrame::OnMyEvtPanelSetColor(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<PanelColourData>(event);
    auto* w = d ? ControlAs<wxPanel>(d->control) : nullptr;
    if (d) SetBackgroundUnlessShown(w, d->colour);
}

void DVM_OSX_MainFrame::OnMyEvtStaticBitmapShow(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<StaticBitmapData>(event);
    auto* w = d ? ControlAs<wxStaticBitmap>(d->control) : nullptr;
    if (d && w) w->Show(d->show);
}

void DVM_OSX_MainFrame::OnMyEvtComboBoxSetEnable(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<ComboBoxData>(event);
    auto* w = d ? ControlAs<wxComboBox>(d->control) : nullptr;
    if (d && !HeldControlKeeps(w, d->enable)) EnableUnlessShown(w, d->enable, false);
}

void DVM_OSX_MainFrame::OnMyEvtComboBoxClear(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<ComboBoxData>(event);
    auto* w = d ? ControlAs<wxComboBox>(d->control) : nullptr;
    if (d && w) w->Clear();  // items and text
}

void DVM_OSX_MainFrame::FreeQueuedWorkerEvents() {
    {
        wxCriticalSectionLocker lock(m_pendingEventsLock);
        FreePendingWorkerPayloads(m_pendingEvents);
    }
    LiveLabelMerges.Forget();
    // Nothing queued may still run while the window goes (a dialog would open).
    if (wxTheApp != nullptr) wxTheApp->RemovePendingEventHandler(this);
    DeletePendingEvents();
}
