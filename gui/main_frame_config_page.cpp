// The Configuration page: the eleven parameters and the further settings as radio
// boxes, the gear-type combo box, the four buttons and the live SENSORS area.
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "gui/colours.h"
#include "gui/controls.h"
#include "gui/look.h"
#include "gui/main_frame.h"

using namespace voka;

namespace {

// Rows of data describe most controls of the page, and BuildConfigurationPage turns them into
// widgets on Panel3, storing each pointer in a member of the frame. InitConfigurationPage works
// through those pointers to set the starting choices and colours, so it has to run after the
// build. The captions over RadioBox6 first stand at estimated columns. OnIdlePlaceCaptions then
// calls PlaceFireSelectorCaptions on idle events until GTK has laid the box out, moves the
// captions onto the measured columns and stops listening.
struct RadioSpec {
    wxRadioBox* DVM_OSX_MainFrame::*member;
    const long* id;
    const char* name;
    const char* label;
    std::vector<const char*> items;
    int x, y;
    int width_du;   // 0: natural
    int height_du;  // 0: natural
};

}  // namespace

// The box becomes a child of the page, which destroys it; the frame keeps a plain pointer. A zero
// width or height leaves the -1 of wxDefaultSize in that direction, so wxWidgets picks the natural
// size there. One major dimension with wxRA_SPECIFY_ROWS puts all items side by side in a single
// row.
static wxRadioBox* MakeRadio(DVM_OSX_MainFrame* frame, wxWindow* page, const RadioSpec& s) {
    wxArrayString items;
    for (const char* item : s.items) items.Add(Tr(item));
    wxSize size = wxDefaultSize;
    // Sizes are in dialog units and grow with the frame's font, while the positions in the same
    // spec are plain pixels. Each axis is converted on its own, so one can be fixed and the other
    // left natural.
    if (s.width_du > 0) size.x = frame->ConvertDialogToPixels(wxSize(s.width_du, 0)).x;
    if (s.height_du > 0) size.y = frame->ConvertDialogToPixels(wxSize(0, s.height_du)).y;
    wxRadioBox* box = new wxRadioBox(page, *s.id, Tr(s.label), wxPoint(s.x, s.y), size, items, 1,
                                     wxRA_SPECIFY_ROWS, wxDefaultValidator, s.name);
    // The pointer to member lets this one helper fill whichever RadioBox member the spec names.
    frame->*s.member = box;
    if (s.height_du > 0) {
        // A box taller than its single row: the row stands in the middle, as the item
        // captions over the fire selector expect.
        GtkWidget* frame_widget = box->GetHandle();
        // The child of a GtkBin is its content, not the frame's title, so the alignment below
        // moves the row of items and leaves the title where it is. The type check comes before the
        // cast, which is valid for a bin only.
        if (frame_widget != nullptr && GTK_IS_BIN(frame_widget)) {
            GtkWidget* row = gtk_bin_get_child(GTK_BIN(frame_widget));
            if (row != nullptr) gtk_widget_set_valign(row, GTK_ALIGN_CENTER);
        }
    }
    return box;
}

// Supplies the first three fields of a RadioSpec from one number, so member, id and window name
// cannot drift apart: VOKA_RB(7) gives RadioBox7, ID_RADIOBOX7 and the string "ID_RADIOBOX7".
#define VOKA_RB(n) &DVM_OSX_MainFrame::RadioBox##n, &DVM_OSX_MainFrame::ID_RADIOBOX##n, "ID_RADIOBOX" #n

