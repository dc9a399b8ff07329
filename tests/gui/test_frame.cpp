// The main window's frame: title, size, notebook, status panels, menus, shared state.
#include <cstdio>
#include <set>
#include <sys/stat.h>

#include <wx/weakref.h>

#include <gtest/gtest.h>

#include "dialogs/comm_error_dialogs.h"
#include "dialogs/license.h"
#include "gui/main_frame.h"
#include "gui_support.h"

using guitest::Click;
using guitest::Find;
using guitest::SharedFrame;

// Every test here works on the frame that SharedFrame returns, so a test that changes a flag, a
// slot or a page has to put it back for the others to find the start state.
TEST(MainFrame, TitleAndFixedClientSizeBelowTheMenuBar) {
    DVM_OSX_MainFrame* f = SharedFrame();
    EXPECT_EQ(f->GetTitle(), "VOKA Control Dororav BETA v1.1");
    EXPECT_EQ(f->GetName(), "frame");
    // ASSERT ends the test at once, while EXPECT records the failure and goes on.
    ASSERT_NE(f->GetMenuBar(), nullptr);
    EXPECT_EQ(f->GetClientSize(), wxSize(920, 680));
    EXPECT_EQ(f->Panel1->GetSize(), wxSize(920, 680));
    // The menu bar lies above the client area, not inside it.
    EXPECT_GT(f->GetSize().y, 680 + 10);
    // Minimum and maximum both equal the present outer size, which leaves the window no other size
    // to take. The missing resize border and maximize box only remove the handles for trying.
    EXPECT_EQ(f->GetMinSize(), f->GetSize());
    EXPECT_EQ(f->GetMaxSize(), f->GetSize());
    EXPECT_FALSE(f->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(f->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(f->HasFlag(wxMINIMIZE_BOX));
    EXPECT_TRUE(f->HasFlag(wxCLOSE_BOX));
}

// This covers resizing from code, which no window style prevents; the equal minimum and maximum
// size have to hold it back.
TEST(MainFrame, ResizingChangesNothing) {
    DVM_OSX_MainFrame* f = SharedFrame();
    const wxSize before = f->GetSize();
    f->SetSize(wxSize(1000, 800));
    // Pending events run before the comparison, so a resize that only takes effect through the
    // event queue would still be noticed.
    guitest::Pump(100);
    EXPECT_EQ(f->GetSize(), before);
    EXPECT_EQ(f->GetClientSize(), wxSize(920, 680));
}

TEST(MainFrame, NotebookTabsKeepTheirBlanks) {
    DVM_OSX_MainFrame* f = SharedFrame();
    wxNotebook* nb = Find<wxNotebook>(f, "ID_NOTEBOOK1");
    // The lookup by name and the public member must give the same object. The lines below
    // dereference nb, so a mismatch stops the test here.
    ASSERT_EQ(nb, f->Notebook1);
    EXPECT_EQ(nb->GetPosition(), wxPoint(0, 5));
    EXPECT_EQ(nb->GetSize(), wxSize(920, 600));
    ASSERT_EQ(nb->GetPageCount(), 3u);
    // wxString(' ', n) is a run of n blanks. The first label is thus 15 + 6 + 15 = 36 characters
    // and the second 8 + 13 + 8 = 29, while the third has no padding. Trimming a label would fail
    // the comparison.
    EXPECT_EQ(nb->GetPageText(0), wxString(' ', 15) + "Update" + wxString(' ', 15));
    EXPECT_EQ(nb->GetPageText(1), wxString(' ', 8) + "Configuration" + wxString(' ', 8));
    EXPECT_EQ(nb->GetPageText(2), "Diagnostic Trouble Codes");
    EXPECT_EQ(nb->GetPage(0)->GetName(), "ID_PANEL2");
    EXPECT_EQ(nb->GetPage(1)->GetName(), "ID_PANEL3");
    EXPECT_EQ(nb->GetPage(2)->GetName(), "ID_PANEL4");
    EXPECT_EQ(nb->GetSelection(), 0);
}

TEST(MainFrame, StatusPanelsStartDisconnected) {
    DVM_OSX_MainFrame* f = SharedFrame();
    wxPanel* status = Find<wxPanel>(f, "ID_PANEL37");
    wxPanel* message = Find<wxPanel>(f, "ID_PANEL38");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(message, nullptr);
    // The numbers fit together: the message panel ends at 7 + 606 = 613, which leaves 7 pixels
    // before the status panel at 620, and that one ends at 620 + 292 = 912, inside the client
    // width of 920. Changing one width means moving its neighbour.
    EXPECT_EQ(status->GetPosition(), wxPoint(620, 607));
    EXPECT_EQ(status->GetSize(), wxSize(292, 58));
    EXPECT_EQ(status->GetBackgroundColour(), wxColour(252, 252, 252));
    EXPECT_EQ(message->GetPosition(), wxPoint(7, 607));
    EXPECT_EQ(message->GetSize(), wxSize(606, 58));
    EXPECT_EQ(message->GetBackgroundColour(), wxColour(220, 220, 220));

    struct Text {
        const char* name;
        const char* label;
        wxPoint pos;
        // True demands pure red. False means that the colour isn't checked at all, not that it
        // must differ from red.
        bool red;
    };
    const Text texts[] = {
        {"ID_STATICTEXT66", "USB-Dromo:", wxPoint(14, 7), false},
        {"ID_STATICTEXT67", "Device:", wxPoint(14, 31), false},
        {"ID_STATICTEXT68", "Disconnected", wxPoint(92, 7), true},
        {"ID_STATICTEXT69", "Disconnected", wxPoint(92, 31), true},
        {"ID_STATICTEXT70", "", wxPoint(20, 30), false},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        wxStaticText* st = Find<wxStaticText>(f, t.name);
        // A missing text ends the whole test, not just this round of the loop; the trace above
        // tells which name it was.
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->GetLabel(), t.label);
        EXPECT_EQ(st->GetPosition(), t.pos);
        EXPECT_EQ(st->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        if (t.red) {
            EXPECT_EQ(st->GetForegroundColour(), wxColour(255, 0, 0));
        }
    }
    // Positions count from the parent, so the table only makes sense with the right one: (92, 7)
    // is an offset inside the status panel and (20, 30) one inside the message panel.
    EXPECT_EQ(f->StaticText68->GetParent(), status);
    EXPECT_EQ(f->StaticText70->GetParent(), message);
}

TEST(MainFrame, MenusAndTheirEntries) {
    DVM_OSX_MainFrame* f = SharedFrame();
    wxMenuBar* bar = f->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "Advanced");
    EXPECT_EQ(bar->GetMenuLabel(2), "Help");

    struct Entry {
        int menu;
        size_t position;
        long id;
        const char* text;
        const char* help;
    };
    // Each row gives the menu's index in the bar, then the item's index in that menu. GetItemLabel
    // returns the raw label, so the tab and the shortcut after it belong to the expected text.
    const Entry entries[] = {
        {0, 0, DVM_OSX_MainFrame::idMenuQuit, "Quit\tAlt-F4", "Quit the application"},
        {1, 0, DVM_OSX_MainFrame::ID_MENUITEM2, "Selector calibration", ""},
        {2, 0, DVM_OSX_MainFrame::ID_MENUITEM3, "Manuals", ""},
        {2, 1, DVM_OSX_MainFrame::ID_MENUITEM1, "About", ""},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text);
        wxMenu* menu = bar->GetMenu(e.menu);
        // The position is checked first because the item found there is dereferenced without a
        // further test.
        ASSERT_LT(e.position, menu->GetMenuItemCount());
        wxMenuItem* item = menu->FindItemByPosition(e.position);
        EXPECT_EQ(item->GetId(), e.id);
        EXPECT_EQ(item->GetItemLabel(), e.text);
        EXPECT_EQ(item->GetHelp(), e.help);
        EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
    }
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 1u);
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 1u);
    EXPECT_EQ(bar->GetMenu(2)->GetMenuItemCount(), 2u);
    // GetAccel builds a new entry from the part of the label after the tab and hands it to the
    // caller, hence the delete below. It returns null when the label has no shortcut.
    wxAcceleratorEntry* accel = bar->GetMenu(0)->FindItemByPosition(0)->GetAccel();
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(accel->GetKeyCode(), WXK_F4);
    // Equality, not a mask test: a further modifier such as Shift would fail it.
    EXPECT_EQ(accel->GetFlags(), wxACCEL_ALT);
    delete accel;
}

