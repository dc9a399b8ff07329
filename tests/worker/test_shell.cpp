// The main notebook's page guard, the menus, Quit and close, the wizard relays, the
// communication-error dialogs' Abort, and the licence prompt.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dialogs/comm_error_dialogs.h"
#include "dialogs/license.h"
#include "dialogs/manuals.h"
#include "dialogs/report_userdata.h"
#include "dialogs/selconf.h"
#include "events.h"
#include "gui/acceptance_marker.h"
#include "worker_support.h"

using namespace wtest;

namespace {

// Each test gets its own main window, and the worker is stopped straight after construction.
// Records posted to the command queues therefore stay there for the test to count, and pending
// flags change only when the window's handlers or the test change them.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        f = NewFrame();
        StopWorker(f);
    }
    // Runs with f == nullptr after the two Quit tests, which have already watched the window
    // disappear.
    void TearDown() override { CloseFrame(f); }
    // ProcessEvent runs the menu handler before it returns; the Pump afterwards delivers what that
    // handler may have queued.
    void Menu(long id) {
        wxCommandEvent ev(wxEVT_MENU, static_cast<int>(id));
        ev.SetEventObject(f);
        f->GetEventHandler()->ProcessEvent(ev);
        Pump(10);
    }
    // Looks the window up by id because wxWidgets deletes a closed top-level window later, from
    // the event loop, after which a pointer to it dangles. Take the id while the window still
    // exists.
    bool Gone(wxWindowID id) {
        return PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 3000);
    }
    DVM_OSX_MainFrame* f = nullptr;
};

}  // namespace

TEST_F(Shell, PageGuardRefusesWithItsReasonAndAllowsOtherwise) {
    // The rows also fix the order of the reasons: with a programming card and blocked firmware
    // together (third row) the red firmware message wins over the black one. A running upload
    // refuses the page without writing anything.
    struct Case {
        int device;
        bool blocked;
        bool upgrade;
        bool allowed;
        const char* message;  // null: the message line keeps what it showed
        unsigned char r, g, b;
    } cases[] = {
        {DeviceID_ProgrammingCard, false, false, false, "Other tabs are currently not available.", 0, 0, 0},
        {DeviceID_Karvo, true, false, false, "Unsupported KARVO firmware - contact with VOKA to get more information.", 255, 0, 0},
        {DeviceID_ProgrammingCard, true, false, false, "Unsupported KARVO firmware - contact with VOKA to get more information.", 255, 0, 0},
        {DeviceID_Karvo, false, true, false, nullptr, 0, 0, 0},
        {DeviceID_Karvo, false, false, true, "", 0, 0, 0},
        {DeviceID_None, false, false, true, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.device << c.blocked << c.upgrade);
        // ChangeSelection sends no page-changing event, so going back to page 0 bypasses the
        // guard, unlike the SetSelection below.
        f->Notebook1->ChangeSelection(0);
        // A colour and a text that no row expects, so a label the guard did not write is told
        // apart from one it did.
        f->StaticText70->SetForegroundColour(wxColour(1, 2, 3));
        f->StaticText70->SetLabel("before");
        f->ConnectedDeviceID = c.device;
        f->FirmwareBlocked = c.blocked;
        f->UpgradeRunning = c.upgrade;
        f->Notebook1->SetSelection(2);  // passes through the guard
        Pump(5);
        EXPECT_EQ(f->Notebook1->GetSelection(), c.allowed ? 2 : 0);
        if (c.message == nullptr) {
            // For the upload row the page stays at 0 and the label still reads "before".
            EXPECT_EQ(Label(f->StaticText70), "before");
        } else {
            EXPECT_EQ(Label(f->StaticText70), c.message);
            EXPECT_TRUE(HasColour(f->StaticText70, c.r, c.g, c.b));
        }
    }
    f->UpgradeRunning = false;
    f->ConnectedDeviceID = 0;
    f->FirmwareBlocked = false;
}

