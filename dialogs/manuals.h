// The manuals window: opens the PDF manuals with the desktop's PDF viewer and links to
// the online manuals.
#pragma once

#include <string>

#include <wx/wx.h>
#include <wx/hyperlink.h>

// The command that opens `path` with the desktop's PDF viewer, empty when none is
// registered for the extension "pdf".
wxString PdfOpenCommand(const wxString& path);

class Manuals : public wxFrame {
public:
    Manuals(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize);
    virtual ~Manuals();

    static const long ID_STATICTEXT2;
    static const long ID_HYPERLINKCTRL2;
    static const long ID_BUTTON1;
    static const long ID_BUTTON2;
    static const long ID_STATICTEXT1;
    static const long ID_BUTTON3;
    static const long ID_BUTTON4;
    static const long ID_PANEL1;

    wxPanel* Panel1 = nullptr;
    wxStaticText* StaticText2 = nullptr;  // "Online manuals:"
    wxHyperlinkCtrl* HyperlinkCtrl2 = nullptr;
    wxButton* Button1 = nullptr;  // "OK"
    wxButton* Button2 = nullptr;  // "KARVO"
    wxStaticText* StaticText1 = nullptr;  // "Manuals:"
    wxButton* Button3 = nullptr;  // "USB-Dromo"
    wxButton* Button4 = nullptr;  // "Vantrell Programming Card" (never shown)

    void OnBtnOKClick(wxCommandEvent& event);
    void OnBtnManualDVMClick(wxCommandEvent& event);
    void OnBtnManualUSBDromoClick(wxCommandEvent& event);
    void OnBtnManualQRMClick(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    // The full path of a manual: the resources folder followed by `name`.
    wxString ManualPath(const char* name) const;

private:
    void OpenManual(const char* name);

    wxString resources_folder_;

    wxDECLARE_EVENT_TABLE();
};
