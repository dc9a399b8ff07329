/*
 * Runs a calibration wizard whose state lives in its controls: the step button's label, the
 * instruction text and the first toggle. A click passes these three to SelConfStepFor, which picks
 * an event, and the click handler sends it synchronously; the answer to it rewrites the label and
 * text, which decides what the next click means. Abort, the close box and a step button labelled
 * "Close" all end in ResetAndHide, which restores the start text and label, so the window can be
 * shown again.
 */
#include "dialogs/selconf.h"

#include <iostream>

#include <wx/log.h>
#include <wx/filename.h>

#include "gui/look.h"
#include "gui/resources.h"
#include "worker/frame_ids.h"

// These numbers are handed out at run time during static initialisation. They cannot serve as case
// labels, and a global initialiser in another source file may run before they are set.
const wxEventType MY_EVT_CONF_SEL_START = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_START2 = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_SAFE = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_SEMI = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_AUTO = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_SAFE_SEMI = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_SEMI_AUTO = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_UPDATE = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_UPDATE2 = wxNewEventType();
const wxEventType MY_EVT_CONF_SEL_ABORT = wxNewEventType();

namespace selconf_text {
// SelConfStepFor compares the instruction on screen with most of these strings for equality, line
// breaks included. A text that differs by one character matches no branch, and the press does
// nothing.
const char* const kStart = "Press Start to begin calibration.";
const char* const kSafeSemi = "Switch selector to\nSAFE/SEMI position.\n\nPress Next.";
const char* const kSemiAuto = "Switch selector to\nSEMI/AUTO position.\n\nPress Next.";
const char* const kSafe = "Switch selector to SAFE.\n\nPress Next.";
const char* const kSemi = "Switch selector to SEMI.\n\nPress Next.";
const char* const kAuto = "Switch selector to AUTO.\n\nPress Next.";
}  // namespace selconf_text

const long SelConf::ID_BUTTON1 = SelConfIdAt(kSelConf_ID_BUTTON1);
const long SelConf::ID_BUTTON2 = SelConfIdAt(kSelConf_ID_BUTTON2);
const long SelConf::ID_STATICTEXT4 = SelConfIdAt(kSelConf_ID_STATICTEXT4);
const long SelConf::ID_TOGGLEBUTTON1 = SelConfIdAt(kSelConf_ID_TOGGLEBUTTON1);
const long SelConf::ID_TOGGLEBUTTON2 = SelConfIdAt(kSelConf_ID_TOGGLEBUTTON2);
const long SelConf::ID_STATICBITMAP1 = SelConfIdAt(kSelConf_ID_STATICBITMAP1);
const long SelConf::ID_PANEL3 = SelConfIdAt(kSelConf_ID_PANEL3);
const long SelConf::ID_PANEL2 = SelConfIdAt(kSelConf_ID_PANEL2);
const long SelConf::ID_STATICTEXT1 = SelConfIdAt(kSelConf_ID_STATICTEXT1);
const long SelConf::ID_STATICTEXT2 = SelConfIdAt(kSelConf_ID_STATICTEXT2);
const long SelConf::ID_STATICTEXT3 = SelConfIdAt(kSelConf_ID_STATICTEXT3);
const long SelConf::ID_STATICTEXT5 = SelConfIdAt(kSelConf_ID_STATICTEXT5);
const long SelConf::ID_PANEL1 = SelConfIdAt(kSelConf_ID_PANEL1);

wxBEGIN_EVENT_TABLE(SelConf, wxFrame)
wxEND_EVENT_TABLE()

SelConfStep SelConfStepFor(const wxString& label, const wxString& text, bool three_position) {
    using namespace selconf_text;
    // The defaults mean "send nothing". A label and text that match no branch return them
    // unchanged, so the click has no effect.
    SelConfStep s;
    // Start looks at the toggle and not at the text: true begins the three-position procedure,
    // false the two-position one.
    if (label == "Start") {
        s.event = three_position ? MY_EVT_CONF_SEL_START : MY_EVT_CONF_SEL_START2;
        s.trace = "ButtonNextStep: Start";
    } else if (label == "Next" && text == kSafeSemi) {
        s.event = MY_EVT_CONF_SEL_SAFE_SEMI;
        s.trace = "ButtonNextStep: Next (SAFE_SEMI)";
        s.switch_picture = true;
    } else if (label == "Next" && text == kSemiAuto) {
        s.event = MY_EVT_CONF_SEL_SEMI_AUTO;
        s.trace = "ButtonNextStep: Next (SEMI_AUTO)";
    } else if (label == "Save") {
        // The toggle is read again here, so it must still hold the value it had at Start;
        // otherwise the save event would belong to the other procedure.
        s.event = three_position ? MY_EVT_CONF_SEL_UPDATE : MY_EVT_CONF_SEL_UPDATE2;
        s.trace = "ButtonNextStep: Save";
    } else if (label == "Next" && text == kSafe) {
        s.event = MY_EVT_CONF_SEL_SAFE;
        s.trace = "ButtonNextStep: Next (SAFE)";
    } else if (label == "Next" && text == kSemi) {
        s.event = MY_EVT_CONF_SEL_SEMI;
        s.trace = "ButtonNextStep: Next (SEMI)";
    } else if (label == "Next" && text == kAuto) {
        s.event = MY_EVT_CONF_SEL_AUTO;
        s.trace = "ButtonNextStep: Next (AUTO)";
    } else if (label == "Close") {
        // The event stays wxEVT_NULL because the window handles this press itself and notifies
        // nobody.
        s.trace = "ButtonNextStep: OK";
        s.close = true;
    }
    return s;
}

