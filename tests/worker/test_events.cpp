// The worker-to-window events through the real main window: every type reaches its
// receiver and its payload is freed; the receivers' unchanged tests and index checks;
// the end of an upload; card and adapter connections; the looks.
#include <gtest/gtest.h>

#include <wx/statbmp.h>

#include "dialogs/comm_error_dialogs.h"
#include "dialogs/license.h"
#include "dialogs/selconf.h"
#include "events.h"
#include "gui/acceptance_marker.h"
#include "worker/frame_ids.h"
#include "worker/look_tables.h"
#include "worker_support.h"

using namespace wtest;

namespace {

// Each test gets its own real main window with the worker stopped, so the test thread alone posts
// events and decides when they are delivered. Posting only queues an event; its receiver runs
// inside Pump, and a check made before that still sees the old widget state.
class FrameEvents : public ::testing::Test {
protected:
    void SetUp() override {
        f = NewFrame();
        StopWorker(f);  // the test thread posts as the worker would
        // Events the worker queued before it stopped are run here. Left in the queue, they would
        // change widgets in the middle of a test and blur the payload count taken next.
        Pump(20);
        baseline = WorkerPayloadsOutstanding();
    }
    // f is null here after a test that has closed the window itself.
    void TearDown() override { CloseFrame(f); }

    // Posts with `post`, delivers, and checks that every payload was freed.
    void Deliver(const std::function<void()>& post, const char* what) {
        // The count is compared after every delivery, so a leak is reported with the event that
        // caused it and not at the end of the test.
        post();
        Pump(5);
        EXPECT_EQ(WorkerPayloadsOutstanding(), baseline) << what << ": payload not freed";
    }

    DVM_OSX_MainFrame* f = nullptr;
    // Payloads alive once the window is up. Tests compare with this number and not with zero, so
    // only their own posts count.
    long baseline = 0;
};

// Ends any modal dialog still open after a while, so a missing stop event fails the
// test instead of hanging it.
class ModalWatchdog : public wxTimer {
public:
    // One shot, in milliseconds: a dialog that opens after the timer has fired is no longer ended
    // by it. The timer is also served by the nested event loop of a modal dialog, which is why it
    // can end a ShowModal that blocks the test thread.
    explicit ModalWatchdog(int ms) { StartOnce(ms); }
    void Notify() override {
        fired = true;
        // The watchdog doesn't know which dialog hangs, so it walks the whole list of top-level
        // windows. The cast passes over the main frame, and IsModal is asked first because wx
        // allows EndModal only on a dialog shown modally.
        for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext()) {
            wxDialog* d = dynamic_cast<wxDialog*>(n->GetData());
            if (d != nullptr && d->IsModal()) d->EndModal(-1);
        }
    }
    // Stays true once set, so a test can ask at its end whether any dialog had to be ended by
    // force.
    bool fired = false;
};

}  // namespace

