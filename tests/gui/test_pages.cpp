// The three pages: every control by its window name with its text, place, size and state.
#include <gtest/gtest.h>

#include <wx/gauge.h>
#include <wx/notebook.h>

#include "device/names.h"
#include "gui/main_frame.h"
#include "gui_support.h"

using guitest::Find;
using guitest::SharedFrame;

namespace {

// Stands for a size that follows from font and text, which a table of pixels cannot pin down.
const wxSize kAny(-1, -1);

// One row of expected state, matched to a window by its name. The position counts from the
// parent's corner, so controls inside a small notebook's page start again near zero.
struct ControlCase {
    const char* name;
    const char* parent;
    const char* text;  // label, or value of a text field; null: not checked
    wxPoint pos;
    wxSize size;  // kAny: natural size, not checked
    // The control's own flags for enabled and shown, whatever its parents' state.
    bool enabled;
    bool shown;
};

// Text fields and combo boxes keep what the user sees in their value, so they are asked first;
// other windows are read by their label.
wxString TextOf(wxWindow* w) {
    if (wxTextCtrl* t = dynamic_cast<wxTextCtrl*>(w)) return t->GetValue();
    if (wxComboBox* c = dynamic_cast<wxComboBox*>(w)) return c->GetValue();
    return w->GetLabel();
}

// Checks each row against the shared frame. A missing window ends the whole table, because an
// ASSERT returns from this function; other differences are reported and the loop goes on.
void CheckControls(const ControlCase* cases, size_t n) {
    DVM_OSX_MainFrame* f = SharedFrame();
    for (size_t i = 0; i < n; ++i) {
        const ControlCase& c = cases[i];
        // Adds the control's name to each failure, since the checks below are the same lines for
        // every row.
        SCOPED_TRACE(c.name);
        wxWindow* w = wxWindow::FindWindowByName(c.name, f);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->GetParent(), nullptr);
        // Position alone would not tell a control placed in the wrong panel, as equal coordinates
        // can occur in several of them.
        EXPECT_EQ(w->GetParent()->GetName(), c.parent);
        // The table is UTF-8 text, so it is converted explicitly and does not depend on the
        // locale.
        if (c.text != nullptr) { EXPECT_EQ(TextOf(w), wxString::FromUTF8(c.text)); }
        EXPECT_EQ(w->GetPosition(), c.pos);
        if (c.size != kAny) { EXPECT_EQ(w->GetSize(), c.size); }
        // IsThisEnabled and IsShown look at the control alone. A control on a page that is not
        // selected therefore still counts as shown, and the tables hold whichever page is open.
        EXPECT_EQ(w->IsThisEnabled(), c.enabled);
        EXPECT_EQ(w->IsShown(), c.shown);
    }
}

}  // namespace

