// Firmware uploads as a user runs them: the real main window and its worker against the
// simulated adapter with a unit or programming card behind it, an image file from the
// image builder picked on the Manual page, and the Update and Abort buttons clicked. Each
// upload is checked by the upgrade log, the frames on the line, the flash and the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/modalhook.h>
#include <wx/wx.h>

#include <signal.h>

#include "app/close_signals.h"
#include "boot_store.h"
#include "gui/main_frame.h"
#include "gui_support.h"
#include "imagebuild.h"
#include "simulator.h"
#include "unit_test_support.h"
#include "update_test_support.h"
#include "window_picture.h"

using karvosim::AdapterState;
using karvosim::DeviceKind;
using karvosim::DeviceState;
using unittest::Road;

namespace {

const char* const kSecretHex = "5ea1ed0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d";

// Counts without overlap, so "3" occurs twice in "233VcG". `what` must not be empty, because the
// search moves on by its length.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Answers every modal dialog (the abort question) with `answer` while it lives.
class Answer : public wxModalDialogHook {
public:
    // The hook works from construction to the end of the scope, so tests keep the object in a
    // small block around the one click that asks.
    explicit Answer(int answer) : answer_(answer) { Register(); }
    ~Answer() override { Unregister(); }
    int shown = 0;

protected:
    // Any value other than wxID_NONE makes wxWidgets skip the dialog and return that value from
    // ShowModal, so the test does not block on an open question.
    int Enter(wxDialog*) override {
        ++shown;
        return answer_;
    }
    void Exit(wxDialog*) override {}

private:
    int answer_;
};

// The click, then the event loop until a server request it started has ended.
void Click(wxWindow* button) {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
    guitest::WaitRequestEnd(button);
}

// A test normally calls Open, builds an image, starts it with UploadFile, waits with WaitEnd and
// then calls ExpectOneResult. ImageBytes remembers the program it built last and Padded works from
// that copy, so the expected flash content must be taken before another image is built.
class Uploads : public unittest::UnitWindowTest {
protected:
    void SetUp() override { setenv("VOKA_IMAGE_SECRET", kSecretHex, 1); }

    // The simulator with `kind` (None: the adapter alone) whose bootloaders write into
    // the two flash stores, then the window, waiting until the device is connected.
    void Open(DeviceKind kind, const std::function<void(DeviceState&)>& setup = nullptr) {
        StartSimulator(kind, setup);  // the bootloader listens 300 ms after power-on
        // Fresh stores for each Open, shared with the simulator so that the test can read
        // afterwards what the bootloaders wrote.
        device_store = std::make_shared<karvosim::FlashBlockStore>();
        adapter_store = std::make_shared<karvosim::FlashBlockStore>();
        sim->SetBlockStore(device_store);
        sim->SetAdapterBlockStore(adapter_store);
        // With these settings a reset takes the adapter into its bootloader, and a new program
        // then reports p1.4, which the window shows as 1.4. The version comes from here and not
        // from the content of the image.
        sim->Edit([](AdapterState& a, DeviceState&) {
            a.reset_enters_bootloader = true;
            a.next_program_version = "p1.4";
        });
        OpenWindow();
        if (kind == DeviceKind::None) {
            ASSERT_TRUE(guitest::PumpUntil([&] { return Label(frame->StaticText74) == "Connected"; }, 10000));
        } else if (kind == DeviceKind::Unit) {
            ASSERT_TRUE(WaitConnected(15000)) << Road(*sim).Describe();
        } else {
            // WaitConnected insists on the label "KARVO", so a card needs its own sign of being
            // connected.
            ASSERT_TRUE(WaitLabel(frame->StaticText69, "PROGRAMMING CARD", 15000));
            guitest::Pump(300);
        }
    }

    // An image file for `device_name` with `blocks` blocks of program (the last partial).
    voka_test::Bytes ImageBytes(const std::string& device_name, size_t blocks,
                                voka_test::ImageFault fault = voka_test::ImageFault::None) {
        // Leaves the last block 50 bytes short: 12 blocks give 1486 bytes, with 78 of them in the
        // last block. Zero is handled apart because the unsigned subtraction would wrap to a huge
        // size.
        program = blocks == 0 ? voka_test::Bytes() : voka_test::GenerateProgram(blocks * 128 - 50, 11);
        voka_test::ImageOptions o;
        o.fields.device_name = device_name;
        o.program = program;
        o.fault = fault;
        voka_test::HexToBytes(kSecretHex, o.secret);
        return voka_test::BuildImage(o);
    }
    std::string ImageFile(const std::string& device_name, size_t blocks,
                          voka_test::ImageFault fault = voka_test::ImageFault::None) {
        const voka_test::Bytes image = ImageBytes(device_name, blocks, fault);
        // Numbered names keep an image that is already chosen on one page from being overwritten
        // by the next one built.
        static int n = 0;
        const std::string path = guitest::TestRoot() + "/firmware-" + std::to_string(++n) + ".bin";
        // The stream is closed when the function returns, so the file is complete before the
        // caller gets its path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path;
    }
    // What the flash must hold: the last program built, filled with zeros to whole blocks. For 4
    // blocks that is 462 bytes of program and 50 zeros.
    voka_test::Bytes Padded(size_t blocks) const {
        voka_test::Bytes p = program;
        p.resize(blocks * 128, 0);
        return p;
    }

