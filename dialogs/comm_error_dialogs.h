// The six "Communication Error" dialogs, one per device operation that the worker
// keeps retrying. Shown modally; Abort or the close box end the loop with 16 (wxCANCEL),
// the main window ends it with 1 when the operation is over.
#pragma once

#include <string>

#include <wx/wx.h>

// What differs between the six dialogs.
struct CommErrorDialogLayout {
    bool has_panel;        // the controls stand on a panel (else on the dialog)
    bool own_font;         // the dialog sets the window font before its controls
    int label_x;           // x of the error label
    const char* initial_label;
    // window names of the error label, the waiting note and the abort hint
    const char* label_name;
    const char* note_name;
    const char* hint_name;
};

// The controls one dialog holds.
struct CommErrorDialogControls {
    wxStaticText* waiting_note = nullptr;
    wxButton* abort_button = nullptr;
    wxPanel* panel = nullptr;
    wxStaticText* error_label = nullptr;
    wxStaticText* abort_hint = nullptr;
};

// Builds the dialog `self` (already constructed, not yet created) with its controls,
// and centres it; the caller connects Abort and the close box.
CommErrorDialogControls BuildCommErrorDialog(wxDialog* self, wxWindow* parent, wxWindowID id,
                                             const CommErrorDialogLayout& layout, long id_button1,
                                             long id_label, long id_note, long id_hint, long id_panel);

// Sets the error label from an 8-bit UTF-8 text, "&" shown as it is; a text that is
// not valid UTF-8 leaves the label empty.
void SetCommErrorLabel(wxStaticText* label, const std::string& text);

#define VOKA_COMM_ERROR_DIALOG(Name)                                                    \
    class Name : public wxDialog {                                                      \
    public:                                                                             \
        Name(wxWindow* parent, wxWindowID id = wxID_ANY,                                \
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize); \
        virtual ~Name();                                                                \
        void SetErrorLabel(std::string text);                                           \
        void OnButton1Click(wxCommandEvent& event);                                     \
        void OnClose(wxCloseEvent& event);                                              \
        static const long ID_BUTTON1;                                                   \
        static const long ID_STATICTEXT1;                                               \
        static const long ID_STATICTEXT2;                                               \
        static const long ID_STATICTEXT3;                                               \
        static const long ID_PANEL1;                                                    \
        wxStaticText* StaticTextWait = nullptr;                                         \
        wxButton* Button1 = nullptr;                                                    \
        wxPanel* Panel1 = nullptr;                                                      \
        wxStaticText* StaticTextError = nullptr;                                        \
        wxStaticText* StaticTextHint = nullptr;                                         \
                                                                                        \
    private:                                                                            \
        wxDECLARE_EVENT_TABLE();                                                        \
    };

VOKA_COMM_ERROR_DIALOG(Dlg_Error_Read_Karvo_Config)
VOKA_COMM_ERROR_DIALOG(Dlg_Error_Read_Karvo_Statistics)
VOKA_COMM_ERROR_DIALOG(Dlg_Error_Reset_Karvo_Statistics)
VOKA_COMM_ERROR_DIALOG(Dlg_Restore_Default_Karvo_Config)
VOKA_COMM_ERROR_DIALOG(Dlg_Error_Save_Karvo_Config)
VOKA_COMM_ERROR_DIALOG(Dlg_Error_Clear_Karvo_Errors)

#undef VOKA_COMM_ERROR_DIALOG

// Declared beside them; nothing creates it.
class CoeffTrigger : public wxDialog {
public:
    CoeffTrigger(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);
    virtual ~CoeffTrigger();

private:
    wxDECLARE_EVENT_TABLE();
};