// Panel3 must exist before this runs. The specs are split into several tables and single entries
// because the calls below create other controls between them, and the creation order sets the
// keyboard order. Some controls share a place on the page and rely on being hidden or shown in
// turn.
void DVM_OSX_MainFrame::BuildConfigurationPage() {
    wxWindow* const page = Panel3;

    // The radio boxes in the order the page creates them; the sensitivity boxes and the
    // equalizer come later in the sequence.
    const RadioSpec main_boxes[] = {
        {VOKA_RB(1), "PRE-COCKING MODE", {"OFF", "SMART", "AUTO"}, 6, 40, 0, 0},
        {VOKA_RB(2), "BURST", {"2", "3", "4", "5", "8", "10"}, 469, 40, 161, 0},
        {VOKA_RB(4), "BATTERY PROTECTION", {"OFF", "LIPO", "LIFE"}, 6, 232, 125, 0},
        {VOKA_RB(5), "LOW BAT. WARNING", {"OFF", "3.2V", "3.4V"}, 226, 232, 126, 0},
        {VOKA_RB(6), "FIRE SELECTOR MODE", {"SEMI", "SEMI", "SEMI", "BURST", "SEMI", "BURST"}, 6, 294, 0, 56},
        {VOKA_RB(7), "PRE-COCKING BOOST", {"LOW", "MID", "HIGH"}, 236, 40, 120, 0},
        {VOKA_RB(8), "BURST MODE", {"FULL", "TRIG"}, 750, 40, 81, 0},
        {VOKA_RB(9), "ROF CONTROL", {"50%", "60%", "70%", "80%", "90%", "100%"}, 469, 104, 242, 0},
        {VOKA_RB(10), "BATTERY CELL", {"AUTO", "2", "3", "4"}, 469, 168, 157, 0},
        {VOKA_RB(11), "ROF STAB.", {"OFF", "ON"}, 744, 168, 85, 0},
    };
    // The trailing spaces belong to the text handed to Tr, so a lookup by text has to include
    // them. They also make the items wider than their visible words.
    const RadioSpec cycle_detection = {VOKA_RB(12), "CYCLE DETECTION", {"OFF    ", "ON     "}, 6, 392, 125, 0};
    const RadioSpec rounds_limit = {VOKA_RB(13), "30-ROUNDS LIMIT", {"OFF    ", "ON     "}, 225, 392, 125, 0};
    const RadioSpec sniper_delay = {VOKA_RB(14), "SNIPER DELAY", {"OFF", "0.5s", "1s", "2s", "3s"}, 469, 232, 181, 0};
    // Has the same corner, 716,294, as StaticBox18, which starts hidden together with the version
    // notice inside it.
    const RadioSpec equalizer = {VOKA_RB(3), "EQUALIZER", {"OFF", "EQ1", "EQ2"}, 716, 294, 0, 56};
    // RadioBox16 and RadioBox18 both stand at 165,104, so only one of them may be visible at a
    // time. A selection is an item index and not the printed number: index 2 reads "3" in
    // RadioBox16 but "4" in RadioBox17.
    const RadioSpec sensitivity_boxes[] = {
        {VOKA_RB(15), "AUG MODE", {"OFF", "ON"}, 6, 104, 91, 0},
        {VOKA_RB(16), "AUG1 SENSITIVITY", {"1      ", "2      ", "3      ", "4      "}, 165, 104, 161, 0},
        {VOKA_RB(17), "AUG2 SENSITIVITY", {"2      ", "3      ", "4      ", "5      "}, 165, 168, 161, 0},
        {VOKA_RB(18), "TRIGGER SENSITIVITY", {"1   ", "2   ", "3   ", "4   ", "5   "}, 165, 104, 161, 0},
    };

    StaticBox17 = MakeBox(page, VOKA_ID(ID_STATICBOX17), "AUG1 SENSITIVITY", wxPoint(160, 104), wxSize(264, 56));
    StaticBox17->Hide();
    StaticBox3 = MakeBox(page, VOKA_ID(ID_STATICBOX3), "SENSORS", wxPoint(469, 392), wxSize(422, 152));
    StaticBox13 = MakeBox(page, VOKA_ID(ID_STATICBOX13), "Trigger Sense", wxPoint(676, 472), wxSize(170, 56));
    StaticBox9 = MakeBox(page, VOKA_ID(ID_STATICBOX9), "Gear tooth", wxPoint(516, 408), wxSize(128, 56));
    StaticBox2 = MakeBox(page, VOKA_ID(ID_STATICBOX2), "Page B", wxPoint(463, 14), wxSize(436, 370));
    StaticBox1 = MakeBox(page, VOKA_ID(ID_STATICBOX1), "Page A", wxPoint(0, 14), wxSize(452, 370));
    Button3 = MakeButton(page, VOKA_ID(ID_BUTTON3), "\nRead\n", wxPoint(120, 472), wxSize(72, 72));
    Button5 = MakeButton(page, VOKA_ID(ID_BUTTON5), "Restore\nFactory\nSettings", wxPoint(336, 472), wxSize(80, 72));
    for (const RadioSpec& s : main_boxes) MakeRadio(this, page, s);
    // Room on the right for the last caption, which is wider than its item's label.
    RadioBox6->SetSize(RadioBox6->GetSize().x + 12, -1);

    // Captions over the fire-selector items; moved onto the real item columns once the
    // box has been laid out (PlaceFireSelectorCaptions).
    struct CaptionSpec {
        // Address of the frame member that receives the new text control.
        wxStaticText** out;
        long id;
        const char* name;
        const char* text;
        // Estimated left edge in page pixels, 71 apart from 31 to 386, which holds until the real
        // columns are measured.
        int x;
    };
    // Sorted by item column and not by id: StaticText31 is the fifth caption, over the item at
    // index 4.
    const CaptionSpec captions[] = {
        {&StaticText32, VOKA_ID(ID_STATICTEXT32), "SAFE\n\nAUTO", 31},
        {&StaticText33, VOKA_ID(ID_STATICTEXT33), "SAFE\n\nSEMI", 102},
        {&StaticText34, VOKA_ID(ID_STATICTEXT34), "SAFE\n\nBURST", 173},
        {&StaticText35, VOKA_ID(ID_STATICTEXT35), "SAFE\n\nAUTO", 244},
        {&StaticText31, VOKA_ID(ID_STATICTEXT31), "SAFE\n\nBST/AUT", 315},
        {&StaticText36, VOKA_ID(ID_STATICTEXT36), "SEMI\n\nAUTO", 386},
    };
    // The captions are children of the page, not of RadioBox6, so they take page coordinates and
    // do not follow the box when it moves.
    for (const CaptionSpec& c : captions) *c.out = MakeText(page, c.id, c.name, c.text, wxPoint(c.x, 317));

    MakeRadio(this, page, cycle_detection);

    // The sensor texts belong to the page as well and lie inside their boxes by coordinates alone.
    // StaticText37 at 545,431 falls within StaticBox9, which spans 516 to 644 across and 408 to
    // 464 down; moving a box means moving its texts too.
    StaticText37 = MakeText(page, VOKA_ID(ID_STATICTEXT37), "YES", wxPoint(545, 431));
    StaticText51 = MakeText(page, VOKA_ID(ID_STATICTEXT51), "NO", wxPoint(588, 431));
    StaticBox10 = MakeBox(page, VOKA_ID(ID_STATICBOX10), "Fire selector", wxPoint(676, 408), wxSize(170, 56));
    StaticText52 = MakeText(page, VOKA_ID(ID_STATICTEXT52), "SAFE", wxPoint(696, 431));
    StaticText53 = MakeText(page, VOKA_ID(ID_STATICTEXT53), "SEMI", wxPoint(744, 431));
    StaticText54 = MakeText(page, VOKA_ID(ID_STATICTEXT54), "AUTO", wxPoint(792, 431));
    StaticBox11 = MakeBox(page, VOKA_ID(ID_STATICBOX11), "Trigger", wxPoint(516, 472), wxSize(128, 56));
    StaticText60 = MakeText(page, VOKA_ID(ID_STATICTEXT60), "1", wxPoint(534, 496));
    StaticText61 = MakeText(page, VOKA_ID(ID_STATICTEXT61), "2", wxPoint(554, 496));
    StaticText62 = MakeText(page, VOKA_ID(ID_STATICTEXT62), "3", wxPoint(574, 496));
    StaticText63 = MakeText(page, VOKA_ID(ID_STATICTEXT63), "4", wxPoint(594, 496));
    StaticText64 = MakeText(page, VOKA_ID(ID_STATICTEXT64), "5", wxPoint(614, 496));
    StaticText38 = MakeText(page, VOKA_ID(ID_STATICTEXT38), "FIRE", wxPoint(748, 496));
    Button12 = MakeButton(page, VOKA_ID(ID_BUTTON12), "Default\nSettings", wxPoint(208, 472), wxSize(72, 72));
    Button4 = MakeButton(page, VOKA_ID(ID_BUTTON4), "\nSave\n", wxPoint(32, 472), wxSize(72, 72));
    // Makes Button4 the one that Enter activates when the focused control does not use the key
    // itself.
    Button4->SetDefault();

    MakeRadio(this, page, rounds_limit);
    // With wxCB_READONLY the user can pick an entry but not type one. The order of the Append
    // calls fixes the indexes, so the 0 selected in InitConfigurationPage is "STOCK".
    ComboBox3 = MakeCombo(page, VOKA_ID(ID_COMBOBOX3), wxPoint(526, 331), wxSize(136, 23), wxCB_READONLY);
    for (const char* gear : {"STOCK", "TORQ", "SPEED", "DSG"}) ComboBox3->Append(Tr(gear));
    MakeRadio(this, page, sniper_delay);
    StaticBox14 = MakeBox(page, VOKA_ID(ID_STATICBOX14), "GEAR RATIO", wxPoint(469, 294), wxSize(247, 84));
    StaticBoxSniperVib = MakeBox(page, VOKA_ID(ID_STATICBOX_SNIPER_VIB), " ", wxPoint(786, 232), wxSize(107, 45));
    CheckBox1 = new wxCheckBox(page, ID_CHECKBOX1, Tr("VIB"), wxPoint(818, 253), wxDefaultSize, 0,
                               wxDefaultValidator, "ID_CHECKBOX1");
    CheckBox1->SetValue(false);
    MakeRadio(this, page, equalizer);
    StaticBox18 = MakeBox(page, VOKA_ID(ID_STATICBOX18), "EQUALIZER", wxPoint(716, 294), wxSize(177, 83));
    StaticBox18->Hide();
    StaticText128 = MakeText(page, VOKA_ID(ID_STATICTEXT128), "Version 1.9 or higher\nis required.", wxPoint(735, 320));
    StaticText128->Hide();
    for (const RadioSpec& s : sensitivity_boxes) MakeRadio(this, page, s);

    // Placeholders that nothing shows, reads or binds.
    StaticBox15 = MakeBox(page, VOKA_ID(ID_STATICBOX15), "TRIGGER SENSITIVITY", wxPoint(160, 104), wxSize(264, 56));
    StaticBox15->Hide();
    StaticBox16 = MakeBox(page, VOKA_ID(ID_STATICBOX16), "AUG2 SENSITIVITY", wxPoint(160, 168), wxSize(264, 56));
    StaticBox16->Hide();
    struct ButtonRow {
        int first_number;  // id number of the first button
        int first_label;   // label of the first button
        int count;
        int y;
    };
    // Indexed by the number in the id. Entries 0 and 6 are null, and the rows below step around
    // them by covering 1 to 5, 11 to 14 and 7 to 10; a new row must do the same, because the
    // pointer is dereferenced without a check.
    const long* const radio_ids[15] = {nullptr, &ID_RADIOBUTTON1, &ID_RADIOBUTTON2, &ID_RADIOBUTTON3,
                                       &ID_RADIOBUTTON4, &ID_RADIOBUTTON5, nullptr, &ID_RADIOBUTTON7,
                                       &ID_RADIOBUTTON8, &ID_RADIOBUTTON9, &ID_RADIOBUTTON10, &ID_RADIOBUTTON11,
                                       &ID_RADIOBUTTON12, &ID_RADIOBUTTON13, &ID_RADIOBUTTON14};
    // The row {7, 2, 4, 192} makes buttons 7 to 10 with the labels 2 to 5 at y 192, and their x
    // runs 176, 224, 272, 320.
    const ButtonRow rows[] = {{1, 1, 5, 128}, {11, 1, 4, 128}, {7, 2, 4, 192}};
    for (const ButtonRow& row : rows) {
        for (int k = 0; k < row.count; ++k) {
            const int number = row.first_number + k;
            wxRadioButton* b = new wxRadioButton(page, *radio_ids[number], wxString::Format("%d", row.first_label + k),
                                                 wxPoint(176 + 48 * k, row.y), wxDefaultSize, 0, wxDefaultValidator,
                                                 wxString::Format("ID_RADIOBUTTON%d", number));
            b->Hide();
            RadioButton[number] = b;
        }
    }

    StaticText123 = MakeText(page, VOKA_ID(ID_STATICTEXT123), "n/a V", wxPoint(696, 448));
    StaticText124 = MakeText(page, VOKA_ID(ID_STATICTEXT124), "n/a V", wxPoint(792, 448));
    for (wxStaticText* t : {StaticText123, StaticText124}) {
        SetFontAndFit(t, UiFont(10));
        t->Hide();
    }
    // This text and StaticText126 stand 32 pixels to the left and right of StaticText38, which is
    // at x 748, on the same line.
    StaticText125 = MakeText(page, VOKA_ID(ID_STATICTEXT125), "FIRE", wxPoint(716, 496));
    StaticText125->Hide();
    StaticText126 = MakeText(page, VOKA_ID(ID_STATICTEXT126), "FIRE", wxPoint(780, 496));
    StaticText126->Hide();
}