// The table holds one row for each event type. The rows run in order on one window and build on
// each other: row 3 sets the gauge's range to 50, row 4 its value to 20, and row 5 adds 5 to give
// 25. Moving a row can therefore break the ones after it.
TEST_F(FrameEvents, EveryTypeReachesItsReceiverAndFreesItsPayload) {
    // Only the licence dialog is answered with OK. The others get wxID_NONE, so that it is their
    // own stop event that has to end them.
    ModalAnswerer answer([this](wxDialog* d) { return d == static_cast<wxDialog*>(f->DialogLicense) ? wxID_OK : wxID_NONE; });
    // One limit of 20 seconds for the whole table, not for each row.
    ModalWatchdog watchdog(20000);
    // The widgets and the trigger status start out opposite to what the rows expect, so a check
    // can't pass on a state that was there before the event: Button8 is for row 6, Button15 for
    // row 8, Button9 for row 19, Button14 for row 25, ComboBox2 for row 28 and the trigger status
    // for row 11.
    f->Button8->Disable();
    f->Button15->Disable();
    f->Button9->Disable();
    f->Button14->Disable();
    f->ComboBox2->Disable();
    f->TriggerStatus = 7;
    f->ConnectedDeviceID = DeviceID_Karvo;
    // Row 24 expects page 0, so the notebook starts on another page.
    f->Notebook1->ChangeSelection(1);
    f->ComboBox1->Append("1.8");
    f->ComboBox1->Append("1.9");

    struct Case {
        // Gives the row its name in failure messages and nothing more; which event is sent is
        // decided by post alone. Keep the two in step when adding a row.
        int type;
        std::function<void()> post;
        std::function<void()> check;
    };
    // This picture sits in a dialog and not on the main frame, so row 27 also shows that a
    // receiver finds controls outside the frame.
    wxStaticBitmap* picture = f->DialogSelConf->StaticBitmap1;
    const Case cases[] = {
        {0, [&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText43->GetId(), "x&y", evtcolour::Red); },
         [&] {
             // wx reads an ampersand in a label as a mnemonic mark, which makes it the character
             // most easily lost on the way to the window.
             EXPECT_EQ(Label(f->StaticText43), "x&y");
             EXPECT_TRUE(HasColour(f->StaticText43, 255, 0, 0));
         }},
        {1, [&] { f->worker.posters.UpdateGUI_StaticText_Show(f->StaticText128->GetId(), true); }, [&] { EXPECT_TRUE(f->StaticText128->IsShown()); }},
        {2, [&] { f->worker.posters.UpdateGUI_TextCtrl_AppendText(f->TextCtrl2->GetId(), "line\n"); },
         [&] { EXPECT_TRUE(f->TextCtrl2->GetValue().EndsWith("line\n")); }},
        {3, [&] { f->worker.posters.UpdateGUI_Gauge_SetRange(f->Gauge1->GetId(), 50); }, [&] { EXPECT_EQ(f->Gauge1->GetRange(), 50); }},
        {4, [&] { f->worker.posters.UpdateGUI_Gauge_SetValue(f->Gauge1->GetId(), 20); }, [&] { EXPECT_EQ(f->Gauge1->GetValue(), 20); }},
        {5, [&] { f->worker.posters.UpdateGUI_Gauge_SetModifiedValue(f->Gauge1->GetId(), 5); }, [&] { EXPECT_EQ(f->Gauge1->GetValue(), 25); }},
        {6, [&] { f->worker.posters.UpdateGUI_AfterUpgradeSuccess(false, 1.9); },
         [&] {
             // The connected device is the unit and 1.9 is recent enough for it, so the connection
             // goes on at state 23. The false in the post stands for an image from a file, which
             // is why Button8 becomes usable again.
             EXPECT_EQ(f->DeviceConnectionState.load(), 23);
             EXPECT_TRUE(f->Button8->IsEnabled());
         }},
        {7, [&] { f->worker.posters.UpdateGUI_AfterUpgradeFailure(false); }, [&] { EXPECT_EQ(f->DeviceConnectionState.load(), 29); }},
        {8, [&] { f->worker.posters.UpdateGUI_AfterUpgradeProgSuccess(false); }, [&] { EXPECT_TRUE(f->Button15->IsEnabled()); }},
        {9, [&] {
             // Row 8 has just enabled this button. Without disabling it again, the check of this
             // row would fail even when the event leaves it alone.
             f->Button15->Disable();
             f->worker.posters.UpdateGUI_AfterUpgradeProgFailure(true);
         },
         [&] { EXPECT_FALSE(f->Button15->IsEnabled()) << "an image from the server leaves Update disabled"; }},
        {10, [&] { f->worker.posters.UpdateGUI_AfterKarvoConfigRead(); },
         [&] {
             // The device object's configuration, all zero here: cycle detection OFF.
             EXPECT_EQ(f->RadioBox12->GetSelection(), 0);
             // With cycle detection off this box is disabled and the safe mode flag is set. Row 43
             // loads the default settings and expects the reverse of all three values, so it must
             // come after this row.
             EXPECT_FALSE(f->RadioBox1->IsEnabled());
             // The flag is shared and read under its mutex. The lock ends with this lambda; kept
             // until the next delivery, it would block a receiver that takes the same mutex on
             // this thread.
             wxMutexLocker lock(f->SafeModeMutex);
             EXPECT_TRUE(f->SafeModeFlag);
         }},
        {11, [&] { f->worker.posters.UpdateGUI_AfterKarvoRestoreDefaultSettings(); }, [&] { EXPECT_EQ(f->TriggerStatus, 0); }},
        {12, [&] { f->worker.posters.UpdateGUI_AfterKarvoStatisticsRead(); }, [] {}},
        {13, [&] { f->worker.posters.UpdateGUI_StaticBox_SetForegroundColour(f->StaticBox9->GetId(), EvtColour(1, 2, 3)); },
         [&] { EXPECT_TRUE(HasColour(f->StaticBox9, 1, 2, 3)); }},
        {14, [&] { f->worker.posters.UpdateGUI_StaticBox_Show(f->StaticBox18->GetId(), true); }, [&] { EXPECT_TRUE(f->StaticBox18->IsShown()); }},
        {15, [&] { f->worker.posters.UpdateGUI_RadioBox_Set_Enable(f->RadioBox1->GetId(), false); }, [&] { EXPECT_FALSE(f->RadioBox1->IsEnabled()); }},
        {16, [&] { f->worker.posters.UpdateGUI_RadioBox_Show(f->RadioBox3->GetId(), false); }, [&] { EXPECT_FALSE(f->RadioBox3->IsShown()); }},
        {17, [&] { f->worker.posters.UpdateGUI_RadioBox_Button_Set_Enable(f->RadioBox7->GetId(), 2, false); },
         [&] { EXPECT_FALSE(f->RadioBox7->IsItemEnabled(2)); }},
        {18, [&] { f->worker.posters.UpdateGUI_RadioButton_Set_Enable(f->RadioButton[1]->GetId(), false); },
         [&] { EXPECT_FALSE(f->RadioButton[1]->IsEnabled()); }},
        {19, [&] { f->worker.posters.UpdateGUI_Button_Set_Enable(f->Button9->GetId(), true); }, [&] { EXPECT_TRUE(f->Button9->IsEnabled()); }},
        {20, [&] { f->worker.posters.UpdateGUI_Button_Set_Label(f->Button27->GetId(), "Dane \xC5\xBC"); },
         [&] { EXPECT_EQ(std::string(f->Button27->GetLabel().utf8_str()), "Dane \xC5\xBC"); }},
        {21, [&] { f->worker.posters.UpdateGUI_Button_Set_Focus(f->Button3->GetId()); }, [] {}},
        {22, [&] { f->worker.posters.UpdateGUI_AfterKarvoErrorsRead(); }, [] {}},
        {23, [&] { f->worker.posters.UpdateGUI_AfterKarvoConnect(DeviceID_Karvo, true, "S1", "1.9", false, 0, 2, 0, 1, 3); }, [] {}},
        {24, [&] { f->worker.posters.UpdateGUI_AfterProgrammingCardConnect(DeviceID_ProgrammingCard, true, "C1", "1.2"); },
         [&] {
             // The card's id has replaced DeviceID_Karvo, which was set before the table, and the
             // notebook is on page 0.
             EXPECT_EQ(f->ConnectedDeviceID.load(), DeviceID_ProgrammingCard);
             EXPECT_EQ(f->Notebook1->GetSelection(), 0);
         }},
        {25, [&] { f->worker.posters.UpdateGUI_AfterUsbDromoConnect(true); }, [&] { EXPECT_TRUE(f->Button14->IsEnabled()); }},
        {26, [&] { f->worker.posters.UpdateGUI_Panel_SetColor(f->PanelError[7]->GetId(), EvtColour(255, 230, 90)); },
         [&] { EXPECT_EQ(EvtColourFrom(f->PanelError[7]->GetBackgroundColour()), EvtColour(255, 230, 90)); }},
        {27, [&] { f->worker.posters.UpdateGUI_StaticBitmap_Show(picture->GetId(), true); }, [&] { EXPECT_TRUE(picture->IsShown()); }},
        {28, [&] { f->worker.posters.UpdateGUI_ComboBox_Set_Enable(f->ComboBox2->GetId(), true); }, [&] { EXPECT_TRUE(f->ComboBox2->IsEnabled()); }},
        {29, [&] {
             // Earlier rows may have emptied the list, so an entry is added just before the clear
             // to give it something to remove.
             f->ComboBox1->Append("2.0");
             f->worker.posters.UpdateGUI_ComboBox_Clear(f->ComboBox1->GetId());
         },
         [&] { EXPECT_EQ(f->ComboBox1->GetCount(), 0u); }},
        // A start event opens its dialog; the stop event queued behind it closes it.
        {30, [&] { f->worker.posters.UpdateGUI_Message_Error_Save_Config_Start("Error during saving configuration."); f->worker.posters.UpdateGUI_Message_Error_Save_Config_Stop(); }, [] {}},
        {31, [&] { f->worker.posters.UpdateGUI_Message_Error_Save_Config_Stop(); }, [] {}},
        {32, [&] { f->worker.posters.UpdateGUI_Message_Error_Read_Config_Start("Error during reading configuration."); f->worker.posters.UpdateGUI_Message_Error_Read_Config_Stop(); }, [] {}},
        {33, [&] { f->worker.posters.UpdateGUI_Message_Error_Read_Config_Stop(); }, [] {}},
        {34, [&] { f->worker.posters.UpdateGUI_Message_Error_Read_Statistics_Start("Error during reading statistics."); f->worker.posters.UpdateGUI_Message_Error_Read_Statistics_Stop(); }, [] {}},
        {35, [&] { f->worker.posters.UpdateGUI_Message_Error_Read_Statistics_Stop(); }, [] {}},
        {36, [&] { f->worker.posters.UpdateGUI_Message_Error_Reset_Statistics_Start("          KARVO is not connected."); f->worker.posters.UpdateGUI_Message_Error_Reset_Statistics_Stop(); }, [] {}},
        {37, [&] { f->worker.posters.UpdateGUI_Message_Error_Reset_Statistics_Stop(); }, [] {}},
        {38, [&] { f->worker.posters.UpdateGUI_Message_Error_Restore_Default_Config_Start("Error during restoring factory settings."); f->worker.posters.UpdateGUI_Message_Error_Restore_Default_Config_Stop(); }, [] {}},
        {39, [&] { f->worker.posters.UpdateGUI_Message_Error_Restore_Default_Config_Stop(); }, [] {}},
        {40, [&] { f->worker.posters.UpdateGUI_Message_Error_Clear_Errors_Start("Error during clearing DTC."); f->worker.posters.UpdateGUI_Message_Error_Clear_Errors_Stop(); }, [] {}},
        {41, [&] { f->worker.posters.UpdateGUI_Message_Error_Clear_Errors_Stop(); }, [] {}},
        {42, [&] { f->worker.posters.UpdateGUI_Close_App(); },
         [&] { EXPECT_TRUE(voka::AcceptanceMarkerExists()); }},
        {43, [&] { f->worker.posters.UpdateGUI_LoadDefaultSettings(2, 0, 2, 4); },
         [&] {
             // The row checks the text and the colour of the message as well as the boxes, since
             // one event has to bring all of them.
             EXPECT_EQ(Label(f->StaticText70), "Default settings loaded - press Save to confirm changes.");
             EXPECT_TRUE(HasColour(f->StaticText70, 255, 102, 0));
             EXPECT_EQ(f->RadioBox12->GetSelection(), 1);
             EXPECT_TRUE(f->RadioBox1->IsEnabled());
             wxMutexLocker lock(f->SafeModeMutex);
             EXPECT_FALSE(f->SafeModeFlag);
         }},
    };
    // Rows 0 to 43 have to match the number of event types, so a new type without a row stops the
    // test here, before any event is posted.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), static_cast<size_t>(kWorkerEventTypeCount));
    for (const Case& c : cases) {
        SCOPED_TRACE(WorkerEventAt(c.type)->name);
        // For a row that posts a start and a stop event, the start receiver shows its dialog
        // inside this call, and the dialog's own event loop then delivers the stop event. Deliver
        // returns only once the dialog has ended. Rows that post a stop event alone run it with no
        // dialog open, and its payload must be freed all the same.
        Deliver(c.post, WorkerEventAt(c.type)->name);
        c.check();
    }
    EXPECT_FALSE(watchdog.fired) << "a communication-error dialog was not closed by its stop event";
    // Six start events showed their dialogs, the licence prompt its dialog: nothing aborted.
    for (int code : {0, 2, 3, 4, 6, 7}) EXPECT_FALSE(f->KarvoSlots[code].record.IsAborted()) << code;
    // Rows 30, 32, 34, 36, 38 and 40 open one dialog each and the licence prompt is the seventh. A
    // higher number means that some other event, such as a lone stop, opened a dialog.
    EXPECT_EQ(answer.seen.size(), 7u);
}

