// The live view's labels on the window's side: writes merged while queued, only what
// differs is set, a hidden label keeps its look until it is shown.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include "gui/live_labels.h"
#include "gui/main_frame.h"
#include "gui_support.h"

namespace {

// Builds a label write as the worker payload that Offer takes. The tests give the raw pointer
// away: they never free what they pass to Offer, and whatever comes out again through the queue
// function is freed by Queued. Other fields, such as show, keep what NewWorkerPayload gave them.
StaticTextData* LabelWrite(long control, const std::string& text, EvtColour colour) {
    auto* d = NewWorkerPayload<StaticTextData>();
    d->control = control;
    d->label = text;
    d->colour = colour;
    return d;
}

// The events a merge queues, in order; frees them at the end.
struct Queued {
    // Kind and payload in queue order. In these tests kind 0 is a label write and kind 1 the event
    // that shows a control.
    std::vector<std::pair<int, StaticTextData*>> events;
    // The returned function holds this object's address, so the Queued has to stay alive and in
    // place while Offer may call it.
    LiveLabelMerge::QueueFn Fn() {
        return [this](int kind, void* p) { events.emplace_back(kind, static_cast<StaticTextData*>(p)); };
    }
    // The kind goes along with each pointer because the payload is held as an untyped pointer on
    // its way through the queue.
    ~Queued() {
        for (auto& e : events) FreeWorkerPayload(e.first, e.second);
    }
};

TEST(LiveLabels, LastQueuedWriteWinsUntilTheReceiverTakesIt) {
    LiveLabelMerge merge;
    merge.SetControls({101, 102});
    Queued q;
    merge.Offer(0, LabelWrite(101, "1.500 V", evtcolour::Black), q.Fn());
    ASSERT_EQ(1u, q.events.size()) << "the first write is queued";
    merge.Offer(0, LabelWrite(101, "1.503 V", evtcolour::Black), q.Fn());
    merge.Offer(0, LabelWrite(101, "ERROR", evtcolour::Red), q.Fn());
    ASSERT_EQ(1u, q.events.size()) << "later writes merge into it";
    // This is the queued payload itself, not a copy. Merging rewrites it in place, which is why it
    // reads "ERROR" although it was queued as "1.500 V".
    StaticTextData* first = q.events[0].second;
    EXPECT_EQ("ERROR", first->label);
    EXPECT_EQ(evtcolour::Red, first->colour);

    merge.Offer(0, LabelWrite(102, "SAFE", evtcolour::Green), q.Fn());
    EXPECT_EQ(2u, q.events.size()) << "each control has its own write";

    // Settle plays the receiver taking the payload from the queue. Without it the next write for
    // 101 would be folded into this same object.
    merge.Settle(first);
    merge.Offer(0, LabelWrite(101, "1.500 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(3u, q.events.size()) << "taken by the receiver: a new write queues anew";
    EXPECT_EQ("ERROR", first->label) << "a taken write is not changed any more";
    // Only "1.503 V" and "ERROR" were folded into a waiting write. The writes that got an event of
    // their own do not count.
    EXPECT_EQ(2u, merge.Merged());
}

TEST(LiveLabels, RepeatedWriteIsDropped) {
    LiveLabelMerge merge;
    merge.SetControls({101});
    Queued q;
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green), q.Fn());
    // Settling ends the merging but the look stays remembered, so the identical write that follows
    // is dropped and not queued again.
    merge.Settle(q.events.at(0).second);  // shown
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green), q.Fn());
    EXPECT_EQ(1u, q.events.size()) << "the same look again";
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Black), q.Fn());
    ASSERT_EQ(2u, q.events.size()) << "another colour is a change";
    // Green is what was last shown, but black is still waiting. The comparison has to be with the
    // waiting write: dropping this one as a repeat would leave the label black.
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green), q.Fn());
    EXPECT_EQ(2u, q.events.size());
    EXPECT_EQ(evtcolour::Green, q.events[1].second->colour) << "merged back into the queued write";
    // Only the second green write was dropped. The last one changed the queued payload, so it
    // counts as merged.
    EXPECT_EQ(1u, merge.Dropped());
}

