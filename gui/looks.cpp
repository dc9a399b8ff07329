// The connected and disconnected look, posted from the worker thread one event per
// control change (the steps come from look_tables).
#include "gui/main_frame.h"

#include <wx/statbox.h>

#include "events.h"
#include "gui/look_tables.h"

namespace {

// Walks the steps in table order and turns each into one posting call. The step's kind selects the
// widget class and the fields that are read: a Label step uses label and colour, a ButtonEnable
// step only enable. wxDynamicCast yields null when the control is missing or of another class, and
// that null is handed on to the posting method.
void PostLook(DVM_OSX_MainFrame* f, const std::vector<LookStep>& steps) {
    for (const LookStep& s : steps) {
        wxWindow* w = f->WorkerControl(s.control);
        switch (s.kind) {
        case LookKind::Label:
            f->UpdateGUI_StaticText_SetLabel(wxDynamicCast(w, wxStaticText), LabelText(s.label), s.colour);
            break;
        case LookKind::ButtonEnable:
            f->UpdateGUI_Button_Set_Enable(wxDynamicCast(w, wxButton), s.enable);
            break;
        case LookKind::ComboEnable:
            f->UpdateGUI_ComboBox_Set_Enable(wxDynamicCast(w, wxComboBox), s.enable);
            break;
        case LookKind::ComboClear:
            f->UpdateGUI_ComboBox_Clear(wxDynamicCast(w, wxComboBox));
            break;
        case LookKind::BoxColour:
            f->UpdateGUI_StaticBox_SetForegroundColour(wxDynamicCast(w, wxStaticBox), s.colour);
            break;
        case LookKind::PanelColour:
            f->UpdateGUI_Panel_SetColor(wxDynamicCast(w, wxPanel), s.colour);
            break;
        }
    }
}

}  // namespace

// The steps depend on the connection and on whether cycle detection is active at this moment;
// error names come from the device object through the callback.
void DVM_OSX_MainFrame::SetControlsColor(bool connected) {
    const bool cycle_detection = karvo->IsCycleDetectionActivated();
    Karvo* k = karvo.get();
    PostLook(this, UnitLookSteps(connected, cycle_detection, [k](unsigned code) { return k->GetErrorName(code); }));
}

void DVM_OSX_MainFrame::SetControlsProgrammerColor(bool connected) { PostLook(this, ProgrammerLookSteps(connected)); }