// Every step starts from what the step before left. The label goes from a black "-" to a green
// "-", then to a green "--", and is then sent the same look once more. A receiver that compared
// only the text or only the colour would miss one of the first two changes.
TEST_F(FrameEvents, ReceiversSkipOnlyWhatTheWidgetAlreadyShowsAndCheckIndices) {
    // Same text, other colour; other text, same colour: both change.
    f->StaticText43->SetForegroundColour(*wxBLACK);
    f->StaticText43->SetLabel("-");
    Deliver([&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText43->GetId(), "-", evtcolour::Green); }, "colour");
    EXPECT_TRUE(HasColour(f->StaticText43, 0, 160, 0));
    Deliver([&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText43->GetId(), "--", evtcolour::Green); }, "text");
    EXPECT_EQ(Label(f->StaticText43), "--");
    // Nothing changes on the window this time, but Deliver still requires the payload to be freed
    // on the path where the receiver has nothing to do.
    Deliver([&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText43->GetId(), "--", evtcolour::Green); }, "same");
    EXPECT_EQ(Label(f->StaticText43), "--");

    // Gauges: out-of-range values are ignored, a set to 0 resets.
    f->Gauge1->SetRange(100);
    // The gauge starts at 10 of 100, and the sums in the table below depend on it.
    f->Gauge1->SetValue(10);
    struct GaugeCase {
        std::function<void()> post;
        // The value after the row, which is also the starting value of the next one. From 10, the
        // change by -10 would give 0 and is ignored, -11 would give -1 and 91 would give 101, both
        // ignored too, while 90 gives 100 and is taken. Setting 101 is above the range and
        // ignored, setting 0 is taken, and 0xFFFFFFFF leaves the gauge at 0. So 0 can be reached
        // by a set but not by a change.
        int expect;
    } gauges[] = {
        {[&] { f->worker.posters.UpdateGUI_Gauge_SetModifiedValue(f->Gauge1->GetId(), -10); }, 10},
        {[&] { f->worker.posters.UpdateGUI_Gauge_SetModifiedValue(f->Gauge1->GetId(), -11); }, 10},
        {[&] { f->worker.posters.UpdateGUI_Gauge_SetModifiedValue(f->Gauge1->GetId(), 91); }, 10},
        {[&] { f->worker.posters.UpdateGUI_Gauge_SetModifiedValue(f->Gauge1->GetId(), 90); }, 100},
        {[&] { f->worker.posters.UpdateGUI_Gauge_SetValue(f->Gauge1->GetId(), 101); }, 100},
        {[&] { f->worker.posters.UpdateGUI_Gauge_SetValue(f->Gauge1->GetId(), 0); }, 0},
        {[&] { f->worker.posters.UpdateGUI_Gauge_SetValue(f->Gauge1->GetId(), 0xFFFFFFFFu); }, 0},
    };
    for (size_t i = 0; i < sizeof(gauges) / sizeof(gauges[0]); ++i) {
        Deliver(gauges[i].post, "gauge");
        EXPECT_EQ(f->Gauge1->GetValue(), gauges[i].expect) << "case " << i;
    }

    // An item beyond the box is left alone (no toolkit assert); a null control too.
    Deliver([&] { f->worker.posters.UpdateGUI_RadioBox_Button_Set_Enable(f->RadioBox7->GetId(), 3, false); }, "item 3 of 3");
    // The largest value of one byte, far beyond the three items 0 to 2.
    Deliver([&] { f->worker.posters.UpdateGUI_RadioBox_Button_Set_Enable(f->RadioBox7->GetId(), 255, false); }, "item 255");
    // Id 0 stands for no control. The receiver has nothing to change, yet the payload has to be
    // freed.
    Deliver([&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(0, "x", evtcolour::Black); }, "null label");
    Deliver([&] { f->worker.posters.UpdateGUI_Button_Set_Enable(0, true); }, "null button");
    // All three items are checked because a wrong index could hit any of them: an item 3 cut down
    // to the last one, for instance, would have disabled item 2.
    for (unsigned i = 0; i < 3; ++i) EXPECT_TRUE(f->RadioBox7->IsItemEnabled(i));

    // Device texts that are not UTF-8 are still shown.
    Deliver([&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText76->GetId(), std::string("SN\xE9" "12"), evtcolour::Black); }, "latin-1");
    // S, N, one character for the byte E9, then 1 and 2. That byte followed by a digit is not
    // valid UTF-8, and a strict conversion would leave the label empty. The literal is written in
    // two pieces because a hex escape would otherwise take in the digits 12 as well.
    EXPECT_EQ(f->StaticText76->GetLabelText().length(), 5u);
}