TEST(UpdatePage, Controls) {
    // The state before a device is connected: "Disconnected", "N/A", and the Update and Abort
    // buttons disabled. Tests that change the shared frame must put it back, or these rows fail.
    // The hidden ID_TEXTCTRL5 reaches from x 648 to 848 and so lies under ID_BUTTON27 at 760; only
    // the button is shown.
    const ControlCase cases[] = {
        {"ID_STATICBOX7", "ID_PANEL2", "DEVICE", {14, 14}, {426, 398}, true, true},
        {"ID_STATICTEXT49", "ID_PANEL2", "Device:", {48, 40}, kAny, true, true},
        {"ID_STATICTEXT50", "ID_PANEL2", "Disconnected", {176, 40}, kAny, true, true},
        {"ID_STATICTEXT47", "ID_PANEL2", "Software version:", {48, 64}, kAny, true, true},
        {"ID_STATICTEXT45", "ID_PANEL2", "N/A", {176, 64}, kAny, true, true},
        {"ID_STATICTEXT48", "ID_PANEL2", "Serial number:", {48, 88}, kAny, true, true},
        {"ID_STATICTEXT46", "ID_PANEL2", "N/A", {176, 88}, kAny, true, true},
        {"ID_STATICTEXT41", "ID_PANEL2", "PCB data:", {48, 112}, kAny, true, true},
        {"ID_STATICTEXT42", "ID_PANEL2", "N/A", {176, 112}, kAny, true, true},
        {"ID_STATICBOX4", "ID_PANEL2", "Update", {24, 144}, {403, 256}, true, true},
        {"ID_NOTEBOOK2", "ID_PANEL2", nullptr, {47, 160}, {355, 150}, true, true},
        {"ID_GAUGE1", "ID_PANEL2", nullptr, {47, 313}, {352, 22}, true, true},
        {"ID_BUTTON8", "ID_PANEL2", "Update", {96, 352}, {112, 32}, false, true},
        {"ID_BUTTON9", "ID_PANEL2", "Abort", {242, 352}, {112, 32}, false, true},
        {"ID_TEXTCTRL2", "ID_PANEL2", "", {80, 504}, {48, 24}, false, false},
        {"ID_STATICTEXT39", "ID_PANEL35", "Software update:", {24, 24}, kAny, true, true},
        {"ID_STATICTEXT43", "ID_PANEL35", "-", {130, 24}, kAny, true, true},
        {"ID_STATICTEXT65", "ID_PANEL35", "Version:", {24, 59}, kAny, true, true},
        {"ID_COMBOBOX1", "ID_PANEL35", "", {88, 56}, {65, 26}, false, true},
        {"ID_BUTTON1", "ID_PANEL35", "Check update", {195, 56}, {112, 25}, false, true},
        {"ID_STATICTEXT40", "ID_PANEL36", "File:", {24, 24}, kAny, true, true},
        {"ID_TEXTCTRL3", "ID_PANEL36", "", {64, 21}, {240, 21}, true, true},
        {"ID_BUTTON2", "ID_PANEL36", "Select file", {192, 56}, {112, 25}, true, true},
        {"ID_STATICBOX6", "ID_PANEL2", "VOKA Control Dororav", {14, 423}, {426, 125}, true, true},
        {"ID_STATICTEXT58", "ID_PANEL2", "Software update:", {48, 464}, kAny, true, true},
        // The application's own check at start has asked the tests' closed port.
        {"ID_STATICTEXT59", "ID_PANEL2", "Error during checking upgrade [A1]", {152, 464}, kAny, true, true},
        {"ID_BUTTON11", "ID_PANEL2", "Check update", {296, 496}, {112, 32}, true, true},
        {"ID_STATICBOX8", "ID_PANEL2", "USB-Dromo", {452, 14}, {436, 312}, true, true},
        {"ID_STATICTEXT55", "ID_PANEL2", "Status:", {488, 40}, kAny, true, true},
        {"ID_STATICTEXT74", "ID_PANEL2", "Disconnected", {616, 40}, kAny, true, true},
        {"ID_STATICTEXT71", "ID_PANEL2", "Software version:", {488, 64}, kAny, true, true},
        {"ID_STATICTEXT75", "ID_PANEL2", "N/A", {616, 64}, kAny, true, true},
        {"ID_STATICTEXT72", "ID_PANEL2", "Serial number:", {488, 88}, kAny, true, true},
        {"ID_STATICTEXT76", "ID_PANEL2", "N/A", {616, 88}, kAny, true, true},
        {"ID_STATICTEXT73", "ID_PANEL2", "PCB data:", {488, 112}, kAny, true, true},
        {"ID_STATICTEXT77", "ID_PANEL2", "N/A", {616, 112}, kAny, true, true},
        {"ID_STATICBOX12", "ID_PANEL2", "Update", {460, 144}, {420, 170}, true, true},
        {"ID_NOTEBOOK3", "ID_PANEL2", nullptr, {465, 160}, {300, 120}, true, true},
        {"ID_GAUGE2", "ID_PANEL2", nullptr, {478, 280}, {381, 22}, true, true},
        {"ID_BUTTON15", "ID_PANEL2", "Update", {776, 192}, {75, 32}, false, true},
        {"ID_BUTTON16", "ID_PANEL2", "Abort", {776, 232}, {75, 32}, false, true},
        {"ID_STATICTEXT78", "ID_PANEL39", "Software version:", {11, 14}, kAny, true, true},
        {"ID_STATICTEXT79", "ID_PANEL39", "-", {115, 14}, kAny, true, true},
        {"ID_STATICTEXT80", "ID_PANEL39", "Version:", {11, 43}, kAny, true, true},
        {"ID_COMBOBOX2", "ID_PANEL39", "", {66, 39}, {56, 26}, false, true},
        {"ID_BUTTON14", "ID_PANEL39", "Check update", {139, 39}, {112, 25}, false, true},
        {"ID_STATICTEXT81", "ID_PANEL40", "File:", {14, 14}, kAny, true, true},
        {"ID_TEXTCTRL4", "ID_PANEL40", "", {48, 11}, {192, 23}, true, true},
        {"ID_BUTTON17", "ID_PANEL40", "Select file", {128, 40}, {112, 25}, true, true},
        {"ID_STATICBOX5", "ID_PANEL2", "Send report to VOKA", {452, 336}, {436, 212}, true, true},
        {"ID_STATICTEXT57", "ID_PANEL2", "User note:", {472, 360}, kAny, true, true},
        {"ID_TEXTCTRL5", "ID_PANEL2", "Enter your email here", {648, 356}, {200, 23}, true, false},
        {"ID_BUTTON27", "ID_PANEL2", "User Data", {760, 354}, {80, 25}, true, true},
        {"ID_TEXTCTRL1", "ID_PANEL2", "", {472, 384}, {396, 118}, true, true},
        {"ID_STATICTEXT56", "ID_PANEL2", "Report status:", {472, 516}, kAny, true, true},
        {"ID_STATICTEXT44", "ID_PANEL2", "-", {560, 516}, kAny, true, true},
        {"ID_BUTTON10", "ID_PANEL2", "Send", {696, 512}, {64, 23}, true, true},
        {"ID_BUTTON13", "ID_PANEL2", "Save", {776, 512}, {64, 23}, true, true},
    };
    // The count comes from the array, so an added row is checked without another change.
    CheckControls(cases, sizeof cases / sizeof cases[0]);
}