TEST_F(Shell, MenusShowTheirWindowsAndTheAboutBox) {
    // The window was built in SetUp, before this variable was set, so the text can only appear if
    // it is read when the box opens. The "&" shows that the message is not treated as a label with
    // a mnemonic.
    setenv("VOKA_ABOUT_TEXT", "Made for tests & more", 1);
    std::string message, caption;
    {
        // Answers the box with OK so that Menu() returns without a user. The texts are copied
        // inside the callback, while the dialog object surely exists, and the block ends the
        // answerer before the other windows are opened.
        ModalAnswerer answer([&](wxDialog* d) {
            if (auto* m = dynamic_cast<wxMessageDialogBase*>(d)) {
                message = std::string(m->GetMessage().utf8_str());
                caption = std::string(m->GetTitle().utf8_str());
            }
            return wxID_OK;
        });
        Menu(DVM_OSX_MainFrame::ID_MENUITEM1);
        EXPECT_EQ(answer.seen.size(), 1u);
    }
    EXPECT_EQ(message, "VOKA Control Dororav BETA v1.1\n\nMade for tests & more");
    EXPECT_EQ(caption, "About VOKA Control Dororav");
    unsetenv("VOKA_ABOUT_TEXT");

    // These two windows are opened without an answerer and are still shown once Menu() has
    // returned, so they do not block the main window.
    Menu(DVM_OSX_MainFrame::ID_MENUITEM2);
    EXPECT_TRUE(f->DialogSelConf->IsShown());
    Menu(DVM_OSX_MainFrame::ID_MENUITEM3);
    EXPECT_TRUE(reinterpret_cast<wxWindow*>(f->DialogManuals)->IsShown());

    // Filled first, so that the empty label at the end proves the button's handler cleared it.
    f->StaticText70->SetLabel("something");
    wxCommandEvent click(wxEVT_BUTTON, static_cast<int>(DVM_OSX_MainFrame::ID_BUTTON27));
    click.SetEventObject(f->Button27);
    // Sent to the button itself; a command event that is not handled there travels up to its
    // parents, as a real press does.
    f->Button27->GetEventHandler()->ProcessEvent(click);
    Pump(10);
    EXPECT_TRUE(reinterpret_cast<wxWindow*>(f->DialogUserData)->IsShown());
    EXPECT_EQ(Label(f->StaticText70), "");
}

TEST_F(Shell, QuitIsIgnoredDuringAnUploadTheCloseButtonIsNot) {
    // Taken now, because f must not be read once the window may have been deleted.
    const wxWindowID id = f->GetId();
    f->UpgradeRunning = true;
    Menu(DVM_OSX_MainFrame::idMenuQuit);
    Pump(50);
    // An ASSERT, since the next step calls into f and would use a deleted window if Quit had
    // closed it.
    ASSERT_NE(wxWindow::FindWindowById(id), nullptr) << "Quit closed the window during an upload";
    // The upload flag is still set here, so the window has to go although Quit was refused in the
    // same state.
    f->Close(false);  // the window's close button
    EXPECT_TRUE(Gone(id));
    // Keeps TearDown from handing on a pointer to the deleted window.
    f = nullptr;
}

TEST_F(Shell, QuitClosesWithoutAnUpload) {
    const wxWindowID id = f->GetId();
    Menu(DVM_OSX_MainFrame::idMenuQuit);
    EXPECT_TRUE(Gone(id));
    f = nullptr;
}