    // Picks `path` on the unit's (adapter false) or adapter's Manual page and clicks its
    // Update button.
    void UploadFile(const std::string& path, bool adapter) {
        wxNotebook* book = adapter ? frame->Notebook3 : frame->Notebook2;
        book->SetSelection(1);
        guitest::Pump(50);
        // Takes the place of the file dialog. The lambda refers to `path`, so it is removed again
        // right after the click that uses it.
        frame->ChooseFirmwareFile = [&](wxFileDialog&) { return path; };
        Click(adapter ? frame->Button17 : frame->Button2);
        frame->ChooseFirmwareFile = nullptr;
        // Cleared after the file is chosen and before Update is clicked, so the requests and block
        // counts a test reads belong to this upload.
        sim->ClearLog();
        wxButton* update = adapter ? frame->Button15 : frame->Button8;
        ASSERT_TRUE(update->IsEnabled());
        Click(update);
        // Must hold as soon as the click returns. WaitEnd only waits for this flag to drop and
        // would succeed at once for an upload that never started.
        ASSERT_TRUE(frame->UpgradeRunning) << Label(frame->StaticText70);
    }

    bool WaitEnd(int ms) { return guitest::PumpUntil([&] { return !frame->UpgradeRunning; }, ms); }

    std::string UpgradeLog() const { return std::string(frame->TextCtrl2->GetValue().utf8_str()); }

    // The request letters on the line since the upload started, in order. A poll of the
    // connection ('A' live view, 'V' a card's version) made by the pass that took the
    // click may still come first; it is left out (no upload begins with either).
    std::string Requests() const {
        // Only leading letters are dropped: "AV233VcG" becomes "233VcG", with the later 'V' kept.
        std::string letters;
        for (const karvosim::LogEntry& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.valid && e.bytes.size() > 2)
                letters.push_back(static_cast<char>(e.bytes[2]));
        // If nothing but polls was sent, the search gives npos. The minimum turns that into the
        // string's length, so substr returns an empty string instead of throwing.
        return letters.substr(std::min(letters.find_first_not_of("AV"), letters.size()));
    }

    // Exactly one result: one ending in the log, and none comes later.
    void ExpectOneResult() {
        // Leaves time for a late second ending to reach the log before the endings are counted.
        guitest::Pump(400);
        const std::string log = UpgradeLog();
        // Both endings are added up, so one success together with one failure is caught as well as
        // the same ending twice.
        EXPECT_EQ(Count(log, " - Software upload finished successfully.\n") + Count(log, " - Software upload failed.\n"),
                  1)
            << log;
        EXPECT_FALSE(frame->UpgradeRunning) << "a second result would have no upload to end";
    }

    void Picture(const std::string& name) {
        // Pictures are taken only when a folder is named in the environment; otherwise the tests
        // run without them.
        const char* folder = std::getenv("VOKA_SHOTS_DIR");
        if (folder == nullptr || *folder == '\0') return;
        frame->Update();
        guitest::Pump(100);
        const std::string path = std::string(folder) + "/" + name;
        EXPECT_TRUE(guitest::SaveWindowPicture(frame, path)) << path;
    }

    // The first store takes the blocks of the unit or card, the second those of the adapter. Tests
    // compare both to see that only the intended device was written.
    std::shared_ptr<karvosim::FlashBlockStore> device_store, adapter_store;
    voka_test::Bytes program;
};

}  // namespace