TEST(UpdatePage, SmallNotebooksOpenOnWeb) {
    DVM_OSX_MainFrame* f = SharedFrame();
    for (wxNotebook* nb : {f->Notebook2, f->Notebook3}) {
        // Stops before the page texts are read by index.
        ASSERT_EQ(nb->GetPageCount(), 2u);
        EXPECT_EQ(nb->GetPageText(0), "Web");
        EXPECT_EQ(nb->GetPageText(1), "Manual");
        EXPECT_EQ(nb->GetSelection(), 0);
    }
    // Ties the tab texts to their panels: "Web" holds the version list and the "Check update"
    // button, "Manual" the file field and the "Select file" button.
    EXPECT_EQ(f->Notebook2->GetPage(0)->GetName(), "ID_PANEL35");
    EXPECT_EQ(f->Notebook2->GetPage(1)->GetName(), "ID_PANEL36");
    EXPECT_EQ(f->Notebook3->GetPage(0)->GetName(), "ID_PANEL39");
    EXPECT_EQ(f->Notebook3->GetPage(1)->GetName(), "ID_PANEL40");
    // The gauges run from 0 to 100 and start empty.
    EXPECT_EQ(f->Gauge1->GetRange(), 100);
    EXPECT_EQ(f->Gauge1->GetValue(), 0);
    EXPECT_EQ(f->Gauge2->GetRange(), 100);
    EXPECT_EQ(f->Gauge2->GetValue(), 0);
    // The version lists start without entries, which goes with the disabled combo boxes in the
    // table of controls.
    EXPECT_EQ(f->ComboBox1->GetCount(), 0u);
    EXPECT_EQ(f->ComboBox2->GetCount(), 0u);
    EXPECT_TRUE(f->TextCtrl1->IsMultiLine());
    EXPECT_TRUE(f->TextCtrl2->IsMultiLine());
    EXPECT_TRUE(f->TextCtrl3->IsSingleLine());
}