// A device's fixed-width texts may carry zero bytes; the toolkit takes no text with them
// (the log's whole line would be refused with a critical warning). They are left out.
TEST_F(FrameEvents, ZeroBytesOfDeviceTextsAreLeftOutOfTheLogAndTheLabels) {
    // The explicit length keeps the zero bytes: six characters and four zeros make 10. Built from
    // the literal alone, the string would end at the first zero and the test would check nothing.
    const std::string serial("KV0001\0\0\0\0", 10);
    // Three zeros and thirteen characters make 16. With the zeros in front, code that treats the
    // text as a C string would see an empty one.
    const std::string pcb("\0\0\0KARVO PCB 2.1", 16);
    f->TextCtrl2->Clear();
    Deliver([&] { f->worker.posters.UpdateGUI_TextCtrl_AppendText(f->TextCtrl2->GetId(), "10:00:00 - Serial Number: " + serial); },
            "log");
    // The line end is posted by itself, as a second event. It has to land right behind the serial
    // number, so the zeros at the end of the first text must not cut off what follows.
    Deliver([&] { f->worker.posters.UpdateGUI_TextCtrl_AppendText(f->TextCtrl2->GetId(), "\n"); }, "log end");
    EXPECT_EQ(f->TextCtrl2->GetValue().utf8_string(), "10:00:00 - Serial Number: KV0001\n");

    Deliver([&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText42->GetId(), pcb, evtcolour::Black); }, "label");
    EXPECT_EQ(Label(f->StaticText42), "KARVO PCB 2.1");
    Deliver([&] { f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText46->GetId(), std::string("\0", 1), evtcolour::Black); },
            "only zero bytes");
    // One zero byte is not an empty string to the poster, but nothing is left of it once the zeros
    // are taken out, so the label must end up empty.
    EXPECT_EQ(Label(f->StaticText46), "");
}