TEST_F(Uploads, HealthyUnitFromAFileIsWrittenAndFoundAgain) {
    Open(DeviceKind::Unit);
    frame->Notebook1->SetSelection(0);  // the Update page
    // Changed only after the first connection has been made, so the "2.0" expected at the end must
    // come from a new read after the upload.
    sim->Edit([](AdapterState&, DeviceState& d) { d.program_version = "T2.0"; });  // what the new program says
    UploadFile(ImageFile("KARVO", 12), false);
    EXPECT_FALSE(frame->Button8->IsEnabled());
    EXPECT_TRUE(frame->Button9->IsEnabled());
    EXPECT_FALSE(frame->Button15->IsEnabled()) << "the adapter's Update waits too";
    // Half of the 12 blocks: far enough for the gauge to have moved, with enough left for the
    // picture to show a running upload.
    ASSERT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("D") >= 6; }, 10000)) << Road(*sim).Describe();
    EXPECT_GT(frame->Gauge1->GetValue(), 0);
    Picture("page-update-uploading.png");
    ASSERT_TRUE(WaitEnd(20000)) << UpgradeLog();

    const std::string log = UpgradeLog();
    EXPECT_NE(log.find(" - Program file loaded successfully.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Bootloader version: B1.0\n"), std::string::npos) << log;
    // Blocks are numbered from 0, so 11 is the last of the 12.
    EXPECT_NE(log.find(" - Uploading block 11 ... \n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Checking flash data integrity ... Errors not found.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Attempting to run uploaded software ... SUCCESS\n"), std::string::npos) << log;
    ExpectOneResult();
    // The busy LED, the supply off and on, then the requests up to the first block. The log was
    // cleared before the click, so nothing from the first connection is mixed in.
    EXPECT_EQ(Requests().substr(0, 6), "233VcG") << Requests();
    EXPECT_EQ(Count(Requests(), "D"), 12);
    EXPECT_EQ(device_store->Flash(12), Padded(12));

    // The power cycle before the bootloader and the wait before the new program's version.
    const Road road(*sim);
    // Each search starts at the time found before it, which ties the three events to one power
    // cycle. A missing later step gives -1, which makes its difference negative and fails the
    // check below.
    const double off = road.TimeOf("3:00"), on = road.TimeOf("3:01", off), version = road.TimeOf("V", on);
    ASSERT_GE(off, 0);
    EXPECT_GE(on - off, 200.0);
    EXPECT_GE(version - on, 200.0);
    // 'N' is the request after which the new program is asked for its version. The search for "V"
    // starts from it, so the bootloader's own version request is passed over.
    const double run = road.TimeOf("N");
    ASSERT_GE(run, 0);
    EXPECT_GE(road.TimeOf("V", run) - run, 380.0);

    EXPECT_EQ(Label(frame->StaticText70), "Software upload finished successfully.");
    EXPECT_TRUE(frame->Button8->IsEnabled()) << "from a file: Update is offered again";
    EXPECT_FALSE(frame->Button9->IsEnabled());
    EXPECT_EQ(frame->Gauge1->GetValue(), 0);
    // Found again: the configuration is read and the new version shown.
    ASSERT_TRUE(WaitConnected(15000)) << Road(*sim).Describe();
    EXPECT_TRUE(WaitLabel(frame->StaticText45, "2.0", 3000));
    EXPECT_EQ(Label(frame->StaticText69), "KARVO");
    Picture("page-update-after-upload.png");
}

TEST_F(Uploads, CardAnnouncesItsBlockCountAndIsFoundAgain) {
    Open(DeviceKind::Card);
    sim->Edit([](AdapterState&, DeviceState& d) { d.program_version = "k1.3"; });
    // The image carries the device name PROGCARD, while the window shows the same device as
    // PROGRAMMING CARD.
    UploadFile(ImageFile("PROGCARD", 4), false);
    ASSERT_TRUE(WaitEnd(20000)) << UpgradeLog();
    ExpectOneResult();
    const std::string requests = Requests();
    // Differs from the unit's opening by the 'Q' between 'c' and 'G'.
    EXPECT_EQ(requests.substr(0, 7), "233VcQG") << requests;
    EXPECT_EQ(Count(requests, "D"), 4);
    EXPECT_EQ(device_store->Flash(4), Padded(4));
    EXPECT_EQ(Label(frame->StaticText70), "Software upload finished successfully.");
    EXPECT_TRUE(WaitLabel(frame->StaticText69, "PROGRAMMING CARD", 15000));
    EXPECT_TRUE(WaitLabel(frame->StaticText45, "1.3", 3000));
}

TEST_F(Uploads, AbortMidBlockTakesEffectAfterThatBlockAndTheUnitIsLookedForAgain) {
    Open(DeviceKind::Unit);
    // Sixty blocks leave plenty of upload after the fifth one, so the abort falls in the middle
    // and not at the end.
    UploadFile(ImageFile("KARVO", 60), false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("D") >= 5; }, 10000)) << Road(*sim).Describe();
    int written_at_click = 0;
    {
        Answer yes(wxID_YES);
        // Read directly before the click, because the worker keeps sending while the test runs and
        // an older count would make the limit below too strict.
        written_at_click = Road(*sim).Count("D");
        Click(frame->Button9);
        EXPECT_EQ(yes.shown, 1);
    }
    ASSERT_TRUE(WaitEnd(10000)) << UpgradeLog();
    const std::string log = UpgradeLog();
    EXPECT_NE(log.find(" - Upload aborted.\n"), std::string::npos) << log;
    ExpectOneResult();
    const std::string requests = Requests();
    // With 5 blocks sent at the click, 5 or 6 are accepted and a seventh fails the test.
    EXPECT_LE(Count(requests, "D"), written_at_click + 1) << "at most the block on the line when Abort came";
    EXPECT_EQ(requests.find('F'), std::string::npos) << requests;
    // In a successful upload 'N' comes before the new program's version is asked for, so an
    // aborted one must not send it.
    EXPECT_EQ(requests.find('N'), std::string::npos) << requests;
    EXPECT_EQ(Label(frame->StaticText70), "Software upload failed.");
    EXPECT_EQ(Label(frame->StaticText45), "N/A (upgrade required)");
    // The unit connection starts again from its reset: a new power cycle and version poll.
    const size_t before = sim->Log().size();
    EXPECT_TRUE(guitest::PumpUntil(
        [&] {
            const Road road(*sim);
            return road.TimeOf("3:01") >= 0 && road.TimeOf("V", road.TimeOf("3:01")) >= 0 && sim->Log().size() > before;
        },
        8000))
        << Road(*sim).Describe();
}