TEST(ConfigurationPage, FramesButtonsAndSensors) {
    // Some rows share a place on purpose. ID_STATICBOX15 and ID_STATICBOX17 both lie at 160, 104,
    // and both are hidden here. ID_STATICBOX18 is hidden too, while ID_RADIOBOX3 with the same
    // title is shown at its position, 716, 294. The line breaks in button texts are part of the
    // label and are compared as well.
    const ControlCase cases[] = {
        {"ID_STATICBOX1", "ID_PANEL3", "Page A", {0, 14}, {452, 370}, true, true},
        {"ID_STATICBOX2", "ID_PANEL3", "Page B", {463, 14}, {436, 370}, true, true},
        {"ID_STATICBOX3", "ID_PANEL3", "SENSORS", {469, 392}, {422, 152}, true, true},
        {"ID_STATICBOX9", "ID_PANEL3", "Gear tooth", {516, 408}, {128, 56}, true, true},
        {"ID_STATICBOX10", "ID_PANEL3", "Fire selector", {676, 408}, {170, 56}, true, true},
        {"ID_STATICBOX11", "ID_PANEL3", "Trigger", {516, 472}, {128, 56}, true, true},
        {"ID_STATICBOX13", "ID_PANEL3", "Trigger Sense", {676, 472}, {170, 56}, true, true},
        {"ID_STATICBOX14", "ID_PANEL3", "GEAR RATIO", {469, 294}, {247, 84}, true, true},
        {"ID_STATICBOX_SNIPER_VIB", "ID_PANEL3", " ", {786, 232}, {107, 45}, true, true},
        {"ID_STATICBOX18", "ID_PANEL3", "EQUALIZER", {716, 294}, {177, 83}, true, false},
        {"ID_STATICTEXT128", "ID_PANEL3", "Version 1.9 or higher\nis required.", {735, 320}, kAny, true, false},
        {"ID_BUTTON4", "ID_PANEL3", "\nSave\n", {32, 472}, {72, 72}, true, true},
        {"ID_BUTTON3", "ID_PANEL3", "\nRead\n", {120, 472}, {72, 72}, true, true},
        {"ID_BUTTON12", "ID_PANEL3", "Default\nSettings", {208, 472}, {72, 72}, true, true},
        {"ID_BUTTON5", "ID_PANEL3", "Restore\nFactory\nSettings", {336, 472}, {80, 72}, true, true},
        {"ID_COMBOBOX3", "ID_PANEL3", "STOCK", {526, 331}, {136, 23}, true, true},
        {"ID_CHECKBOX1", "ID_PANEL3", "VIB", {818, 253}, kAny, true, true},
        {"ID_STATICTEXT37", "ID_PANEL3", "YES", {545, 431}, kAny, true, true},
        {"ID_STATICTEXT51", "ID_PANEL3", "NO", {588, 431}, kAny, true, true},
        {"ID_STATICTEXT52", "ID_PANEL3", "SAFE", {696, 431}, kAny, true, true},
        {"ID_STATICTEXT53", "ID_PANEL3", "SEMI", {744, 431}, kAny, true, true},
        {"ID_STATICTEXT54", "ID_PANEL3", "AUTO", {792, 431}, kAny, true, true},
        {"ID_STATICTEXT123", "ID_PANEL3", "n/a V", {696, 448}, kAny, true, false},
        {"ID_STATICTEXT124", "ID_PANEL3", "n/a V", {792, 448}, kAny, true, false},
        {"ID_STATICTEXT60", "ID_PANEL3", "1", {534, 496}, kAny, true, true},
        {"ID_STATICTEXT61", "ID_PANEL3", "2", {554, 496}, kAny, true, true},
        {"ID_STATICTEXT62", "ID_PANEL3", "3", {574, 496}, kAny, true, true},
        {"ID_STATICTEXT63", "ID_PANEL3", "4", {594, 496}, kAny, true, true},
        {"ID_STATICTEXT64", "ID_PANEL3", "5", {614, 496}, kAny, true, true},
        {"ID_STATICTEXT38", "ID_PANEL3", "FIRE", {748, 496}, kAny, true, true},
        {"ID_STATICTEXT125", "ID_PANEL3", "FIRE", {716, 496}, kAny, true, false},
        {"ID_STATICTEXT126", "ID_PANEL3", "FIRE", {780, 496}, kAny, true, false},
        {"ID_STATICBOX15", "ID_PANEL3", "TRIGGER SENSITIVITY", {160, 104}, {264, 56}, true, false},
        {"ID_STATICBOX17", "ID_PANEL3", "AUG1 SENSITIVITY", {160, 104}, {264, 56}, true, false},
        {"ID_STATICBOX16", "ID_PANEL3", "AUG2 SENSITIVITY", {160, 168}, {264, 56}, true, false},
    };
    CheckControls(cases, sizeof cases / sizeof cases[0]);

    DVM_OSX_MainFrame* f = SharedFrame();
    // The grey in which the sensor points start; the frames around them stay black.
    const wxColour grey(171, 171, 171);
    for (wxStaticText* t : {f->StaticText37, f->StaticText51, f->StaticText52, f->StaticText53, f->StaticText54,
                            f->StaticText38, f->StaticText60, f->StaticText61, f->StaticText62, f->StaticText63,
                            f->StaticText64})
        EXPECT_EQ(t->GetForegroundColour(), grey) << t->GetName();
    // Checked apart from the captions, so that greying the sensor points does not spread to the
    // frame titles.
    for (wxStaticBox* b : {f->StaticBox9, f->StaticBox10, f->StaticBox11})
        EXPECT_EQ(b->GetForegroundColour(), *wxBLACK) << b->GetName();
    EXPECT_FALSE(f->CheckBox1->GetValue());
    // The count is asserted first because the loop below reads four entries by index.
    ASSERT_EQ(f->ComboBox3->GetCount(), 4u);
    const char* gears[] = {"STOCK", "TORQ", "SPEED", "DSG"};
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(f->ComboBox3->GetString(i), gears[i]);
    EXPECT_EQ(f->ComboBox3->GetSelection(), 0);
    EXPECT_TRUE(f->ComboBox3->HasFlag(wxCB_READONLY));
    // The frame's default button is the one that Enter presses, here Button4.
    EXPECT_EQ(dynamic_cast<wxTopLevelWindow*>(f)->GetDefaultItem(), f->Button4);
}