TEST_F(Shell, WizardRelaysPostOneCommandPerPressWhilePending) {
    struct Case {
        const wxEventType* type;
        int code;
    } cases[] = {
        {&MY_EVT_CONF_SEL_START, 11},     {&MY_EVT_CONF_SEL_START2, 12},   {&MY_EVT_CONF_SEL_SAFE, 14},
        {&MY_EVT_CONF_SEL_SEMI, 15},      {&MY_EVT_CONF_SEL_AUTO, 13},     {&MY_EVT_CONF_SEL_SAFE_SEMI, 16},
        {&MY_EVT_CONF_SEL_SEMI_AUTO, 17}, {&MY_EVT_CONF_SEL_UPDATE, 18},   {&MY_EVT_CONF_SEL_UPDATE2, 19},
    };
    // The event carries the selector dialog's id, which the relay requires; the last check of this
    // test sends another id.
    auto send = [&](wxEventType type) {
        wxCommandEvent ev(type, static_cast<int>(DVM_OSX_MainFrame::ID_DIALOG_CONFIGURE_SELECTOR));
        f->GetEventHandler()->ProcessEvent(ev);
    };
    // A timeout of 0 takes what is queued and returns as soon as the queue is empty. The codes
    // keep their queue order, so both a wrong code and a duplicate show up in the comparison.
    auto drain = [&] {
        std::vector<int> codes;
        QueueKCmd k;
        while (f->QueueKarvoCommands.ReceiveTimeout(0, k) == wxMSGQUEUE_NO_ERROR) codes.push_back(k.code);
        return codes;
    };
    // Discards whatever start-up may have queued, so the first count starts from an empty queue.
    drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Set beforehand, so that a cleared byte after the press can only come from the relay.
        f->KarvoSlots[c.code].record.abort.store(1);
        send(*c.type);
        // The second press finds the slot pending and posts nothing: for the first row the queue
        // then holds {11}, not {11, 11}.
        send(*c.type);
        EXPECT_EQ(drain(), std::vector<int>{c.code});
        EXPECT_TRUE(f->KarvoSlots[c.code].IsPending());
        EXPECT_FALSE(f->KarvoSlots[c.code].record.IsAborted()) << "the relay clears the abort byte";
        // Does by hand what the worker does at the end of a step; without it the next press would
        // be swallowed as well.
        f->KarvoSlots[c.code].SetPending(false);
        send(*c.type);
        EXPECT_EQ(drain().size(), 1u) << "posted again once the worker ended the step";
        f->KarvoSlots[c.code].SetPending(false);
    }
    // Abort is no queued command, so nothing may arrive in the queue.
    send(MY_EVT_CONF_SEL_ABORT);
    EXPECT_TRUE(drain().empty());
    // Only the wizard's own id is relayed.
    wxCommandEvent other(MY_EVT_CONF_SEL_START, 12345);
    // The pending flag of slot 11 was cleared in the loop, so the empty queue is due to the
    // foreign id and not to a step still pending.
    f->GetEventHandler()->ProcessEvent(other);
    EXPECT_TRUE(drain().empty());
}

namespace {

// Ties one dialog to the command slot whose abort byte it sets and to the two posters that open
// and end it. The members are functions of the frame because each test builds a new one, with new
// dialog pointers.
struct ErrorDialogCase {
    const char* name;
    // Index into KarvoSlots; the codes used are 6, 0, 2, 3, 4 and 7, so the row number cannot
    // replace it.
    int code;
    std::function<wxDialog*(DVM_OSX_MainFrame*)> dialog;
    std::function<void(DVM_OSX_MainFrame*, const std::string&)> start;
    std::function<void(DVM_OSX_MainFrame*)> stop;
};

std::vector<ErrorDialogCase> ErrorDialogCases() {
    return {
        {"save", 6, [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorSaveConfig; },
         [](DVM_OSX_MainFrame* f, const std::string& t) { f->worker.posters.UpdateGUI_Message_Error_Save_Config_Start(t); },
         [](DVM_OSX_MainFrame* f) { f->worker.posters.UpdateGUI_Message_Error_Save_Config_Stop(); }},
        {"read", 0, [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorReadConfig; },
         [](DVM_OSX_MainFrame* f, const std::string& t) { f->worker.posters.UpdateGUI_Message_Error_Read_Config_Start(t); },
         [](DVM_OSX_MainFrame* f) { f->worker.posters.UpdateGUI_Message_Error_Read_Config_Stop(); }},
        {"statistics", 2, [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorReadStatistics; },
         [](DVM_OSX_MainFrame* f, const std::string& t) { f->worker.posters.UpdateGUI_Message_Error_Read_Statistics_Start(t); },
         [](DVM_OSX_MainFrame* f) { f->worker.posters.UpdateGUI_Message_Error_Read_Statistics_Stop(); }},
        {"reset statistics", 3, [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorResetStatistics; },
         [](DVM_OSX_MainFrame* f, const std::string& t) { f->worker.posters.UpdateGUI_Message_Error_Reset_Statistics_Start(t); },
         [](DVM_OSX_MainFrame* f) { f->worker.posters.UpdateGUI_Message_Error_Reset_Statistics_Stop(); }},
        {"restore", 4, [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorRestoreDefault; },
         [](DVM_OSX_MainFrame* f, const std::string& t) { f->worker.posters.UpdateGUI_Message_Error_Restore_Default_Config_Start(t); },
         [](DVM_OSX_MainFrame* f) { f->worker.posters.UpdateGUI_Message_Error_Restore_Default_Config_Stop(); }},
        {"clear", 7, [](DVM_OSX_MainFrame* f) -> wxDialog* { return f->DialogErrorClearErrors; },
         [](DVM_OSX_MainFrame* f, const std::string& t) { f->worker.posters.UpdateGUI_Message_Error_Clear_Errors_Start(t); },
         [](DVM_OSX_MainFrame* f) { f->worker.posters.UpdateGUI_Message_Error_Clear_Errors_Stop(); }},
    };
}

// The label texts of a dialog's window tree.
bool ShowsText(wxWindow* w, const std::string& text) {
    // GetLabelText removes mnemonic markers and turns "&&" into "&". A dialog that set "Error &
    // retry" unescaped would lose the ampersand here and not match.
    if (auto* t = dynamic_cast<wxStaticText*>(w))
        if (std::string(t->GetLabelText().utf8_str()) == text) return true;
    // Depth first, ending at the first match, so the text may sit in a nested panel.
    for (wxWindow* c : w->GetChildren())
        if (ShowsText(c, text)) return true;
    return false;
}

}  // namespace

