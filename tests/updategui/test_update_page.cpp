// The Update page as a user meets it: the real main window with its worker, the local
// update server and the simulated adapter with a unit or programming card behind it.
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/wx.h>

#include "gui/main_frame.h"
#include "update_page_support.h"

using karvosim::DeviceKind;
using karvosim::DeviceState;
using updategui::BrowserCalls;
using updategui::Click;
using updategui::HasColour;
using updategui::Items;
using updategui::Label;
using updategui::Pick;
using updategui::Pump;
using updategui::PumpUntil;
using Strings = std::vector<std::string>;

namespace {

// Serve puts its files below DVM/, so "app_macos/version.txt" is asked for, and logged by the
// server, under this path.
const char* const kAppList = "/DVM/app_macos/version.txt";

// Answers every modal dialog with `answer` while it lives, counting them.
class ModalAnswer : public wxModalDialogHook {
public:
    // Registering here keeps the hook active for the rest of the object's scope, so a test opens a
    // block around the one click whose question it answers. `before` sees the dialog first, which
    // lets the test check which dialog was asked and with what text.
    explicit ModalAnswer(int answer, std::function<void(wxDialog*)> before = nullptr)
        : answer_(answer), before_(std::move(before)) {
        Register();
    }
    ~ModalAnswer() override { Unregister(); }
    int shown = 0;

protected:
    // wxWidgets calls this from ShowModal before the dialog appears. A return value other than
    // wxID_NONE becomes the result of ShowModal and the dialog is not shown, so a click handler
    // that asks a question gets its answer at once and the test does not block.
    int Enter(wxDialog* dialog) override {
        ++shown;
        if (before_) before_(dialog);
        return answer_;
    }
    void Exit(wxDialog*) override {}

private:
    int answer_;
    std::function<void(wxDialog*)> before_;
};

// Takes the command codes out of the queue in posting order. The zero timeout ends the loop at the
// first empty read, and since reading removes the records, a second call returns just what was
// posted in between. Tests call StopWorker before the click whose commands they read here; a
// running worker could take them first.
template <class Queue>
std::vector<int> Drain(Queue& queue) {
    std::vector<int> codes;
    QueueCmdRecord r;
    while (queue.ReceiveTimeout(0, r) == wxMSGQUEUE_NO_ERROR) codes.push_back(r.code);
    return codes;
}

std::string MessageLine(DVM_OSX_MainFrame* f) { return Label(f->StaticText70); }

class UpdatePageWindow : public updategui::UpdatePageTest {
protected:
    // Unit (T1.9, adapter p1.3) connected, the server up with the application list.
    void OpenWithUnit(const std::function<void(DeviceState&)>& setup = nullptr) {
        // The order matters. The window's constructor asks for the application list, so the list
        // and the server must be there before OpenWindow, and StartSimulator sets the port
        // variable that has to be in place by then. Version 1.1 counts as up to date, so Button11
        // still checks rather than downloads.
        Serve("app_macos/version.txt", "1.1\n");
        StartServer();
        StartSimulator(DeviceKind::Unit, setup);
        OpenWindow();
        ASSERT_TRUE(WaitDevice(DeviceID_Karvo)) << "the unit did not connect";
    }

    // Chooses `path` with the unit's or adapter's Select file button.
    // (The native dialog stands aside: the test answers for it.)
    void ChooseFile(wxWindow* select_button, wxFileDialog* dialog, const std::string& path) {
        int asked = 0;
        // The frame calls this hook for the file name. An empty path returned here acts as Cancel.
        frame->ChooseFirmwareFile = [&](wxFileDialog& shown) {
            ++asked;
            EXPECT_EQ(&shown, dialog) << "each page has its own file dialog";
            return path;
        };
        Click(select_button);
        // The lambda refers to locals of this method, so it must not outlive the call.
        frame->ChooseFirmwareFile = nullptr;
        EXPECT_EQ(asked, 1);
    }

