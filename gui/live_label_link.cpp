// The window's live view labels and its idle events.
#include "gui/main_frame.h"

#include "events.h"
#include "worker/frame_ids.h"

void DVM_OSX_MainFrame::SetUpLiveLabels() {
    std::set<long> controls, hidden;
    for (int k = 0; k <= static_cast<int>(voka::LiveLabel::VoltageSafe); ++k) {
        const long id = Worker::LiveLabelControl(static_cast<voka::LiveLabel>(k));
        if (id == 0) continue;
        controls.insert(id);
        auto* label = ControlAs<wxStaticText>(id);
        if (label == nullptr) continue;
        LiveLabelWidgets.insert(label);
        LiveLabelWrites.BindShow(label, &LiveLabelMerges);
        if (!label->IsShown()) hidden.insert(id);
    }
    LiveLabelMerges.SetControls(controls, hidden);
}

void DVM_OSX_MainFrame::WriteWorkerLabel(wxStaticText* label, const StaticTextData* payload) {
    const ShownLook look{LabelText(payload->label), ToColour(payload->colour)};
    if (LiveLabelWidgets.count(label) != 0) {
        LiveLabelWrites.Write(label, look);
    } else {
        SetLabelLookIfChanged(label, look);
    }
}

void DVM_OSX_MainFrame::SetUpIdleEvents() {
    // Idle events go only to windows that ask for them: this frame while it still places
    // the fire selector captions (OnIdlePlaceCaptions). Nothing else handles them.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    // No window has an update-UI handler: idle time sends no update-UI event to each
    // control of every window.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
}
