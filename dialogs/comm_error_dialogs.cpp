/*
 * Creates six near-identical modal dialogs from one builder, one layout record each and a macro
 * that writes out the class members. A constructor passes its layout and control ids to the
 * builder, keeps the returned pointers and binds the handlers. While the dialog is up,
 * SetErrorLabel can change the red text; Abort or the close box ends the modal loop with wxCANCEL.
 */
#include "dialogs/comm_error_dialogs.h"

#include "gui/look.h"

// The window must be created first, because the controls need an existing parent. The returned
// pointers are not for deleting: wxWidgets destroys child windows along with their parent.
CommErrorDialogControls BuildCommErrorDialog(wxDialog* self, wxWindow* parent, wxWindowID id,
                                             const CommErrorDialogLayout& layout, long id_button1,
                                             long id_label, long id_note, long id_hint, long id_panel) {
    CommErrorDialogControls c;
    self->Create(parent, id, _("Communication Error"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE, "id");
    self->SetClientSize(wxSize(335, 125));
    // Comes before the controls are made, because child windows take over the parent's font at
    // their creation.
    if (layout.own_font) self->SetFont(voka::UiWindowFont());

    // The panel sits at (0, 0), so the same control positions work on the panel and directly on
    // the dialog.
    wxWindow* host = self;
    if (layout.has_panel) {
        c.panel = new wxPanel(self, id_panel, wxPoint(0, 0), wxSize(325, 125), wxTAB_TRAVERSAL, "ID_PANEL1");
        host = c.panel;
    }
    c.abort_button = new wxButton(host, id_button1, _("Abort"), wxPoint(120, 80), wxSize(96, 32), 0,
                                  wxDefaultValidator, "ID_BUTTON1");
    c.error_label = new wxStaticText(host, id_label, _(layout.initial_label), wxPoint(layout.label_x, 16),
                                     wxDefaultSize, 0, layout.label_name);
    c.error_label->SetForegroundColour(wxColour(255, 70, 70));
    c.waiting_note = new wxStaticText(host, id_note, _("Operation will be executed after restoring connection."),
                                      wxPoint(16, 40), wxDefaultSize, 0, layout.note_name);
    c.abort_hint = new wxStaticText(host, id_hint, _("Press Abort to cancel operation."), wxPoint(80, 56),
                                    wxDefaultSize, 0, layout.hint_name);
    // Centring needs the client size set above.
    self->Centre(wxBOTH);

    // Scales the font the label already has, so the heading keeps its proportion whether or not
    // the dialog set its own font. It is 1.2 times that size and bold.
    voka::SetFontAndFit(c.error_label, c.error_label->GetFont().Scaled(1.2f).Bold());
    return c;
}

// SetLabelText escapes "&", which SetLabel would take as a mnemonic mark. Like other window calls,
// this belongs on the GUI thread.
void SetCommErrorLabel(wxStaticText* label, const std::string& text) {
    label->SetLabelText(wxString::FromUTF8(text.c_str(), text.size()));
}

namespace {

// In each record the values are panel, own font, label x, first text, then the names of label,
// note and hint. Except in the save dialog, "Label" is a placeholder that shows until
// SetErrorLabel is called.
const CommErrorDialogLayout kReadConfig = {true, true, 40, "Label", "ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT3"};
// The three names must agree with the id order given where the macro is used for this dialog: 3,
// 1, 2. Change both together.
const CommErrorDialogLayout kReadStatistics = {true, false, 48, "Label", "ID_STATICTEXT3", "ID_STATICTEXT1", "ID_STATICTEXT2"};
// The one layout without a panel, so Panel1 stays null in that dialog and code using it must
// check. It also keeps the default font.
const CommErrorDialogLayout kResetStatistics = {false, false, 40, "Label", "ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT3"};
const CommErrorDialogLayout kRestoreDefault = {true, true, 32, "Label", "ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT3"};
// Starts with a real message, so this dialog reads properly even before SetErrorLabel is called.
const CommErrorDialogLayout kSaveConfig = {true, true, 53, "Error during saving configuration.", "ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT3"};
const CommErrorDialogLayout kClearErrors = {true, true, 72, "Label", "ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT3"};

}  // namespace

// The statistics-read dialog numbers its texts differently: label 3, note 1, hint 2.
#define VOKA_COMM_ERROR_DIALOG_IMPL(Name, Layout, LabelId, NoteId, HintId)                   \
    const long Name::ID_BUTTON1 = wxNewId();                                                 \
    const long Name::ID_STATICTEXT1 = wxNewId();                                             \
    const long Name::ID_STATICTEXT2 = wxNewId();                                             \
    const long Name::ID_STATICTEXT3 = wxNewId();                                             \
    const long Name::ID_PANEL1 = wxNewId();                                                  \
    wxBEGIN_EVENT_TABLE(Name, wxDialog)                                                      \
    wxEND_EVENT_TABLE()                                                                      \
    Name::Name(wxWindow* parent, wxWindowID id, const wxPoint&, const wxSize&) {             \
        CommErrorDialogControls c = BuildCommErrorDialog(this, parent, id, Layout, ID_BUTTON1, \
                                                         LabelId, NoteId, HintId, ID_PANEL1); \
        StaticTextWait = c.waiting_note;                                                     \
        Button1 = c.abort_button;                                                            \
        Panel1 = c.panel;                                                                    \
        StaticTextError = c.error_label;                                                     \
        StaticTextHint = c.abort_hint;                                                       \
        Bind(wxEVT_BUTTON, &Name::OnButton1Click, this, ID_BUTTON1);                         \
        Bind(wxEVT_CLOSE_WINDOW, &Name::OnClose, this);                                      \
    }                                                                                        \
    Name::~Name() {}                                                                         \
    void Name::SetErrorLabel(std::string text) { SetCommErrorLabel(StaticTextError, text); } \
    void Name::OnButton1Click(wxCommandEvent&) { EndModal(wxCANCEL); }                       \
    void Name::OnClose(wxCloseEvent&) { if (IsModal()) EndModal(wxCANCEL); }

// Each use defines one whole class: its ids, an empty event table, the constructor and the
// handlers. The constructor ignores the position and size it is given, since the builder fixes
// both. OnClose ends the loop only if the dialog is modal, because EndModal is valid only then;
// otherwise the close request does nothing and the window stays. The last three arguments are the
// ids of label, note and hint, in that order.
VOKA_COMM_ERROR_DIALOG_IMPL(Dlg_Error_Read_Karvo_Config, kReadConfig, ID_STATICTEXT1, ID_STATICTEXT2, ID_STATICTEXT3)
VOKA_COMM_ERROR_DIALOG_IMPL(Dlg_Error_Read_Karvo_Statistics, kReadStatistics, ID_STATICTEXT3, ID_STATICTEXT1, ID_STATICTEXT2)
VOKA_COMM_ERROR_DIALOG_IMPL(Dlg_Error_Reset_Karvo_Statistics, kResetStatistics, ID_STATICTEXT1, ID_STATICTEXT2, ID_STATICTEXT3)
VOKA_COMM_ERROR_DIALOG_IMPL(Dlg_Restore_Default_Karvo_Config, kRestoreDefault, ID_STATICTEXT1, ID_STATICTEXT2, ID_STATICTEXT3)
VOKA_COMM_ERROR_DIALOG_IMPL(Dlg_Error_Save_Karvo_Config, kSaveConfig, ID_STATICTEXT1, ID_STATICTEXT2, ID_STATICTEXT3)
VOKA_COMM_ERROR_DIALOG_IMPL(Dlg_Error_Clear_Karvo_Errors, kClearErrors, ID_STATICTEXT1, ID_STATICTEXT2, ID_STATICTEXT3)

#undef VOKA_COMM_ERROR_DIALOG_IMPL

wxBEGIN_EVENT_TABLE(CoeffTrigger, wxDialog)
wxEND_EVENT_TABLE()

CoeffTrigger::CoeffTrigger(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    // Unlike the six dialogs above, this one honours the given position and size; it has no title
    // and no controls.
    Create(parent, id, wxEmptyString, pos, size, wxDEFAULT_DIALOG_STYLE, "id");
}
CoeffTrigger::~CoeffTrigger() {}