static wxBitmap LoadPicture(const std::string& path) {
    // A missing file gives an invalid bitmap, which SetPicture turns into an empty picture.
    if (!wxFileName::FileExists(wxString::FromUTF8(path))) return wxBitmap();
    // Failed image loads are reported through wxLog, which can pop up a message box; this object
    // silences it until the function returns.
    wxLogNull quiet;
    wxImage image;
    // The format is detected from the content, but only among image handlers already registered,
    // so the PNG handler has to be added before the wizard is built.
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY)) return wxBitmap();
    return wxBitmap(image);
}

SelConf::SelConf(wxWindow* parent, wxWindowID id, const wxPoint&, const wxSize&) {
    Create(parent, id, _("Selector calibration"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX, "id");
    SetClientSize(wxSize(490, 340));

    const wxFont title_font = voka::UiFont(16, wxFONTWEIGHT_BOLD, "Segoe UI Semibold");
    const wxFont step_font = voka::UiFont(16, wxFONTWEIGHT_BOLD);
    const wxFont text_font = voka::UiFont(11);

    Panel1 = new wxPanel(this, ID_PANEL1, wxPoint(224, 224), wxSize(490, 340), wxTAB_TRAVERSAL, "ID_PANEL1");
    // Positions are relative to the direct parent. The step button at (312, 144) in Panel3 thus
    // lies at 312 + 8 + 16 = 336 and 144 + 8 + 128 = 280 in Panel1, and its lower edge at 327 fits
    // the height of 340.
    Panel2 = new wxPanel(Panel1, ID_PANEL2, wxPoint(16, 128), wxSize(456, 208), wxTAB_TRAVERSAL, "ID_PANEL2");
    Panel3 = new wxPanel(Panel2, ID_PANEL3, wxPoint(8, 8), wxSize(440, 192), wxTAB_TRAVERSAL, "ID_PANEL3");
    ButtonNextStep = new wxButton(Panel3, ID_BUTTON1, _("Start"), wxPoint(312, 144), wxSize(115, 47), 0,
                                  wxDefaultValidator, "ID_BUTTON1");
    ButtonAbort = new wxButton(Panel3, ID_BUTTON2, _("Close"), wxPoint(16, 152), wxSize(75, 31), 0,
                               wxDefaultValidator, "ID_BUTTON2");
    StaticText4 = new wxStaticText(Panel3, ID_STATICTEXT4, _(selconf_text::kStart), wxPoint(16, 16),
                                   wxDefaultSize, 0, "ID_STATICTEXT4");
    voka::SetFontAndFit(StaticText4, step_font);
    ToggleButton1 = new wxToggleButton(Panel3, ID_TOGGLEBUTTON1, _("1"), wxPoint(112, 48), wxSize(88, 40), 0,
                                       wxDefaultValidator, "ID_TOGGLEBUTTON1");
    // A new toggle is unpressed, so until something sets it, Start sends MY_EVT_CONF_SEL_START2.
    // The click handler reads this toggle only, not ToggleButton2.
    ToggleButton1->Hide();
    ToggleButton1->SetToolTip(_("Selector during procedure is placed\nin three states: SAFE, SEMI and AUTO."));
    ToggleButton2 = new wxToggleButton(Panel3, ID_TOGGLEBUTTON2, _("2"), wxPoint(256, 48), wxSize(88, 40), 0,
                                       wxDefaultValidator, "ID_TOGGLEBUTTON2");
    ToggleButton2->SetValue(true);
    ToggleButton2->Hide();
    ToggleButton2->SetToolTip(_("Selector during procedure is placed\nin two states: between SAFE/SEMI\nand between SEMI/AUTO."));
    StaticBitmap1 = new wxStaticBitmap(Panel3, ID_STATICBITMAP1, wxNullBitmap, wxPoint(246, 10), wxSize(180, 110),
                                       wxNO_BORDER, "ID_STATICBITMAP1");
    // SetPicture changes the content but not the visibility, so the control stays hidden until it
    // is shown explicitly.
    StaticBitmap1->Hide();
    StaticText1 = new wxStaticText(Panel1, ID_STATICTEXT1, _("Selector calibration"), wxPoint(40, 16),
                                   wxDefaultSize, 0, "ID_STATICTEXT1");
    voka::SetFontAndFit(StaticText1, title_font);
    StaticText2 = new wxStaticText(Panel1, ID_STATICTEXT2,
                                   _("Welcome to the Selector calibration. In order to calibrate your selector, follow\nthe steps which will appear after pressing Start."),
                                   wxPoint(40, 42), wxDefaultSize, 0, "ID_STATICTEXT2");
    voka::SetFontAndFit(StaticText2, text_font);
    StaticText3 = new wxStaticText(Panel1, ID_STATICTEXT3,
                                   _("You can calibrate your selector every time your selector does not work properly."),
                                   wxPoint(40, 82), wxDefaultSize, 0, "ID_STATICTEXT3");
    voka::SetFontAndFit(StaticText3, text_font);
    StaticText5 = new wxStaticText(Panel1, ID_STATICTEXT5,
                                   _("Place the cursor over the buttons to show details about procedures."),
                                   wxPoint(40, 106), wxDefaultSize, 0, "ID_STATICTEXT5");
    voka::SetFontAndFit(StaticText5, text_font);
    StaticText5->Hide();

    Centre(wxBOTH);
    SetMinSize(GetSize());
    SetMaxSize(GetSize());

    resources_folder_ = voka::ResourcesDir();
    // Both pictures are loaded once and kept, so changing steps needs no disk access.
    BitmapSafeSemi = LoadPicture(resources_folder_ + "/sel_safe_semi.png");
    BitmapSemiAuto = LoadPicture(resources_folder_ + "/sel_semi_auto.png");
    SetPicture(BitmapSafeSemi);

    Bind(wxEVT_BUTTON, &SelConf::OnButtonNextStepClick, this, ID_BUTTON1);
    Bind(wxEVT_BUTTON, &SelConf::OnButtonAbortClick, this, ID_BUTTON2);
    Bind(wxEVT_TOGGLEBUTTON, &SelConf::OnToggleButton1Toggle, this, ID_TOGGLEBUTTON1);
    Bind(wxEVT_TOGGLEBUTTON, &SelConf::OnToggleButton2Toggle, this, ID_TOGGLEBUTTON2);
    Bind(wxEVT_CLOSE_WINDOW, &SelConf::OnClose, this);
    // The worker may rewrite the instruction while the wizard is hidden; a text measured
    // then does not know its font yet, so it is fitted again once the wizard shows.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        // Skip lets the other handlers of the show event run as well.
        event.Skip();
        // Hiding the window raises the same event, and there is nothing to measure then.
        if (!event.IsShown()) return;
        // The fit is put off until the current event has been dealt with, when the window is on
        // its way to the screen.
        CallAfter([this]() {
            // The best size is cached; without this call GetBestSize could return the value
            // measured while the window was hidden.
            StaticText4->InvalidateBestSize();
            StaticText4->SetSize(StaticText4->GetBestSize());
        });
    });
}