// A unit image the check refuses, from the Manual page with the unit connected: the upload
// ends with its red text before anything is sent; the unit keeps its program and its
// version on the page, stays connected and is polled on without a new power cycle.
TEST_F(Uploads, RefusedImageLeavesTheUnitAlone) {
    Open(DeviceKind::Unit);
    const std::string version = Label(frame->StaticText45);
    const wxColour version_colour = frame->StaticText45->GetForegroundColour();
    const std::string device = Label(frame->StaticText69);
    const std::string page_device = Label(frame->StaticText50);
    ASSERT_NE(device, "Disconnected");
    ASSERT_NE(version, "N/A (upgrade required)");
    const struct {
        const char* name;
        const char* device_name;
        size_t blocks;
        voka_test::ImageFault fault;
        const char* code;
    } cases[] = {
        {"damaged trailer", "KARVO", 3, voka_test::ImageFault::WrongTrailer, "ERROR [D2]"},
        {"a header without a block", "KARVO", 0, voka_test::ImageFault::None, "ERROR [D9]"},
        {"an image for the programming card", "PROGCARD", 3, voka_test::ImageFault::None, "ERROR [D8]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadFile(ImageFile(c.device_name, c.blocks, c.fault), false);
        ASSERT_TRUE(WaitEnd(5000)) << UpgradeLog();
        ExpectOneResult();
        const std::string log = UpgradeLog();
        EXPECT_NE(log.find(std::string(" - Failed during loading data [") + c.code + "]\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" - Software upload failed.\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Program file loaded"), std::string::npos) << log;
        EXPECT_EQ(Label(frame->StaticText70), "Software upload failed.");
        EXPECT_EQ(frame->StaticText70->GetForegroundColour(), *wxRED);
        // Nothing of an upload went on the line: no LED, no supply, no bootloader talk.
        for (const karvosim::LogEntry& e : sim->Log()) {
            if (e.direction != karvosim::Direction::ToDevice || !e.valid || e.bytes.size() <= 2) continue;
            const char letter = static_cast<char>(e.bytes[2]);
            EXPECT_EQ(std::string("23RVcGPD").find(letter), std::string::npos)
                << "'" << letter << "' was sent: " << Road(*sim).Describe();
        }
        EXPECT_TRUE(device_store->Writes().empty());
        // The window shows the unit as it was, and the page is given back.
        EXPECT_EQ(Label(frame->StaticText45), version);
        EXPECT_EQ(frame->StaticText45->GetForegroundColour(), version_colour);
        EXPECT_EQ(Label(frame->StaticText69), device);
        EXPECT_EQ(Label(frame->StaticText50), page_device);
        EXPECT_EQ(frame->ConnectedDeviceID.load(), 1);
        EXPECT_TRUE(frame->Button8->IsEnabled()) << "from a file: Update is offered again";
        EXPECT_FALSE(frame->Button9->IsEnabled());
        EXPECT_TRUE(frame->TimerDeviceConnection.IsRunning());
        // Still polled, without a new power cycle.
        sim->ClearLog();
        EXPECT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("A") >= 2; }, 5000)) << Road(*sim).Describe();
        EXPECT_EQ(Road(*sim).Count("3"), 0) << Road(*sim).Describe();
        EXPECT_EQ(Label(frame->StaticText69), device);
        EXPECT_EQ(Label(frame->StaticText45), version);
    }
}