// After a successful upload the device and the new version decide where the connection goes on. A
// unit at 1.6 is blocked and goes to state 30, while 1.7 is accepted and goes to 23, so 1.7 is the
// first of the tested versions that is let through. A card goes to 0, and with no device the state
// stays as it was. A failed upload leads to 29 for both kinds of device.
TEST_F(FrameEvents, EndOfUnitUploadSetsWhereTheConnectionContinues) {
    struct Case {
        int device;
        bool success;
        // Used by the success rows only; the failure event carries no version.
        double version;
        int state;
        bool blocked;
    } cases[] = {
        {DeviceID_Karvo, true, 1.6, 30, true},
        {DeviceID_Karvo, true, 1.7, 23, false},
        {DeviceID_ProgrammingCard, true, 1.2, 0, false},
        {DeviceID_None, true, 1.9, 13, false},
        {DeviceID_Karvo, false, 0.0, 29, false},
        {DeviceID_ProgrammingCard, false, 0.0, 29, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.device << " " << c.success << " " << c.version);
        f->ConnectedDeviceID = c.device;
        f->FirmwareBlocked = false;
        // A starting value that no row with a device expects. The row without a device expects 13
        // again, which shows that its state was not touched.
        f->DeviceConnectionState = 13;
        f->UpgradeRunning = true;
        f->FirmwareListLoaded = true;
        f->Notebook1->ChangeSelection(0);
        // From here on each control is put opposite to what is expected after the event, so that
        // the checks below see a real change in every pass and not the result of the pass before.
        f->Button9->Enable();
        f->Button1->Disable();
        f->ComboBox1->Enable();
        f->ComboBox1->Append("1.9");
        f->TextCtrl3->Disable();
        f->EnableCloseButton(false);
        // True marks an image from the update server in both events.
        Deliver([&] { c.success ? f->worker.posters.UpdateGUI_AfterUpgradeSuccess(true, c.version) : f->worker.posters.UpdateGUI_AfterUpgradeFailure(true); },
                "upload end");
        EXPECT_EQ(f->DeviceConnectionState.load(), c.state);
        EXPECT_EQ(f->FirmwareBlocked.load(), c.blocked);
        EXPECT_FALSE(f->UpgradeRunning);
        // The versions list is dropped as a whole: its flag is cleared, the box is emptied and
        // disabled, and the status goes back to "-". If the flag stayed set, the window would
        // claim a loaded list while the box is empty.
        EXPECT_FALSE(f->FirmwareListLoaded.load());
        EXPECT_EQ(f->Notebook1->GetSelection(), 0);
        EXPECT_FALSE(f->Button9->IsEnabled());
        EXPECT_TRUE(f->Button1->IsEnabled());
        EXPECT_FALSE(f->ComboBox1->IsEnabled());
        EXPECT_EQ(f->ComboBox1->GetCount(), 0u);
        EXPECT_TRUE(f->TextCtrl3->IsEnabled());
        EXPECT_EQ(Label(f->StaticText43), "-");
    }
}

// Both devices connect twice, first with the inner notebooks on page 0 and then on page 1. Button8
// and Button15 follow the page, while Button14 is enabled either way.
TEST_F(FrameEvents, UpdateButtonsWaitForTheManualPage) {
    struct Case {
        int page;
        bool enabled;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        f->Notebook2->ChangeSelection(c.page);
        f->Notebook3->ChangeSelection(c.page);
        f->Button8->Disable();
        f->Button15->Disable();
        f->Button14->Disable();
        // Neither 0 nor the page of the inner notebooks, so the switch to page 0 checked below can
        // only come from the connection.
        f->Notebook1->ChangeSelection(2);
        Deliver([&] { f->worker.posters.UpdateGUI_AfterProgrammingCardConnect(DeviceID_ProgrammingCard, true, "C", "1.0"); }, "card");
        Deliver([&] { f->worker.posters.UpdateGUI_AfterUsbDromoConnect(false); }, "adapter");
        EXPECT_EQ(f->Notebook1->GetSelection(), 0) << "the card switches to Update past the page guard";
        EXPECT_EQ(f->Button8->IsEnabled(), c.enabled);
        EXPECT_EQ(f->Button15->IsEnabled(), c.enabled);
        EXPECT_TRUE(f->Button14->IsEnabled());
    }
}