TEST(LiveLabels, OtherEventForTheControlKeepsTheOrder) {
    LiveLabelMerge merge;
    merge.SetControls({101});
    Queued q;
    merge.Offer(0, LabelWrite(101, "a", evtcolour::Black), q.Fn());
    // A show event uses the same payload type with an empty text; the show flag and kind 1 set it
    // apart from a write.
    StaticTextData* show = LabelWrite(101, "", evtcolour::Black);
    show->show = true;
    merge.Offer(1, show, q.Fn());
    // Folding "b" into the waiting "a" would move it ahead of the show event. It gets a third
    // event instead, and "a" stays as it was.
    merge.Offer(0, LabelWrite(101, "b", evtcolour::Black), q.Fn());
    ASSERT_EQ(3u, q.events.size()) << "a write after a show event does not go before it";
    EXPECT_EQ("a", q.events[0].second->label);
    EXPECT_EQ(1, q.events[1].first);
    EXPECT_EQ("b", q.events[2].second->label);

    // Controls outside the live view are never merged.
    merge.Offer(0, LabelWrite(7, "Connected", evtcolour::Green), q.Fn());
    // Control 7 was not given to SetControls, so even an identical repeat passes through: three
    // events before, five after.
    merge.Offer(0, LabelWrite(7, "Connected", evtcolour::Green), q.Fn());
    EXPECT_EQ(5u, q.events.size());
}