// Dereferences the controls without null checks, so BuildConfigurationPage must have finished.
void DVM_OSX_MainFrame::InitConfigurationPage() {
    for (wxStaticBox* b : {StaticBox9, StaticBox10, StaticBox11}) b->SetForegroundColour(colours::Black());
    for (wxStaticText* t : {StaticText37, StaticText51, StaticText52, StaticText53, StaticText54, StaticText38,
                            StaticText60, StaticText61, StaticText62, StaticText63, StaticText64})
        t->SetForegroundColour(colours::Grey());

    struct Initial {
        wxRadioBox* box;
        int item;
    };
    // Items count from 0: {RadioBox2, 1} selects "3", {RadioBox9, 5} selects "100%" and
    // {RadioBox3, 1} selects "EQ1". RadioBox14, 15 and 16 get their choices separately below.
    const Initial initial[] = {
        {RadioBox10, 0}, {RadioBox4, 0}, {RadioBox2, 1}, {RadioBox8, 0}, {RadioBox6, 0}, {RadioBox5, 0},
        {RadioBox7, 0}, {RadioBox1, 0}, {RadioBox9, 5}, {RadioBox11, 0}, {RadioBox18, 2}, {RadioBox3, 1},
        {RadioBox12, 1}, {RadioBox13, 1},
    };
    for (const Initial& i : initial) {
        SafeSetSelection(i.box, i.item);
        i.box->Enable(true);
        // Items can be disabled one by one, so they are enabled here as well as the box, which
        // leaves no choice greyed out.
        for (unsigned k = 0; k < i.box->GetCount(); ++k) i.box->Enable(k, true);
    }
    SafeSetSelection(ComboBox3, 0);
    ComboBox3->Enable(true);
    SafeSetSelection(RadioBox15, 0);
    RadioBox15->Enable(true);

    // The choice is set although the box is hidden next, so "3" is already selected when it is
    // shown later. The starting state is RadioBox15 at "OFF" with RadioBox18 visible in the place
    // it shares with RadioBox16.
    SafeSetSelection(RadioBox16, 2);
    RadioBox18->Show();
    RadioBox16->Hide();
    RadioBox17->Hide();

    CheckBox1->SetValue(false);
    SafeSetSelection(RadioBox14, 0);

    {
        // The lock covers just the assignment and is released at the closing brace, before any
        // further widget calls.
        wxMutexLocker lock(SafeModeMutex);
        SafeModeFlag = false;
    }
    for (unsigned item = 0; item < 6; ++item) {
        wxStaticText* caption = FireSelectorCaption(item);
        caption->SetForegroundColour(colours::Black());
        caption->Refresh();
    }
}

