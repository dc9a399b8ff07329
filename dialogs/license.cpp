/*
 * Asks the user to accept the licence and reports the answer as the modal result. The constructor
 * loads the text, lays out the controls and binds the handlers; the tick box then governs the OK
 * button. wxID_OK is returned only with the box ticked, while the exit button and the close box
 * give wxID_CANCEL, and acting on that is left to the caller.
 */
#include "dialogs/license.h"

#include "gui/look.h"
#include "gui/resources.h"

// The ids are made at run time; the constructor gives them to the controls and uses the same ones
// to bind the handlers.
const long License::ID_STATICTEXT1 = wxNewId();
const long License::ID_TEXTCTRL1 = wxNewId();
const long License::ID_CHECKBOX1 = wxNewId();
const long License::ID_BUTTON1 = wxNewId();
const long License::ID_BUTTON2 = wxNewId();
const long License::ID_STATICTEXT2 = wxNewId();
const long License::ID_PANEL1 = wxNewId();

// Left empty because the handlers are connected with Bind in the constructor.
wxBEGIN_EVENT_TABLE(License, wxDialog)
wxEND_EVENT_TABLE()

std::string LoadAgreementText(const std::string& resources_folder) {
    // "A\r\nB\r\n\n" comes back as "A\nB". With no folder set, or a file that is unreadable or
    // empty, the caller gets the notice at the end, so it needs no error path.
    std::string text;
    if (!resources_folder.empty() && voka::ReadWholeFile(resources_folder + "/license.txt", text) &&
        !text.empty()) {
        // One paragraph per line; no carriage returns, no trailing line end.
        std::string clean;
        clean.reserve(text.size());
        for (char c : text) {
            if (c != '\r') clean += c;
        }
        while (!clean.empty() && clean.back() == '\n') clean.pop_back();
        return clean;
    }
    return "The licence agreement could not be found in the application's resources folder.\n\n"
           "Please reinstall VOKA Control Dororav or contact VOKA for the licence terms.";
}

// The id, position and size arguments are ignored; the layout is fixed.
License::License(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize&) {
    Create(parent, wxID_ANY, _("VOKA Control Dororav License Agreement"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "wxID_ANY");
    SetClientSize(wxSize(480, 500));
    SetFont(voka::UiWindowFont());

    Panel1 = new wxPanel(this, ID_PANEL1, wxPoint(0, 0), wxSize(480, 500), wxTAB_TRAVERSAL, "ID_PANEL1");
    StaticText1 = new wxStaticText(Panel1, ID_STATICTEXT1, _("License Agreement:"), wxPoint(16, 24),
                                   wxDefaultSize, 0, "ID_STATICTEXT1");
    TextCtrl1 = new wxRichTextCtrl(Panel1, ID_TEXTCTRL1, wxEmptyString, wxPoint(24, 88), wxSize(432, 312),
                                   wxRE_MULTILINE | wxRE_READONLY | wxHSCROLL, wxDefaultValidator, "ID_TEXTCTRL1");
    // FromUTF8 gives an empty string for invalid input, so license.txt must be valid UTF-8 or the
    // box stays blank.
    TextCtrl1->SetValue(wxString::FromUTF8(LoadAgreementText(voka::ResourcesDir())));
    // Makes sure that the agreement is shown from its beginning.
    TextCtrl1->ShowPosition(0);
    CheckBox1 = new wxCheckBox(Panel1, ID_CHECKBOX1, _("I agree the terms of the agreement"), wxPoint(144, 416),
                               wxDefaultSize, 0, wxDefaultValidator, "ID_CHECKBOX1");
    CheckBox1->SetValue(false);
    Button1 = new wxButton(Panel1, ID_BUTTON1, _("OK"), wxPoint(224, 448), wxSize(104, 31), 0,
                           wxDefaultValidator, "ID_BUTTON1");
    // Must match the unticked box: setting the box from code sends no event, so the handler would
    // not bring the two into step.
    Button1->Disable();
    Button2 = new wxButton(Panel1, ID_BUTTON2, _("Exit Program"), wxPoint(344, 448), wxSize(104, 31), 0,
                           wxDefaultValidator, "ID_BUTTON2");
    StaticText2 = new wxStaticText(Panel1, ID_STATICTEXT2,
                                   _("Please review the license terms before using VOKA Control Dororav."),
                                   wxPoint(24, 64), wxDefaultSize, 0, "ID_STATICTEXT2");
    voka::SetFontAndFit(StaticText1, StaticText1->GetFont().Scaled(1.2f).Bold());
    Centre(wxBOTH);

    // Command events travel from the panel up to the dialog, so binding here catches them. The
    // close event does not travel; it is sent to the dialog itself.
    Bind(wxEVT_CHECKBOX, &License::OnCbAgreeLicenseClick, this, ID_CHECKBOX1);
    Bind(wxEVT_BUTTON, &License::OnBtnOKClick, this, ID_BUTTON1);
    Bind(wxEVT_BUTTON, &License::OnBtnExitClick, this, ID_BUTTON2);
    Bind(wxEVT_CLOSE_WINDOW, &License::OnClose, this);
}

License::~License() {}

// Copies the tick both ways, so unticking disables OK again.
void License::OnCbAgreeLicenseClick(wxCommandEvent&) { Button1->Enable(CheckBox1->GetValue()); }

void License::OnBtnOKClick(wxCommandEvent&) {
    // OK is enabled only while the box is ticked; a stray click without it sends nothing.
    if (!CheckBox1->GetValue()) return;
    EndModal(wxID_OK);
}

void License::OnBtnExitClick(wxCommandEvent&) { EndModal(wxID_CANCEL); }

void License::OnClose(wxCloseEvent&) {
    // EndModal is valid only inside ShowModal; if the dialog was shown another way, the close
    // request is ignored.
    if (IsModal()) EndModal(wxID_CANCEL);
}