TEST(ConfigurationPage, HiddenRadioButtonPlaceholders) {
    DVM_OSX_MainFrame* f = SharedFrame();
    struct Row {
        // The number in the window name and the number on the button run separately, hence two
        // starting values.
        int first_number, first_label, count, y;
    };
    // In the last row the third button is ID_RADIOBUTTON9 with the label "4", at x 176 + 96 = 272.
    // The first two rows have the same y, so their buttons lie on top of each other; all of them
    // are hidden.
    for (const Row& row : {Row{1, 1, 5, 128}, Row{11, 1, 4, 128}, Row{7, 2, 4, 192}}) {
        for (int k = 0; k < row.count; ++k) {
            const wxString name = wxString::Format("ID_RADIOBUTTON%d", row.first_number + k);
            SCOPED_TRACE(name.utf8_str().data());
            wxRadioButton* b = dynamic_cast<wxRadioButton*>(wxWindow::FindWindowByName(name, f));
            // Null if there is no such window and also if the name belongs to another kind of
            // control.
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->GetLabel(), wxString::Format("%d", row.first_label + k));
            EXPECT_EQ(b->GetPosition(), wxPoint(176 + 48 * k, row.y));
            EXPECT_FALSE(b->IsShown());
        }
    }
    // The rows use the numbers 1 to 5, 11 to 14 and 7 to 10; 6 is left out and must not turn up.
    EXPECT_EQ(wxWindow::FindWindowByName("ID_RADIOBUTTON6", f), nullptr);
}