TEST_F(Shell, CommunicationErrorDialogEndsByStopAbortOrCloseBox) {
    enum Ending { Stop, Abort, CloseBox };
    // Six dialogs with three endings each give 18 rounds on one frame, so every dialog must also
    // open again after it was ended.
    for (const ErrorDialogCase& c : ErrorDialogCases()) {
        for (Ending ending : {Stop, Abort, CloseBox}) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << ending);
            wxDialog* dialog = c.dialog(f);
            ASSERT_NE(dialog, nullptr);
            // The same slot serves three rounds; without this the byte set by Abort would still be
            // there for later checks.
            f->KarvoSlots[c.code].record.abort.store(0);
            bool shown_text = false;
            bool was_modal = false;
            ModalAnswerer answer([&](wxDialog* d) {
                // wxID_NONE lets a dialog open normally, while another id would answer it without
                // showing it.
                if (d != dialog) return static_cast<int>(wxID_NONE);
                shown_text = ShowsText(d, "Error & retry");
                // The callback runs before the modal loop starts. CallAfter puts the ending off
                // until that loop handles events, when IsModal() can be true and the dialog can
                // really be ended.
                d->CallAfter([&, d] {
                    was_modal = d->IsModal();
                    if (ending == Abort) {
                        wxWindow* button = wxWindow::FindWindowByName("ID_BUTTON1", d);
                        // A failed ASSERT leaves just this lambda; the dialog then stays open
                        // until the watchdog ends it.
                        ASSERT_NE(button, nullptr);
                        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                        click.SetEventObject(button);
                        button->GetEventHandler()->ProcessEvent(click);
                    } else if (ending == CloseBox) {
                        wxCloseEvent close(wxEVT_CLOSE_WINDOW, d->GetId());
                        close.SetEventObject(d);
                        // Makes the close event refusable, as it is when a user clicks the close
                        // box.
                        close.SetCanVeto(true);
                        d->GetEventHandler()->ProcessEvent(close);
                    } else {
                        c.stop(f);
                    }
                });
                return static_cast<int>(wxID_NONE);
            });
            // A dialog that ignores its ending would keep the nested modal loop running and the
            // PumpUntil below would not return. The timer still fires inside that loop and breaks
            // it off.
            wxTimer watchdog;
            bool fired = false;
            watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                fired = true;
                if (dialog->IsModal()) dialog->EndModal(-1);
            });
            watchdog.StartOnce(5000);
            c.start(f, "Error & retry");
            // The dialog is not modal before it opens either, so the wait also needs the answerer
            // to have seen it.
            PumpUntil([&] { return !answer.seen.empty() && !dialog->IsModal(); }, 6000);
            Pump(20);
            watchdog.Stop();
            EXPECT_FALSE(fired) << "the dialog stayed open";
            EXPECT_TRUE(was_modal);
            EXPECT_TRUE(shown_text) << "the payload's text, & shown as it is";
            // Abort and the close box both set the byte; a stop from the worker leaves it at 0.
            EXPECT_EQ(f->KarvoSlots[c.code].record.IsAborted(), ending != Stop);
        }
    }
}