TEST_F(Uploads, AdapterGoesOfflineIsWrittenAndTheUnitIsFoundAgain) {
    Open(DeviceKind::Unit);
    frame->Notebook1->SetSelection(0);
    UploadFile(ImageFile("USBDROMO", 24), true);
    // The offline look at once.
    ASSERT_TRUE(WaitLabel(frame->StaticText69, "Disconnected", 2000));
    EXPECT_EQ(frame->StaticText69->GetForegroundColour(), *wxRED);
    // The upload talks to the adapter itself, so the timer that looks for the unit behind it must
    // be stopped meanwhile.
    EXPECT_FALSE(frame->TimerDeviceConnection.IsRunning());
    EXPECT_FALSE(frame->Button8->IsEnabled());
    ASSERT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("D") >= 10; }, 10000)) << Road(*sim).Describe();
    Picture("page-update-adapter-uploading.png");
    ASSERT_TRUE(WaitEnd(20000)) << UpgradeLog();
    ExpectOneResult();
    const std::string requests = Requests();
    // Begins with the reset that takes the adapter into its bootloader. There is no '2' or '3'
    // first, unlike the unit's upload.
    EXPECT_EQ(requests.substr(0, 3), "Rvc") << requests;
    // Cut at 'N' because the search for the unit starts again afterwards and switches the supply.
    // Without an 'N', find gives npos and the whole string is checked.
    EXPECT_EQ(Count(requests.substr(0, requests.find('N')), "3"), 0) << "no supply command during the upload";
    EXPECT_EQ(adapter_store->Flash(24), Padded(24));
    EXPECT_EQ(Label(frame->StaticText70), "Software upload finished successfully.");
    // The version set in Open for the adapter's next program, so it appears only after the window
    // has asked the adapter again.
    EXPECT_TRUE(WaitLabel(frame->StaticText75, "1.4", 5000));
    EXPECT_EQ(Label(frame->StaticText74), "Connected");
    EXPECT_TRUE(frame->Button15->IsEnabled()) << "from a file: Update is offered again";
    // The unit behind it is found again.
    EXPECT_TRUE(WaitConnected(20000)) << Road(*sim).Describe();
    Picture("page-update-adapter-after-upload.png");
}

TEST_F(Uploads, AdapterFailureLeavesTheUnitConnectionStopped) {
    Open(DeviceKind::Unit);
    sim->Edit([](AdapterState& a, DeviceState&) { a.reset_enters_bootloader = false; });  // 'R' changes nothing
    UploadFile(ImageFile("USBDROMO", 3), true);
    ASSERT_TRUE(WaitEnd(20000)) << UpgradeLog();
    ExpectOneResult();
    const std::string log = UpgradeLog();
    EXPECT_NE(log.find("Failed to enter bootloader"), std::string::npos) << log;
    EXPECT_EQ(Label(frame->StaticText70), "Software upload failed.");
    EXPECT_EQ(Label(frame->StaticText69), "Disconnected");
    EXPECT_FALSE(frame->TimerDeviceConnection.IsRunning()) << "left stopped after a failure";
    EXPECT_EQ(Road(*sim).Count("D"), 0);
    const std::string requests = Requests();
    // The failed reset is the last request on the line. ExpectOneResult has already pumped for 400
    // ms, so a unit connection that was still running would have had time to add more.
    EXPECT_EQ(requests.back(), 'R') << requests;
}

// An adapter image the check refuses, from the Manual page with the unit connected: the
// upload ends with its red text before anything is sent; the adapter keeps its program
// and its version on the window, and the unit stays connected and polled.
TEST_F(Uploads, RefusedAdapterImageLeavesBothDevicesAlone) {
    Open(DeviceKind::Unit);
    const std::string adapter_version = Label(frame->StaticText75);
    const wxColour adapter_colour = frame->StaticText75->GetForegroundColour();
    const std::string device = Label(frame->StaticText69);
    ASSERT_NE(device, "Disconnected");
    ASSERT_EQ(frame->ConnectedDeviceID.load(), 1);
    UploadFile(ImageFile("USBDROMO", 0), true);  // a header without a block
    ASSERT_TRUE(WaitEnd(5000)) << UpgradeLog();
    ExpectOneResult();
    const std::string log = UpgradeLog();
    EXPECT_NE(log.find(" - Failed during loading data [ERROR [D9]]\n"), std::string::npos) << log;
    EXPECT_EQ(Label(frame->StaticText70), "Software upload failed.");
    EXPECT_EQ(frame->StaticText70->GetForegroundColour(), *wxRED);
    // Neither device was sent anything of the upload: no reset, no supply, no LED.
    for (const karvosim::LogEntry& e : sim->Log()) {
        if (e.direction != karvosim::Direction::ToDevice || !e.valid || e.bytes.size() <= 2) continue;
        const char letter = static_cast<char>(e.bytes[2]);
        EXPECT_NE(letter, 'R') << "the adapter was reset: " << Road(*sim).Describe();
        EXPECT_NE(letter, '3') << "the unit's supply was switched: " << Road(*sim).Describe();
        EXPECT_NE(letter, '2') << "the LED was set: " << Road(*sim).Describe();
    }
    EXPECT_TRUE(adapter_store->Writes().empty());
    // The window shows both as they were.
    EXPECT_EQ(Label(frame->StaticText75), adapter_version);
    EXPECT_EQ(frame->StaticText75->GetForegroundColour(), adapter_colour);
    EXPECT_EQ(Label(frame->StaticText74), "Connected");
    EXPECT_EQ(Label(frame->StaticText69), device);
    EXPECT_EQ(frame->ConnectedDeviceID.load(), 1);
    EXPECT_TRUE(frame->Button15->IsEnabled()) << "from a file: Update is offered again";
    // The unit is still polled, without a new power cycle.
    sim->ClearLog();
    EXPECT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("A") >= 2; }, 5000)) << Road(*sim).Describe();
    EXPECT_EQ(Road(*sim).Count("3"), 0) << Road(*sim).Describe();
    EXPECT_EQ(Label(frame->StaticText69), device);
}