TEST(ConfigurationPage, RadioBoxes) {
    DVM_OSX_MainFrame* f = SharedFrame();
    struct Case {
        const char* name;
        const char* label;
        std::vector<const char*> items;
        wxPoint pos;
        // Width in dialog units; 0 means the natural width, which is not checked.
        int width_du;
        // Index of the selected item, counted from 0. For "ROF CONTROL" 5 means "100%", and for
        // "BURST" 1 means "3".
        int selection;
        bool shown;
    };
    // Trailing spaces in items such as "OFF    " belong to the label and are compared exactly.
    const Case cases[] = {
        {"ID_RADIOBOX1", "PRE-COCKING MODE", {"OFF", "SMART", "AUTO"}, {6, 40}, 0, 0, true},
        {"ID_RADIOBOX2", "BURST", {"2", "3", "4", "5", "8", "10"}, {469, 40}, 161, 1, true},
        {"ID_RADIOBOX4", "BATTERY PROTECTION", {"OFF", "LIPO", "LIFE"}, {6, 232}, 125, 0, true},
        {"ID_RADIOBOX5", "LOW BAT. WARNING", {"OFF", "3.2V", "3.4V"}, {226, 232}, 126, 0, true},
        {"ID_RADIOBOX6", "FIRE SELECTOR MODE", {"SEMI", "SEMI", "SEMI", "BURST", "SEMI", "BURST"}, {6, 294}, 0, 0, true},
        {"ID_RADIOBOX7", "PRE-COCKING BOOST", {"LOW", "MID", "HIGH"}, {236, 40}, 120, 0, true},
        {"ID_RADIOBOX8", "BURST MODE", {"FULL", "TRIG"}, {750, 40}, 81, 0, true},
        {"ID_RADIOBOX9", "ROF CONTROL", {"50%", "60%", "70%", "80%", "90%", "100%"}, {469, 104}, 242, 5, true},
        {"ID_RADIOBOX10", "BATTERY CELL", {"AUTO", "2", "3", "4"}, {469, 168}, 157, 0, true},
        {"ID_RADIOBOX11", "ROF STAB.", {"OFF", "ON"}, {744, 168}, 85, 0, true},
        {"ID_RADIOBOX12", "CYCLE DETECTION", {"OFF    ", "ON     "}, {6, 392}, 125, 1, true},
        {"ID_RADIOBOX13", "30-ROUNDS LIMIT", {"OFF    ", "ON     "}, {225, 392}, 125, 1, true},
        {"ID_RADIOBOX14", "SNIPER DELAY", {"OFF", "0.5s", "1s", "2s", "3s"}, {469, 232}, 181, 0, true},
        {"ID_RADIOBOX3", "EQUALIZER", {"OFF", "EQ1", "EQ2"}, {716, 294}, 0, 1, true},
        {"ID_RADIOBOX15", "AUG MODE", {"OFF", "ON"}, {6, 104}, 91, 0, true},
        {"ID_RADIOBOX16", "AUG1 SENSITIVITY", {"1      ", "2      ", "3      ", "4      "}, {165, 104}, 161, 2, false},
        {"ID_RADIOBOX17", "AUG2 SENSITIVITY", {"2      ", "3      ", "4      ", "5      "}, {165, 168}, 161, 0, false},
        {"ID_RADIOBOX18", "TRIGGER SENSITIVITY", {"1   ", "2   ", "3   ", "4   ", "5   "}, {165, 104}, 161, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxRadioBox* box = Find<wxRadioBox>(f, c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetParent(), f->Panel3);
        EXPECT_EQ(box->GetLabel(), c.label);
        // Has to hold before the loop, which uses one index for both the box and the expected
        // list.
        ASSERT_EQ(box->GetCount(), c.items.size());
        for (unsigned i = 0; i < box->GetCount(); ++i) {
            EXPECT_EQ(box->GetString(i), c.items[i]);
            // Single items can be disabled while the box itself stays enabled, so both are
            // checked.
            EXPECT_TRUE(box->IsItemEnabled(i));
        }
        // One row: items side by side.
        EXPECT_EQ(box->GetRowCount(), 1u);
        EXPECT_EQ(box->GetPosition(), c.pos);
        // Dialog units depend on the frame's font, so the expected pixels are worked out at run
        // time by the frame. Only the width is compared.
        if (c.width_du > 0) { EXPECT_EQ(box->GetSize().x, f->ConvertDialogToPixels(wxSize(c.width_du, 0)).x); }
        EXPECT_EQ(box->GetSelection(), c.selection);
        EXPECT_EQ(box->IsShown(), c.shown);
        EXPECT_TRUE(box->IsThisEnabled());
    }
    // The sensitivity boxes share one place; only one of them shows at a time.
    EXPECT_EQ(f->RadioBox16->GetPosition(), f->RadioBox18->GetPosition());
    // Two flags that differ mean that exactly one box is shown; both shown or both hidden would
    // fail.
    EXPECT_NE(f->RadioBox16->IsShown(), f->RadioBox18->IsShown());
}

// The captions stand over the real columns of their items, in the reading order of the
// six modes, with the item's own label in their empty middle line.
TEST(ConfigurationPage, FireSelectorCaptionsOverTheirItems) {
    DVM_OSX_MainFrame* f = SharedFrame();
    f->Notebook1->ChangeSelection(1);
    // The captions are compared with the box's real place on the screen, so the page has to be
    // showing, and the pause after this gives the layout time to settle.
    ASSERT_TRUE(guitest::PumpUntil([f] { return f->RadioBox6->IsShownOnScreen(); }, 3000));
    guitest::Pump(300);
    // Texts and window names are paired by item index. The window numbers do not follow the items:
    // the fifth caption is ID_STATICTEXT31.
    const char* texts[6] = {"SAFE\n\nAUTO", "SAFE\n\nSEMI", "SAFE\n\nBURST",
                            "SAFE\n\nAUTO", "SAFE\n\nBST/AUT", "SEMI\n\nAUTO"};
    const char* names[6] = {"ID_STATICTEXT32", "ID_STATICTEXT33", "ID_STATICTEXT34",
                            "ID_STATICTEXT35", "ID_STATICTEXT31", "ID_STATICTEXT36"};
    const wxRect box = f->RadioBox6->GetRect();
    // The first caption is measured against the left edge of the box.
    int previous_right = box.x;
    for (unsigned item = 0; item < 6; ++item) {
        SCOPED_TRACE(names[item]);
        wxStaticText* caption = f->FireSelectorCaption(item);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->GetName(), names[item]);
        EXPECT_EQ(caption->GetLabel(), texts[item]);
        EXPECT_EQ(caption->GetForegroundColour(), *wxBLACK);
        const wxRect r = caption->GetRect();
        EXPECT_GE(r.x, previous_right) << "captions overlap or are out of order";
        // Not the caption's true right edge but half the width of "BST/AUT" past its left one, a
        // least step between columns. With that text 50 pixels wide, a caption at x 40 requires
        // the next to start at 65 or later.
        previous_right = r.x + caption->GetTextExtent("BST/AUT").x / 2;
        // Measured with the same "BST/AUT" for every caption, so each column must have room for
        // that text, with 2 pixels to spare past the box.
        EXPECT_LE(r.x + caption->GetTextExtent("BST/AUT").x, box.GetRight() + 2);
        // Below the box's title, and the middle line inside the box.
        EXPECT_GT(r.y, box.y + 8);
        // A caption has three lines, so half its height falls in the middle one, which is left
        // empty for the item's own label.
        EXPECT_LT(r.y + r.height / 2, box.GetBottom());
    }
    // The first caption stands right of the first item's indicator.
    EXPECT_GT(f->FireSelectorCaption(0)->GetPosition().x, box.x + 12);
    // Goes back to the first page, since the next test gets the same frame.
    f->Notebook1->ChangeSelection(0);
    guitest::Pump(50);
}