TEST(MainFrame, IdentifiersAreDistinct) {
    std::set<long> ids;
    size_t count = 0;
// The list macro applies this one to each identifier name. The comma joins insertion and counting
// in a single statement, and the semicolon is part of the macro. The set drops equal values while
// the counter doesn't: two names with the same number would give a count of 282 but a set of 281.
#define VOKA_COLLECT(name) ids.insert(DVM_OSX_MainFrame::name), ++count;
    VOKA_MAIN_FRAME_IDS(VOKA_COLLECT)
#undef VOKA_COLLECT
    EXPECT_EQ(count, 282u);
    // A new identifier in the list changes both expected numbers.
    EXPECT_EQ(ids.size(), 282u);
}

TEST(MainFrame, StateAfterConstruction) {
    DVM_OSX_MainFrame* f = SharedFrame();
    // The device state starts at 13, not at zero, unlike the programmer state and the device ID
    // next to it.
    EXPECT_EQ(f->DeviceConnectionState.load(), 13);
    EXPECT_EQ(f->worker.ProgrammerConnectionState, 0);
    EXPECT_EQ(f->ConnectedDeviceID.load(), 0);
    EXPECT_FALSE(f->UpgradeRunning);
    EXPECT_FALSE(f->AppUpdateAvailable);
    EXPECT_FALSE(f->FirmwareBlocked.load());
    EXPECT_FALSE(f->FirmwareListLoaded.load());
    EXPECT_FALSE(f->ProgrammerFirmwareListLoaded);
    EXPECT_FALSE(f->worker.DeviceConnectedOnceFlag);
    EXPECT_FALSE(f->worker.DeviceRepliedOnceFlag);
    EXPECT_FALSE(f->SafeModeFlag);
    EXPECT_FALSE(f->ExitRequestFlag);
    EXPECT_EQ(f->TriggerStatus, 0);
    EXPECT_DOUBLE_EQ(f->OwnVersionNumber, 1.1);
    // The macro must expand to a string literal, since the compiler joins it with the text that
    // follows.
    EXPECT_EQ(f->ResourcesFolder, VOKA_SOURCE_DIR "/resources");
    ASSERT_NE(f->karvo, nullptr);
    // The marker exists in this run's data folder, so no prompt is due.
    EXPECT_TRUE(f->AgreementPromptFlag);
    EXPECT_FALSE(f->DialogLicense->IsShown());
}