// The looks address their controls by name. A name that resolved to another control would not fail
// by itself but would recolour or disable the wrong widget, so each name is compared with the
// member it should lead to.
TEST_F(FrameEvents, LookControlsResolveToThePagesControls) {
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICTEXT43")), f->StaticText43);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_BUTTON1")), f->Button1);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_BUTTON8")), f->Button8);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_COMBOBOX1")), f->ComboBox1);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICTEXT79")), f->StaticText79);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_BUTTON14")), f->Button14);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_BUTTON15")), f->Button15);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_COMBOBOX2")), f->ComboBox2);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICBOX9")), f->StaticBox9);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICBOX10")), f->StaticBox10);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICBOX11")), f->StaticBox11);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICTEXT37")), f->StaticText37);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICTEXT125")), f->StaticText125);
    EXPECT_EQ(f->ControlById(FrameIdByName("ID_STATICTEXT64")), f->StaticText64);
    // The error panels and labels have generated names, one pair for each code from 0 to 29.
    // GetPanelError is a second way to the same panels and has to agree with the first.
    for (unsigned code = 0; code < 30; ++code) {
        EXPECT_EQ(f->ControlById(FrameIdByName(ErrorPanelName(code))), f->PanelError[code]) << code;
        EXPECT_EQ(f->ControlById(FrameIdByName(ErrorLabelName(code))), f->StaticTextError[code]) << code;
        EXPECT_EQ(f->GetPanelError(code), f->PanelError[code]) << code;
    }
}

// The looks are called directly and post their events themselves. The number of payloads made is
// read before and after the call, without pumping in between, so it counts exactly what one look
// posts. Adding a control to a look or removing one changes these numbers.
TEST_F(FrameEvents, LooksPostOneEventPerChangeAndShowOnTheWindow) {
    // Any colour but white will do, since the disconnected look has to turn all thirty panels
    // white.
    for (unsigned code = 0; code < 30; ++code) f->PanelError[code]->SetBackgroundColour(wxColour(255, 130, 130));
    f->Button1->Enable();
    f->Button8->Enable();
    f->ComboBox1->Enable();
    f->ComboBox1->Append("1.9");

    {
        const long made = WorkerPayloadsMade();
        f->SetControlsColor(false);
        EXPECT_EQ(WorkerPayloadsMade() - made, 78);
    }
    Pump(10);
    // All 78 payloads of the look must be gone after delivery.
    EXPECT_EQ(WorkerPayloadsOutstanding(), baseline);
    EXPECT_FALSE(f->Button1->IsEnabled());
    EXPECT_FALSE(f->Button8->IsEnabled());
    EXPECT_FALSE(f->ComboBox1->IsEnabled());
    EXPECT_EQ(f->ComboBox1->GetCount(), 0u);
    for (unsigned code = 0; code < 30; ++code) {
        EXPECT_EQ(EvtColourFrom(f->PanelError[code]->GetBackgroundColour()), evtcolour::White) << code;
        EXPECT_TRUE(HasColour(f->StaticTextError[code], 171, 171, 171)) << code;
        // The label must carry the device object's own name for the code, so the expected text is
        // asked from there and not repeated here.
        EXPECT_EQ(Label(f->StaticTextError[code]), f->karvo->GetErrorName(code));
    }
    // Before any configuration read cycle detection is off: the gear-tooth pair reads N/A.
    EXPECT_EQ(Label(f->StaticText37), "     N/A");
    EXPECT_EQ(Label(f->StaticText51), "");
    EXPECT_TRUE(HasColour(f->StaticText52, 171, 171, 171));

    // The disconnected look has just emptied the list; a new entry shows whether the connected
    // look leaves it alone.
    f->ComboBox1->Append("2.0");
    {
        const long made = WorkerPayloadsMade();
        f->SetControlsColor(true);
        EXPECT_EQ(WorkerPayloadsMade() - made, 48);
    }
    Pump(10);
    EXPECT_TRUE(f->Button1->IsEnabled());
    EXPECT_EQ(f->ComboBox1->GetCount(), 1u) << "the connected look leaves the versions list";
    EXPECT_TRUE(HasColour(f->StaticText52, 0, 0, 0));
    EXPECT_TRUE(HasColour(f->StaticBox10, 0, 0, 0));
    EXPECT_TRUE(HasColour(f->StaticTextError[29], 0, 0, 0));

    // Enabled and filled by hand, so that the disconnected adapter look further down has something
    // to disable and to empty.
    f->Button15->Enable();
    f->ComboBox2->Enable();
    f->ComboBox2->Append("1.4");
    {
        const long made = WorkerPayloadsMade();
        f->SetControlsProgrammerColor(true);
        EXPECT_EQ(WorkerPayloadsMade() - made, 2);
    }
    Pump(10);
    EXPECT_TRUE(f->Button14->IsEnabled());
    EXPECT_TRUE(f->Button15->IsEnabled());
    {
        const long made = WorkerPayloadsMade();
        f->SetControlsProgrammerColor(false);
        // As many events as there are effects checked below: three controls disabled, one list
        // emptied and one label set back.
        EXPECT_EQ(WorkerPayloadsMade() - made, 5);
    }
    Pump(10);
    EXPECT_FALSE(f->Button14->IsEnabled());
    EXPECT_FALSE(f->Button15->IsEnabled());
    EXPECT_FALSE(f->ComboBox2->IsEnabled());
    EXPECT_EQ(f->ComboBox2->GetCount(), 0u);
    EXPECT_EQ(Label(f->StaticText79), "-");
}

