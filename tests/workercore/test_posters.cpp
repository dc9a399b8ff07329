// The posters hand each change to the sink with its kind, and nothing leaks.
#include <gtest/gtest.h>

#include "recording_posters.h"
#include "worker/frame_ids.h"

#include <algorithm>
#include <vector>

#include <wx/defs.h>

// Calls six posters in a fixed order and checks the recorded events by index, so a new call in the
// middle shifts the expectations after it. The leak check compares the count of outstanding
// payloads with its value at the start, which keeps the test independent of what ran earlier.
TEST(Posters, EachReachesTheSinkWithItsKindAndIsFreed) {
    const long before = WorkerPayloadsOutstanding();
    RecordingSink rec;
    WorkerPosters p;
    p.SetSink(rec.Sink());
    p.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT70, "Configuration saved.", evtcolour::Orange);
    p.UpdateGUI_Button_Set_Label(SelConfIds::ID_BUTTON1, "Next");
    p.UpdateGUI_Message_Error_Save_Config_Start("   KARVO is not connected.");
    p.UpdateGUI_Message_Error_Save_Config_Stop();
    p.UpdateGUI_Gauge_SetModifiedValue(FrameIds::ID_GAUGE1, 1);
    p.UpdateGUI_AfterKarvoConfigRead();  // no device object: zeroed record
    const auto ev = rec.Events();
    // A fatal check, because the lines below index up to ev[5].
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].kind, WorkerEvt_StaticTextSetLabel);
    EXPECT_EQ(ev[0].control, FrameIds::ID_STATICTEXT70);
    EXPECT_EQ(ev[0].text, "Configuration saved.");
    EXPECT_EQ(ev[0].colour, evtcolour::Orange);
    EXPECT_EQ(ev[1].kind, WorkerEvt_ButtonSetLabel);
    EXPECT_EQ(ev[1].control, SelConfIds::ID_BUTTON1);
    EXPECT_EQ(ev[2].kind, WorkerEvt_MessageErrorSaveConfigStart);
    EXPECT_EQ(ev[2].text, "   KARVO is not connected.");
    EXPECT_EQ(ev[3].kind, WorkerEvt_MessageErrorSaveConfigStop);
    EXPECT_EQ(ev[4].delta, 1);
    EXPECT_EQ(ev[5].Name(), "MY_EVT_AFTER_KARVO_CONFIG_READ");
    EXPECT_EQ(WorkerPayloadsOutstanding(), before);
}

// With no sink set nobody takes the payload over, so the poster itself has to release it for the
// count to return to its starting value.
TEST(Posters, WithoutASinkNothingLeaks) {
    const long before = WorkerPayloadsOutstanding();
    WorkerPosters p;
    p.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT70, "x", evtcolour::Black);
    p.UpdateGUI_Close_App();
    EXPECT_EQ(WorkerPayloadsOutstanding(), before);
}

// Window and wizard ids go into one list, so a clash between the two sets is found as well as one
// within a set.
TEST(FrameIds, AreDistinctAcrossTheWindowAndTheWizard) {
    std::vector<long> all;
    for (int k = 0; k < FrameIdCount(); ++k) all.push_back(FrameIdAt(k));
    for (int k = 0; k < SelConfIdCount(); ++k) all.push_back(SelConfIdAt(k));
    std::sort(all.begin(), all.end());
    // Sorting puts equal ids side by side: 5, 9, 5 becomes 5, 5, 9 and adjacent_find stops at the
    // first 5. Reaching end() means no duplicates.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(FrameIds::ID_BUTTON1, FrameIdAt(kFrame_ID_BUTTON1));
    EXPECT_NE(FrameIds::ID_BUTTON1, SelConfIds::ID_BUTTON1);
    // An index below the range yields wxID_NONE instead of reading outside the table.
    EXPECT_EQ(FrameIdAt(-1), static_cast<long>(wxID_NONE));
}
