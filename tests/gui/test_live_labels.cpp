// The live view's labels on the window's side: writes merged while queued, only what
// differs is set, a hidden label keeps its look until it is shown.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "gui/live_labels.h"
#include "gui_support.h"

namespace {

StaticTextData* LabelWrite(long control, const std::string& text, EvtColour colour) {
    auto* d = NewWorkerPayload<StaticTextData>();
    d->control = control;
    d->label = text;
    d->colour = colour;
    return d;
}

// The events a merge queues, in order; frees them at the end.
struct Queued {
    std::vector<std::pair<int, StaticTextData*>> events;
    LiveLabelMerge::QueueFn Fn() {
        return [this](int kind, void* p) { events.emplace_back(kind, static_cast<StaticTextData*>(p)); };
    }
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
    StaticTextData* first = q.events[0].second;
    EXPECT_EQ("ERROR", first->label);
    EXPECT_EQ(evtcolour::Red, first->colour);

    merge.Offer(0, LabelWrite(102, "SAFE", evtcolour::Green), q.Fn());
    EXPECT_EQ(2u, q.events.size()) << "each control has its own write";

    merge.Settle(first);
    merge.Offer(0, LabelWrite(101, "1.500 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(3u, q.events.size()) << "taken by the receiver: a new write queues anew";
    EXPECT_EQ("ERROR", first->label) << "a taken write is not changed any more";
    EXPECT_EQ(2u, merge.Merged());
}

TEST(LiveLabels, RepeatedWriteIsDropped) {
    LiveLabelMerge merge;
    merge.SetControls({101});
    Queued q;
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green), q.Fn());
    merge.Settle(q.events.at(0).second);  // shown
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green), q.Fn());
    EXPECT_EQ(1u, q.events.size()) << "the same look again";
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Black), q.Fn());
    ASSERT_EQ(2u, q.events.size()) << "another colour is a change";
    merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green), q.Fn());
    EXPECT_EQ(2u, q.events.size());
    EXPECT_EQ(evtcolour::Green, q.events[1].second->colour) << "merged back into the queued write";
    EXPECT_EQ(1u, merge.Dropped());
}

TEST(LiveLabels, OtherEventForTheControlKeepsTheOrder) {
    LiveLabelMerge merge;
    merge.SetControls({101});
    Queued q;
    merge.Offer(0, LabelWrite(101, "a", evtcolour::Black), q.Fn());
    StaticTextData* show = LabelWrite(101, "", evtcolour::Black);
    show->show = true;
    merge.Offer(1, show, q.Fn());
    merge.Offer(0, LabelWrite(101, "b", evtcolour::Black), q.Fn());
    ASSERT_EQ(3u, q.events.size()) << "a write after a show event does not go before it";
    EXPECT_EQ("a", q.events[0].second->label);
    EXPECT_EQ(1, q.events[1].first);
    EXPECT_EQ("b", q.events[2].second->label);

    // Controls outside the live view are never merged.
    merge.Offer(0, LabelWrite(7, "Connected", evtcolour::Green), q.Fn());
    merge.Offer(0, LabelWrite(7, "Connected", evtcolour::Green), q.Fn());
    EXPECT_EQ(5u, q.events.size());
}

TEST(LiveLabels, HiddenControlParksItsLastWriteUntilShown) {
    LiveLabelMerge merge;
    merge.SetControls({123, 124}, {123});
    Queued q;
    for (const char* text : {"1.500 V", "1.503 V", "1.500 V", "0.293 V"})
        merge.Offer(0, LabelWrite(123, text, evtcolour::Black), q.Fn());
    EXPECT_TRUE(q.events.empty()) << "nothing is queued for a hidden read-out";
    merge.Offer(0, LabelWrite(124, "2.997 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(1u, q.events.size()) << "a shown one is queued";

    // Shown by the window: the parked write is handed back.
    std::unique_ptr<StaticTextData> parked(merge.SetShown(123, true));
    ASSERT_TRUE(parked != nullptr);
    EXPECT_EQ("0.293 V", parked->label);
    EXPECT_EQ(nullptr, merge.SetShown(123, true));
    merge.Offer(0, LabelWrite(123, "0.296 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(2u, q.events.size()) << "shown: queued again";

    // Shown by a worker event: the parked write is queued before it.
    merge.Settle(q.events[1].second);
    merge.SetShown(123, false);
    merge.Offer(0, LabelWrite(123, "0.299 V", evtcolour::Black), q.Fn());
    EXPECT_EQ(2u, q.events.size());
    StaticTextData* show = LabelWrite(123, "", evtcolour::Black);
    show->show = true;
    merge.Offer(1, show, q.Fn());
    ASSERT_EQ(4u, q.events.size());
    EXPECT_EQ(0, q.events[2].first);
    EXPECT_EQ("0.299 V", q.events[2].second->label);
    EXPECT_EQ(1, q.events[3].first);
}

// A label that counts what is set on it.
class CountingText : public wxStaticText {
public:
    CountingText(wxWindow* parent, const wxString& text) : wxStaticText(parent, wxID_ANY, text) {}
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
        label->SetForegroundColour(*wxBLACK);
        frame->Show();
        label->labels = label->colours = 0;
    }
    void TearDown() override { frame->Destroy(); }
    wxFrame* frame = nullptr;
    CountingText* label = nullptr;
};

TEST_F(LiveLabelWidgets, OnlyWhatDiffersIsSet) {
    struct Case {
        const char* text;
        wxColour colour;
        int labels, colours;  // what is set, counted from the start
    };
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
    EXPECT_EQ(1, label->labels);
    EXPECT_FALSE(writer.HasPending(label));

    writer.Write(label, ShownLook{"0.296 V", wxColour(171, 171, 171)});
    EXPECT_EQ("0.296 V", label->GetLabelText()) << "a shown label is set at once";
    EXPECT_EQ(1, label->colours);
}

}  // namespace
