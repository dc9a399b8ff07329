// The user-data form for diagnostic reports (e-mail, first and last name, country).
#pragma once

#include <string>

#include <wx/wx.h>

enum UserData_t {
    UserData_EMAIL = 0,
    UserData_FIRST_NAME = 1,
    UserData_LAST_NAME = 2,
    UserData_COUNTRY = 3,
};

class Report_UserData : public wxFrame {
public:
    Report_UserData(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);
    virtual ~Report_UserData();

    // The field's text as UTF-8, exactly as typed; "Unknown parameter" for any other value.
    std::string GetUserData(UserData_t field);

    static const long ID_STATICTEXT1;
    static const long ID_STATICTEXT2;
    static const long ID_STATICTEXT3;
    static const long ID_STATICTEXT4;
    static const long ID_BUTTON1;
    static const long ID_TEXTCTRL1;
    static const long ID_STATICTEXT5;
    static const long ID_TEXTCTRL2;
    static const long ID_TEXTCTRL3;
    static const long ID_TEXTCTRL4;
    static const long ID_STATICTEXT6;
    static const long ID_PANEL1;

    wxPanel* Panel1 = nullptr;
    wxStaticText* StaticText1 = nullptr;
    wxStaticText* StaticText2 = nullptr;
    wxStaticText* StaticText3 = nullptr;
    wxStaticText* StaticText4 = nullptr;
    wxButton* Button1 = nullptr;
    wxTextCtrl* TextCtrl1 = nullptr;  // e-mail
    wxStaticText* StaticText5 = nullptr;
    wxTextCtrl* TextCtrl2 = nullptr;  // first name
    wxTextCtrl* TextCtrl3 = nullptr;  // last name
    wxTextCtrl* TextCtrl4 = nullptr;  // country
    wxStaticText* StaticText6 = nullptr;

    void OnBtnOKClick(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
