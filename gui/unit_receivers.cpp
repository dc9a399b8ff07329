// Receivers of the trouble codes and of a newly connected unit: they colour the
// trouble-code indicators and prepare the Configuration page with the positions the
// covered trigger sensors allow.
#include "gui/main_frame.h"

#include "events.h"
#include "gui/config_page_widgets.h"
#include "helpers.h"
#include "unit_connect_rules.h"

namespace {

// Selects `item` when the box has it; any other value leaves the selection as it is.
void SelectItem(wxRadioBox* box, unsigned item) {
    if (box != nullptr && item < box->GetCount()) box->SetSelection(static_cast<int>(item));
}

void ShowWindow(wxWindow* window, bool show) {
    if (window != nullptr) window->Show(show);
}

}  // namespace

void DVM_OSX_MainFrame::OnMyEvtAfterKarvoErrorsRead(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<KarvoErrorsData>(event);
    if (!d) return;
    // Indicators 0 to 5 have no trouble code and keep what they show.
    for (unsigned i = 6; i < 30; ++i) {
        wxPanel* panel = GetPanelError(i);
        if (panel == nullptr) continue;
        voka::IndicatorColour c;
        if (d->active[i] != 0 && voka::ActiveTroubleCodeColour(i, c)) {
            panel->SetBackgroundColour(wxColour(c.r, c.g, c.b));
        } else {
            panel->SetBackgroundColour(*wxWHITE);
        }
        panel->Refresh(true, nullptr);
    }
}

void DVM_OSX_MainFrame::OnMyEvtAfterKarvoConnect(wxCommandEvent& event) {
    auto d = TakeWorkerPayload<KarvoConnectData>(event);
    // An event posted before the unit was lost changes nothing.
    if (!d || !worker.ApplyConnect(d->generation, d->device, false)) return;
    TriggerStatus = d->trigger_state;

    // The equalizer exists from firmware 1.9 on; older firmware shows the note instead.
    if (voka::ShowsEqualizer(d->version_number)) {
        ShowWindow(StaticBox18, false);
        ShowWindow(StaticText128, false);
        ShowWindow(RadioBox3, true);
    } else {
        ShowWindow(StaticBox18, true);
        ShowWindow(StaticText128, true);
        ShowWindow(RadioBox3, false);
    }

    if (Notebook2 != nullptr && Notebook2->GetSelection() == 1 && Button8 != nullptr && !HeldControlKeeps(Button8, true))
        Button8->Enable(true);

    if (d->blocking) {
        // Selected before the flag is set, so the page-change check lets it through; from
        // then on the window stays on the Update page.
        if (Notebook1 != nullptr) Notebook1->SetSelection(0);
        worker.ApplyConnect(d->generation, d->device, true);
        // The page change cleared the message line; the worker's warning stays.
        if (StaticText70 != nullptr) {
            StaticText70->SetForegroundColour(*wxRED);
            StaticText70->SetLabelText("Unsupported KARVO firmware - contact with VOKA to get more information.");
        }
        return;
    }

    // The unit's trigger settings go onto the page unless it holds the user's unsaved
    // changes for this same unit; those stay, and the connection's configuration that
    // follows gives them the rules for this unit's sensors.
    if (PageFill.FillsAtConnection({d->serial, d->pcb_data})) ShowConnectTriggerSettings(*d);

    if (Notebook1 != nullptr && Notebook1->GetSelection() == 2 && d->software_ok && StaticText70 != nullptr) {
        StaticText70->SetForegroundColour(*wxBLACK);
        StaticText70->SetLabelText("DTC read successfully.");
    }
}

void DVM_OSX_MainFrame::ShowConnectTriggerSettings(const KarvoConnectData& d) {
    SelectItem(RadioBox18, d.sensitivity);
    if (d.aug_mode != 0) {
        SelectItem(RadioBox15, 1);
        if (RadioBox1 != nullptr) {
            voka::EnablePageItem(ConfigWidgets, RadioBox1, 1, false);  // "SMART"
            if (RadioBox1->GetSelection() == 1) RadioBox1->SetSelection(0);
        }
        ShowWindow(RadioBox18, false);
        ShowWindow(RadioBox16, true);
        ShowWindow(RadioBox17, true);
        ShowWindow(StaticText38, false);
        ShowWindow(StaticText125, true);
        ShowWindow(StaticText126, true);
    } else {
        SelectItem(RadioBox15, 0);
        ShowWindow(RadioBox18, true);
        ShowWindow(RadioBox16, false);
        ShowWindow(RadioBox17, false);
        ShowWindow(StaticText38, true);
        ShowWindow(StaticText125, false);
        ShowWindow(StaticText126, false);
    }

    const voka::SensitivityItems items = voka::ConnectSensitivityItems(TriggerStatus, d.aug_config1);
    for (unsigned n = 0; n < items.sensitivity.size(); ++n)
        voka::EnablePageItem(ConfigWidgets, RadioBox18, n, items.sensitivity[n]);
    if (items.augModeLocked && RadioBox15 != nullptr) {
        SelectItem(RadioBox15, 0);
        voka::EnablePageBox(ConfigWidgets, RadioBox15, false);
    }

    SelectItem(RadioBox16, d.aug_config1);
    for (unsigned n = 0; n < items.aug1.size(); ++n)
        voka::EnablePageItem(ConfigWidgets, RadioBox16, n, items.aug1[n]);

    // AUG config 2 counts from 1; 0 names no item and leaves the selection alone.
    if (d.aug_config2 >= 1) SelectItem(RadioBox17, d.aug_config2 - 1u);
    for (unsigned n = 0; n < items.aug2.size(); ++n)
        voka::EnablePageItem(ConfigWidgets, RadioBox17, n, items.aug2[n]);
}