TEST(LiveLabels, HiddenControlParksItsLastWriteUntilShown) {
    LiveLabelMerge merge;
    // The second set names the controls that start hidden; 123 is in both sets, 124 only in the
    // first.
    merge.SetControls({123, 124}, {123});
    Queued q;
    // "1.500 V" comes twice with another text between, so the parked write has to follow each
    // change and end at the last one.
    for (const char* text : {"1.500 V", "1.503 V", "1.500 V", "0.293 V"})
        merge.Offer(0, LabelWrite(123, text, evtcolour::Black), q.Fn());
    EXPECT_TRUE(q.events.empty()) << "nothing is queued for a hidden read-out";
    merge.Offer(0, LabelWrite(124, "2.997 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(1u, q.events.size()) << "a shown one is queued";

    // Shown by the window: the parked write is handed back.
    std::unique_ptr<StaticTextData> parked(merge.SetShown(123, true));
    // SetShown gives the parked payload to its caller, who then owns it. It does not go through
    // the queue function, so Queued will not free it.
    ASSERT_TRUE(parked != nullptr);
    EXPECT_EQ("0.293 V", parked->label);
    // The parked write is handed out once; showing the control again finds nothing left.
    EXPECT_EQ(nullptr, merge.SetShown(123, true));
    merge.Offer(0, LabelWrite(123, "0.296 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(2u, q.events.size()) << "shown: queued again";

    // Shown by a worker event: the parked write is queued before it.
    merge.Settle(q.events[1].second);
    // The "0.296 V" write has just been settled, so nothing waits for 123 when it is hidden again.
    merge.SetShown(123, false);
    merge.Offer(0, LabelWrite(123, "0.299 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(2u, q.events.size());
    StaticTextData* show = LabelWrite(123, "", evtcolour::Black);
    show->show = true;
    // This one Offer queues two events, taking the count from 2 to 4: the parked text as kind 0,
    // then the show event as kind 1. In that order the label has its new text before it appears.
    merge.Offer(1, show, q.Fn());
    ASSERT_EQ(4u, q.events.size());
    EXPECT_EQ(0, q.events[2].first);
    EXPECT_EQ("0.299 V", q.events[2].second->label);
    EXPECT_EQ(1, q.events[3].first);
}

// A label that counts what is set on it.
class CountingText : public wxStaticText {
public:
    // The text given here is not counted: while the base constructor runs, calls do not reach this
    // class's overrides.
    CountingText(wxWindow* parent, const wxString& text) : wxStaticText(parent, wxID_ANY, text) {}
    // Counts the call even when the text is the same, then passes it on so that GetLabelText still
    // reads the real widget.
    void SetLabel(const wxString& label) override {
        ++labels;
        wxStaticText::SetLabel(label);
    }
    bool SetForegroundColour(const wxColour& colour) override {
        ++colours;
        return wxStaticText::SetForegroundColour(colour);
    }
    int labels = 0, colours = 0;
};

class LiveLabelWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "live labels");
        label = new CountingText(frame, "1");
        // Sets a known colour, since the default one comes from the desktop theme and the first
        // case expects black to be unchanged.
        label->SetForegroundColour(*wxBLACK);
        frame->Show();
        // Setting the colour above was counted too, so both counters start over here.
        label->labels = label->colours = 0;
    }
    // Destroy is the wx way to end a top-level window; the label is its child and goes with it.
    void TearDown() override { frame->Destroy(); }
    wxFrame* frame = nullptr;
    CountingText* label = nullptr;
};

TEST_F(LiveLabelWidgets, OnlyWhatDiffersIsSet) {
    struct Case {
        const char* text;
        wxColour colour;
        // Running totals, not the step of a single case.
        int labels, colours;  // what is set, counted from the start
    };
    // Each row starts from the look the row before it left, so their order matters. The totals for
    // text and colour run 0/0, 1/0, 1/1, 2/2, 2/2.
    const Case cases[] = {
        {"1", *wxBLACK, 0, 0},                  // unchanged: not touched
        {"ERROR", *wxBLACK, 1, 0},              // text only: no colour set
        {"ERROR", wxColour(255, 0, 0), 1, 1},   // colour only: no text set
        {"1", wxColour(0, 160, 0), 2, 2},       // both
        {"1", wxColour(0, 160, 0), 2, 2},       // unchanged again
    };
    for (const Case& c : cases) {
        SetLabelLookIfChanged(label, ShownLook{c.text, c.colour});
        EXPECT_EQ(c.labels, label->labels) << c.text;
        EXPECT_EQ(c.colours, label->colours) << c.text;
        EXPECT_EQ(c.text, label->GetLabelText());
        EXPECT_EQ(c.colour, label->GetForegroundColour());
    }
}

TEST_F(LiveLabelWidgets, HiddenLabelShowsItsLastLookWhenShown) {
    LiveLabelWriter writer;
    // Bound before the label is hidden. The later Show is followed by no call to the writer, so
    // this binding is what brings the pending look onto the label.
    writer.BindShow(label);
    label->Hide();
    for (const char* text : {"1.500 V", "1.503 V", "1.500 V", "0.293 V"})
        writer.Write(label, ShownLook{text, wxColour(171, 171, 171)});
    EXPECT_EQ(0, label->labels) << "nothing is set on a hidden label";
    EXPECT_EQ(0, label->colours);
    EXPECT_TRUE(writer.HasPending(label));

    label->Show();
    EXPECT_EQ("0.293 V", label->GetLabelText());
    EXPECT_EQ(wxColour(171, 171, 171), label->GetForegroundColour());
    // Four writes led to a single SetLabel: the looks in between were never set.
    EXPECT_EQ(1, label->labels);
    EXPECT_FALSE(writer.HasPending(label));

    writer.Write(label, ShownLook{"0.296 V", wxColour(171, 171, 171)});
    EXPECT_EQ("0.296 V", label->GetLabelText()) << "a shown label is set at once";
    // The colour was set once, on showing. The last write has the same grey, so only its text was
    // set.
    EXPECT_EQ(1, label->colours);
}

// What the toolkit draws again after a widget's change: the number of draws and the
// largest area one of them covers, in square pixels.
struct DrawWatch {
    // Watches the widget for as long as this object lives. The handler gets the object's address,
    // so it must not move, and the widget must outlive it.
    explicit DrawWatch(wxWindow* w) : widget(w->GetHandle()) {
        handler = g_signal_connect(widget, "draw", G_CALLBACK(&DrawWatch::OnDraw), this);
    }
    ~DrawWatch() { g_signal_handler_disconnect(widget, handler); }
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* d = static_cast<DrawWatch*>(self);
        double x1, y1, x2, y2;
        // The clip is the part being drawn in this pass, so its extents give the area that the
        // change made the toolkit repaint.
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        ++d->draws;
        // Keeps the largest single draw, not the sum, so that several small draws do not add up to
        // a large one.
        d->largest = std::max(d->largest, (x2 - x1) * (y2 - y1));
        // FALSE lets the signal go on to the widget's own drawing; TRUE would end it here and
        // leave the widget undrawn.
        return FALSE;
    }
    GtkWidget* widget;
    gulong handler = 0;
    int draws = 0;
    double largest = 0;
};

// A sensor caption's new colour or text is drawn where the caption is, not over the
// whole notebook; a caption whose text grows still gets the room of its new text.
TEST(LiveLabelsInWindow, CaptionChangeDrawsOnlyAroundTheCaption) {
    DVM_OSX_MainFrame* f = guitest::SharedFrame();
    f->Notebook1->ChangeSelection(1);
    wxStaticText* caption = f->StaticText52;  // the selector's SAFE
    ASSERT_TRUE(guitest::PumpUntil([caption] { return caption->IsShownOnScreen(); }, 3000));
    // The page switch is drawn first (for a few frames); then nothing is drawn.
    bool quiet = false;
    // Up to 20 rounds of 250 ms, about five seconds. Each round has a new watch counting from
    // zero, and the first without a draw ends the loop. Otherwise a late draw of the page switch
    // would be taken for the caption's.
    for (int round = 0; round < 20 && !quiet; ++round) {
        DrawWatch settle(f->Notebook1);
        guitest::Pump(250);
        quiet = settle.draws == 0;
    }
    ASSERT_TRUE(quiet) << "the page keeps being drawn";
    // Text and colour are kept to be put back at the end, as the frame is shared.
    const wxString text = caption->GetLabelText();
    const wxColour colour = caption->GetForegroundColour();
    const wxSize notebook = f->Notebook1->GetSize();
    const double notebook_area = static_cast<double>(notebook.x) * notebook.y;

    struct Case {
        const char* what;
        const char* text;
        wxColour colour;
    };
    // Each row must differ from the look before it: an unchanged look sets nothing, and the wait
    // for a draw would time out. "SAFF" has as many letters as "SAFE", so there the text changes
    // with little change in width.
    const Case cases[] = {
        {"colour", "SAFE", wxColour(0, 160, 0)},
        {"text", "SAFF", wxColour(0, 160, 0)},
        {"both", "SAFE", *wxBLACK},
        {"longer text", "SAFE SAFE SAFE", *wxBLACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawWatch watch(f->Notebook1);
        SetLabelLookIfChanged(caption, ShownLook{c.text, c.colour});
        ASSERT_TRUE(guitest::PumpUntil([&watch] { return watch.draws > 0; }, 2000)) << "the change is drawn";
        // Goes on after the first draw, so that a larger draw following the same change is
        // measured too.
        guitest::Pump(100);
        // With a notebook of 900 by 600 pixels, one draw may cover less than 54000 of its 540000
        // square pixels.
        EXPECT_LT(watch.largest, notebook_area / 10) << "drawn over " << watch.largest << " of "
                                                     << notebook_area << " square pixels";
        GtkAllocation a;
        gtk_widget_get_allocation(caption->GetHandle(), &a);
        EXPECT_GE(a.width, caption->GetTextExtent(c.text).x) << "the caption has the room of its text";
        // The toolkit's width and the one wx reports have to agree, or later layout would work
        // with a stale size.
        EXPECT_EQ(a.width, caption->GetSize().x);
    }
    SetLabelLookIfChanged(caption, ShownLook{text, colour});
    guitest::Pump(100);
    f->Notebook1->ChangeSelection(0);
    guitest::Pump(50);
}

// A label whose text grows while its page is hidden has the room of its new text once the
// page is shown.
TEST(LiveLabelsInWindow, LabelChangedOnHiddenPageFitsWhenShown) {
    DVM_OSX_MainFrame* f = guitest::SharedFrame();
    f->Notebook1->ChangeSelection(1);
    guitest::Pump(200);
    wxStaticText* status = f->StaticText44;  // the report status, on the Update page
    // The test means something only while the label is hidden, so it stops here if the page switch
    // did not take.
    ASSERT_FALSE(status->IsShownOnScreen());
    const wxString before = status->GetLabelText();
    const wxString longer = "Send -> in progress, a longer text than before";
    status->SetLabelText(longer);
    // Gives whatever the text change sets off time to run while the page is still hidden.
    guitest::Pump(200);
    f->Notebook1->ChangeSelection(0);
    ASSERT_TRUE(guitest::PumpUntil([status] { return status->IsShownOnScreen(); }, 3000));
    // The new allocation may come in a later turn of the event loop than the showing.
    guitest::Pump(200);
    GtkAllocation a;
    gtk_widget_get_allocation(status->GetHandle(), &a);
    EXPECT_GE(a.width, status->GetTextExtent(longer).x);
    EXPECT_EQ(a.width, status->GetSize().x);
    status->SetLabelText(before);
    guitest::Pump(100);
}

}  // namespace
