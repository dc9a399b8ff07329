// The secondary windows: their texts, places and results.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <wx/hyperlink.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/tglbtn.h>

#include "dialogs/comm_error_dialogs.h"
#include "dialogs/license.h"
#include "dialogs/manuals.h"
#include "dialogs/report_userdata.h"
#include "dialogs/selconf.h"
#include "gui/look.h"
#include "gui/main_frame.h"
#include "gui_support.h"

using guitest::Click;
using guitest::Find;
using guitest::RunModal;
using guitest::SharedFrame;

namespace {

// One row for each communication-error dialog, holding what differs between them. The tests below
// run the same checks over the rows.
struct CommErrorCase {
    const char* cls;
    // A plain function pointer, so the table can be built before a main window exists; the dialog
    // is looked up in the frame only when a test calls it.
    wxDialog* (*pick)(DVM_OSX_MainFrame*);
    // The read-statistics dialog calls its label ID_STATICTEXT3; the other rows use
    // ID_STATICTEXT1.
    const char* label_name;
    int label_x;
    const char* initial;
    // When false, the label, the notes and the button are children of the dialog itself, with no
    // panel between.
    bool has_panel;
    // True when the dialog's font has the face voka::UiFaceName() returns. WorkerTextsFit skips
    // the rows where it is false.
    bool own_font;
};

// Tries the six dialog classes one after another, because the tests hold only a wxDialog pointer
// and SetErrorLabel is called on the concrete class. The returns compile only while each
// SetErrorLabel returns void. A dialog of another class is reported as a test failure.
void SetErrorLabelAny(wxDialog* d, const std::string& text) {
    if (auto* x = dynamic_cast<Dlg_Error_Read_Karvo_Config*>(d)) return x->SetErrorLabel(text);
    if (auto* x = dynamic_cast<Dlg_Error_Read_Karvo_Statistics*>(d)) return x->SetErrorLabel(text);
    if (auto* x = dynamic_cast<Dlg_Error_Reset_Karvo_Statistics*>(d)) return x->SetErrorLabel(text);
    if (auto* x = dynamic_cast<Dlg_Restore_Default_Karvo_Config*>(d)) return x->SetErrorLabel(text);
    if (auto* x = dynamic_cast<Dlg_Error_Save_Karvo_Config*>(d)) return x->SetErrorLabel(text);
    if (auto* x = dynamic_cast<Dlg_Error_Clear_Karvo_Errors*>(d)) return x->SetErrorLabel(text);
    ADD_FAILURE() << "not a communication-error dialog";
}

// WorkerTextsFit pairs its texts with these rows by index, so a row that is added, removed or
// moved here needs the same change in that list and in its loop bound of 6.
const CommErrorCase kCommErrorCases[] = {
    {"Dlg_Error_Read_Karvo_Config", [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->KarvoSlots[0].errorDialog; },
     "ID_STATICTEXT1", 40, "Label", true, true},
    {"Dlg_Error_Read_Karvo_Statistics", [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->KarvoSlots[2].errorDialog; },
     "ID_STATICTEXT3", 48, "Label", true, false},
    {"Dlg_Error_Reset_Karvo_Statistics", [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->KarvoSlots[3].errorDialog; },
     "ID_STATICTEXT1", 40, "Label", false, false},
    {"Dlg_Restore_Default_Karvo_Config", [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->KarvoSlots[4].errorDialog; },
     "ID_STATICTEXT1", 32, "Label", true, true},
    {"Dlg_Error_Save_Karvo_Config", [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->KarvoSlots[6].errorDialog; },
     "ID_STATICTEXT1", 53, "Error during saving configuration.", true, true},
    {"Dlg_Error_Clear_Karvo_Errors", [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->KarvoSlots[7].errorDialog; },
     "ID_STATICTEXT1", 72, "Label", true, true},
};

}  // namespace