SelConf::~SelConf() {}

void SelConf::SetPicture(const wxBitmap& bitmap) {
    StaticBitmap1->SetBitmap(bitmap.IsOk() ? bitmap : wxNullBitmap);
    // An invalid bitmap has no usable size, so the control keeps its previous one.
    if (bitmap.IsOk()) StaticBitmap1->SetSize(bitmap.GetWidth(), bitmap.GetHeight());
}

void SelConf::OnButtonNextStepClick(wxCommandEvent&) {
    // The event below is handled inside this call. If its handler lets further events through, a
    // second click could arrive while the labels are half changed; the flag drops it.
    if (step_running_) return;
    step_running_ = true;
    SelConfStep step = SelConfStepFor(ButtonNextStep->GetLabel(), StaticText4->GetLabel(),
                                      ToggleButton1->GetValue());
    if (step.trace != nullptr) std::cout << step.trace << std::endl;
    if (step.close) {
        ResetAndHide();
    } else if (step.event != wxEVT_NULL) {
        // The picture changes before the event goes out, so a picture set while the event is
        // handled comes later and wins.
        if (step.switch_picture) SetPicture(BitmapSemiAuto);
        wxCommandEvent ev(step.event, GetId());
        ev.SetEventObject(this);
        // ProcessEvent returns only after the handlers have run. A command event not handled by
        // this window travels on to its parent.
        GetEventHandler()->ProcessEvent(ev);
    }
    step_running_ = false;
}

void SelConf::OnButtonAbortClick(wxCommandEvent&) {
    std::cout << "ButtonNextStep: Abort" << std::endl;
    ResetAndHide();
}

void SelConf::OnToggleButton1Toggle(wxCommandEvent&) {}
void SelConf::OnToggleButton2Toggle(wxCommandEvent&) {}

void SelConf::OnClose(wxCloseEvent& event) {
    ResetAndHide();
    // A close that can be refused is vetoed, so the caller learns that the window was hidden and
    // not destroyed.
    if (event.CanVeto()) event.Veto();
}

void SelConf::ResetAndHide() {
    // Hiding comes first, so the user does not see the texts jump back to the start.
    Hide();
    StaticText4->SetForegroundColour(*wxBLACK);
    // This text and the "Start" label are the state SelConfStepFor reads, so the next session
    // begins at the first step. The toggles keep their values.
    StaticText4->SetLabel(_(selconf_text::kStart));
    ButtonNextStep->SetLabel(_("Start"));
    SetPicture(BitmapSafeSemi);
    StaticBitmap1->Hide();
    ButtonAbort->Enable();
}