// Without the marker the licence is asked for once the window runs; refusing it closes
// the window and leaves no marker behind.
TEST(MainFrame, MissingMarkerBringsThePromptAndRefusalCloses) {
    const std::string marker = guitest::MarkerDir() + "/settings.ini";
    // The marker is moved away before the frame is built, so neither the constructor nor the
    // running window can find it. Renaming, unlike deleting, keeps its content for the way back.
    ASSERT_EQ(std::rename(marker.c_str(), (marker + ".away").c_str()), 0);
    DVM_OSX_MainFrame* f = guitest::NewFrame();
    // The weak reference turns null when the window is destroyed, whereas f would keep its old
    // value. It is the only way below to tell whether the frame still exists.
    wxWeakRef<wxFrame> alive(f);
    f->Show(true);
    bool prompted = false;
    wxTimer poll;
    // A modal dialog runs its own event loop until it is answered, so the answer has to come from
    // an event. Timer events still arrive in that loop.
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The order matters: alive is tested before f is dereferenced, as a tick may come after
        // the window is gone. The flag keeps a later tick from clicking a second time.
        if (alive && f->DialogLicense->IsModal() && !prompted) {
            prompted = true;
            Click(f->DialogLicense->Button2);  // "Exit Program"
        }
    });
    poll.Start(50);
    // From here up to the restoring rename only EXPECT is used, so a failed check still reaches
    // that rename and later tests find their marker.
    EXPECT_TRUE(guitest::PumpUntil([&] { return !alive; }, 10000)) << "the window stayed open";
    poll.Stop();
    EXPECT_TRUE(prompted);
    struct stat st;
    // stat returns 0 for an existing file, so any other result means that no marker was written.
    EXPECT_NE(stat(marker.c_str(), &st), 0) << "refusal left a marker";
    ASSERT_EQ(std::rename((marker + ".away").c_str(), marker.c_str()), 0);
}