TEST(TroubleCodePage, ThirtyIndicatorsInGridOrder) {
    DVM_OSX_MainFrame* f = SharedFrame();
    // Indexed by place in the grid, row by row. The first column, at 0, 6, 12, 18 and 24, has the
    // panels 5, 11, 12, 13 and 14, so the numbers do not rise steadily.
    const int panel_numbers[30] = {5,  6,  7,  8,  9,  10, 11, 15, 16, 17, 18, 19, 12, 20, 21,
                                   22, 23, 24, 13, 25, 26, 27, 28, 29, 14, 30, 31, 32, 33, 34};
    // The first six indicators, the whole top row, have no text.
    const char* const names[30] = {"",    "",    "",    "",    "",    "",    "UVP1", "UVP2", "OCP1", "OCP2",
                                   "OTP", "MOTR DISC", "E01", "E02", "E03", "E04", "E05", "E06", "E07", "E08",
                                   "E09", "E10", "E11", "E12", "E13", "E14", "E15", "NT1", "NT2", "NT3"};
    for (unsigned i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        wxPanel* panel = f->GetPanelError(i);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetName(), wxString::Format("ID_PANEL%d", panel_numbers[i]));
        EXPECT_EQ(panel->GetParent(), f->Panel4);
        // Six columns to a row. For i = 14 that is row 2, column 2, so the panel lies at 35 + 280
        // = 315 and 15 + 190 = 205. The indicator at i = 2 is the one exception and sits one pixel
        // lower.
        const int row = i / 6, column = i % 6;
        EXPECT_EQ(panel->GetPosition(), wxPoint(35 + 140 * column, (i == 2 ? 16 : 15) + 95 * row));
        EXPECT_EQ(panel->GetSize(), wxSize(130, 85));
        EXPECT_TRUE(panel->HasFlag(wxBORDER_SIMPLE));
        EXPECT_TRUE(panel->IsShown());
        // The label's number follows the grid index, not the panel's number: at i = 7, ID_PANEL15
        // holds ID_STATICTEXT8. The search starts at the panel, so a label placed in another one
        // is not found.
        wxStaticText* label = Find<wxStaticText>(panel, wxString::Format("ID_STATICTEXT%u", i + 1).utf8_str());
        ASSERT_NE(label, nullptr);
        // The frame's array must point at the same widget, so that index i reaches the right
        // indicator.
        EXPECT_EQ(label, f->StaticTextError[i]);
        EXPECT_EQ(label->GetParent(), panel);
        EXPECT_EQ(label->GetPosition(), wxPoint(12, 12));
        EXPECT_EQ(label->GetLabel(), names[i]);
        // The label is compared both with the list written out here and with the device's table,
        // so a change in just one of them is noticed.
        EXPECT_EQ(label->GetLabel(), wxString::FromUTF8(KarvoErrorNames[i]));
        // Grey is the starting colour of all thirty, including the six without text.
        EXPECT_EQ(label->GetForegroundColour(), wxColour(171, 171, 171));
    }
    wxButton* clear = Find<wxButton>(f, "ID_BUTTON7");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->GetParent(), f->Panel4);
    EXPECT_EQ(clear->GetLabel(), "\nClear\n");
    EXPECT_EQ(clear->GetPosition(), wxPoint(385, 492));
    EXPECT_EQ(clear->GetSize(), wxSize(128, 57));
}