// The desktop ends the program during an upload: as the window's close button, the
// signal closes it at once; the worker leaves after the step on the line with the
// unit's supply off and the LED idle.
TEST_F(Uploads, ASignalDuringAnUploadClosesAsTheCloseButtonDoes) {
    Open(DeviceKind::Unit);
    UploadFile(ImageFile("KARVO", 60), false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("D") >= 5; }, 10000)) << Road(*sim).Describe();
    const wxWindowID id = frame->GetId();
    CloseOnSignals closer(*frame);
    ASSERT_TRUE(closer.Installed());
    const int written_at_signal = Road(*sim).Count("D");
    raise(SIGTERM);
    ASSERT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindWindowById(id) == nullptr; }, 10000))
        << "the window stayed during the upload";
    frame = nullptr;
    guitest::Pump(100);
    EXPECT_LE(Road(*sim).Count("D"), written_at_signal + 1) << "at most the block on the line";
    std::vector<karvosim::Bytes> requests;
    for (const karvosim::LogEntry& e : sim->Log())
        if (e.direction == karvosim::Direction::ToDevice && e.valid && e.bytes.size() >= 5) requests.push_back(e.bytes);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2][2], '3');
    EXPECT_EQ(requests[requests.size() - 2][3], 0) << "supply off";
    EXPECT_EQ(requests.back()[2], '2');
    EXPECT_EQ(requests.back()[3], 2) << "LED idle";
}

TEST_F(Uploads, AdapterAbortMidBlockResetsItTwice) {
    Open(DeviceKind::None);
    UploadFile(ImageFile("USBDROMO", 60), true);
    ASSERT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("D") >= 4; }, 10000)) << Road(*sim).Describe();
    int written_at_click = 0;
    {
        Answer yes(wxID_YES);
        written_at_click = Road(*sim).Count("D");
        Click(frame->Button16);
        EXPECT_EQ(yes.shown, 1);
    }
    ASSERT_TRUE(WaitEnd(10000)) << UpgradeLog();
    ExpectOneResult();
    const std::string requests = Requests();
    EXPECT_LE(Count(requests, "D"), written_at_click + 1);
    const size_t last_block = requests.rfind('D');
    // Without this check npos + 1 would wrap to 0, and the comparison below would look at the
    // start of the string.
    ASSERT_NE(last_block, std::string::npos);
    // Both resets must follow the last block directly, with no other request between them.
    EXPECT_EQ(requests.substr(last_block + 1, 2), "RR") << requests;
    EXPECT_NE(UpgradeLog().find(" - Upload aborted.\n"), std::string::npos) << UpgradeLog();
}

// From the server: the check lists the versions, Update downloads the newest one and
// uploads it; afterwards Update waits for a new check.
TEST_F(Uploads, UnitFromTheServerIsDownloadedWrittenAndTheCheckIsAskedAgain) {
    update_test::TempDir served;
    served.Write("DVM/app_macos/version.txt", "1.1\n");
    // Two versions are listed but only the image of 2.0 is served, so choosing the older one would
    // fail the download.
    served.Write("DVM/KARVO/version.txt", "1.9\n2.0\n");
    const voka_test::Bytes image = ImageBytes("KARVO", 5);
    served.Write("DVM/KARVO/KARVO_2_0.bin", std::string(image.begin(), image.end()));
    update_test::TestHttpServer server(served.path());
    ASSERT_TRUE(server.running());
    // Set before Open, because StartSimulator fills in a default host only when none is set. The
    // host, the server and the folder are undone in reverse order when the test body ends.
    update_test::ScopedEnv host("VOKA_UPDATE_HOST", server.authority());
    Open(DeviceKind::Unit);
    sim->Edit([](AdapterState&, DeviceState& d) { d.program_version = "T2.0"; });
    frame->Notebook2->SetSelection(0);
    guitest::Pump(50);
    Click(frame->Button1);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->FirmwareListLoaded.load(); }, 8000));
    ASSERT_TRUE(frame->Button8->IsEnabled());
    // The upload is started without UploadFile here, so the log has to be cleared by hand.
    sim->ClearLog();
    Click(frame->Button8);
    ASSERT_TRUE(frame->UpgradeRunning) << Label(frame->StaticText70);
    EXPECT_TRUE(frame->UnitUpgrade->UnitUpgradeFromWeb);
    ASSERT_TRUE(WaitEnd(20000)) << UpgradeLog();
    ExpectOneResult();
    const std::vector<std::string> paths = server.RequestedPaths();
    ASSERT_FALSE(paths.empty());
    // The version lists are fetched during the check and the image only after Update, so the image
    // must be the last path requested.
    EXPECT_EQ(paths.back(), "/DVM/KARVO/KARVO_2_0.bin");
    EXPECT_EQ(device_store->Flash(5), Padded(5));
    EXPECT_EQ(Label(frame->StaticText70), "Software upload finished successfully.");
    EXPECT_FALSE(frame->Button8->IsEnabled()) << "from the server: Update waits for a new check";
    EXPECT_FALSE(frame->FirmwareListLoaded.load());
    // The list of the finished check is emptied along with the flag, so no version from it can be
    // picked for another upload.
    EXPECT_EQ(frame->ComboBox1->GetCount(), 0u);
    EXPECT_FALSE(frame->ComboBox1->IsEnabled());
    EXPECT_TRUE(frame->Button1->IsEnabled());
    EXPECT_TRUE(WaitConnected(15000));
    EXPECT_TRUE(WaitLabel(frame->StaticText45, "2.0", 3000));
}