// The window and the device object are first put into the state of a connected unit with blocked
// firmware, each value differing from what a disconnect should leave. Two disconnects follow,
// because the message line is cleared only when the firmware was blocked.
TEST_F(FrameEvents, DisconnectPutsTheUnitSideBackAndSendsTheLedOnlyWhenItDiffers) {
    f->ConnectedDeviceID = DeviceID_Karvo;
    f->FirmwareBlocked = true;
    f->FirmwareListLoaded = true;
    f->StaticText70->SetLabel("Unsupported KARVO firmware - contact with VOKA to get more information.");
    f->StaticBox18->Show();
    f->RadioBox3->Hide();
    f->RadioBox1->Disable();
    f->RadioBox18->Enable(4, false);
    f->karvo->SetKarvoConnection(true);
    f->karvo->SetKarvoSoftwareState(true);
    // No line is open: an LED command would fail at once; the device object records the colour.
    f->karvo->SetDeviceID(DeviceID_Karvo);
    f->karvo->SetCommunitationErrorState(true);
    // A colour other than the error colour, so that A_Led_Error below has to come from the
    // disconnect.
    f->karvo->Set_Led_Color(A_Led_Busy);

    f->DeviceDisconnected();
    // DeviceDisconnected posts its window changes as events, so the labels and boxes can be
    // checked only after they have been delivered.
    Pump(20);
    EXPECT_EQ(WorkerPayloadsOutstanding(), baseline);
    EXPECT_EQ(f->ConnectedDeviceID.load(), 0);
    EXPECT_FALSE(f->FirmwareBlocked.load());
    EXPECT_FALSE(f->FirmwareListLoaded.load());
    EXPECT_EQ(f->DeviceConnectionState.load(), 29);
    EXPECT_FALSE(f->karvo->IsConnected());
    EXPECT_FALSE(f->karvo->GetKarvoSoftwareState());
    EXPECT_EQ(f->karvo->Get_Led_Color(), A_Led_Error);
    EXPECT_EQ(Label(f->StaticText70), "");
    EXPECT_EQ(Label(f->StaticText69), "Disconnected");
    EXPECT_TRUE(HasColour(f->StaticText69, 255, 0, 0));
    EXPECT_EQ(Label(f->StaticText50), "Disconnected");
    for (wxStaticText* t : {f->StaticText45, f->StaticText46, f->StaticText42}) EXPECT_EQ(Label(t), "N/A");
    EXPECT_TRUE(f->RadioBox1->IsEnabled());
    EXPECT_TRUE(f->RadioBox18->IsItemEnabled(4));
    EXPECT_FALSE(f->StaticBox18->IsShown());
    EXPECT_TRUE(f->RadioBox3->IsShown());
    EXPECT_EQ(Label(f->StaticText31), "SAFE\n\nBST/AUT");
    f->StaticText124->Show();  // a hidden read-out takes its last look when shown
    EXPECT_EQ(Label(f->StaticText124), "n/a V");
    EXPECT_TRUE(HasColour(f->StaticText124, 171, 171, 171));
    // Hidden again, so that the second disconnect meets the read-out as the first one did.
    f->StaticText124->Hide();
    EXPECT_FALSE(f->Button1->IsEnabled()) << "the disconnected look follows";

    // Without the firmware block the message line is left alone.
    f->StaticText70->SetLabel("kept");
    // The first call has cleared FirmwareBlocked, so this one takes the path without the block.
    f->DeviceDisconnected();
    Pump(20);
    EXPECT_EQ(Label(f->StaticText70), "kept");
}

