/*
 * Shows a small fixed-size form and keeps what the user typed for later reading. OK and the close
 * box only hide the window, so the text controls themselves are the storage, and GetUserData reads
 * them at the moment of the call, whether or not the form is visible. A field left blank, starred
 * or not, comes back as an empty string.
 */
#include "dialogs/report_userdata.h"

#include "gui/look.h"

const long Report_UserData::ID_STATICTEXT1 = wxNewId();
const long Report_UserData::ID_STATICTEXT2 = wxNewId();
const long Report_UserData::ID_STATICTEXT3 = wxNewId();
const long Report_UserData::ID_STATICTEXT4 = wxNewId();
const long Report_UserData::ID_BUTTON1 = wxNewId();
const long Report_UserData::ID_TEXTCTRL1 = wxNewId();
const long Report_UserData::ID_STATICTEXT5 = wxNewId();
const long Report_UserData::ID_TEXTCTRL2 = wxNewId();
const long Report_UserData::ID_TEXTCTRL3 = wxNewId();
const long Report_UserData::ID_TEXTCTRL4 = wxNewId();
const long Report_UserData::ID_STATICTEXT6 = wxNewId();
const long Report_UserData::ID_PANEL1 = wxNewId();

wxBEGIN_EVENT_TABLE(Report_UserData, wxFrame)
wxEND_EVENT_TABLE()

Report_UserData::Report_UserData(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize&) {
    // The constructor's id, position and size arguments are not used; the size comes from
    // SetClientSize and the place from Centre.
    Create(parent, wxID_ANY, _("User Data"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX, "wxID_ANY");
    SetClientSize(wxSize(400, 260));
    Panel1 = new wxPanel(this, ID_PANEL1, wxPoint(120, 120), wxSize(334, 213), wxTAB_TRAVERSAL, "ID_PANEL1");
    StaticText1 = new wxStaticText(Panel1, ID_STATICTEXT1, _("Email: *"), wxPoint(40, 28), wxDefaultSize, 0, "ID_STATICTEXT1");
    StaticText2 = new wxStaticText(Panel1, ID_STATICTEXT2, _("First name:"), wxPoint(40, 84), wxDefaultSize, 0, "ID_STATICTEXT2");
    StaticText3 = new wxStaticText(Panel1, ID_STATICTEXT3, _("Last name:"), wxPoint(40, 116), wxDefaultSize, 0, "ID_STATICTEXT3");
    StaticText4 = new wxStaticText(Panel1, ID_STATICTEXT4, _("Country: *"), wxPoint(40, 148), wxDefaultSize, 0, "ID_STATICTEXT4");
    Button1 = new wxButton(Panel1, ID_BUTTON1, _("OK"), wxPoint(280, 200), wxSize(75, 32), 0, wxDefaultValidator, "ID_BUTTON1");
    // Labels and inputs are paired only by their coordinates: each input sits 4 pixels above its
    // label, here 24 against 28. Move both together.
    TextCtrl1 = new wxTextCtrl(Panel1, ID_TEXTCTRL1, wxEmptyString, wxPoint(120, 24), wxSize(232, 21), 0,
                               wxDefaultValidator, "ID_TEXTCTRL1");
    StaticText5 = new wxStaticText(Panel1, ID_STATICTEXT5, _("* - required"), wxPoint(40, 216), wxDefaultSize, 0, "ID_STATICTEXT5");
    TextCtrl2 = new wxTextCtrl(Panel1, ID_TEXTCTRL2, wxEmptyString, wxPoint(120, 80), wxSize(232, 21), 0,
                               wxDefaultValidator, "ID_TEXTCTRL2");
    TextCtrl3 = new wxTextCtrl(Panel1, ID_TEXTCTRL3, wxEmptyString, wxPoint(120, 112), wxSize(232, 21), 0,
                               wxDefaultValidator, "ID_TEXTCTRL3");
    TextCtrl4 = new wxTextCtrl(Panel1, ID_TEXTCTRL4, wxEmptyString, wxPoint(120, 144), wxSize(232, 21), 0,
                               wxDefaultValidator, "ID_TEXTCTRL4");
    StaticText6 = new wxStaticText(Panel1, ID_STATICTEXT6, _("(reports are also sent to the user)"), wxPoint(203, 48),
                                   wxDefaultSize, 0, "ID_STATICTEXT6");
    voka::SetFontAndFit(StaticText6, voka::UiFont(9));
    Centre(wxBOTH);

    Bind(wxEVT_BUTTON, &Report_UserData::OnBtnOKClick, this, ID_BUTTON1);
    Bind(wxEVT_CLOSE_WINDOW, &Report_UserData::OnClose, this);
    SetMinSize(GetSize());
    SetMaxSize(GetSize());
}

Report_UserData::~Report_UserData() {}

std::string Report_UserData::GetUserData(UserData_t field) {
    // Stays null for a value outside the enum, which no case matches; the check after the switch
    // then answers with a fixed text instead of using a null pointer.
    wxTextCtrl* ctrl = nullptr;
    switch (field) {
        case UserData_EMAIL: ctrl = TextCtrl1; break;
        case UserData_FIRST_NAME: ctrl = TextCtrl2; break;
        case UserData_LAST_NAME: ctrl = TextCtrl3; break;
        case UserData_COUNTRY: ctrl = TextCtrl4; break;
    }
    if (ctrl == nullptr) return "Unknown parameter";
    // utf8_str can return a temporary buffer that lives only until the end of this statement, so
    // the bytes are copied into the string here.
    return std::string(ctrl->GetValue().utf8_str());
}

void Report_UserData::OnBtnOKClick(wxCommandEvent&) { Show(false); }

void Report_UserData::OnClose(wxCloseEvent& event) {
    Show(false);
    // The veto tells the code that asked for the close that the window still exists. A forced
    // close cannot be vetoed, hence the test first.
    if (event.CanVeto()) event.Veto();
}