// The slot table: code, data block, dialog and pending flag of every pre-built command.
TEST(MainFrame, CommandSlots) {
    DVM_OSX_MainFrame* f = SharedFrame();
    struct Expect {
        int code;
        bool pending_flag;
        wxDialog* dialog;
        void* data;
    };
    // The code is also the index into KarvoSlots. Codes 8, 9 and 10 share one upgrade block and
    // have no pending flag; codes 3 and 6 have a block of their own. The get() calls only lend the
    // pointers.
    const Expect device[] = {
        {0, true, f->DialogErrorReadConfig, nullptr},
        {1, true, nullptr, nullptr},
        {2, true, f->DialogErrorReadStatistics, nullptr},
        {3, true, f->DialogErrorResetStatistics, f->ResetStatisticsData.get()},
        {4, true, f->DialogErrorRestoreDefault, nullptr},
        {5, true, nullptr, nullptr},
        {6, true, f->DialogErrorSaveConfig, f->SaveConfigData.get()},
        {7, true, f->DialogErrorClearErrors, nullptr},
        {8, false, nullptr, f->UnitUpgrade.get()},
        {9, false, nullptr, f->UnitUpgrade.get()},
        {10, false, nullptr, f->UnitUpgrade.get()},
    };
    for (const Expect& e : device) {
        SCOPED_TRACE(e.code);
        CommandSlot& s = f->KarvoSlots[e.code];
        EXPECT_EQ(s.record.code, e.code);
        EXPECT_EQ(s.record.abort.load(), 0);
        EXPECT_EQ(s.hasPending, e.pending_flag);
        EXPECT_FALSE(s.pending);
        EXPECT_EQ(s.errorDialog, e.dialog);
        EXPECT_EQ(s.record.data, e.data);
        // The slot holds the data pointer twice, in the record that gets queued and in itself, and
        // both must name the same block.
        EXPECT_EQ(s.data, e.data);
    }
    // The remaining codes are uniform: a pending flag, but neither dialog nor data.
    for (int code = 11; code <= 19; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(f->KarvoSlots[code].record.code, code);
        EXPECT_TRUE(f->KarvoSlots[code].hasPending);
        EXPECT_EQ(f->KarvoSlots[code].errorDialog, nullptr);
        EXPECT_EQ(f->KarvoSlots[code].record.data, nullptr);
    }
    // Code 0 appears again here and in the programmer slots, so a code identifies a command only
    // within its own group of slots.
    EXPECT_EQ(f->ReportSlot.record.code, 0);
    EXPECT_TRUE(f->ReportSlot.hasPending);
    EXPECT_EQ(f->ReportSlot.record.data, f->ReportData.get());
    for (int code = 0; code < 3; ++code) {
        EXPECT_EQ(f->ProgrammerSlots[code].record.code, code);
        EXPECT_FALSE(f->ProgrammerSlots[code].hasPending);
        EXPECT_EQ(f->ProgrammerSlots[code].record.data, f->AdapterUpgrade.get());
    }
    // The six dialogs are distinct and of their classes.
    EXPECT_NE(dynamic_cast<Dlg_Error_Read_Karvo_Config*>(f->KarvoSlots[0].errorDialog), nullptr);
    // The cast gives null for a dialog of another class, which catches two dialogs swapped between
    // slots.
    EXPECT_NE(dynamic_cast<Dlg_Error_Save_Karvo_Config*>(f->KarvoSlots[6].errorDialog), nullptr);
    EXPECT_NE(dynamic_cast<Dlg_Error_Clear_Karvo_Errors*>(f->KarvoSlots[7].errorDialog), nullptr);
}