TEST_F(Shell, StopWithoutAnOpenDialogChangesNothing) {
    // Compared with a starting count instead of zero, as other payloads may exist already. A stop
    // that finds no dialog must still release what it posted.
    long baseline = WorkerPayloadsOutstanding();
    for (const ErrorDialogCase& c : ErrorDialogCases()) c.stop(f);
    Pump(20);
    EXPECT_EQ(WorkerPayloadsOutstanding(), baseline);
    for (const ErrorDialogCase& c : ErrorDialogCases()) {
        EXPECT_FALSE(c.dialog(f)->IsShown()) << c.name;
        EXPECT_FALSE(f->KarvoSlots[c.code].record.IsAborted()) << c.name;
    }
}

// ---- the licence prompt (a fresh data folder without the marker) ----

namespace {

// Each test starts without the marker, and TearDown goes back to a data folder that has it, so
// that later tests do not meet the prompt.
class Prompt : public ::testing::Test {
protected:
    void SetUp() override { UseDataHome(false); }
    void TearDown() override { UseDataHome(true); }
};

}  // namespace

TEST_F(Prompt, AcceptingCreatesTheMarkerOnce) {
    ASSERT_FALSE(voka::AcceptanceMarkerExists());
    int prompts = 0;
    // Installed before the window is built, because the prompt may open as soon as events are
    // handled.
    ModalAnswerer answer([&](wxDialog* d) {
        if (dynamic_cast<License*>(d) == nullptr) return static_cast<int>(wxID_NONE);
        ++prompts;
        return static_cast<int>(wxID_OK);
    });
    DVM_OSX_MainFrame* f = NewFrame();
    EXPECT_TRUE(PumpUntil([&] { return prompts == 1; }, 3000));
    EXPECT_TRUE(voka::AcceptanceMarkerExists());
    struct stat st;
    // An ASSERT, since st holds no usable size when stat fails.
    ASSERT_EQ(stat(voka::AcceptanceMarkerPath().c_str(), &st), 0);
    // The marker is an empty file: its presence alone records the acceptance.
    EXPECT_EQ(st.st_size, 0);
    // A second request in the same run shows nothing.
    f->worker.posters.UpdateGUI_Close_App();
    // Nothing can be waited for when no prompt is expected, so the test pumps for a while and
    // counts again.
    Pump(200);
    EXPECT_EQ(prompts, 1);
    CloseFrame(f);
}

TEST_F(Prompt, RefusingClosesTheWindowAndLeavesNoMarker) {
    ModalAnswerer answer([&](wxDialog* d) {
        return dynamic_cast<License*>(d) != nullptr ? static_cast<int>(wxID_CANCEL) : static_cast<int>(wxID_NONE);
    });
    // The window may be gone as soon as events are processed: take its id first.
    auto* f = new DVM_OSX_MainFrame(wxString::FromUTF8("VOKA Control Dororav"), wxPoint(0, 0), wxSize(920, 680),
                                    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
    const wxWindowID id = f->GetId();
    f->Show();
    // From here on f may point to a deleted window, so it is neither read nor closed again.
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindWindowById(id) == nullptr; }, 4000));
    EXPECT_FALSE(voka::AcceptanceMarkerExists());
}

TEST(PromptWithMarker, NoPromptWhenTheMarkerExists) {
    UseDataHome(true);
    int dialogs = 0;
    // Counts every dialog offered to it, whatever its class, so another unexpected one would fail
    // the test too.
    ModalAnswerer answer([&](wxDialog*) {
        ++dialogs;
        return static_cast<int>(wxID_OK);
    });
    DVM_OSX_MainFrame* f = NewFrame();
    Pump(800);
    EXPECT_EQ(dialogs, 0);
    CloseFrame(f);
}

TEST_F(Shell, EmailHintIsClearedOnlyByItsUnboundHandler) {
    f->TextCtrl5->SetValue("Enter your email here");
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(f->TextCtrl5);
    // Goes through normal event dispatch, so the unchanged hint shows that no binding reaches the
    // handler.
    f->TextCtrl5->GetEventHandler()->ProcessEvent(click);
    Pump(10);
    EXPECT_EQ(std::string(f->TextCtrl5->GetValue().utf8_str()), "Enter your email here") << "the handler is not bound";
    f->OnTcUpdateEmailClick(click);
    EXPECT_TRUE(f->TextCtrl5->GetValue().empty());
    // The handler clears the field for the hint text only; an address already typed has to survive
    // the click.
    f->TextCtrl5->SetValue("user@example.invalid");
    f->OnTcUpdateEmailClick(click);
    EXPECT_EQ(std::string(f->TextCtrl5->GetValue().utf8_str()), "user@example.invalid");
}
