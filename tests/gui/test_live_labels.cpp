// The live view's labels on the window's side: writes merged while queued, only what
// differs is set, a hidden label keeps its look until it is shown.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "gui/live_labels.h"
#include "gui_support.h"

namespace {

StaticTextData* LabelWrite(long control, const std::string& text, EvtColour colour) {
    auto* d = new StaticTextData();
    d->control = control;
    d->label = text;
    d->colour = colour;
    return d;
}

TEST(LiveLabels, LastQueuedWriteWinsUntilTheReceiverTakesIt) {
    LiveLabelMerge merge;
    merge.SetControls({101, 102});
    std::unique_ptr<StaticTextData> first(LabelWrite(101, "1.500 V", evtcolour::Black));
    EXPECT_FALSE(merge.Offer(0, first.get())) << "the first write is queued";
    EXPECT_TRUE(merge.Offer(0, LabelWrite(101, "1.503 V", evtcolour::Black)));
    EXPECT_TRUE(merge.Offer(0, LabelWrite(101, "ERROR", evtcolour::Red)));
    EXPECT_EQ("ERROR", first->label);
    EXPECT_EQ(evtcolour::Red, first->colour);

    std::unique_ptr<StaticTextData> other(LabelWrite(102, "SAFE", evtcolour::Green));
    EXPECT_FALSE(merge.Offer(0, other.get())) << "each control has its own write";

    merge.Settle(first.get());
    std::unique_ptr<StaticTextData> next(LabelWrite(101, "1.500 V", evtcolour::Black));
    EXPECT_FALSE(merge.Offer(0, next.get())) << "taken by the receiver: a new write queues anew";
    EXPECT_EQ("ERROR", first->label) << "a taken write is not changed any more";
    EXPECT_EQ(2u, merge.Merged());
}

TEST(LiveLabels, RepeatedWriteIsDropped) {
    LiveLabelMerge merge;
    merge.SetControls({101});
    std::unique_ptr<StaticTextData> first(LabelWrite(101, "SAFE", evtcolour::Green));
    EXPECT_FALSE(merge.Offer(0, first.get()));
    merge.Settle(first.get());  // shown
    EXPECT_TRUE(merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green))) << "the same look again";
    std::unique_ptr<StaticTextData> colour(LabelWrite(101, "SAFE", evtcolour::Black));
    EXPECT_FALSE(merge.Offer(0, colour.get())) << "another colour is a change";
    EXPECT_TRUE(merge.Offer(0, LabelWrite(101, "SAFE", evtcolour::Green))) << "merged back into the queued write";
    EXPECT_EQ(evtcolour::Green, colour->colour);
    EXPECT_EQ(1u, merge.Dropped());
}

TEST(LiveLabels, OtherEventForTheControlKeepsTheOrder) {
    LiveLabelMerge merge;
    merge.SetControls({101});
    std::unique_ptr<StaticTextData> before(LabelWrite(101, "a", evtcolour::Black));
    EXPECT_FALSE(merge.Offer(0, before.get()));
    std::unique_ptr<StaticTextData> show(LabelWrite(101, "", evtcolour::Black));
    show->show = true;
    EXPECT_FALSE(merge.Offer(1, show.get())) << "a show event is always queued";
    std::unique_ptr<StaticTextData> after(LabelWrite(101, "b", evtcolour::Black));
    EXPECT_FALSE(merge.Offer(0, after.get())) << "a write after it does not go before it";
    EXPECT_EQ("a", before->label);

    // Controls outside the live view and other kinds are never merged.
    std::unique_ptr<StaticTextData> status1(LabelWrite(7, "Connected", evtcolour::Green));
    std::unique_ptr<StaticTextData> status2(LabelWrite(7, "Disconnected", evtcolour::Red));
    EXPECT_FALSE(merge.Offer(0, status1.get()));
    EXPECT_FALSE(merge.Offer(0, status2.get()));
    EXPECT_FALSE(merge.Offer(5, nullptr));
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