    // Requests after the ones already seen.
    Strings NewRequests(size_t& seen) {
        Pump(50);
        Strings all = Requests();
        // For example, with seen at 1 and three requests logged, this returns the last two and
        // sets seen to 3. A first call with seen at 0 returns everything so far, which tests use
        // to discard the requests made while setting up. The min keeps the start inside the log.
        Strings out(all.begin() + std::min(seen, all.size()), all.end());
        seen = all.size();
        return out;
    }
};

// ---------------------------------------------------------------------- application check

TEST_F(UpdatePageWindow, AppCheckAtStartOffersDownloadAndHandsTheFullAddressToTheBrowser) {
    Serve("app_macos/version.txt", "1.0\r\n1.1\r\n1.2\r\n");
    StartServer();
    OpenWindow();

    // The constructor's last act asked the server once.
    EXPECT_EQ(Requests(), Strings{kAppList});
    EXPECT_EQ(Label(frame->StaticText59), "Available (version 1.2)");
    EXPECT_TRUE(HasColour(frame->StaticText59, 0, 160, 0));
    EXPECT_EQ(Label(frame->Button11), "Download");
    EXPECT_TRUE(frame->AppUpdateAvailable);

    Click(frame->Button11);
    // The call is seen through a log file, which may fill after the click has returned, hence the
    // wait.
    ASSERT_TRUE(PumpUntil([] { return !BrowserCalls().empty(); }, 5000)) << "xdg-open was not called";
    EXPECT_EQ(BrowserCalls(), Strings{"http://" + server->authority() +
                                      "/DVM/app_macos/bin/VOKA_Control_Dororav_1_2_for_macOS.zip"});
    EXPECT_EQ(Requests(), Strings{kAppList}) << "a download click asks the server nothing";
    EXPECT_EQ(Label(frame->StaticText59), "Available (version 1.2)");
}

TEST_F(UpdatePageWindow, AppCheckResultsThroughTheWindow) {
    // Were 1.10 read as one point ten, it would be newer than 1.1 and the page would offer it.
    Serve("app_macos/version.txt", "1.0\n1.10\n");
    StartServer();
    OpenWindow();
    EXPECT_EQ(Label(frame->StaticText59), "Your version is up to date") << "1.10 is 1.1";
    EXPECT_TRUE(HasColour(frame->StaticText59, 0, 0, 0));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* status;
        unsigned char r, g, b;
        bool available;
    };
    // Declared ahead of the table because the lambdas capture it by reference. While it holds a
    // value, the host variable names an unusable server; resetting it ends that override.
    std::unique_ptr<update_test::ScopedEnv> bad_host;
    // The rows run in order on one window. The last row has to undo the fault and the host left by
    // the first two, and it comes last because the button then offers a download, so another click
    // would no longer check.
    const Case cases[] = {
        {"error status", [&] { server->SetFaults(R"({"/DVM/app_macos/version.txt": {"status": 500}})"); },
         "Error during checking upgrade [A1]", 255, 0, 0, false},
        {"malformed host", [&] { bad_host.reset(new update_test::ScopedEnv("VOKA_UPDATE_HOST", "no host!")); },
         "Error during checking upgrade [A2]", 255, 0, 0, false},
        {"newer listed, LF at the end",
         [&] {
             bad_host.reset();
             server->SetFaults("{}");
             Serve("app_macos/version.txt", "1.1\nnot-a-version\n1.9\n");
         },
         "Available (version 1.9)", 0, 160, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Click(frame->Button11);
        EXPECT_EQ(Label(frame->StaticText59), c.status);
        EXPECT_TRUE(HasColour(frame->StaticText59, c.r, c.g, c.b));
        EXPECT_EQ(frame->AppUpdateAvailable, c.available);
        EXPECT_EQ(Label(frame->Button11), c.available ? "Download" : "Check update");
    }
    EXPECT_EQ(frame->NewestAppVersion, "1.9");
}

// ---------------------------------------------------------------------- firmware checks

TEST_F(UpdatePageWindow, NoDeviceAsksNothing) {
    Serve("app_macos/version.txt", "1.1\n");
    Serve("KARVO/version.txt", "2.0\n");
    StartServer();
    OpenWindow();
    // Text left from before, so that the empty line expected below proves the click cleared it.
    frame->StaticText70->SetLabel("old message");
    size_t seen = 0;
    // Discards the application check made by the constructor. From here each result covers just
    // the actions since the previous call.
    NewRequests(seen);

    Click(frame->Button1);
    EXPECT_TRUE(NewRequests(seen).empty());
    EXPECT_EQ(MessageLine(frame), "") << "the message line is cleared first";
    EXPECT_EQ(Label(frame->StaticText43), "-");
    EXPECT_TRUE(Items(frame->ComboBox1).empty());
    EXPECT_FALSE(frame->FirmwareListLoaded.load());
}

TEST_F(UpdatePageWindow, CardAsksTheCardListAndIsOfferedItsNewest) {
    Serve("app_macos/version.txt", "1.1\n");
    Serve("PC/version.txt", "1.7\r\n1.8\r\n1.9");
    StartServer();
    StartSimulator(DeviceKind::Card, [](DeviceState& d) {
        // StartSimulator has already set this to 300 when the setup runs, so the setup's value
        // wins.
        d.boot_window_ms = 0;
        d.program_version = "k1.8";
        d.bootloader_version = "K1.0";
    });
    OpenWindow();
    ASSERT_TRUE(WaitDevice(DeviceID_ProgrammingCard)) << "the card did not connect";
    size_t seen = 0;
    NewRequests(seen);

    Click(frame->Button1);
    // The kind of device connected picks the folder: PC for the card, KARVO for the unit.
    EXPECT_EQ(NewRequests(seen), Strings{"/DVM/PC/version.txt"});
    EXPECT_EQ(Items(frame->ComboBox1), (Strings{"1.7", "1.8", "1.9"}));
    EXPECT_EQ(frame->ComboBox1->GetSelection(), 2);
    EXPECT_TRUE(frame->ComboBox1->IsEnabled());
    EXPECT_EQ(Label(frame->StaticText43), "Available (version 1.9)");
    EXPECT_TRUE(HasColour(frame->StaticText43, 0, 160, 0));
    EXPECT_EQ(frame->SelectedFirmwareVersion, "1.9");
    EXPECT_TRUE(frame->FirmwareListLoaded.load());
    EXPECT_TRUE(frame->Button8->IsEnabled());
}

TEST_F(UpdatePageWindow, UnitAndAdapterChecksThroughTheWindow) {
    OpenWithUnit();
    // The expected results below are measured against these two versions, so a changed simulator
    // default stops the test here rather than failing row by row.
    ASSERT_EQ(frame->karvo->GetVersion(), "T1.9");
    ASSERT_EQ(frame->karvo->GetProgrammerVersion(), "p1.3");

    struct Case {
        const char* name;
        const char* list;    // nullptr: the server answers 404
        Strings items;       // the combo box afterwards
        int selection;
        std::string selected;  // SelectedFirmwareVersion afterwards
        const char* status;
        unsigned char r, g, b;
        bool loaded;
    };
    // The rows share one window and build on each other. The 404 row expects the items 1.8 and 2.0
    // because the previous row listed them. The empty list then clears the items and the
    // selection, while SelectedFirmwareVersion still holds 2.0 from the earlier check.
    const Case unit_cases[] = {
        {"LF after the last line", "1.7\n1.8\n1.9\n", {"1.7", "1.8", "1.9"}, 2, "1.9", "Your version is up to date",
         0, 0, 0, true},
        {"1.10 is 1.1", "1.9\n1.10", {"1.9", "1.10"}, 1, "1.10", "Your version is up to date", 0, 0, 0, true},
        {"empty and bad lines dropped", "1.8\n\n../1\r\n2.0\r\n", {"1.8", "2.0"}, 1, "2.0", "Available (version 2.0)",
         0, 160, 0, true},
        {"404 keeps the combo box", nullptr, {"1.8", "2.0"}, 1, "2.0", "Error during checking upgrade [T1]", 255, 0, 0,
         false},
        {"empty list", "", {}, -1, "2.0", "Not available", 0, 0, 0, false},
    };
    size_t seen = 0;
    NewRequests(seen);
    for (const Case& c : unit_cases) {
        SCOPED_TRACE(c.name);
        if (c.list != nullptr) {
            server->SetFaults("{}");
            Serve("KARVO/version.txt", c.list);
        } else {
            server->SetFaults(R"({"/DVM/KARVO/version.txt": {"status": 404}})");
        }
        Click(frame->Button1);
        EXPECT_EQ(NewRequests(seen), Strings{"/DVM/KARVO/version.txt"});
        EXPECT_EQ(Items(frame->ComboBox1), c.items);
        EXPECT_EQ(frame->ComboBox1->GetSelection(), c.selection);
        EXPECT_EQ(frame->SelectedFirmwareVersion, c.selected);
        EXPECT_EQ(Label(frame->StaticText43), c.status);
        EXPECT_TRUE(HasColour(frame->StaticText43, c.r, c.g, c.b));
        EXPECT_EQ(frame->FirmwareListLoaded.load(), c.loaded);
    }
    EXPECT_FALSE(frame->ComboBox1->IsEnabled()) << "an empty list disables the combo box";

    struct AdapterCase {
        const char* name;
        const char* list;
        const char* status;
        bool loaded;  // and the Update button enabled
    };
    // An up-to-date adapter ends with loaded false, unlike the unit, whose list counts as loaded
    // even when its version is the newest.
    const AdapterCase adapter_cases[] = {
        {"newest equals the adapter's", "1.2\n1.3\n", "Your version is up to date", false},
        {"newer listed", "1.3\n1.4\n", "Available (version 1.4)", true},
        {"server error", nullptr, "Error [T1]", false},
    };
    for (const AdapterCase& c : adapter_cases) {
        SCOPED_TRACE(c.name);
        // A failed check leaves the Update button as it was. In the last row the button is still
        // enabled from the 1.4 row, although the loaded flag goes false.
        const bool button_before = frame->Button15->IsEnabled();
        if (c.list != nullptr) {
            server->SetFaults("{}");
            Serve("USB-Dromo/version.txt", c.list);
        } else {
            server->SetFaults(R"({"/DVM/USB-Dromo/version.txt": {"status": 500}})");
        }
        Click(frame->Button14);
        EXPECT_EQ(NewRequests(seen), Strings{"/DVM/USB-Dromo/version.txt"});
        EXPECT_EQ(Label(frame->StaticText79), c.status);
        EXPECT_EQ(frame->ProgrammerFirmwareListLoaded, c.loaded);
        EXPECT_EQ(frame->Button15->IsEnabled(), c.list != nullptr ? c.loaded : button_before);
    }
    EXPECT_EQ(Items(frame->ComboBox2), (Strings{"1.3", "1.4"}));
}

// ---------------------------------------------------------------------- uploads

TEST_F(UpdatePageWindow, WebUploadDownloadsThePickedUnitVersionAndStartsTheUpload) {
    OpenWithUnit();
    Serve("KARVO/version.txt", "1.8\n1.9\n2.0\n");
    Serve("KARVO/KARVO_1_8.bin", "image of 1.8");
    // The check selects 2.0, the newest. The later pick of 1.8 shows that the upload takes the
    // user's choice, and 1.8 is the one version whose image is on the server.
    Click(frame->Button1);
    ASSERT_TRUE(frame->FirmwareListLoaded.load());
    Pick(frame->ComboBox1, 0);
    EXPECT_EQ(frame->SelectedFirmwareVersion, "1.8");
    StopWorker();  // what the handler posts stays in the queue
    size_t seen = 0;
    NewRequests(seen);

    Click(frame->Button8);
    EXPECT_EQ(NewRequests(seen), Strings{"/DVM/KARVO/KARVO_1_8.bin"});
    EXPECT_EQ(frame->DownloadedImage.str(), "image of 1.8");
    EXPECT_EQ(Drain(frame->QueueKarvoCommands), std::vector<int>{KCmd_UpgradeStart});
    EXPECT_TRUE(frame->UnitUpgrade->UnitUpgradeFromWeb);
    EXPECT_TRUE(frame->UpgradeRunning);
    EXPECT_EQ(MessageLine(frame), "Uploading...");
    EXPECT_FALSE(frame->TimerDeviceConnection.IsRunning());
    for (wxWindow* w : {(wxWindow*)frame->Button8, (wxWindow*)frame->Button1, (wxWindow*)frame->Button14,
                        (wxWindow*)frame->Button2, (wxWindow*)frame->Button11, (wxWindow*)frame->ComboBox1})
        EXPECT_FALSE(w->IsEnabled()) << w->GetName();
    EXPECT_TRUE(frame->Button9->IsEnabled());

    // While it runs, neither Update button nor any check does anything.
    Click(frame->Button8);
    // Click hands the event to the handler even when the button is disabled, so these calls test
    // the refusal in the handlers themselves, not the greyed buttons.
    Click(frame->Button15);
    Click(frame->Button1);
    Click(frame->Button14);
    Click(frame->Button11);
    EXPECT_TRUE(NewRequests(seen).empty());
    EXPECT_TRUE(Drain(frame->QueueKarvoCommands).empty());
    EXPECT_TRUE(Drain(frame->QueueProgrammerCommands).empty());
    EXPECT_EQ(MessageLine(frame), "Uploading...");

    // Neither source notebook changes page, asked by the program or clicked on its tab.
    for (wxNotebook* book : {frame->Notebook2, frame->Notebook3}) {
        // SetSelection goes through wxWidgets, SwitchPageNatively through GTK as a click on the
        // tab does. Both routes have to be refused, so both are tried for each notebook.
        book->SetSelection(1);
        Pump(50);
        EXPECT_EQ(book->GetSelection(), 0) << book->GetName();
        updategui::SwitchPageNatively(book, 1);
        Pump(100);
        EXPECT_EQ(book->GetSelection(), 0) << book->GetName() << " clicked";
    }
    // The Manual page enables Update when it opens, as FileUploadsOfTheUnit shows, so a refused
    // switch must not leave that effect behind.
    EXPECT_FALSE(frame->Button8->IsEnabled()) << "the refused Manual page enables nothing";
    EXPECT_FALSE(frame->Button15->IsEnabled());

    // The abort question: No posts nothing, Yes posts the abort.
    {
        ModalAnswer no(wxID_NO, [&](wxDialog* d) {
            EXPECT_EQ(d, frame->MessageDialogAbortUpgrade.get());
            EXPECT_EQ(std::string(frame->MessageDialogAbortUpgrade->GetMessage().utf8_str()),
                      "Do you want to abort current upgrade? ");
        });
        Click(frame->Button9);
        EXPECT_EQ(no.shown, 1);
    }
    EXPECT_TRUE(Drain(frame->QueueKarvoCommands).empty());
    {
        ModalAnswer yes(wxID_YES);
        Click(frame->Button9);
        EXPECT_EQ(yes.shown, 1);
    }
    EXPECT_EQ(Drain(frame->QueueKarvoCommands), std::vector<int>{KCmd_UpgradeAbort});
}

TEST_F(UpdatePageWindow, WebUploadRefusals) {
    OpenWithUnit([](DeviceState& d) {
        const std::string pcb = "2016_08_03_P_1.0";
        d.pcb.assign(pcb.begin(), pcb.end());
    });
    Serve("KARVO/version.txt", "2.0\n");
    size_t seen = 0;

    // With no list loaded this message comes before the board is looked at; the same click after
    // the check reaches the board test.
    Click(frame->Button8);
    EXPECT_EQ(MessageLine(frame), "Check for updates once again.") << "no list checked yet";
    Click(frame->Button1);
    NewRequests(seen);
    Click(frame->Button8);
    EXPECT_EQ(MessageLine(frame), "Unsupported KARVO version - contact with VOKA to get more information.");
    EXPECT_TRUE(HasColour(frame->StaticText70, 255, 0, 0));
    EXPECT_TRUE(NewRequests(seen).empty()) << "nothing is downloaded for a refused board";
    EXPECT_FALSE(frame->UpgradeRunning);
}

// An Update that ends before its upload begins (no file chosen, the file gone, the image
// not on the server) gives back all its click locked: no upload runs, every control of
// the page is as it was, and the page works as before.
TEST_F(UpdatePageWindow, UpdateEndingBeforeItsUploadReleasesThePage) {
    OpenWithUnit();
    Serve("KARVO/version.txt", "2.0\n");       // KARVO_2_0.bin is not served
    Serve("USB-Dromo/version.txt", "1.5\n");   // nor USB_DROMO_1_5.bin
    update_test::TempDir files;
    // Nothing writes this file, so choosing it gives a path that cannot be opened.
    const std::string gone = files.path() + "/gone.bin";
    Click(frame->Button1);
    ASSERT_TRUE(frame->FirmwareListLoaded.load());
    Click(frame->Button14);
    ASSERT_TRUE(frame->ProgrammerFirmwareListLoaded);
    StopWorker();  // a start command would stay in its queue

    // The rows without a file must come before those that choose one: a chosen path stays with its
    // page, and "First select *.bin file." would not appear after it. The last two rows use the
    // lists loaded above, whose newest versions have no image on the server.
    const struct {
        const char* name;
        bool adapter;
        int page;
        std::string file;  // chosen with Select file first, unless empty
        const char* message;
    } cases[] = {
        {"unit, no file chosen", false, 1, "", "First select *.bin file."},
        {"adapter, no file chosen", true, 1, "", "First select *.bin file."},
        {"unit, the chosen file is gone", false, 1, gone, "Error during reading program file."},
        {"adapter, the chosen file is gone", true, 1, gone, "Error during reading program file."},
        {"unit, the image is not on the server", false, 0, "", "Failed to download program file."},
        {"adapter, the image is not on the server", true, 0, "", "Failed to download program file."},
    };
    const std::vector<wxWindow*> page_controls = {
        frame->Button1,  frame->Button2,  frame->Button8,   frame->Button9,   frame->Button11,
        frame->Button14, frame->Button15, frame->Button16,  frame->Button17,  frame->ComboBox1,
        frame->ComboBox2, frame->TextCtrl3, frame->TextCtrl4, frame->Notebook2, frame->Notebook3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wxNotebook* book = c.adapter ? frame->Notebook3 : frame->Notebook2;
        // The switch comes before the snapshot because changing the page can itself enable or
        // disable the Update button; the comparison is to see the effect of the click alone.
        book->SetSelection(c.page);
        Pump(50);
        if (!c.file.empty())
            ChooseFile(c.adapter ? frame->Button17 : frame->Button2,
                       c.adapter ? frame->FileDialogProgFirmware.get() : frame->FileDialogFirmware.get(), c.file);
        std::vector<bool> before;
        for (wxWindow* w : page_controls) before.push_back(w->IsEnabled());

        Click(c.adapter ? frame->Button15 : frame->Button8);
        EXPECT_EQ(MessageLine(frame), c.message);
        EXPECT_FALSE(frame->UpgradeRunning);
        for (size_t i = 0; i < page_controls.size(); ++i)
            EXPECT_EQ(page_controls[i]->IsEnabled(), before[i]) << page_controls[i]->GetName();
        EXPECT_TRUE(Drain(frame->QueueKarvoCommands).empty());
        EXPECT_TRUE(Drain(frame->QueueProgrammerCommands).empty());
    }

    // Nothing stays locked: the source pages change and the checks ask the server again.
    frame->Notebook2->SetSelection(1);
    Pump(50);
    // During an upload this switch is refused and the checks ask nothing, so their working here
    // shows that no running state is left.
    EXPECT_EQ(frame->Notebook2->GetSelection(), 1);
    size_t seen = 0;
    NewRequests(seen);
    Click(frame->Button1);
    Click(frame->Button14);
    EXPECT_EQ(NewRequests(seen), (Strings{"/DVM/KARVO/version.txt", "/DVM/USB-Dromo/version.txt"}));
}

TEST_F(UpdatePageWindow, FileUploadsOfTheUnit) {
    OpenWithUnit();
    update_test::TempDir files;  // readable by an unprivileged user
    const std::string image = files.Write("unit.bin", "unit image bytes");
    const std::string empty = files.Write("empty.bin", "");
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    frame->Notebook2->SetSelection(1);
    Pump(50);
    EXPECT_TRUE(frame->Button8->IsEnabled()) << "the Manual page enables Update";

    Click(frame->Button8);
    EXPECT_EQ(MessageLine(frame), "First select *.bin file.");

    // Typing a name into the field is not choosing a file.
    frame->TextCtrl3->SetValue("typed.bin");
    Click(frame->Button8);
    EXPECT_EQ(MessageLine(frame), "First select *.bin file.");

    ChooseFile(frame->Button2, frame->FileDialogFirmware.get(), empty);
    EXPECT_EQ(std::string(frame->TextCtrl3->GetValue().utf8_str()), "empty.bin");
    Click(frame->Button8);
    // An empty file is treated like an unreadable one: zero bytes are no image.
    EXPECT_EQ(MessageLine(frame), "Error during reading program file.");
    EXPECT_TRUE(HasColour(frame->StaticText70, 255, 0, 0));
    EXPECT_FALSE(frame->UpgradeRunning);

    // A file only readable, chosen, then the field edited: the chosen file is read, opened
    // with the rights of a user who may not write it.
    ChooseFile(frame->Button2, frame->FileDialogFirmware.get(), image);
    EXPECT_EQ(std::string(frame->TextCtrl3->GetValue().utf8_str()), "unit.bin");
    // Cancel keeps the earlier choice, so the next upload still reads unit.bin.
    ChooseFile(frame->Button2, frame->FileDialogFirmware.get(), "");  // Cancel
    EXPECT_EQ(std::string(frame->TextCtrl3->GetValue().utf8_str()), "unit.bin");
    frame->TextCtrl3->SetValue("something-else.bin");
    StopWorker();
    // Root may write a file whatever its mode, which would hide an open for writing in the
    // handler. The file system user ID changes the rights of this thread's file access alone, so
    // the click runs as an unprivileged user and the rest of the process stays as it was.
    setfsuid(65534);
    // A probe: if this opens for writing, the rights have not been lowered and the result of the
    // click proves nothing. The descriptor is closed and the outcome judged after the rights are
    // back.
    const int rw = ::open(image.c_str(), O_RDWR);
    Click(frame->Button8);
    // Back to root before anything else touches files, among them the clean-up of the temporary
    // folder.
    setfsuid(0);
    if (rw >= 0) ::close(rw);
    EXPECT_LT(rw, 0) << "the file must not be writable for the check to mean anything";
    EXPECT_EQ(MessageLine(frame), "Uploading...");
    EXPECT_EQ(frame->DownloadedImage.str(), "unit image bytes");
    EXPECT_FALSE(frame->UnitUpgrade->UnitUpgradeFromWeb);
    EXPECT_FALSE(frame->TextCtrl3->IsEnabled());
    EXPECT_EQ(Drain(frame->QueueKarvoCommands), std::vector<int>{KCmd_UpgradeStart});
}

TEST_F(UpdatePageWindow, UpdateButtonsAfterWebAndFileUploads) {
    // The upload itself ends at once as failed in this build; the window's side then puts
    // the page back in order.
    OpenWithUnit();
    Serve("KARVO/version.txt", "2.0\n");
    Serve("KARVO/KARVO_2_0.bin", "image");
    update_test::TempDir files;
    const std::string image = files.Write("unit.bin", "unit image");

    Click(frame->Button1);
    // The worker keeps running in this test, so the start command is taken from the queue and the
    // upload comes to its end by itself.
    Click(frame->Button8);
    EXPECT_TRUE(frame->UpgradeRunning);
    ASSERT_TRUE(PumpUntil([&] { return !frame->UpgradeRunning; }, 5000));
    EXPECT_FALSE(frame->Button8->IsEnabled()) << "after a download, check again first";
    // The list goes with the download: the flag is off and the box is empty, so Update on the Web
    // page needs a new check first.
    EXPECT_FALSE(frame->FirmwareListLoaded.load());
    EXPECT_TRUE(Items(frame->ComboBox1).empty());
    EXPECT_EQ(Label(frame->StaticText43), "-");
    EXPECT_TRUE(frame->Button1->IsEnabled());
    EXPECT_FALSE(frame->Button9->IsEnabled());

    frame->Notebook2->SetSelection(1);
    Pump(50);
    ChooseFile(frame->Button2, frame->FileDialogFirmware.get(), image);
    Click(frame->Button8);
    EXPECT_TRUE(frame->UpgradeRunning);
    EXPECT_FALSE(frame->TextCtrl3->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !frame->UpgradeRunning; }, 5000));
    EXPECT_TRUE(frame->Button8->IsEnabled()) << "after a file, Update is ready again";
    EXPECT_TRUE(frame->TextCtrl3->IsEnabled());

    // Back on the Web page without a list the button waits for a check.
    frame->Notebook2->SetSelection(0);
    Pump(50);
    EXPECT_FALSE(frame->Button8->IsEnabled());
}