// ---------------------------------------------------------------------- fire-selector captions

// The label widgets of a radio box's items, in item order.
static void CollectRadioLabels(GtkWidget* widget, std::vector<GtkWidget*>& labels) {
    // This test must come before the container test: a GtkRadioButton is itself a container, and
    // descending into it would reach a label that matches neither test and is never collected.
    if (GTK_IS_RADIO_BUTTON(widget)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        // A button without a child stands in for its label, so every item still adds exactly one
        // entry and the count of six can be checked.
        labels.push_back(child ? child : widget);
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l != nullptr; l = l->next) CollectRadioLabels(GTK_WIDGET(l->data), labels);
        // GTK hands over a new list whose widgets stay owned by their container, so only the list
        // is freed.
        g_list_free(children);
    }
}

// Returns false while the geometry is not usable yet, and the caller may simply try again. All six
// columns are measured before the first caption moves, so a failed attempt leaves every caption at
// its earlier position.
bool DVM_OSX_MainFrame::PlaceFireSelectorCaptions() {
    GtkWidget* box = RadioBox6->GetHandle();
    // Until the box is mapped, as when its page is not on screen, its children have no dependable
    // allocation.
    if (box == nullptr || !gtk_widget_get_mapped(box)) return false;
    std::vector<GtkWidget*> labels;
    CollectRadioLabels(box, labels);
    // The loops below index exactly six columns and six captions.
    if (labels.size() != 6) return false;
    struct Column {
        int x, y, height;
    };
    std::vector<Column> columns;
    for (GtkWidget* label : labels) {
        GtkAllocation a;
        gtk_widget_get_allocation(label, &a);
        // A GTK widget that has not been laid out yet reports a width of 1, so this counts as not
        // ready.
        if (a.width <= 1) return false;
        Column c{0, 0, a.height};
        // An allocation is relative to a GDK window, not to the box, so the label's origin is
        // translated into box coordinates. The position of the box is added later to get page
        // coordinates.
        if (!gtk_widget_translate_coordinates(label, box, 0, 0, &c.x, &c.y)) return false;
        columns.push_back(c);
    }
    // The items stand side by side in item order, whatever order the container keeps.
    std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.x < b.x; });
    const wxPoint box_pos = RadioBox6->GetPosition();
    for (unsigned item = 0; item < 6; ++item) {
        const int x = columns[item].x, y = columns[item].y;
        GtkAllocation a;
        a.height = columns[item].height;
        wxStaticText* caption = FireSelectorCaption(item);
        const int line = caption->GetCharHeight();
        // The caption's empty middle line lies over the item's own label.
        const int label_mid = y + a.height / 2;
        // Half a line above the label's middle starts the caption's second line, and one more line
        // up starts the caption. With a box at y 294, a label at y 20 of height 18 and a line
        // height of 16, the middle is 29 and the caption starts at 299; its second line then runs
        // from 315 to 331, centred on 323, which is 294 + 29.
        const int caption_y = box_pos.y + label_mid - line - line / 2;
        caption->Move(box_pos.x + x, caption_y);
    }
    return true;
}

void DVM_OSX_MainFrame::OnIdlePlaceCaptions(wxIdleEvent& event) {
    // Skipped first so that other idle processing still takes place, whichever way this handler
    // returns.
    event.Skip();
    if (captions_placed_) return;
    if (PlaceFireSelectorCaptions()) {
        captions_placed_ = true;
        // Unbind finds the handler only if event type, method and object match those given to
        // Bind.
        Unbind(wxEVT_IDLE, &DVM_OSX_MainFrame::OnIdlePlaceCaptions, this);
        SetExtraStyle(GetExtraStyle() & ~wxWS_EX_PROCESS_IDLE);  // no idle handler left
    } else {
        // The next attempt waits for the next regular idle event, so a page that stays hidden does
        // not keep the processor busy.
        event.RequestMore(false);
    }
}