TEST_F(FrameEvents, EventsStillQueuedWhenTheWindowClosesAreFreedAndNeverRun) {
    // Records every dialog and cancels it, so a dialog opened by mistake fails the test at its end
    // and does not block it.
    ModalAnswerer answer([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    for (int i = 0; i < 5; ++i) f->worker.posters.UpdateGUI_StaticText_SetLabel(f->StaticText70->GetId(), "pending", evtcolour::Black);
    f->worker.posters.UpdateGUI_AfterKarvoConnect(DeviceID_Karvo, true, "S", "1.9", false, 0, 0, 0, 0, 1);
    f->worker.posters.UpdateGUI_Message_Error_Save_Config_Start("never shown");
    f->worker.posters.UpdateGUI_Close_App();
    // Eight events are queued but only seven carry a payload: five labels, the connection and the
    // error message. The close event has none.
    EXPECT_EQ(WorkerPayloadsOutstanding() - baseline, 7);
    f->Close(false);  // runs the close handler at once, before any event is delivered
    // Checked without pumping, so the payloads must have been freed by the close itself and not by
    // late delivery.
    EXPECT_EQ(WorkerPayloadsOutstanding(), baseline);
    // The window is gone, and TearDown must not get the old pointer.
    f = nullptr;
    // Gives an event that survived the close the chance to run, which would show up as a dialog in
    // the next check.
    Pump(200);
    EXPECT_TRUE(answer.seen.empty()) << "a queued event opened a dialog while the window went";
}

// The bool of the four upload results says the image came from the update server: then
// the Update button waits for the next check; an image from a file keeps it usable.
// The adapter's two results end the same way on the window. The unit connection goes on
// from the state each result gives it: a unit whose image was refused was sent nothing
// and goes on where it was.
TEST_F(FrameEvents, UploadResultsEnableUpdateOnlyForAFileImage) {
    struct Case {
        const char* what;
        // Takes the origin of the image, true for the server, so that each row can be run both
        // ways.
        std::function<void(bool)> post;
        wxButton* update;
        // The adapter's rows and the refused unit image expect 13, the value set at the end of
        // each pass: these results must leave the unit's connection alone.
        int connection_state;
    };
    const Case cases[] = {
        {"unit success", [&](bool web) { f->worker.posters.UpdateGUI_AfterUpgradeSuccess(web, 1.9); }, f->Button8, 23},
        {"unit failure", [&](bool web) { f->worker.posters.UpdateGUI_AfterUpgradeFailure(web); }, f->Button8, 29},
        {"unit image refused", [&](bool web) { f->worker.posters.UpdateGUI_AfterUpgradeFailure(web, true); },
         f->Button8, 13},
        {"adapter success", [&](bool web) { f->worker.posters.UpdateGUI_AfterUpgradeProgSuccess(web); }, f->Button15,
         13},
        {"adapter failure", [&](bool web) { f->worker.posters.UpdateGUI_AfterUpgradeProgFailure(web); }, f->Button15,
         13},
        {"adapter image refused", [&](bool web) { f->worker.posters.UpdateGUI_AfterUpgradeProgFailure(web, true); },
         f->Button15, 13},
    };
    for (const Case& c : cases) {
        for (bool from_web : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (from_web ? ", from the server" : ", from a file"));
            // Set again for every pass, because the success event chooses the next state by the
            // connected device.
            f->ConnectedDeviceID = DeviceID_Karvo;
            f->UpgradeRunning = true;
            f->ProgrammerFirmwareListLoaded = true;
            // Disabled first: after an image from a file the event has to enable it, and after one
            // from the server it has to stay as it is.
            c.update->Disable();
            // These two and the five controls below start opposite to the state that an adapter
            // result should leave. They are prepared in every pass but checked only in the
            // adapter's rows.
            for (wxWindow* w : std::vector<wxWindow*>{f->Button16, f->ComboBox2})
                w->Enable();
            for (wxWindow* w : std::vector<wxWindow*>{f->Button14, f->Button1, f->Button11, f->Button17, f->TextCtrl4})
                w->Disable();
            f->ComboBox2->Append("1.4");
            f->StaticText79->SetLabel("1.4");
            f->EnableCloseButton(false);
            Deliver([&] { c.post(from_web); }, c.what);
            EXPECT_EQ(c.update->IsEnabled(), !from_web);
            EXPECT_FALSE(f->UpgradeRunning);
            EXPECT_EQ(f->DeviceConnectionState.load(), c.connection_state);
            if (c.update == f->Button15) {
                EXPECT_FALSE(f->ProgrammerFirmwareListLoaded);
                EXPECT_EQ(f->StaticText79->GetLabel(), "-");
                EXPECT_FALSE(f->Button16->IsEnabled());
                EXPECT_FALSE(f->ComboBox2->IsEnabled());
                EXPECT_EQ(f->ComboBox2->GetCount(), 0u);
                for (wxWindow* w : std::vector<wxWindow*>{f->Button14, f->Button1, f->Button11, f->Button17, f->TextCtrl4})
                    EXPECT_TRUE(w->IsEnabled()) << w->GetName();
            }
            // The next pass needs a known state again, since the unit's success and failure have
            // moved it to 23 or 29.
            f->DeviceConnectionState = 13;
            // Entries added in the unit's rows are removed here, so they don't pile up from one
            // pass to the next.
            f->ComboBox2->Clear();
        }
    }
}

// Every end of an upload puts the page's check status back to "-" in black, whatever
// colour the last check gave it; for a card nothing else would (its connection goes on
// without a new connected look).
TEST_F(FrameEvents, UploadEndsLeaveTheCheckStatusNeutral) {
    struct Case {
        const char* what;
        int device;
        std::function<void()> post;
        // The label of the page the upload belongs to: StaticText43 for the unit and the card,
        // StaticText79 for the adapter.
        wxStaticText* status;
    };
    const Case cases[] = {
        {"unit success", DeviceID_Karvo, [&] { f->worker.posters.UpdateGUI_AfterUpgradeSuccess(true, 1.9); }, f->StaticText43},
        {"card success", DeviceID_ProgrammingCard, [&] { f->worker.posters.UpdateGUI_AfterUpgradeSuccess(true, 1.2); },
         f->StaticText43},
        {"unit failure", DeviceID_Karvo, [&] { f->worker.posters.UpdateGUI_AfterUpgradeFailure(true); }, f->StaticText43},
        {"adapter success", DeviceID_None, [&] { f->worker.posters.UpdateGUI_AfterUpgradeProgSuccess(true); }, f->StaticText79},
        {"adapter failure", DeviceID_None, [&] { f->worker.posters.UpdateGUI_AfterUpgradeProgFailure(true); }, f->StaticText79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f->ConnectedDeviceID = c.device;
        f->UpgradeRunning = true;
        // The look a check leaves when it has found a newer version, a green text. Both parts have
        // to go, which is why text and colour are checked one by one below.
        c.status->SetForegroundColour(wxColour(0, 160, 0));
        c.status->SetLabel("Available (version 2.0)");
        Deliver(c.post, c.what);
        EXPECT_EQ(Label(c.status), "-");
        EXPECT_TRUE(HasColour(c.status, 0, 0, 0));
    }
}