TEST_F(UpdatePageWindow, AdapterUploadsFromTheServerAndFromAFile) {
    Serve("app_macos/version.txt", "1.1\n");
    Serve("USB-Dromo/version.txt", "1.0\n1.4\n1.5\n");
    Serve("USB-Dromo/USB_DROMO_1_0.bin", "adapter 1.0");
    StartServer();
    StartSimulator(DeviceKind::None);  // the adapter alone
    OpenWindow();
    // WaitDevice would run out of time here, as no device reports in behind the adapter;
    // WaitAdapter is the matching wait.
    ASSERT_TRUE(WaitAdapter());
    Click(frame->Button14);
    ASSERT_TRUE(frame->ProgrammerFirmwareListLoaded);
    EXPECT_EQ(frame->SelectedProgrammerFirmwareVersion, "1.5");
    // The check has selected 1.5, which has no image on the server. Entry 0 is 1.0, so a download
    // of the preselected version would show up as a failure.
    Pick(frame->ComboBox2, 0);
    EXPECT_EQ(frame->SelectedProgrammerFirmwareVersion, "1.0") << "the picked version is the one downloaded";
    StopWorker();
    size_t seen = 0;
    NewRequests(seen);

    Click(frame->Button15);
    EXPECT_EQ(NewRequests(seen), Strings{"/DVM/USB-Dromo/USB_DROMO_1_0.bin"});
    EXPECT_EQ(frame->DownloadedProgrammerImage.str(), "adapter 1.0");
    EXPECT_EQ(Drain(frame->QueueProgrammerCommands), std::vector<int>{PCmd_UpgradeStart});
    EXPECT_TRUE(frame->AdapterUpgrade->AdapterUpgradeFromWeb);
    EXPECT_TRUE(frame->UpgradeRunning);
    for (wxWindow* w : {(wxWindow*)frame->Button15, (wxWindow*)frame->Button14, (wxWindow*)frame->Button1,
                        (wxWindow*)frame->Button11, (wxWindow*)frame->Button17, (wxWindow*)frame->ComboBox2})
        EXPECT_FALSE(w->IsEnabled()) << w->GetName();
    EXPECT_TRUE(frame->Button16->IsEnabled());

    // The unit's Update does nothing meanwhile, whatever its page.
    frame->ConnectedDeviceID = DeviceID_Karvo;
    // The device ID is set by hand so that a missing device is not the reason for the refusal:
    // without it the message would be "Device not connected." and the running upload would go
    // untested.
    Click(frame->Button8);
    EXPECT_TRUE(Drain(frame->QueueKarvoCommands).empty());
    EXPECT_EQ(MessageLine(frame), "Uploading...");

    {
        ModalAnswer no(wxID_NO, [&](wxDialog* d) {
            EXPECT_EQ(d, frame->MessageDialogAbortProgUpgrade.get());
            EXPECT_EQ(std::string(frame->MessageDialogAbortProgUpgrade->GetMessage().utf8_str()),
                      "Do you want to abort current upgrade?");
        });
        Click(frame->Button16);
        EXPECT_EQ(no.shown, 1);
    }
    EXPECT_TRUE(Drain(frame->QueueProgrammerCommands).empty());
    {
        ModalAnswer yes(wxID_YES);
        Click(frame->Button16);
    }
    EXPECT_EQ(Drain(frame->QueueProgrammerCommands), std::vector<int>{PCmd_UpgradeAbort});

    // As the end of the upload leaves it, then a file.
    frame->UpgradeRunning = false;
    // With the worker stopped no upload ends by itself, so the flag is cleared by hand. It has to
    // be off before this switch, which is refused while an upload runs.
    frame->Notebook3->SetSelection(1);
    Pump(50);
    update_test::TempDir files;
    const std::string empty = files.Write("empty.bin", "");
    const std::string image = files.Write("adapter.bin", "adapter file");
    ChooseFile(frame->Button17, frame->FileDialogProgFirmware.get(), empty);
    Click(frame->Button15);
    EXPECT_EQ(MessageLine(frame), "Error during reading program file.");
    EXPECT_TRUE(Drain(frame->QueueProgrammerCommands).empty());
    ChooseFile(frame->Button17, frame->FileDialogProgFirmware.get(), image);
    // Clearing the field does not undo the choice: the file picked with the button is the one
    // read.
    frame->TextCtrl4->SetValue("");
    Click(frame->Button15);
    EXPECT_EQ(frame->DownloadedProgrammerImage.str(), "adapter file");
    EXPECT_FALSE(frame->AdapterUpgrade->AdapterUpgradeFromWeb);
    EXPECT_EQ(Drain(frame->QueueProgrammerCommands), std::vector<int>{PCmd_UpgradeStart});
}

