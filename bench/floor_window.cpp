// The toolkit's floor for the main window: a plain program of the same toolkit that creates
// what the main window's constructor creates of it, and nothing else. The same kinds and
// numbers of controls (bench_count_controls prints the real window's) on three notebook
// pages of a 920 x 680 frame, the same menus, standard dialogs and secondary windows, all
// hidden but the frame. No worker, no serial line, no update check.
//
// Usage: bench_floor_window [--resources DIR] [--timing]
//   DIR holds license.txt and sel_safe_semi.png; --timing prints on standard error how long
//   the creation took, up to the frame's Show.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/tglbtn.h>
#include <wx/wx.h>

namespace {

// What one container holds, by kind.
struct Contents {
    // Each count starts at zero, so a container names only the kinds it has and Fill skips the
    // others.
    int staticBoxes = 0;
    int buttons = 0;
    int labels = 0;
    int texts = 0;           // single-line text fields
    int multilineTexts = 0;  // multi-line text fields
    int combos = 0;
    int comboItems = 0;      // items of the first combo box (read-only when it has items)
    int gauges = 0;
    int checkBoxes = 0;
    int radioButtons = 0;
    int toggleButtons = 0;
    int bitmaps = 0;
    int labelPanels = 0;     // small panels with one label each
    std::vector<int> radioBoxes;  // items of each radio box
    int notebooks = 0;       // inner notebooks with two pages each
};

// The main window, page by page, as bench_count_controls counts it.
const Contents kUpdatePage = [] {
    // The lambda is called on the spot, which lets the constant be filled by field name and still
    // be const. The assignments are joined by comma operators into one statement.
    Contents c;
    c.staticBoxes = 6, c.buttons = 12, c.labels = 29, c.texts = 3, c.multilineTexts = 2, c.combos = 2, c.gauges = 2;
    c.notebooks = 2;
    return c;
}();
const Contents kConfigurationPage = [] {
    Contents c;
    c.staticBoxes = 13, c.buttons = 4, c.labels = 22, c.combos = 1, c.comboItems = 4, c.checkBoxes = 1;
    c.radioButtons = 13;
    // One entry per box: 18 boxes with 65 items together. The numbers have the form of the list
    // that bench_count_controls prints in parentheses after its radio items.
    c.radioBoxes = {3, 6, 3, 3, 6, 3, 2, 6, 4, 2, 2, 2, 5, 3, 2, 4, 4, 5};
    return c;
}();
const Contents kTroubleCodePage = [] {
    Contents c;
    // Each label panel makes two windows, so these 30 stand for 30 panels and 30 static texts.
    c.buttons = 1, c.labelPanels = 30;
    return c;
}();

// Places the controls of one container on a plain grid.
class Placer {
public:
    // With six columns the last one starts at x = 8 + 5 * 150 = 758, so a control 140 wide ends at
    // 898, inside a page of the 920-wide frame.
    explicit Placer(wxWindow* parent, int columns = 6) : parent_(parent), columns_(columns) {}
    // Returns the current cell and moves one column on. The argument is the control's height in
    // grid rows of 26 pixels, and the tallest control decides how far down the next row starts.
    wxPoint Next(int rows = 1) {
        // The wrap waits for the call after a full row, so the last control's height still counts.
        // If one of the first six calls asked for 5 rows, the seventh goes to row 5 and returns
        // (8, 138).
        if (column_ + 1 > columns_) column_ = 0, row_ += rowSpan_, rowSpan_ = 1;
        const wxPoint p(8 + column_ * 150, 8 + row_ * 26);
        ++column_;
        if (rows > rowSpan_) rowSpan_ = rows;
        return p;
    }
    wxWindow* parent() const { return parent_; }

private:
    wxWindow* parent_;
    int columns_;
    // The span belongs to the current grid row and falls back to 1 at each wrap; otherwise one
    // tall control would stretch all later rows.
    int column_ = 0, row_ = 0, rowSpan_ = 1;
};

// Creates the controls kind by kind, with a single Placer running through all of them. The parent
// window owns what is created here and deletes it with itself, so no pointers are kept.
void Fill(wxWindow* parent, const Contents& c, const wxBitmap& bitmap) {
    Placer at(parent);
    for (int i = 0; i < c.notebooks; ++i) {
        // Five grid rows are 130 pixels, enough for the height of 120. On the update page the two
        // notebooks and four of the static boxes fill the first row, and the fifth box starts at y
        // = 138.
        auto* nb = new wxNotebook(parent, wxID_ANY, at.Next(5), wxSize(300, 120));
        for (int p = 0; p < 2; ++p) nb->AddPage(new wxPanel(nb), wxString::Format("Page %d", p + 1), p == 0);
    }
    for (int i = 0; i < c.staticBoxes; ++i) new wxStaticBox(parent, wxID_ANY, "Box", at.Next(), wxSize(140, 24));
    for (size_t i = 0; i < c.radioBoxes.size(); ++i) {
        wxArrayString items;
        for (int k = 0; k < c.radioBoxes[i]; ++k) items.Add(wxString::Format("Item %d", k + 1));
        // One row as the major dimension puts all items of a box side by side.
        new wxRadioBox(parent, wxID_ANY, "Radio", at.Next(2), wxDefaultSize, items, 1, wxRA_SPECIFY_ROWS);
    }
    for (int i = 0; i < c.buttons; ++i) new wxButton(parent, wxID_ANY, "Button", at.Next(), wxSize(100, 24));
    for (int i = 0; i < c.toggleButtons; ++i) new wxToggleButton(parent, wxID_ANY, "Toggle", at.Next(), wxSize(100, 24));
    for (int i = 0; i < c.labels; ++i) new wxStaticText(parent, wxID_ANY, wxString::Format("Label %d", i + 1), at.Next());
    for (int i = 0; i < c.labelPanels; ++i) {
        // The label's parent is the small panel, not the container, so its position is relative to
        // that panel.
        auto* panel = new wxPanel(parent, wxID_ANY, at.Next(), wxSize(140, 22));
        new wxStaticText(panel, wxID_ANY, wxString::Format("Code %d", i + 1), wxPoint(4, 2));
    }
    for (int i = 0; i < c.texts; ++i) new wxTextCtrl(parent, wxID_ANY, "", at.Next(), wxSize(140, 23));
    for (int i = 0; i < c.multilineTexts; ++i)
        new wxTextCtrl(parent, wxID_ANY, "", at.Next(4), wxSize(140, 100), wxTE_MULTILINE);
    for (int i = 0; i < c.combos; ++i) {
        wxArrayString items;
        // The test of i sits in the loop condition, so only the first combo box gets items. The
        // configuration page's single one gets four, while both on the update page stay empty.
        for (int k = 0; i == 0 && k < c.comboItems; ++k) items.Add(wxString::Format("Choice %d", k + 1));
        // A filled combo box is read-only and an empty one editable, so the style follows from the
        // item list.
        auto* combo = new wxComboBox(parent, wxID_ANY, wxEmptyString, at.Next(), wxSize(136, 23), items,
                                     items.empty() ? 0 : wxCB_READONLY);
        // Shows the first choice; an empty list has no index 0 to select.
        if (!items.empty()) combo->SetSelection(0);
    }
    for (int i = 0; i < c.gauges; ++i) new wxGauge(parent, wxID_ANY, 100, at.Next(), wxSize(140, 22));
    for (int i = 0; i < c.checkBoxes; ++i) new wxCheckBox(parent, wxID_ANY, "Check", at.Next());
    for (int i = 0; i < c.radioButtons; ++i)
        new wxRadioButton(parent, wxID_ANY, "Choice", at.Next(), wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    // Six grid rows are 156 pixels, which leaves room for the 120-pixel-high fallback bitmap made
    // in OnInit.
    for (int i = 0; i < c.bitmaps; ++i) new wxStaticBitmap(parent, wxID_ANY, bitmap, at.Next(6));
}

// Reads the whole file in binary mode, in blocks of 4096 bytes. A file that can't be opened gives
// an empty string, just like an empty file, so the caller can't tell them apart.
std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// wxEntry creates this object and calls OnInit, which builds all the windows before the main loop
// starts.
class FloorApp : public wxApp {
public:
    bool OnInit() override;

private:
    // The macro must expand to a string literal, since it is joined to the path by literal
    // concatenation.
    std::string resources_ = VOKA_SOURCE_DIR "/resources";
    bool timing_ = false;
};

bool FloorApp::OnInit() {
    // The base class's OnInit is not called, so the toolkit's own command-line parser does not get
    // to reject these options. Unknown arguments are skipped, and so is a final --resources
    // without a directory.
    for (int i = 1; i < argc; ++i) {
        if (wxString(argv[i]) == "--resources" && i + 1 < argc) resources_ = std::string(wxString(argv[++i]).utf8_str());
        else if (wxString(argv[i]) == "--timing") timing_ = true;
    }
    // The clock starts after the toolkit's own start-up but before the image handlers, so loading
    // the bitmap is part of the measured time.
    const auto started = std::chrono::steady_clock::now();
    // The PNG handler must be registered before LoadFile can decode the picture.
    wxInitAllImageHandlers();
    wxBitmap selector;
    {
        // Silences the toolkit's error messages until the end of this block, so a missing picture
        // does not bring up a message.
        wxLogNull quiet;
        selector.LoadFile(wxString::FromUTF8(resources_ + "/sel_safe_semi.png"), wxBITMAP_TYPE_PNG);
    }
    // The replacement keeps the bitmap valid for the static bitmap control; its pixels are not
    // set.
    if (!selector.IsOk()) selector.Create(160, 120);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Toolkit floor window", wxPoint(0, 0), wxSize(920, 680),
                              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    // The constructor's size includes the window's borders and title, while this one sets the
    // inner area that the fixed positions below rely on.
    frame->SetClientSize(wxSize(920, 680));
    auto* top = new wxPanel(frame);
    // The notebook ends at y = 605, just above the two panels that start at 607.
    auto* notebook = new wxNotebook(top, wxID_ANY, wxPoint(0, 5), wxSize(920, 600));
    const Contents* pages[] = {&kUpdatePage, &kConfigurationPage, &kTroubleCodePage};
    const char* names[] = {"Update", "Configuration", "Trouble Codes"};
    for (int p = 0; p < 3; ++p) {
        auto* page = new wxPanel(notebook);
        Fill(page, *pages[p], selector);
        notebook->AddPage(page, names[p], p == 0);
    }
    // The status panels below the notebook.
    auto* status = new wxPanel(top, wxID_ANY, wxPoint(620, 607), wxSize(292, 58));
    // Two columns of two labels, filled downwards: i = 3 gives column 1, row 1, at (92, 31).
    for (int i = 0; i < 4; ++i) new wxStaticText(status, wxID_ANY, "Status", wxPoint(14 + 78 * (i / 2), 7 + 24 * (i % 2)));
    auto* message = new wxPanel(top, wxID_ANY, wxPoint(7, 607), wxSize(606, 58));
    new wxStaticText(message, wxID_ANY, "", wxPoint(20, 30));

    auto* bar = new wxMenuBar();
    auto* file = new wxMenu();
    // The text after the tab is the shortcut, which the toolkit registers from the label.
    file->Append(wxID_EXIT, "Quit\tAlt-F4");
    bar->Append(file, "&File");
    auto* advanced = new wxMenu();
    advanced->Append(wxID_ANY, "Calibration");
    bar->Append(advanced, "Advanced");
    auto* help = new wxMenu();
    help->Append(wxID_ANY, "Manuals");
    help->Append(wxID_ABOUT, "About");
    bar->Append(help, "Help");
    // The frame takes ownership of the bar, and the bar of its menus.
    frame->SetMenuBar(bar);
    // Repeated because the menu bar now takes part of the frame's height.
    frame->SetClientSize(wxSize(920, 680));

    // The standard dialogs, made once and kept.
    for (int i = 0; i < 4; ++i) new wxMessageDialog(frame, "Question?", "Question", wxYES_NO | wxICON_QUESTION);
    // Constructing the dialogs is all that is wanted: none is shown, and the frame as parent
    // destroys them with itself.
    new wxFileDialog(frame, "Select file", "", "", "Bin files (*.bin)|*.bin", wxFD_OPEN);
    new wxFileDialog(frame, "Select file", "", "report.txt", "Txt files (*.txt)|*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    new wxFileDialog(frame, "Select file", "", "", "Bin files (*.bin)|*.bin", wxFD_OPEN);

    // The secondary windows, hidden: a wizard frame, six error dialogs, the agreement
    // dialog with its text, a form frame and a manuals frame.
    {
        // Frames and dialogs start hidden, and without a Show call they stay so.
        auto* wizard = new wxFrame(frame, wxID_ANY, "Calibration", wxDefaultPosition, wxSize(490, 340));
        auto* panel = new wxPanel(wizard);
        Contents c;
        c.buttons = 2, c.labels = 5, c.toggleButtons = 2, c.bitmaps = 1;
        Fill(panel, c, selector);
        // Two panels only 2 pixels high, which appear as thin lines.
        new wxPanel(panel, wxID_ANY, wxPoint(0, 280), wxSize(490, 2));
        new wxPanel(panel, wxID_ANY, wxPoint(0, 284), wxSize(490, 2));
    }
    for (int i = 0; i < 6; ++i) {
        auto* dialog = new wxDialog(frame, wxID_ANY, "Error", wxDefaultPosition, wxSize(335, 125));
        wxWindow* parent = dialog;
        // Five dialogs hold their controls on a panel and the sixth holds them directly, so the
        // six add five panels to the count.
        if (i < 5) parent = new wxPanel(dialog);
        Contents c;
        c.buttons = 1, c.labels = 3;
        Fill(parent, c, selector);
    }
    {
        auto* dialog = new wxDialog(frame, wxID_ANY, "Agreement", wxDefaultPosition, wxSize(480, 500));
        auto* panel = new wxPanel(dialog);
        auto* text = new wxRichTextCtrl(panel, wxID_ANY, wxEmptyString, wxPoint(24, 88), wxSize(432, 312),
                                        wxRE_MULTILINE | wxRE_READONLY | wxHSCROLL);
        // A missing file, or one that is not valid UTF-8, leaves the control empty; the window is
        // created all the same.
        text->SetValue(wxString::FromUTF8(ReadFile(resources_ + "/license.txt")));
        // Puts the start of the text in view after it has been set.
        text->ShowPosition(0);
        new wxStaticText(panel, wxID_ANY, "Agreement:", wxPoint(16, 24));
        new wxStaticText(panel, wxID_ANY, "Read it.", wxPoint(24, 64));
        new wxCheckBox(panel, wxID_ANY, "I accept", wxPoint(24, 410));
        new wxButton(panel, wxID_ANY, "OK", wxPoint(280, 440));
        new wxButton(panel, wxID_ANY, "Cancel", wxPoint(370, 440));
    }
    {
        auto* form = new wxFrame(frame, wxID_ANY, "Form", wxDefaultPosition, wxSize(400, 260));
        Contents c;
        c.buttons = 1, c.labels = 6, c.texts = 4;
        Fill(new wxPanel(form), c, selector);
    }
    {
        auto* manuals = new wxFrame(frame, wxID_ANY, "Manuals", wxDefaultPosition, wxSize(386, 326));
        auto* panel = new wxPanel(manuals);
        Contents c;
        c.buttons = 4, c.labels = 2;
        Fill(panel, c, selector);
        // Placed by hand because the Placer lives only inside Fill. The four buttons and two
        // labels fill exactly one grid row at y = 8, so y = 200 is free.
        new wxHyperlinkCtrl(panel, wxID_ANY, "Online manuals", "http://127.0.0.1/", wxPoint(20, 200));
    }

    // Equal minimum and maximum sizes fix the frame's size. This has to follow the last
    // SetClientSize, since it freezes the outer size reached by then.
    frame->SetMinSize(frame->GetSize());
    frame->SetMaxSize(frame->GetSize());
    frame->Centre(wxBOTH);
    frame->Show(true);
    // Names the main window explicitly, as several other top-level windows exist by now.
    SetTopWindow(frame);
    // Printed before the main loop runs, so later drawing is not in the figure.
    if (timing_) {
        std::fprintf(stderr, "created and shown in %.1f ms\n",
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    return true;
}

}  // namespace

// Registers the creator of FloorApp that wxEntry looks up, without defining a main, which follows
// below.
wxIMPLEMENT_APP_NO_MAIN(FloorApp);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