TEST(MainFrame, DataBlocksStartEmpty) {
    DVM_OSX_MainFrame* f = SharedFrame();
    const SaveConfigRequest& save = *f->SaveConfigData;
    for (uint8_t p : save.parameters) EXPECT_EQ(p, 0);
    // One sum covers eight fields: a single field starting at 2 makes it 2 and fails, without
    // telling which field it was.
    EXPECT_EQ(save.cycle_detection + save.block_shot + save.rifle_type + save.sniper_delay + save.aug_mode +
                  save.aug_config1 + save.aug_config2 + save.trigger_equalizer,
              0);
    EXPECT_TRUE(save.note.empty());
    const ReportRequest& r = *f->ReportData;
    EXPECT_TRUE(r.user_note.empty() && r.email.empty() && r.first_name.empty() && r.last_name.empty() &&
                r.country.empty() && r.file_path.empty());
    EXPECT_FALSE(r.send);
    EXPECT_EQ(*f->ResetStatisticsData, 0);
    // For both upgrade blocks the start state is 3, not 0, with the web flag off.
    EXPECT_EQ(f->UnitUpgrade->UnitUpgradeState, 3);
    EXPECT_FALSE(f->UnitUpgrade->UnitUpgradeFromWeb);
    EXPECT_EQ(f->AdapterUpgrade->AdapterUpgradeState, 3);
    EXPECT_FALSE(f->AdapterUpgrade->AdapterUpgradeFromWeb);
}

// The posting rule on a slot of the real window: one post while pending, the abort byte
// cleared by the post, the record copied into the queue.
TEST(MainFrame, SlotPostsOnceWhilePending) {
    DVM_OSX_MainFrame* f = SharedFrame();
    CommandSlot& slot = f->KarvoSlots[KCmd_ReadConfig];
    // The abort byte is set first so that its clearing by the post can be seen.
    slot.SetAbort();
    // True asks for the abort byte to be cleared before the record is copied. The result tells
    // whether something was posted; the second call finds the slot pending and refuses.
    EXPECT_TRUE(slot.PostIfIdle(f->QueueKarvoCommands, true));
    EXPECT_FALSE(slot.PostIfIdle(f->QueueKarvoCommands, true));
    EXPECT_TRUE(slot.IsPending());
    QueueKCmd got;
    // A timeout of 0 takes what is already queued and never waits. This only works while nothing
    // else receives from this queue.
    ASSERT_EQ(f->QueueKarvoCommands.ReceiveTimeout(0, got), wxMSGQUEUE_NO_ERROR);
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.abort.load(), 0);
    // The timeout shows that the refused call left nothing in the queue.
    EXPECT_EQ(f->QueueKarvoCommands.ReceiveTimeout(0, got), wxMSGQUEUE_TIMEOUT);
    // An abort set afterwards travels with the next re-post, not with the copy taken.
    slot.SetAbort();
    EXPECT_EQ(got.abort.load(), 0);
    // Post doesn't ask for the pending flag: the slot is still pending from the first post, yet a
    // second record goes out, this time with the abort byte set.
    slot.Post(f->QueueKarvoCommands);
    ASSERT_EQ(f->QueueKarvoCommands.ReceiveTimeout(0, got), wxMSGQUEUE_NO_ERROR);
    EXPECT_TRUE(got.IsAborted());
    // Device code 1 posts without touching the abort byte.
    slot.SetPending(false);
    // With the flag cleared the slot is idle again, so this posts. False leaves the abort byte as
    // it was, and the copy arrives aborted.
    EXPECT_TRUE(slot.PostIfIdle(f->QueueKarvoCommands, false));
    ASSERT_EQ(f->QueueKarvoCommands.ReceiveTimeout(0, got), wxMSGQUEUE_NO_ERROR);
    EXPECT_TRUE(got.IsAborted());
    // Pending flag and abort byte return to the values that the slot table test expects of this
    // same slot.
    slot.SetPending(false);
    slot.record.abort.store(0);
}

