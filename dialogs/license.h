// The licence agreement dialog: OK (enabled once the box is ticked) ends with wxID_OK,
// "Exit Program" and the close box with wxID_CANCEL.
#pragma once

#include <string>

#include <wx/wx.h>
#include <wx/richtext/richtextctrl.h>

// The agreement text from the resources folder ("license.txt"), or a short notice
// when it cannot be read.
std::string LoadAgreementText(const std::string& resources_folder);

class License : public wxDialog {
public:
    License(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize);
    virtual ~License();

    static const long ID_STATICTEXT1;
    static const long ID_TEXTCTRL1;
    static const long ID_CHECKBOX1;
    static const long ID_BUTTON1;
    static const long ID_BUTTON2;
    static const long ID_STATICTEXT2;
    static const long ID_PANEL1;

    wxPanel* Panel1 = nullptr;
    wxStaticText* StaticText1 = nullptr;
    wxRichTextCtrl* TextCtrl1 = nullptr;
    wxCheckBox* CheckBox1 = nullptr;
    wxButton* Button1 = nullptr;  // "OK"
    wxButton* Button2 = nullptr;  // "Exit Program"
    wxStaticText* StaticText2 = nullptr;

    void OnCbAgreeLicenseClick(wxCommandEvent& event);
    void OnBtnOKClick(wxCommandEvent& event);
    void OnBtnExitClick(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