// Dialogs are checked as they stand in the shared main window, without being opened. Tests in this
// file use the same objects, so a test that changes a window has to put it back.
TEST(CommErrorDialogs, Layout) {
    DVM_OSX_MainFrame* f = SharedFrame();
    for (const CommErrorCase& c : kCommErrorCases) {
        SCOPED_TRACE(c.cls);
        wxDialog* d = c.pick(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetTitle(), "Communication Error");
        EXPECT_EQ(d->GetName(), "id");
        EXPECT_EQ(d->GetParent(), f);
        EXPECT_EQ(d->GetClientSize(), wxSize(335, 125));
        EXPECT_FALSE(d->IsShown());
        wxPanel* panel = Find<wxPanel>(d, "ID_PANEL1");
        // Compared as two booleans, so a panel that turns up where the row expects none fails just
        // like a missing one.
        EXPECT_EQ(panel != nullptr, c.has_panel);
        // The window expected to own the controls; the positions checked below are relative to it.
        wxWindow* host = c.has_panel ? static_cast<wxWindow*>(panel) : d;
        if (panel) {
            EXPECT_EQ(panel->GetPosition(), wxPoint(0, 0));
            // The panel is 10 pixels narrower than the 335 pixel client area. Its width of 325 is
            // the right-hand limit WorkerTextsFit uses.
            EXPECT_EQ(panel->GetSize(), wxSize(325, 125));
        }
        wxStaticText* label = Find<wxStaticText>(d, c.label_name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetParent(), host);
        EXPECT_EQ(label->GetLabel(), c.initial);
        EXPECT_EQ(label->GetPosition(), wxPoint(c.label_x, 16));
        EXPECT_EQ(label->GetForegroundColour(), wxColour(255, 70, 70));
        EXPECT_EQ(label->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        wxButton* abort = Find<wxButton>(d, "ID_BUTTON1");
        ASSERT_NE(abort, nullptr);
        EXPECT_EQ(abort->GetLabel(), "Abort");
        EXPECT_EQ(abort->GetPosition(), wxPoint(120, 80));
        EXPECT_EQ(abort->GetSize(), wxSize(96, 32));
        // The two notes are recognised by their wording, not by window name. A note whose text
        // changed is not counted, so the total drops to 1 and the check after the loop fails.
        int notes = 0;
        for (wxWindow* child : host->GetChildren()) {
            wxStaticText* t = dynamic_cast<wxStaticText*>(child);
            if (t == nullptr || t == label) continue;
            if (t->GetLabel() == "Operation will be executed after restoring connection.") {
                EXPECT_EQ(t->GetPosition(), wxPoint(16, 40));
                ++notes;
            } else if (t->GetLabel() == "Press Abort to cancel operation.") {
                EXPECT_EQ(t->GetPosition(), wxPoint(80, 56));
                ++notes;
            }
        }
        EXPECT_EQ(notes, 2);
        // Works in both directions: a row without its own font must show a different face, so the
        // toolkit's default face on the test machine has to differ from voka::UiFaceName().
        EXPECT_EQ(d->GetFont().GetFaceName() == voka::UiFaceName(), c.own_font);
    }
}

// Opens each dialog three times in a row on the same object, so this also shows that a dialog can
// be run again after each way of ending it.
TEST(CommErrorDialogs, AbortAndCloseBoxEndWith16) {
    DVM_OSX_MainFrame* f = SharedFrame();
    for (const CommErrorCase& c : kCommErrorCases) {
        SCOPED_TRACE(c.cls);
        wxDialog* d = c.pick(f);
        // ShowModal blocks, so the click is sent from RunModal's timer, by default 150 ms after
        // the start, while the dialog's loop is running.
        int result = RunModal([d] { return d->ShowModal(); }, [d] { Click(Find<wxButton>(d, "ID_BUTTON1")); });
        EXPECT_EQ(result, 16);
        EXPECT_FALSE(d->IsModal());
        result = RunModal([d] { return d->ShowModal(); }, [d] { d->Close(); });
        EXPECT_EQ(result, 16);
        // The close box must end the loop without destroying the dialog, since the main window
        // keeps the pointer and the next step opens it again.
        EXPECT_FALSE(d->IsBeingDeleted());
        // The main window ends the loop with 1 when the operation is over.
        result = RunModal([d] { return d->ShowModal(); }, [d] {
            // wx asserts when EndModal is called on a dialog that is not modal, hence the check
            // first.
            if (d->IsModal()) d->EndModal(1);
        });
        EXPECT_EQ(result, 1);
    }
}

TEST(CommErrorDialogs, ErrorLabelTakesTheWorkersTextAsItIs) {
    DVM_OSX_MainFrame* f = SharedFrame();
    struct Case {
        std::string text;
        wxString shown;
    };
    // Leading spaces must survive, as they place the text within the label. In "R&D unit" the
    // ampersand must not be taken as a mnemonic mark: GetLabelText would then give "RD unit". The
    // byte 0xff cannot occur in valid UTF-8, so the last row is text that does not decode; the
    // space after \xff also keeps the b of "byte" out of the hex escape.
    const Case cases[] = {
        {"      KARVO is not connected.", "      KARVO is not connected."},
        {"Error during saving configuration.", "Error during saving configuration."},
        {"R&D unit", "R&D unit"},
        {"", ""},
        {std::string("bad \xff byte"), ""},
    };
    for (const CommErrorCase& c : kCommErrorCases) {
        wxDialog* d = c.pick(f);
        wxStaticText* label = Find<wxStaticText>(d, c.label_name);
        for (const Case& k : cases) {
            SetErrorLabelAny(d, k.text);
            EXPECT_EQ(label->GetLabelText(), k.shown) << c.cls << ": " << k.text;
            // Checked after each text, because the label must stay at its fixed left edge however
            // long the text is, and not be centred again.
            EXPECT_EQ(label->GetPosition(), wxPoint(c.label_x, 16));
        }
    }
}

// The texts the worker gives each dialog fit on its panel, shown. (The two statistics
// dialogs keep the toolkit's larger default font; no control starts their operations,
// so they are never shown.)
TEST(CommErrorDialogs, WorkerTextsFit) {
    DVM_OSX_MainFrame* f = SharedFrame();
    // One list per row of kCommErrorCases, in the same order. The differing numbers of leading
    // spaces belong to the dialogs' differing label positions.
    const std::vector<std::vector<std::string>> texts = {
        {"Error during reading configuration.", "          KARVO is not connected."},
        {"Error during reading statistics.", "          KARVO is not connected."},
        {"          KARVO is not connected."},
        {"Error during restoring factory settings.", "            KARVO is not connected."},
        {"Error during saving configuration.", "      KARVO is not connected."},
        {"Error during clearing DTC.", "   KARVO is not connected."},
    };
    for (size_t i = 0; i < 6; ++i) {
        const CommErrorCase& c = kCommErrorCases[i];
        if (!c.own_font) continue;
        wxDialog* d = c.pick(f);
        wxStaticText* label = Find<wxStaticText>(d, c.label_name);
        for (const std::string& text : texts[i]) {
            // The lambdas may capture text and c by reference because RunModal returns only after
            // both the dialog and its timers are done.
            RunModal(
                [d, &text] {
                    // Set before ShowModal, so the label gets its new text while the dialog is
                    // still hidden and the check covers what the opened dialog then shows.
                    SetErrorLabelAny(d, text);
                    return d->ShowModal();
                },
                [d, label, &c, &text] {
                    guitest::Pump(100);
                    // The text's right edge must stay on the 325 pixel panel. In the saving dialog
                    // the label starts at 53, which leaves 272 pixels for the text; in the
                    // clearing dialog it starts at 72, which leaves 253.
                    EXPECT_LE(c.label_x + label->GetBestSize().x, 325) << c.cls << ": " << text;
                    // The label starts out with a short or different text, so it must have grown
                    // with the new one or the end would be cut off.
                    EXPECT_GE(label->GetSize().x, label->GetBestSize().x) << c.cls << ": " << text;
                    d->EndModal(1);
                });
        }
    }
}

TEST(LicenseDialog, LayoutAndAgreementText) {
    DVM_OSX_MainFrame* f = SharedFrame();
    License* d = f->DialogLicense;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetTitle(), "VOKA Control Dororav License Agreement");
    EXPECT_EQ(d->GetName(), "wxID_ANY");
    EXPECT_EQ(d->GetClientSize(), wxSize(480, 500));
    EXPECT_FALSE(d->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(d->IsShown());
    struct Case {
        const char* name;
        const char* text;
        wxPoint pos;
        wxSize size;
        bool enabled;
    };
    // A size of -1 means the size is not checked, as for the texts and the box, whose size follows
    // the font. OK starts disabled, matching the unticked box checked at the end of this test.
    const Case cases[] = {
        {"ID_STATICTEXT1", "License Agreement:", {16, 24}, {-1, -1}, true},
        {"ID_STATICTEXT2", "Please review the license terms before using VOKA Control Dororav.", {24, 64}, {-1, -1}, true},
        {"ID_CHECKBOX1", "I agree the terms of the agreement", {144, 416}, {-1, -1}, true},
        {"ID_BUTTON1", "OK", {224, 448}, {104, 31}, false},
        {"ID_BUTTON2", "Exit Program", {344, 448}, {104, 31}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Names such as ID_BUTTON1 and ID_PANEL1 occur in several windows, so the search is
        // limited to the tree below this dialog.
        wxWindow* w = wxWindow::FindWindowByName(c.name, d);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetParent()->GetName(), "ID_PANEL1");
        EXPECT_EQ(w->GetLabel(), c.text);
        EXPECT_EQ(w->GetPosition(), c.pos);
        if (c.size.x > 0) { EXPECT_EQ(w->GetSize(), c.size); }
        // IsThisEnabled reads the control's own flag and leaves its parents out, so the state of
        // the panel or the dialog does not affect the result.
        EXPECT_EQ(w->IsThisEnabled(), c.enabled);
    }
    EXPECT_EQ(d->StaticText1->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    wxRichTextCtrl* text = Find<wxRichTextCtrl>(d, "ID_TEXTCTRL1");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetPosition(), wxPoint(24, 88));
    EXPECT_EQ(text->GetSize(), wxSize(432, 312));
    EXPECT_FALSE(text->IsEditable());
    EXPECT_TRUE(text->GetValue().StartsWith("VOKA CONTROL DORORAV - END-USER LICENCE AGREEMENT"));
    // Checks that the body of the agreement was loaded too, and not just the heading matched
    // above.
    EXPECT_GT(text->GetNumberOfLines(), 20);
    EXPECT_FALSE(d->CheckBox1->GetValue());
}

// A folder without the agreement must yield a readable notice in place of the text. The text from
// the real resources must hold no carriage returns and must not end in a line break.
TEST(LicenseDialog, MissingTextGivesANotice) {
    const std::string text = LoadAgreementText("/nonexistent-folder");
    EXPECT_NE(text.find("could not be found"), std::string::npos);
    const std::string real = LoadAgreementText(VOKA_SOURCE_DIR "/resources");
    EXPECT_EQ(real.find('\r'), std::string::npos);
    EXPECT_NE(real.back(), '\n');
}

TEST(LicenseDialog, ResultsOfOkExitAndCloseBox) {
    DVM_OSX_MainFrame* f = SharedFrame();
    License* d = f->DialogLicense;
    // SetValue changes the box without sending an event, so the event a user's click would cause
    // is built and sent by hand. The integer carries the new state for a handler that reads it
    // from the event.
    auto tick = [d](bool on) {
        d->CheckBox1->SetValue(on);
        wxCommandEvent ev(wxEVT_CHECKBOX, License::ID_CHECKBOX1);
        ev.SetEventObject(d->CheckBox1);
        ev.SetInt(on ? 1 : 0);
        d->CheckBox1->GetEventHandler()->ProcessEvent(ev);
    };
    // OK follows the box: tick, untick, tick.
    int result = RunModal([d] { return d->ShowModal(); }, [d, tick] {
        // Relies on the box being unticked when the dialog opens, which the last line of this test
        // restores.
        EXPECT_FALSE(d->Button1->IsEnabled());
        tick(true);
        EXPECT_TRUE(d->Button1->IsEnabled());
        tick(false);
        EXPECT_FALSE(d->Button1->IsEnabled());
        // Click passes the event straight to the button's event handler and does not go through
        // the native widget, so the disabled look alone would not stop it. The dialog still being
        // modal shows that the press was ignored.
        Click(d->Button1);  // disabled: nothing happens
        EXPECT_TRUE(d->IsModal());
        tick(true);
        Click(d->Button1);
    });
    EXPECT_EQ(result, wxID_OK);
    result = RunModal([d] { return d->ShowModal(); }, [d] { Click(d->Button2); });
    // Leaving by Exit Program and leaving by the close box must give the same result, so a caller
    // cannot take a closed window for an accepted licence.
    EXPECT_EQ(result, wxID_CANCEL);
    result = RunModal([d] { return d->ShowModal(); }, [d] { d->Close(); });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(d->IsBeingDeleted());
    // The first run left the box ticked. The dialog is shared, and both this test and the layout
    // test expect it unticked with OK disabled.
    tick(false);
}

TEST(UserDataForm, LayoutAndFields) {
    DVM_OSX_MainFrame* f = SharedFrame();
    Report_UserData* w = f->DialogUserData;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetTitle(), "User Data");
    EXPECT_EQ(w->GetClientSize(), wxSize(400, 260));
    // Equal minimum, maximum and current sizes pin the window's size. These are outer sizes
    // including the decorations, unlike the client size above.
    EXPECT_EQ(w->GetMinSize(), w->GetSize());
    EXPECT_EQ(w->GetMaxSize(), w->GetSize());
    EXPECT_FALSE(w->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(w->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_FALSE(w->IsShown());
    struct Case {
        const char* name;
        const char* text;
        wxPoint pos;
        wxSize size;
    };
    const Case cases[] = {
        {"ID_STATICTEXT1", "Email: *", {40, 28}, {-1, -1}},
        {"ID_TEXTCTRL1", "", {120, 24}, {232, 21}},
        {"ID_STATICTEXT6", "(reports are also sent to the user)", {203, 48}, {-1, -1}},
        {"ID_STATICTEXT2", "First name:", {40, 84}, {-1, -1}},
        {"ID_TEXTCTRL2", "", {120, 80}, {232, 21}},
        {"ID_STATICTEXT3", "Last name:", {40, 116}, {-1, -1}},
        {"ID_TEXTCTRL3", "", {120, 112}, {232, 21}},
        {"ID_STATICTEXT4", "Country: *", {40, 148}, {-1, -1}},
        {"ID_TEXTCTRL4", "", {120, 144}, {232, 21}},
        {"ID_STATICTEXT5", "* - required", {40, 216}, {-1, -1}},
        {"ID_BUTTON1", "OK", {280, 200}, {75, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxWindow* ctrl = wxWindow::FindWindowByName(c.name, w);
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->GetParent()->GetName(), "ID_PANEL1");
        wxTextCtrl* t = dynamic_cast<wxTextCtrl*>(ctrl);
        // For an input field the value is compared, since its content is what the user sees; for
        // other controls it is the label.
        EXPECT_EQ(t ? t->GetValue() : ctrl->GetLabel(), c.text);
        EXPECT_EQ(ctrl->GetPosition(), c.pos);
        if (c.size.x > 0) { EXPECT_EQ(ctrl->GetSize(), c.size); }
    }
}

TEST(UserDataForm, GetUserDataGivesUtf8AsTyped) {
    Report_UserData* w = SharedFrame()->DialogUserData;
    // The spaces around the address are deliberate: they must come back unchanged, so GetUserData
    // is expected not to trim.
    w->TextCtrl1->SetValue(" user@example.org ");
    w->TextCtrl2->SetValue(wxString::FromUTF8("Jürgen"));
    w->TextCtrl3->SetValue(wxString::FromUTF8("Øster"));
    w->TextCtrl4->SetValue(wxString::FromUTF8("Česko"));
    EXPECT_EQ(w->GetUserData(UserData_EMAIL), " user@example.org ");
    // The expected values are spelled as UTF-8 bytes, so the result does not depend on the
    // encoding of this source file: ü is c3 bc, Ø is c3 98 and Č is c4 8c.
    EXPECT_EQ(w->GetUserData(UserData_FIRST_NAME), "J\xc3\xbcrgen");
    EXPECT_EQ(w->GetUserData(UserData_LAST_NAME), "\xc3\x98ster");
    // The literal is split because a hex escape takes as many hex digits as follow; unsplit, the e
    // of "esko" would be read as part of \x8c.
    EXPECT_EQ(w->GetUserData(UserData_COUNTRY), "\xc4\x8c" "esko");
    // 4 and -1 lie just outside the known fields, one on each side, and must give a fixed text
    // rather than read a control that does not exist.
    EXPECT_EQ(w->GetUserData(static_cast<UserData_t>(4)), "Unknown parameter");
    EXPECT_EQ(w->GetUserData(static_cast<UserData_t>(-1)), "Unknown parameter");

    // OK and the close box only hide; the values stay.
    w->Show(true);
    guitest::Pump(50);
    Click(w->Button1);
    EXPECT_FALSE(w->IsShown());
    w->Show(true);
    guitest::Pump(50);
    w->Close();
    guitest::Pump(50);
    EXPECT_FALSE(w->IsShown());
    EXPECT_FALSE(w->IsBeingDeleted());
    EXPECT_EQ(w->GetUserData(UserData_EMAIL), " user@example.org ");
    // Empties the shared form again, as LayoutAndFields expects blank input fields.
    for (wxTextCtrl* t : {w->TextCtrl1, w->TextCtrl2, w->TextCtrl3, w->TextCtrl4}) t->Clear();
}

TEST(ManualsWindow, Layout) {
    Manuals* w = SharedFrame()->DialogManuals;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetTitle(), "Manuals");
    EXPECT_EQ(w->GetName(), "id");
    EXPECT_EQ(w->GetClientSize(), wxSize(386, 326));
    EXPECT_EQ(w->GetMinSize(), w->GetSize());
    EXPECT_EQ(w->GetMaxSize(), w->GetSize());
    EXPECT_FALSE(w->IsShown());
    struct Case {
        const char* name;
        const char* text;
        wxPoint pos;
        wxSize size;
        bool shown;
    };
    // The third manual's button is hidden but still exists with its label and place, so it is
    // checked like the others.
    const Case cases[] = {
        {"ID_STATICTEXT1", "Manuals:", {32, 24}, {-1, -1}, true},
        {"ID_BUTTON2", "KARVO", {154, 52}, {198, 32}, true},
        {"ID_BUTTON3", "USB-Dromo", {154, 80}, {198, 32}, true},
        {"ID_BUTTON4", "Vantrell Programming Card", {154, 128}, {198, 32}, false},
        {"ID_STATICTEXT2", "Online manuals:", {32, 184}, {-1, -1}, true},
        {"ID_BUTTON1", "OK", {264, 264}, {88, 32}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxWindow* ctrl = wxWindow::FindWindowByName(c.name, w);
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->GetLabel(), c.text);
        EXPECT_EQ(ctrl->GetPosition(), c.pos);
        if (c.size.x > 0) { EXPECT_EQ(ctrl->GetSize(), c.size); }
        EXPECT_EQ(ctrl->IsShown(), c.shown);
    }
    wxHyperlinkCtrl* link = Find<wxHyperlinkCtrl>(w, "ID_HYPERLINKCTRL2");
    ASSERT_NE(link, nullptr);
    // This address comes from VOKA_MANUALS_URL, which the test main sets before the toolkit tests
    // run; the two strings have to be changed together.
    EXPECT_EQ(link->GetURL(), "https://manuals.example.invalid/test/");
    EXPECT_EQ(link->GetLabel(), "https://manuals.example.invalid/test/");
    EXPECT_EQ(link->GetPosition(), wxPoint(48, 216));
    // The manual's path is appended to the resource folder, which the test main points at the
    // source tree through VOKA_RESOURCES_DIR.
    EXPECT_EQ(w->ManualPath("/manuals/karvo-en.pdf"), VOKA_SOURCE_DIR "/resources/manuals/karvo-en.pdf");
}

TEST(ManualsWindow, NoPdfViewerShowsTheError) {
    Manuals* w = SharedFrame()->DialogManuals;
    // The test main arranges this by pointing XDG_DATA_DIRS at a folder without desktop entries.
    // The check stops the test early if a viewer is found after all, because the clicks below
    // would then not lead to the error box.
    ASSERT_TRUE(PdfOpenCommand(w->ManualPath("/manuals/karvo-en.pdf")).empty())
        << "this test needs a desktop without a PDF viewer";
    // Button4 is hidden in the window, but Click sends the event directly, so its handler can be
    // tested as well.
    for (wxButton* b : {w->Button2, w->Button3, w->Button4}) {
        SCOPED_TRACE(b->GetLabel().utf8_str().data());
        guitest::MessageBoxSeen seen;
        RunModal(
            [b] {
                // The click does not return until the message box is answered, so it takes the
                // place of a modal dialog here and the 0 is just a filler result. If no box
                // opened, Click would return at once, RunModal would stop the timer before it
                // fired, and seen.found would stay false.
                Click(b);
                return 0;
            },
            [&seen] { seen = guitest::AnswerMessageBox(); });
        EXPECT_TRUE(seen.found);
        EXPECT_EQ(seen.text, "Unable to locate pdf reader.");
        EXPECT_EQ(seen.title, "Error");
    }
    w->Show(true);
    guitest::Pump(50);
    Click(w->Button1);
    EXPECT_FALSE(w->IsShown());
    w->Show(true);
    guitest::Pump(50);
    w->Close();
    guitest::Pump(50);
    EXPECT_FALSE(w->IsShown());
    EXPECT_FALSE(w->IsBeingDeleted());
}

TEST(SelectorWizard, Layout) {
    DVM_OSX_MainFrame* f = SharedFrame();
    SelConf* w = f->DialogSelConf;
    ASSERT_NE(w, nullptr);
    // The main window receives the wizard's steps as events under this id;
    // StepsReachTheMainWindowAndCloseResets binds its handlers to it.
    EXPECT_EQ(w->GetId(), DVM_OSX_MainFrame::ID_DIALOG_CONFIGURE_SELECTOR);
    EXPECT_EQ(w->GetTitle(), "Selector calibration");
    EXPECT_EQ(w->GetName(), "id");
    EXPECT_EQ(w->GetClientSize(), wxSize(490, 340));
    EXPECT_EQ(w->GetMinSize(), w->GetSize());
    EXPECT_EQ(w->GetMaxSize(), w->GetSize());
    EXPECT_FALSE(w->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(w->IsShown());
    struct Case {
        const char* name;
        const char* parent;
        const char* text;
        wxPoint pos;
        wxSize size;
        bool shown;
    };
    // Positions are relative to each control's own parent, and the panels are nested. Start, at
    // (312, 144) in ID_PANEL3, therefore lies at 16 + 8 + 312 = 336 across and 128 + 8 + 144 = 280
    // down in ID_PANEL1. A null text means the label is not checked.
    const Case cases[] = {
        {"ID_PANEL2", "ID_PANEL1", nullptr, {16, 128}, {456, 208}, true},
        {"ID_PANEL3", "ID_PANEL2", nullptr, {8, 8}, {440, 192}, true},
        {"ID_BUTTON1", "ID_PANEL3", "Start", {312, 144}, {115, 47}, true},
        {"ID_BUTTON2", "ID_PANEL3", "Close", {16, 152}, {75, 31}, true},
        {"ID_STATICTEXT4", "ID_PANEL3", "Press Start to begin calibration.", {16, 16}, {-1, -1}, true},
        {"ID_TOGGLEBUTTON1", "ID_PANEL3", "1", {112, 48}, {88, 40}, false},
        {"ID_TOGGLEBUTTON2", "ID_PANEL3", "2", {256, 48}, {88, 40}, false},
        {"ID_STATICBITMAP1", "ID_PANEL3", nullptr, {246, 10}, {180, 110}, false},
        {"ID_STATICTEXT1", "ID_PANEL1", "Selector calibration", {40, 16}, {-1, -1}, true},
        {"ID_STATICTEXT2", "ID_PANEL1",
         "Welcome to the Selector calibration. In order to calibrate your selector, follow\nthe steps which will appear after pressing Start.",
         {40, 42}, {-1, -1}, true},
        {"ID_STATICTEXT3", "ID_PANEL1",
         "You can calibrate your selector every time your selector does not work properly.", {40, 82}, {-1, -1}, true},
        {"ID_STATICTEXT5", "ID_PANEL1", "Place the cursor over the buttons to show details about procedures.",
         {40, 106}, {-1, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxWindow* ctrl = wxWindow::FindWindowByName(c.name, w);
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->GetParent()->GetName(), c.parent);
        if (c.text) { EXPECT_EQ(ctrl->GetLabel(), c.text); }
        EXPECT_EQ(ctrl->GetPosition(), c.pos);
        if (c.size.x > 0) { EXPECT_EQ(ctrl->GetSize(), c.size); }
        // IsShown reports the control's own flag, so controls count as shown here although the
        // wizard itself is hidden.
        EXPECT_EQ(ctrl->IsShown(), c.shown);
    }
    EXPECT_FALSE(w->ToggleButton1->GetValue());
    EXPECT_TRUE(w->ToggleButton2->GetValue());
    EXPECT_TRUE(w->BitmapSafeSemi.IsOk());
    EXPECT_TRUE(w->BitmapSemiAuto.IsOk());
    // Every text fits inside the window as it shows (the outer panel fills the client area).
    w->Show(true);
    // Sizes are compared only once the window is really on the screen, as layout may still change
    // them until then.
    guitest::PumpUntil([w] { return w->IsShownOnScreen(); }, 2000);
    guitest::Pump(200);
    // StaticText5 is left out because it is hidden in this state.
    for (wxStaticText* t : {w->StaticText1, w->StaticText2, w->StaticText3, w->StaticText4}) {
        wxPoint origin;
        // Adds up the offsets from the text to just below Panel1. StaticText4 at (16, 16) gives 16
        // + 8 + 16 = 40 across and 16 + 8 + 128 = 152 down.
        for (wxWindow* p = t; p != w->Panel1; p = p->GetParent()) origin += p->GetPosition();
        // Uses the size the text needs, not the size it has, so a text squeezed into a small
        // control still counts in full.
        const wxRect r(origin, t->GetBestSize());
        EXPECT_TRUE(wxRect(wxPoint(0, 0), w->GetClientSize()).Contains(r))
            << t->GetName() << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height << " in "
            << w->GetClientSize().x << "x" << w->GetClientSize().y;
        EXPECT_GE(t->GetSize().x, t->GetBestSize().x) << t->GetName();
        EXPECT_GE(t->GetSize().y, t->GetBestSize().y) << t->GetName();
    }
    w->Close();
    guitest::Pump(50);
    EXPECT_FALSE(w->IsShown());
}

TEST(SelectorWizard, StepTable) {
    using namespace selconf_text;
    struct Case {
        const char* label;
        const char* text;
        // Selects between two sets of events: with the same label and text, Start gives
        // MY_EVT_CONF_SEL_START2 when this is false and MY_EVT_CONF_SEL_START when it is true.
        // Save does the same with the two update events.
        bool three;
        wxEventType event;
        bool close;
        bool picture;
    };
    // Start goes by its label alone, as the row with "anything" shows, while Next needs an
    // instruction it knows. Rows with wxEVT_NULL and close false are presses that must do nothing.
    // The kSafeSemi row is the one that asks for the other picture.
    const Case cases[] = {
        {"Start", kStart, false, MY_EVT_CONF_SEL_START2, false, false},
        {"Start", kStart, true, MY_EVT_CONF_SEL_START, false, false},
        {"Start", "anything", false, MY_EVT_CONF_SEL_START2, false, false},
        {"Next", kSafeSemi, false, MY_EVT_CONF_SEL_SAFE_SEMI, false, true},
        {"Next", kSemiAuto, false, MY_EVT_CONF_SEL_SEMI_AUTO, false, false},
        {"Save", "Press Save to end calibration process.", false, MY_EVT_CONF_SEL_UPDATE2, false, false},
        {"Save", "Press Save to end calibration process.", true, MY_EVT_CONF_SEL_UPDATE, false, false},
        {"Next", kSafe, true, MY_EVT_CONF_SEL_SAFE, false, false},
        {"Next", kSemi, true, MY_EVT_CONF_SEL_SEMI, false, false},
        {"Next", kAuto, true, MY_EVT_CONF_SEL_AUTO, false, false},
        {"Close", "Calibration process has been ended successfully.", false, wxEVT_NULL, true, false},
        {"Close", kUnusableSamples, true, wxEVT_NULL, true, false},
        {"Close", kLineFailure2, false, wxEVT_NULL, true, false},
        // The worker writes text and label separately: an end text under "Next" matches nothing.
        {"Next", "Calibration process has been ended successfully.", false, wxEVT_NULL, false, false},
        {"next", kSafe, false, wxEVT_NULL, false, false},
        {"Next", "Switch selector to SAFE.\n\nPress Next. ", false, wxEVT_NULL, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " / " + c.text);
        SelConfStep s = SelConfStepFor(c.label, wxString::FromUTF8(c.text), c.three);
        EXPECT_EQ(s.event, c.event);
        EXPECT_EQ(s.close, c.close);
        EXPECT_EQ(s.switch_picture, c.picture);
    }
    // Ten distinct event types.
    std::set<wxEventType> types = {MY_EVT_CONF_SEL_START, MY_EVT_CONF_SEL_START2, MY_EVT_CONF_SEL_SAFE,
                                   MY_EVT_CONF_SEL_SEMI, MY_EVT_CONF_SEL_AUTO, MY_EVT_CONF_SEL_SAFE_SEMI,
                                   MY_EVT_CONF_SEL_SEMI_AUTO, MY_EVT_CONF_SEL_UPDATE, MY_EVT_CONF_SEL_UPDATE2,
                                   MY_EVT_CONF_SEL_ABORT};
    // A set drops duplicates, so two names sharing a value would make it smaller, and a handler
    // bound for one step would then also run for the other. The abort event is checked only here,
    // as no row above produces it.
    EXPECT_EQ(types.size(), 10u);
}

// A press of the step button reaches the main window with the wizard's id; Close and
// the close box hide and reset the wizard.
TEST(SelectorWizard, StepsReachTheMainWindowAndCloseResets) {
    DVM_OSX_MainFrame* f = SharedFrame();
    SelConf* w = f->DialogSelConf;
    std::vector<std::pair<wxEventType, int>> seen;
    // The handler does not call Skip, and wx tries the handler bound last first. The main window's
    // own handlers for these steps therefore stay out of it, and the test only collects what
    // arrives.
    auto record = [&seen](wxCommandEvent& e) { seen.emplace_back(e.GetEventType(), e.GetId()); };
    // The expected order of events. The start and update entries are the ones StepTable gives when
    // its third argument is false.
    const wxEventType types[] = {MY_EVT_CONF_SEL_START2, MY_EVT_CONF_SEL_SAFE_SEMI, MY_EVT_CONF_SEL_SEMI_AUTO,
                                 MY_EVT_CONF_SEL_UPDATE2};
    // Bind needs a typed tag to know the event class, so the run-time type is wrapped in one. The
    // id filter lets through only events that carry the wizard's id.
    for (wxEventType t : types) f->Bind(wxEventTypeTag<wxCommandEvent>(t), record, DVM_OSX_MainFrame::ID_DIALOG_CONFIGURE_SELECTOR);

    w->Show(true);
    guitest::Pump(50);
    Click(w->ButtonNextStep);  // Start
    // From here on the test plays the worker: it shows the picture and writes the instruction and
    // button label that decide what the next press sends.
    w->StaticBitmap1->Show();
    w->StaticText4->SetLabel(selconf_text::kSafeSemi);
    w->ButtonNextStep->SetLabel("Next");
    Click(w->ButtonNextStep);
    // The control may hand back a bitmap that does not share its data with the original, in which
    // case an equal size is accepted as well.
    EXPECT_TRUE(w->StaticBitmap1->GetBitmap().IsSameAs(w->BitmapSemiAuto) ||
                w->StaticBitmap1->GetBitmap().GetSize() == w->BitmapSemiAuto.GetSize());
    w->StaticText4->SetLabel(selconf_text::kSemiAuto);
    Click(w->ButtonNextStep);
    w->ButtonNextStep->SetLabel("Save");
    // The instruction is still kSemiAuto here, so this press also shows that Save does not depend
    // on the text.
    Click(w->ButtonNextStep);
    // Stops the test on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].first, types[i]);
        EXPECT_EQ(seen[i].second, DVM_OSX_MainFrame::ID_DIALOG_CONFIGURE_SELECTOR);
    }

    // End state as the worker leaves it, then Close.
    w->StaticText4->SetForegroundColour(wxColour(0, 160, 0));
    w->StaticText4->SetLabel("Calibration process has been ended successfully.");
    w->ButtonNextStep->SetLabel("Close");
    w->ButtonAbort->Disable();
    Click(w->ButtonNextStep);
    // The count is unchanged because closing is handled within the wizard and none of the recorded
    // steps is sent.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_FALSE(w->IsShown());
    EXPECT_EQ(w->StaticText4->GetLabel(), "Press Start to begin calibration.");
    EXPECT_EQ(w->StaticText4->GetForegroundColour(), *wxBLACK);
    EXPECT_EQ(w->ButtonNextStep->GetLabel(), "Start");
    EXPECT_FALSE(w->StaticBitmap1->IsShown());
    // The button was disabled above, so this shows that the reset covers it too and the next
    // calibration can be cancelled.
    EXPECT_TRUE(w->ButtonAbort->IsEnabled());

    // The close box only hides and resets.
    w->Show(true);
    // Leaves a trace of an unfinished calibration, so that the Start label checked below proves
    // the reset and not just the hiding.
    w->ButtonNextStep->SetLabel("Next");
    guitest::Pump(50);
    w->Close();
    guitest::Pump(50);
    EXPECT_FALSE(w->IsShown());
    EXPECT_FALSE(w->IsBeingDeleted());
    EXPECT_EQ(w->ButtonNextStep->GetLabel(), "Start");
    // Unbind finds a functor by its address, so the very same record object has to be passed.
    // Without this the shared frame would keep handlers that write to a vector that is gone once
    // the test returns.
    for (wxEventType t : types) f->Unbind(wxEventTypeTag<wxCommandEvent>(t), record, DVM_OSX_MainFrame::ID_DIALOG_CONFIGURE_SELECTOR);
}

// An instruction written while the wizard is hidden shows whole at the next opening.
TEST(SelectorWizard, TextWrittenWhileHiddenShowsWhole) {
    SelConf* w = SharedFrame()->DialogSelConf;
    // Needs the wizard closed by whichever test used it before; on a visible window the case would
    // not be tested.
    ASSERT_FALSE(w->IsShown());
    w->StaticText4->SetLabel(selconf_text::kSafeSemi);
    w->Show(true);
    guitest::PumpUntil([w] { return w->IsShownOnScreen(); }, 2000);
    guitest::Pump(200);
    // The size the full text needs; a label that kept the size of the shorter start text would
    // fall below it.
    const wxSize best = w->StaticText4->GetBestSize();
    EXPECT_GE(w->StaticText4->GetSize().x, best.x);
    EXPECT_GE(w->StaticText4->GetSize().y, best.y);
    // Four lines: the prompt, its second line, the empty line, "Press Next."
    EXPECT_GE(best.y, 4 * w->StaticText4->GetCharHeight() - 4);
    w->Close();
    guitest::Pump(50);
    // Closing also put the start text back, so the wizard is left as the layout test expects it.
    EXPECT_EQ(w->StaticText4->GetLabel(), selconf_text::kStart);
}

// The texts with a font of their own, in the main window and the secondary windows: the
// size the layout gives them (a point of the layout is a pixel here, and a line of the
// font fits that height), weight and face.
TEST(WindowFonts, OwnFontsOfTheTexts) {
    // Accepts a line up to 2 pixels lower than the layout's height but never higher: for 12 that
    // means 10, 11 or 12, while 9 and 13 fail.
    auto line_fits = [](wxWindow* w, int pixels) {
        const int h = w->GetCharHeight();
        return h <= pixels && h >= pixels - 2;
    };
    DVM_OSX_MainFrame* f = SharedFrame();
    const wxFont frame_font = f->GetFont();
    EXPECT_TRUE(line_fits(f, 12)) << f->GetCharHeight();
    EXPECT_EQ(frame_font.GetFamily(), wxFONTFAMILY_SWISS);
    EXPECT_EQ(frame_font.GetFaceName(), voka::UiFaceName());
    // Controls without a font of their own take the frame's.
    for (wxWindow* w : std::vector<wxWindow*>{f->StaticText49, f->Button8, f->RadioBox1, f->StaticText37,
                                              f->StaticTextError[6], f->Button7}) {
        SCOPED_TRACE(w->GetName().utf8_str().data());
        // Compares whole fonts, so a difference in size, weight or face is enough to fail.
        EXPECT_EQ(w->GetFont(), frame_font);
    }

    struct Case {
        wxWindow* text;
        int pixels;
        wxFontWeight weight;
    };
    // The pixel value is the greatest line height allowed; the 9 for the form's note, for example,
    // accepts 7 to 9.
    const Case cases[] = {
        {f->StaticText123, 10, wxFONTWEIGHT_NORMAL},
        {f->StaticText124, 10, wxFONTWEIGHT_NORMAL},
        {f->DialogSelConf->StaticText1, 16, wxFONTWEIGHT_BOLD},
        {f->DialogSelConf->StaticText4, 16, wxFONTWEIGHT_BOLD},
        {f->DialogSelConf->StaticText2, 11, wxFONTWEIGHT_NORMAL},
        {f->DialogSelConf->StaticText3, 11, wxFONTWEIGHT_NORMAL},
        {f->DialogSelConf->StaticText5, 11, wxFONTWEIGHT_NORMAL},
        {f->DialogManuals->StaticText1, 11, wxFONTWEIGHT_NORMAL},
        {f->DialogManuals->StaticText2, 11, wxFONTWEIGHT_NORMAL},
        {f->DialogUserData->StaticText6, 9, wxFONTWEIGHT_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text->GetName().utf8_str().data());
        const wxFont font = c.text->GetFont();
        EXPECT_TRUE(line_fits(c.text, c.pixels)) << c.text->GetCharHeight();
        EXPECT_EQ(font.GetWeight(), c.weight);
        EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS);
        EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_FALSE(font.GetUnderlined());
        EXPECT_EQ(font.GetFaceName(), voka::UiFaceName());
    }
    // The wizard's title and instruction share a size, above that of its notes.
    EXPECT_GT(f->DialogSelConf->StaticText4->GetCharHeight(), f->DialogSelConf->StaticText2->GetCharHeight());

    // The status texts and the message line: their first font scaled by 1.2 and bold.
    for (wxStaticText* t : {f->StaticText66, f->StaticText67, f->StaticText68, f->StaticText69, f->StaticText70}) {
        SCOPED_TRACE(t->GetName().utf8_str().data());
        EXPECT_EQ(t->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        // Compared as fractional sizes because the factor seldom gives a whole number: a frame
        // font of 9 points gives 10.8, which a whole-point size could not express.
        EXPECT_NEAR(t->GetFont().GetFractionalPointSize(), frame_font.GetFractionalPointSize() * 1.2, 0.05);
    }
    // The manuals' buttons keep the toolkit's default font, unlike the headings.
    EXPECT_NE(f->DialogManuals->Button2->GetFont(), f->DialogManuals->StaticText1->GetFont());
}

// The order the secondary windows create their controls in, which is their keyboard order.
TEST(SecondaryWindows, CreationOrderIsTheKeyboardOrder) {
    DVM_OSX_MainFrame* f = SharedFrame();
    struct Case {
        const char* what;
        wxWindow* window;
        const char* parent;
        std::vector<std::string> children;
    };
    // The lists follow creation, not the layout: in the manuals window the lower heading
    // ID_STATICTEXT2 comes before the upper one, ID_STATICTEXT1. Controls that start hidden, such
    // as ID_BUTTON4, are listed too.
    const Case cases[] = {
        {"manuals", f->DialogManuals, "ID_PANEL1",
         {"ID_STATICTEXT2", "ID_HYPERLINKCTRL2", "ID_BUTTON1", "ID_BUTTON2", "ID_STATICTEXT1", "ID_BUTTON3",
          "ID_BUTTON4"}},
        {"licence", f->DialogLicense, "ID_PANEL1",
         {"ID_STATICTEXT1", "ID_TEXTCTRL1", "ID_CHECKBOX1", "ID_BUTTON1", "ID_BUTTON2", "ID_STATICTEXT2"}},
        {"user data", f->DialogUserData, "ID_PANEL1",
         {"ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT3", "ID_STATICTEXT4", "ID_BUTTON1", "ID_TEXTCTRL1",
          "ID_STATICTEXT5", "ID_TEXTCTRL2", "ID_TEXTCTRL3", "ID_TEXTCTRL4", "ID_STATICTEXT6"}},
        {"wizard, outer panel", f->DialogSelConf, "ID_PANEL1",
         {"ID_PANEL2", "ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT3", "ID_STATICTEXT5"}},
        {"wizard, step panel", f->DialogSelConf, "ID_PANEL3",
         {"ID_BUTTON1", "ID_BUTTON2", "ID_STATICTEXT4", "ID_TOGGLEBUTTON1", "ID_TOGGLEBUTTON2", "ID_STATICBITMAP1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The panel is the window's only child.
        if (std::string(c.parent) == "ID_PANEL1") {
            // The row for ID_PANEL3 skips this, as that panel sits inside ID_PANEL2 and the
            // wizard's outer panel has a row of its own.
            ASSERT_EQ(c.window->GetChildren().size(), 1u);
            EXPECT_EQ(c.window->GetChildren().front()->GetName(), "ID_PANEL1");
        }
        wxWindow* parent = wxWindow::FindWindowByName(c.parent, c.window);
        ASSERT_NE(parent, nullptr);
        std::vector<std::string> names;
        for (wxWindow* child : parent->GetChildren()) names.push_back(child->GetName().ToStdString());
        // Comparing whole lists catches a swapped control as well as one that is added, removed or
        // renamed.
        EXPECT_EQ(names, c.children);
    }
}