// Two Update presses, the first one's image held back by the server for 2.5 s and the
// other device's Manual Update pressed 0.8 s after it. However the fetch waits, the
// second press is handled while the first handler waits for its image or just after it
// returns: it starts nothing, the page stays locked for the first upload meanwhile, and
// the first upload writes exactly its own image.
class UploadsWithHeldDownload : public Uploads {
protected:
    // `adapter_first` swaps the roles: the first device downloads a 6-block image from the server,
    // the other one has a 50-block file chosen by hand. Both sources are made ready before either
    // button is pressed.
    void SecondPressComesToNothing(bool adapter_first) {
        const std::string list = adapter_first ? "USB-Dromo/version.txt" : "KARVO/version.txt";
        const std::string resource = adapter_first ? "USB-Dromo/USB_DROMO_1_5.bin" : "KARVO/KARVO_2_0.bin";
        update_test::TempDir served;
        served.Write("DVM/app_macos/version.txt", "1.1\n");
        served.Write("DVM/" + list, adapter_first ? "1.5\n" : "2.0\n");
        const voka_test::Bytes image = ImageBytes(adapter_first ? "USBDROMO" : "KARVO", 6);
        // Taken now because building the other device's image below replaces `program`.
        const voka_test::Bytes padded = Padded(6);
        served.Write("DVM/" + resource, std::string(image.begin(), image.end()));
        // Only the image is held back. The version lists are answered without delay, so the check
        // finishes normally.
        update_test::TestHttpServer server(served.path(), {"--delay", "/DVM/" + resource + "=2.5"});
        ASSERT_TRUE(server.running());
        update_test::ScopedEnv host("VOKA_UPDATE_HOST", server.authority());
        Open(DeviceKind::Unit);
        sim->Edit([](AdapterState&, DeviceState& d) { d.program_version = "T2.0"; });

        // The second press's source: the other device's image chosen on its Manual page.
        wxNotebook* second_book = adapter_first ? frame->Notebook2 : frame->Notebook3;
        second_book->SetSelection(1);
        guitest::Pump(50);
        // Fifty blocks against six: if the second press got through, both the number of writes and
        // their target would show it.
        const std::string other_file = ImageFile(adapter_first ? "KARVO" : "USBDROMO", 50);
        frame->ChooseFirmwareFile = [&](wxFileDialog&) { return other_file; };
        Click(adapter_first ? frame->Button2 : frame->Button17);
        frame->ChooseFirmwareFile = nullptr;
        wxButton* first = adapter_first ? frame->Button15 : frame->Button8;
        wxButton* second = adapter_first ? frame->Button8 : frame->Button15;

        // The first press's source: the Web page after a check.
        wxNotebook* first_book = adapter_first ? frame->Notebook3 : frame->Notebook2;
        first_book->SetSelection(0);
        guitest::Pump(50);
        Click(adapter_first ? frame->Button14 : frame->Button1);
        ASSERT_TRUE(guitest::PumpUntil(
            [&] { return adapter_first ? frame->ProgrammerFirmwareListLoaded : frame->FirmwareListLoaded.load(); },
            8000));
        ASSERT_TRUE(first->IsEnabled());
        // Both buttons must be usable before the first press; otherwise the second press would
        // prove nothing about the lock.
        ASSERT_TRUE(second->IsEnabled());
        sim->ClearLog();

        // The timer callback may run inside the first button's handler, so it only notes what it
        // sees and the checks follow later.
        struct {
            bool pressed = false, running = false, first_locked = false, checks_locked = false;
        } at_second;
        wxTimer later;
        later.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            at_second.pressed = true;
            at_second.running = frame->UpgradeRunning;
            at_second.first_locked = !first->IsEnabled();
            at_second.checks_locked =
                !frame->Button1->IsEnabled() && !frame->Button14->IsEnabled() && !frame->Button11->IsEnabled();
            // Comes last, so the values above show the page as the first press left it. Click
            // reaches the handler of a locked button too, so the handler itself must turn the
            // press down.
            Click(second);
        });
        later.StartOnce(800);
        // Seen from another thread, as the worker sees it, while the image is still held.
        std::atomic<bool> owned{false}, held{false};
        // A separate thread is needed because Click(first) may not return until the image has
        // arrived. 0.8 s against the 2.5 s delay leaves 1.7 s of margin.
        std::thread watcher([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            // Neither upgrade timer runs yet, which shows that the first press is still waiting
            // for its image.
            held = !frame->TimerUpgradeDevice.IsRunning() && !frame->TimerUpgradeProgrammer.IsRunning();
            owned = frame->UpgradeRunning.load();
        });
        Click(first);
        // Joined before the flags are read and before the next ASSERT, since leaving the function
        // with a joinable thread would end the program.
        watcher.join();
        EXPECT_TRUE(held) << "the image came before the 0.8 s";
        EXPECT_TRUE(owned) << "the upload owns the line while its image downloads";
        // If the first handler did not run the event loop while it waited, the timer fires only
        // now, so the pump gives it the chance.
        ASSERT_TRUE(guitest::PumpUntil([&] { return at_second.pressed; }, 10000));
        EXPECT_TRUE(at_second.running) << "the first press owns the line from its click";
        EXPECT_TRUE(at_second.first_locked);
        EXPECT_TRUE(at_second.checks_locked);
        Picture(adapter_first ? "page-update-adapter-held-second-press.png" : "page-update-unit-held-second-press.png");

        ASSERT_TRUE(WaitEnd(30000)) << UpgradeLog();
        ExpectOneResult();
        const std::string log = UpgradeLog();
        EXPECT_EQ(Count(log, " - Program file loaded successfully.\n"), 1) << log;
        EXPECT_EQ(Label(frame->StaticText70), "Software upload finished successfully.");
        karvosim::FlashBlockStore& written = adapter_first ? *adapter_store : *device_store;
        karvosim::FlashBlockStore& untouched = adapter_first ? *device_store : *adapter_store;
        EXPECT_EQ(written.Flash(6), padded);
        // Each block once and in order. A restarted upload or blocks from the second image would
        // add entries, even if the final flash content looked right.
        EXPECT_EQ(written.Writes(), std::vector<int>({0, 1, 2, 3, 4, 5}));
        EXPECT_TRUE(untouched.Writes().empty()) << "the second press wrote " << untouched.Writes().size() << " blocks";
        EXPECT_EQ(server.RequestedPaths().back(), "/DVM/" + resource);
    }
};

