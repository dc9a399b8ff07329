// The selector calibration wizard: one step per click; the worker answers by rewriting
// the instruction text, the step button, the close button and the picture.
#pragma once

#include <wx/wx.h>
#include <wx/tglbtn.h>

// The texts and labels both sides of the calibration use, character for character.
#include "worker/selconf_text.h"

// Step events sent to the main window (event id = the wizard's window id, no payload).
extern const wxEventType MY_EVT_CONF_SEL_START;
extern const wxEventType MY_EVT_CONF_SEL_START2;
extern const wxEventType MY_EVT_CONF_SEL_SAFE;
extern const wxEventType MY_EVT_CONF_SEL_SEMI;
extern const wxEventType MY_EVT_CONF_SEL_AUTO;
extern const wxEventType MY_EVT_CONF_SEL_SAFE_SEMI;
extern const wxEventType MY_EVT_CONF_SEL_SEMI_AUTO;
extern const wxEventType MY_EVT_CONF_SEL_UPDATE;
extern const wxEventType MY_EVT_CONF_SEL_UPDATE2;
extern const wxEventType MY_EVT_CONF_SEL_ABORT;

// Which event a press of the step button sends, from its label, the instruction text
// and the three-position toggle; `trace` names the step. Returns 0 (wxEVT_NULL) when the
// press sends nothing; `close` tells that the press closes and resets the wizard.
struct SelConfStep {
    wxEventType event = wxEVT_NULL;
    const char* trace = nullptr;
    bool close = false;
    bool switch_picture = false;  // show the SEMI/AUTO picture before sending
};
SelConfStep SelConfStepFor(const wxString& label, const wxString& text, bool three_position);

class SelConf : public wxFrame {
public:
    SelConf(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize);
    virtual ~SelConf();

    static const long ID_BUTTON1;
    static const long ID_BUTTON2;
    static const long ID_STATICTEXT4;
    static const long ID_TOGGLEBUTTON1;
    static const long ID_TOGGLEBUTTON2;
    static const long ID_STATICBITMAP1;
    static const long ID_PANEL3;
    static const long ID_PANEL2;
    static const long ID_STATICTEXT1;
    static const long ID_STATICTEXT2;
    static const long ID_STATICTEXT3;
    static const long ID_STATICTEXT5;
    static const long ID_PANEL1;

    wxPanel* Panel1 = nullptr;
    wxPanel* Panel2 = nullptr;
    wxPanel* Panel3 = nullptr;
    wxButton* ButtonNextStep = nullptr;
    wxButton* ButtonAbort = nullptr;
    wxStaticText* StaticText4 = nullptr;
    wxToggleButton* ToggleButton1 = nullptr;
    wxToggleButton* ToggleButton2 = nullptr;
    wxStaticBitmap* StaticBitmap1 = nullptr;
    wxStaticText* StaticText1 = nullptr;
    wxStaticText* StaticText2 = nullptr;
    wxStaticText* StaticText3 = nullptr;
    wxStaticText* StaticText5 = nullptr;

    wxBitmap BitmapSafeSemi;
    wxBitmap BitmapSemiAuto;

    void OnButtonNextStepClick(wxCommandEvent& event);
    void OnButtonAbortClick(wxCommandEvent& event);
    void OnToggleButton1Toggle(wxCommandEvent& event);
    void OnToggleButton2Toggle(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    void ResetAndHide();
    void SetPicture(const wxBitmap& bitmap);

    std::string resources_folder_;
    bool step_running_ = false;

    wxDECLARE_EVENT_TABLE();
};