TEST(MainFrame, LookUpsByNumber) {
    DVM_OSX_MainFrame* f = SharedFrame();
    // The index is the parameter number, not the number in the name: parameter 2 belongs to
    // ID_RADIOBOX18, between 2 and 4.
    const char* const boxes[11] = {"ID_RADIOBOX1", "ID_RADIOBOX2", "ID_RADIOBOX18", "ID_RADIOBOX4",
                                   "ID_RADIOBOX5", "ID_RADIOBOX6", "ID_RADIOBOX7", "ID_RADIOBOX8",
                                   "ID_RADIOBOX9", "ID_RADIOBOX10", "ID_RADIOBOX11"};
    for (unsigned p = 0; p < 11; ++p) {
        ASSERT_NE(f->GetRadioBoxConfig(p), nullptr);
        EXPECT_EQ(f->GetRadioBoxConfig(p)->GetName(), boxes[p]);
    }
    EXPECT_EQ(f->GetRadioBoxConfig(11), nullptr);
    // 0xFFFFFFFF is what -1 becomes as a 32-bit unsigned number, so a negative index must end in
    // null as well, just like 11, the first one past the end.
    EXPECT_EQ(f->GetRadioBoxConfig(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(f->GetPanelError(30), nullptr);
    EXPECT_EQ(f->GetPanelError(0xFFFFFFFFu), nullptr);
}

// The confirmation questions and the file choosers the frame keeps for the whole run.
TEST(MainFrame, StandardDialogs) {
    DVM_OSX_MainFrame* f = SharedFrame();
    struct Question {
        wxMessageDialog* dialog;
        const char* message;
        const char* caption;
    };
    const Question questions[] = {
        {f->MessageDialogRestoreFactory.get(), "Do you want to restore factory settings?", "Configuration"},
        {f->MessageDialogClearErrors.get(), "Do you want to clear all DTC?", "Errors"},
        // The unit's question ends in a blank, the adapter's does not.
        {f->MessageDialogAbortUpgrade.get(), "Do you want to abort current upgrade? ", "Abort"},
        {f->MessageDialogAbortProgUpgrade.get(), "Do you want to abort current upgrade?", "Abort"},
    };
    for (const Question& q : questions) {
        SCOPED_TRACE(q.message);
        ASSERT_NE(q.dialog, nullptr);
        EXPECT_EQ(q.dialog->GetMessage(), q.message);
        EXPECT_EQ(q.dialog->GetCaption(), q.caption);
        const long style = q.dialog->GetMessageDialogStyle();
        // The mask keeps only the button bits. Equality with wxYES_NO then means both Yes and No,
        // and neither OK nor Cancel.
        EXPECT_EQ(style & (wxYES_NO | wxOK | wxCANCEL), wxYES_NO);
        EXPECT_FALSE(q.dialog->IsShown());
    }

    struct Chooser {
        wxFileDialog* dialog;
        const char* file;
        const char* wildcard;
        long mode;
    };
    const Chooser choosers[] = {
        {f->FileDialogFirmware.get(), "", "Bin files (*.bin)|*.bin", wxFD_OPEN},
        {f->FileDialogReport.get(), "report.txt", "Txt files (*.txt)|*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT},
        {f->FileDialogProgFirmware.get(), "", "Bin files (*.bin)|*.bin", wxFD_OPEN},
    };
    for (const Chooser& c : choosers) {
        SCOPED_TRACE(c.wildcard);
        ASSERT_NE(c.dialog, nullptr);
        EXPECT_EQ(c.dialog->GetMessage(), "Select file");
        EXPECT_EQ(c.dialog->GetWildcard(), c.wildcard);
        EXPECT_EQ(c.dialog->GetFilename(), c.file);
        // Masked the same way: an open dialog must not carry a save bit, and the report chooser
        // needs the overwrite question along with saving.
        EXPECT_EQ(c.dialog->GetWindowStyleFlag() & (wxFD_OPEN | wxFD_SAVE | wxFD_OVERWRITE_PROMPT), c.mode);
    }
    // The two firmware choosers look alike but must be separate objects, so that a file picked for
    // one isn't carried over to the other.
    EXPECT_NE(f->FileDialogFirmware.get(), f->FileDialogProgFirmware.get());
}