TEST_F(UploadsWithHeldDownload, AdapterManualUpdateDuringTheUnitDownloadDoesNothing) { SecondPressComesToNothing(false); }

TEST_F(UploadsWithHeldDownload, UnitManualUpdateDuringTheAdapterDownloadDoesNothing) { SecondPressComesToNothing(true); }

// From the server, the adapter: the check offers the newest version in green; after the
// upload the check's status is back to its neutral "-" in black, as at the start.
TEST_F(Uploads, AdapterFromTheServerIsWrittenAndItsCheckStatusIsNeutralAgain) {
    update_test::TempDir served;
    served.Write("DVM/app_macos/version.txt", "1.1\n");
    // The newest version here is 1.4, the same one that Open lets the adapter report after its
    // upload.
    served.Write("DVM/USB-Dromo/version.txt", "1.3\n1.4\n");
    const voka_test::Bytes image = ImageBytes("USBDROMO", 4);
    served.Write("DVM/USB-Dromo/USB_DROMO_1_4.bin", std::string(image.begin(), image.end()));
    update_test::TestHttpServer server(served.path());
    ASSERT_TRUE(server.running());
    update_test::ScopedEnv host("VOKA_UPDATE_HOST", server.authority());
    Open(DeviceKind::None);
    frame->Notebook3->SetSelection(0);
    guitest::Pump(50);
    Click(frame->Button14);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->ProgrammerFirmwareListLoaded; }, 8000));
    EXPECT_EQ(Label(frame->StaticText79), "Available (version 1.4)");
    EXPECT_EQ(frame->StaticText79->GetForegroundColour(), wxColour(0, 160, 0));
    // Drops the traffic from before the press, so the log starts with the upload.
    sim->ClearLog();
    Click(frame->Button15);
    ASSERT_TRUE(frame->UpgradeRunning) << Label(frame->StaticText70);
    ASSERT_TRUE(WaitEnd(20000)) << UpgradeLog();
    ExpectOneResult();
    EXPECT_EQ(server.RequestedPaths().back(), "/DVM/USB-Dromo/USB_DROMO_1_4.bin");
    EXPECT_EQ(Label(frame->StaticText70), "Software upload finished successfully.");
    // Waited for, because the adapter has to be asked again after it restarts with the new
    // program.
    EXPECT_TRUE(WaitLabel(frame->StaticText75, "1.4", 5000));
    EXPECT_EQ(Label(frame->StaticText79), "-");
    EXPECT_EQ(frame->StaticText79->GetForegroundColour(), *wxBLACK);
    EXPECT_FALSE(frame->Button15->IsEnabled()) << "from the server: Update waits for a new check";
}