// The order of creation is the keyboard order of a page.
TEST(Pages, CreationOrder) {
    DVM_OSX_MainFrame* f = SharedFrame();
    // Collects the direct children only, in the order in which they were added to their parent.
    // Controls inside the small notebooks are therefore not part of the Update page's list and are
    // compared by their own panels.
    auto names = [](wxWindow* parent) {
        std::vector<std::string> out;
        for (wxWindow* c : parent->GetChildren()) out.push_back(std::string(c->GetName().utf8_str()));
        return out;
    };
    // The complete list: a control added, removed or created at another point fails here even if
    // its place on the page is right. This order differs from the one on screen, as ID_STATICBOX6
    // comes first but lies at the bottom left.
    const std::vector<std::string> update = {
        "ID_STATICBOX6", "ID_STATICBOX7", "ID_STATICBOX4", "ID_TEXTCTRL2", "ID_BUTTON8", "ID_BUTTON9",
        "ID_GAUGE1", "ID_STATICTEXT45", "ID_STATICTEXT46", "ID_STATICTEXT47", "ID_STATICTEXT48",
        "ID_STATICTEXT49", "ID_STATICTEXT50", "ID_STATICTEXT41", "ID_STATICTEXT42", "ID_NOTEBOOK2",
        "ID_STATICBOX5", "ID_BUTTON10", "ID_STATICTEXT44", "ID_STATICTEXT56", "ID_TEXTCTRL1", "ID_STATICTEXT57",
        "ID_BUTTON11", "ID_STATICTEXT58", "ID_STATICTEXT59", "ID_STATICBOX8", "ID_BUTTON13", "ID_STATICTEXT55",
        "ID_STATICTEXT71", "ID_STATICTEXT72", "ID_STATICTEXT73", "ID_STATICTEXT74", "ID_STATICTEXT75",
        "ID_STATICTEXT76", "ID_STATICTEXT77", "ID_STATICBOX12", "ID_GAUGE2", "ID_BUTTON15", "ID_BUTTON16",
        "ID_NOTEBOOK3", "ID_TEXTCTRL5", "ID_BUTTON27"};
    EXPECT_EQ(names(f->Panel2), update);
    // Within the panel the button is created before the captions that stand to its left.
    EXPECT_EQ(names(f->Panel35),
              (std::vector<std::string>{"ID_BUTTON1", "ID_STATICTEXT39", "ID_STATICTEXT43", "ID_COMBOBOX1",
                                        "ID_STATICTEXT65"}));
    EXPECT_EQ(names(f->Panel39),
              (std::vector<std::string>{"ID_STATICTEXT78", "ID_STATICTEXT79", "ID_STATICTEXT80", "ID_COMBOBOX2",
                                        "ID_BUTTON14"}));

    // The Clear button is created before the indicators, so it comes first although it stands
    // below them.
    std::vector<std::string> dtc = {"ID_BUTTON7"};
    const int panel_numbers[30] = {5,  6,  7,  8,  9,  10, 11, 15, 16, 17, 18, 19, 12, 20, 21,
                                   22, 23, 24, 13, 25, 26, 27, 28, 29, 14, 30, 31, 32, 33, 34};
    // Grid indices in order of creation: the top row, the rest of the first column (6, 12, 18,
    // 24), then the remaining cells row by row. Looked up in panel_numbers, they give ID_PANEL5 to
    // ID_PANEL34 without a gap, so the window numbers follow creation and not the grid.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 12, 18, 24, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 25,
                  26, 27, 28, 29})
        dtc.push_back("ID_PANEL" + std::to_string(panel_numbers[i]));
    EXPECT_EQ(names(f->Panel4), dtc);

    // The Configuration page begins with the hidden AUG1 frame and the SENSORS frames and
    // ends with the voltage read-outs and the two extra FIRE points.
    const std::vector<std::string> config = names(f->Panel3);
    // Stops on a short list, because the ranges below step four entries in from either end.
    ASSERT_GE(config.size(), 6u);
    // Only the two ends of this page are pinned down; the order of the controls between them is
    // left open.
    EXPECT_EQ(std::vector<std::string>(config.begin(), config.begin() + 4),
              (std::vector<std::string>{"ID_STATICBOX17", "ID_STATICBOX3", "ID_STATICBOX13", "ID_STATICBOX9"}));
    EXPECT_EQ(std::vector<std::string>(config.end() - 4, config.end()),
              (std::vector<std::string>{"ID_STATICTEXT123", "ID_STATICTEXT124", "ID_STATICTEXT125",
                                        "ID_STATICTEXT126"}));
}