TEST_F(UpdatePageWindow, AdapterUpdateWithoutAnAdapter) {
    Serve("app_macos/version.txt", "1.1\n");
    StartServer();
    OpenWindow();
    // The Manual page enables Update even with no adapter, so the handler itself has to notice
    // that nothing is connected.
    frame->Notebook3->SetSelection(1);
    Pump(50);
    EXPECT_TRUE(frame->Button15->IsEnabled());
    Click(frame->Button15);
    EXPECT_EQ(MessageLine(frame), "USB-Dromo not connected.");
    Click(frame->Button8);
    // No list has been checked either, so this message shows that the device is looked for before
    // the list.
    EXPECT_EQ(MessageLine(frame), "Device not connected.");
}

}  // namespace

// ---------------------------------------------------------------------- picture

namespace {

// The Update page after the three checks, saved as update-page-after-check.png in
// VOKA_SHOTS_DIR (default: the working folder) for a person to look at.
TEST_F(UpdatePageWindow, PictureAfterTheChecks) {
    OpenWithUnit();
    // The window opened with a list ending in 1.1, so Button11 still checks. These files replace
    // that list on the running server, and the click below finds 1.2.
    Serve("app_macos/version.txt", "1.0\n1.1\n1.2\n");
    Serve("KARVO/version.txt", "1.8\n1.9\n2.0\n");
    Serve("USB-Dromo/version.txt", "1.2\n1.3\n1.4\n");
    Click(frame->Button11);
    Click(frame->Button1);
    Click(frame->Button14);
    EXPECT_EQ(Label(frame->StaticText43), "Available (version 2.0)");
    EXPECT_EQ(Label(frame->StaticText79), "Available (version 1.4)");
    EXPECT_EQ(Label(frame->StaticText59), "Available (version 1.2)");
    frame->Raise();
    Pump(600);

    const char* dir = std::getenv("VOKA_SHOTS_DIR");
    // An empty variable counts as unset; without that test the path would start at the root
    // folder.
    const std::string out = std::string(dir != nullptr && *dir ? dir : ".") + "/update-page-after-check.png";
    EXPECT_TRUE(updategui::SaveWindowPicture(frame, out)) << out;
}

}  // namespace
