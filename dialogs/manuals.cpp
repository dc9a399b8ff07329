/*
 * Builds a fixed-size window whose buttons hand PDF manuals to the desktop's registered viewer.
 * The handler of a manual button passes a relative name to OpenManual, which joins it to the
 * resources folder stored by the constructor, asks the MIME database for a command and launches
 * it. OK and the close box only hide the window, so the same object can be shown again.
 */
#include "dialogs/manuals.h"

#include <memory>

#include <wx/mimetype.h>
#include <wx/utils.h>

#include "device/settings.h"
#include "gui/look.h"
#include "gui/resources.h"

const long Manuals::ID_STATICTEXT2 = wxNewId();
const long Manuals::ID_HYPERLINKCTRL2 = wxNewId();
const long Manuals::ID_BUTTON1 = wxNewId();
const long Manuals::ID_BUTTON2 = wxNewId();
const long Manuals::ID_STATICTEXT1 = wxNewId();
const long Manuals::ID_BUTTON3 = wxNewId();
const long Manuals::ID_BUTTON4 = wxNewId();
const long Manuals::ID_PANEL1 = wxNewId();

wxBEGIN_EVENT_TABLE(Manuals, wxFrame)
wxEND_EVENT_TABLE()

wxString PdfOpenCommand(const wxString& path) {
    // The manager returns an object that the caller owns, or null for an unknown extension; the
    // unique_ptr frees it on both later return paths.
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("pdf"));
    if (!type) return wxString();
    wxString command;
    // The path goes into the placeholder of the registered command. A type that has no open
    // command ends as an empty string too.
    if (!type->GetOpenCommand(&command, wxFileType::MessageParameters(path, wxEmptyString))) return wxString();
    return command;
}

Manuals::Manuals(wxWindow* parent, wxWindowID id, const wxPoint&, const wxSize&) {
    Create(parent, id, _("Manuals"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX, "id");
    SetClientSize(wxSize(386, 326));
    const wxFont heading = voka::UiFont(11);
    const wxString url = wxString::FromUTF8(voka::settings::ManualsUrl());

    // A frame stretches its only child over the whole client area, so the position given here does
    // not last.
    Panel1 = new wxPanel(this, ID_PANEL1, wxPoint(88, 64), wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
    StaticText2 = new wxStaticText(Panel1, ID_STATICTEXT2, _("Online manuals:"), wxPoint(32, 184), wxDefaultSize, 0,
                                   "ID_STATICTEXT2");
    voka::SetFontAndFit(StaticText2, heading);
    HyperlinkCtrl2 = new wxHyperlinkCtrl(Panel1, ID_HYPERLINKCTRL2, url, url, wxPoint(48, 216), wxDefaultSize,
                                         wxHL_DEFAULT_STYLE, "ID_HYPERLINKCTRL2");
    Button1 = new wxButton(Panel1, ID_BUTTON1, _("OK"), wxPoint(264, 264), wxSize(88, 32), 0, wxDefaultValidator,
                           "ID_BUTTON1");
    Button2 = new wxButton(Panel1, ID_BUTTON2, _("KARVO"), wxPoint(154, 52), wxSize(198, 32), 0, wxDefaultValidator,
                           "ID_BUTTON2");
    StaticText1 = new wxStaticText(Panel1, ID_STATICTEXT1, _("Manuals:"), wxPoint(32, 24), wxDefaultSize, 0,
                                   "ID_STATICTEXT1");
    voka::SetFontAndFit(StaticText1, heading);
    Button3 = new wxButton(Panel1, ID_BUTTON3, _("USB-Dromo"), wxPoint(154, 80), wxSize(198, 32), 0,
                           wxDefaultValidator, "ID_BUTTON3");
    Button4 = new wxButton(Panel1, ID_BUTTON4, _("Vantrell Programming Card"), wxPoint(154, 128), wxSize(198, 32), 0,
                           wxDefaultValidator, "ID_BUTTON4");
    Button4->Hide();
    Centre(wxBOTH);

    Bind(wxEVT_BUTTON, &Manuals::OnBtnOKClick, this, ID_BUTTON1);
    Bind(wxEVT_BUTTON, &Manuals::OnBtnManualDVMClick, this, ID_BUTTON2);
    Bind(wxEVT_BUTTON, &Manuals::OnBtnManualUSBDromoClick, this, ID_BUTTON3);
    Bind(wxEVT_BUTTON, &Manuals::OnBtnManualQRMClick, this, ID_BUTTON4);
    Bind(wxEVT_CLOSE_WINDOW, &Manuals::OnClose, this);

    resources_folder_ = wxString::FromUTF8(voka::ResourcesDir());
    // Equal minimum and maximum sizes stop the user from resizing. They are read after
    // SetClientSize, so they include the window borders.
    SetMinSize(GetSize());
    SetMaxSize(GetSize());
}

Manuals::~Manuals() {}

// No separator is added, so `name` must begin with a slash: "/opt/res" and "/manuals/karvo-en.pdf"
// give "/opt/res/manuals/karvo-en.pdf".
wxString Manuals::ManualPath(const char* name) const { return resources_folder_ + wxString::FromUTF8(name); }

void Manuals::OpenManual(const char* name) {
    const wxString command = PdfOpenCommand(ManualPath(name));
    if (command.empty()) {
        wxMessageBox(_("Unable to locate pdf reader."), _("Error"), wxICON_ERROR | wxOK);
        return;
    }
    // Asynchronous launch returns at once, so the window keeps responding while the viewer is
    // open.
    wxExecute(command, wxEXEC_ASYNC);
}

void Manuals::OnBtnOKClick(wxCommandEvent&) { Show(false); }
void Manuals::OnBtnManualDVMClick(wxCommandEvent&) { OpenManual("/manuals/karvo-en.pdf"); }
void Manuals::OnBtnManualUSBDromoClick(wxCommandEvent&) { OpenManual("/manuals/USB-Dromo_Manual_20161124.pdf"); }
void Manuals::OnBtnManualQRMClick(wxCommandEvent&) { OpenManual("/manuals/QMR_Manual_20161124.pdf"); }

// Without Skip the default close handler, which would destroy the frame, does not run.
void Manuals::OnClose(wxCloseEvent&) { Show(false); }
