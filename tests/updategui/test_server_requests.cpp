// The Update page's server requests, through the real main window: the window handles its
// events while a request waits and holds the page meanwhile, every fault of the server
// ends a request within its limit with the page's failure text, and the window answers
// the next click.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include "dialogs/manuals.h"
#include "gui/main_frame.h"
#include "update_page_support.h"
#include "update_server.h"
#include "wx_test_support.h"

using karvosim::DeviceKind;
using updategui::Click;
using updategui::HasColour;
using updategui::Items;
using updategui::Label;
using updategui::LooksEnabled;
using updategui::Press;
using updategui::Pump;
using updategui::SaveWindowPicture;
using updategui::ShownWidth;
using updategui::TextWidth;
using updategui::WaitRequestEnd;
using updategui::PumpUntil;
using Strings = std::vector<std::string>;

namespace {

const char* const kUnitList = "/DVM/KARVO/version.txt";
const char* const kAdapterList = "/DVM/USB-Dromo/version.txt";
const char* const kAppList = "/DVM/app_macos/version.txt";
const char* const kUnitImage = "/DVM/KARVO/KARVO_2_0.bin";
const double kSilence = voka::update::kFetchTimeoutSeconds;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Faults(const std::string& path, const std::string& json) {
    return "{\"" + path + "\": " + json + "}";
}

std::vector<int> DrainUnitCommands(DVM_OSX_MainFrame* f) {
    std::vector<int> codes;
    QueueCmdRecord r;
    while (f->QueueKarvoCommands.ReceiveTimeout(0, r) == wxMSGQUEUE_NO_ERROR) codes.push_back(r.code);
    return codes;
}

class ServerRequests : public updategui::UpdatePageTest {
protected:
    // Unit T1.9 behind adapter p1.3; lists offering newer versions; the unit's image.
    void OpenWithUnit() {
        Serve("app_macos/version.txt", "1.1\n");
        Serve("KARVO/version.txt", "1.9\n2.0\n");
        Serve("USB-Dromo/version.txt", "1.3\n1.4\n");
        Serve("KARVO/KARVO_2_0.bin", "image of 2.0");
        Serve("USB-Dromo/USB_DROMO_1_4.bin", "adapter image of 1.4");
        StartServer();
        StartSimulator(DeviceKind::Unit);
        OpenWindow();
        ASSERT_TRUE(WaitDevice(DeviceID_Karvo)) << "the unit did not connect";
    }

    // Lifts the hold of the served paths once `path` was asked again and `after_ms` have
    // passed.
    std::thread LiftHoldLater(const std::string& path, int after_ms) {
        size_t before = 0;
        for (const std::string& p : Requests()) before += p == path;
        return std::thread([this, path, after_ms, before] {
            for (int i = 0; i < 500; ++i) {
                size_t asked = 0;
                for (const std::string& p : Requests()) asked += p == path;
                if (asked > before) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
            server->SetFaults("{}");
        });
    }
};

// Something of each kind that the event loop would hand out if it ran: a queued call, a
// timer that is due, a click on another button of the window, and a close request from
// the display to a secondary window (which its handler hides). Snapshot() keeps how many
// had been handled by then.
class EventProbe {
public:
    EventProbe(wxWindow* window, wxWindow* other_button, wxWindow* secondary)
        : window_(window), other_(other_button), secondary_(secondary), timer_(window) {
        window_->Bind(wxEVT_TIMER, &EventProbe::OnTimer, this, timer_.GetId());
        other_->Bind(wxEVT_BUTTON, &EventProbe::OnOther, this);
        secondary_->Show();
        Pump(300);  // mapped, so that the display can ask it to close
    }
    ~EventProbe() {
        timer_.Stop();
        window_->Unbind(wxEVT_TIMER, &EventProbe::OnTimer, this, timer_.GetId());
        other_->Unbind(wxEVT_BUTTON, &EventProbe::OnOther, this);
        secondary_->Hide();
    }
    void Arm() {
        window_->CallAfter([this] { ++handled_; });
        timer_.StartOnce(1);
        wxCommandEvent click(wxEVT_BUTTON, other_->GetId());
        click.SetEventObject(other_);
        other_->GetEventHandler()->QueueEvent(click.Clone());
        updategui::RequestCloseNatively(secondary_);
        wxMilliSleep(200);  // the request is back from the display before the click
    }
    void Snapshot() { during = Handled(); }
    int Handled() const { return handled_ + (secondary_->IsShown() ? 0 : 1); }
    int during = -1;  // of the four, handled before the request ended

private:
    void OnTimer(wxTimerEvent&) { ++handled_; }
    void OnOther(wxCommandEvent& e) {
        ++handled_;
        e.Skip(false);
    }
    wxWindow* window_;
    wxWindow* other_;
    wxWindow* secondary_;
    wxTimer timer_;
    int handled_ = 0;
};

}  // namespace

// Every request to the server, held by the server: the window handles its events while it
// waits, the page is held and shows it (the held controls disabled in the toolkit, the
// waiting text at its whole width), and clicks on the page's buttons meanwhile start
// nothing, then or later. Once the answer comes the handler goes on as it always did.
TEST_F(ServerRequests, TheWindowAnswersWhileARequestWaitsAndThePageIsHeld) {
    OpenWithUnit();
    Click(frame->Button14);  // the adapter's list: its Update is offered
    ASSERT_TRUE(frame->ProgrammerFirmwareListLoaded);
    ASSERT_TRUE(frame->Button15->IsEnabled());
    wxWindow* const page_buttons[] = {frame->Button1, frame->Button14, frame->Button11, frame->Button8,
                                      frame->Button15};
    struct Case {
        const char* name;
        wxWindow* button;
        const char* path;
        wxStaticText* status;
        const char* waiting;
        std::vector<wxWindow*> held;
        std::function<bool()> done;  // the answer arrived and was shown
    };
    const std::vector<wxWindow*> check_held = {frame->Button1,  frame->Button14, frame->Button11,
                                               frame->Button8,  frame->Button15, frame->Button2,
                                               frame->Button17, frame->ComboBox1, frame->ComboBox2};
    const Case cases[] = {
        {"application check", frame->Button11, kAppList, frame->StaticText59, "Checking...", check_held,
         [&] { return Label(frame->StaticText59) == "Your version is up to date"; }},
        {"adapter check", frame->Button14, kAdapterList, frame->StaticText79, "Checking...", check_held,
         [&] { return Label(frame->StaticText79) == "Available (version 1.4)" && frame->Button15->IsEnabled(); }},
        {"unit check", frame->Button1, kUnitList, frame->StaticText43, "Checking...", check_held,
         [&] { return Label(frame->StaticText43) == "Available (version 2.0)" && frame->Button8->IsEnabled(); }},
        {"image download", frame->Button8, kUnitImage, frame->StaticText70, "Downloading...",
         {frame->Button8, frame->Button1, frame->Button14, frame->Button2, frame->Button11, frame->ComboBox1},
         [&] {
             return frame->DownloadedImage.str() == "image of 2.0" && Label(frame->StaticText70) == "Uploading...";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.button == frame->Button8) StopWorker();  // the upload stays queued
        server->SetFaults(Faults(c.path, R"({"hold": true})"));
        const size_t asked_before = Requests().size();
        EventProbe probe(frame, frame->Button13, frame->DialogManuals);
        Press(c.button);
        ASSERT_TRUE(PumpUntil([&] { return Requests().size() > asked_before; }, 5000)) << "nothing was asked";
        probe.Arm();
        EXPECT_TRUE(PumpUntil([&] { return probe.Handled() == 4; }, 3000))
            << "the window did not handle its events while the request waited";
        EXPECT_TRUE(PumpUntil([&] { return ShownWidth(c.status) >= TextWidth(c.status); }, 3000))
            << "\"" << c.waiting << "\" is cut to " << ShownWidth(c.status) << " of " << TextWidth(c.status)
            << " pixels";
        ASSERT_TRUE(frame->ServerRequestRunning()) << "the hold was lifted too early";
        EXPECT_EQ(Label(c.status), c.waiting);
        for (wxWindow* w : c.held) {
            EXPECT_FALSE(w->IsEnabled()) << w->GetName();
            EXPECT_FALSE(LooksEnabled(w)) << w->GetName();
        }
        EXPECT_TRUE(frame->UpgradeRunning) << "the report and the calibration refuse";
        EXPECT_TRUE(frame->worker.UploadRunning());
        // An impatient user: three more clicks on every button of the page.
        for (int i = 0; i < 3; ++i)
            for (wxWindow* b : page_buttons) Press(b);
        Pump(300);
        EXPECT_EQ(Requests().size(), asked_before + 1) << "a click during the request asked again";
        if (c.button == frame->Button1 || c.button == frame->Button8) {
            // VOKA_TEST_PICTURE_DIR keeps the picture for a look after the run.
            const char* keep = std::getenv("VOKA_TEST_PICTURE_DIR");
            const std::string picture = (keep != nullptr ? std::string(keep) : voka_test::TestRoot()) + "/held-" +
                                        (c.button == frame->Button1 ? "unit-check" : "image-download") + ".png";
            EXPECT_TRUE(SaveWindowPicture(frame, picture));
            std::printf("picture of the held request: %s\n", picture.c_str());
        }

        server->SetFaults("{}");
        EXPECT_TRUE(WaitRequestEnd(frame, 5000));
        EXPECT_TRUE(c.done());
        Pump(1000);
        EXPECT_EQ(Requests().size(), asked_before + 1) << "a click made during the request ran afterwards";
        if (c.button != frame->Button8) {
            EXPECT_FALSE(frame->UpgradeRunning);
            EXPECT_TRUE(frame->Button1->IsEnabled() && frame->Button14->IsEnabled() && frame->Button11->IsEnabled());
        }
    }
    EXPECT_EQ(DrainUnitCommands(frame), std::vector<int>{KCmd_UpgradeStart}) << "one upload";
    QueueCmdRecord adapter_command;
    EXPECT_NE(frame->QueueProgrammerCommands.ReceiveTimeout(0, adapter_command), wxMSGQUEUE_NO_ERROR)
        << "the adapter's Update clicked during the download started nothing";
}

// The unit goes while its check waits: the look's changes to the held controls are made
// when the answer is in, after it, as they were when the request held the thread.
TEST_F(ServerRequests, TheLookChangedDuringARequestFollowsItsResult) {
    OpenWithUnit();
    server->SetFaults(Faults(kUnitList, R"({"hold": true})"));
    Press(frame->Button1);
    ASSERT_TRUE(frame->ServerRequestRunning());
    sim->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Label(frame->StaticText69) != "KARVO"; }, 10000));
    Pump(300);
    EXPECT_FALSE(frame->Button1->IsEnabled()) << "held";
    server->SetFaults("{}");
    ASSERT_TRUE(WaitRequestEnd(frame, 5000));
    EXPECT_EQ(Label(frame->StaticText43), "Available (version 2.0)");
    EXPECT_FALSE(frame->Button1->IsEnabled()) << "the disconnected look";
    EXPECT_FALSE(frame->Button8->IsEnabled()) << "the disconnected look";
    EXPECT_TRUE(frame->Button11->IsEnabled());
    EXPECT_FALSE(frame->UpgradeRunning);
}

TEST_F(ServerRequests, EachFaultEndsWithinItsLimitAndTheWindowAnswersAfter) {
    OpenWithUnit();
    Click(frame->Button1);
    Click(frame->Button14);
    ASSERT_TRUE(frame->FirmwareListLoaded.load());
    ASSERT_TRUE(frame->ProgrammerFirmwareListLoaded);
    StopWorker();  // an upload started at the end stays queued
    struct Fault {
        const char* name;
        const char* json;
        double at_least;
    };
    const Fault faults[] = {
        {"closed before the reply", R"({"drop": 0})", 0},
        {"closed inside the header", R"({"drop": 30})", 0},
        {"no byte at all", R"({"stall": 30})", kSilence - 0.5},
        {"silent inside the header", R"({"stall": 30, "at": 30})", kSilence - 0.5},
    };
    struct Request {
        const char* name;
        wxWindow* button;
        const char* path;
        wxStaticText* status;
        const char* failure;
        bool with_silence;  // the silent faults too (each costs a whole limit)
    };
    const Request requests[] = {
        // Downloads before checks: a failed check clears the list flag a download needs.
        {"image download", frame->Button8, kUnitImage, frame->StaticText70, "Failed to download program file.", true},
        {"unit check", frame->Button1, kUnitList, frame->StaticText43, "Error during checking upgrade [T1]", true},
        {"adapter image download", frame->Button15, "/DVM/USB-Dromo/USB_DROMO_1_4.bin", frame->StaticText70,
         "Failed to download program file.", false},
        {"adapter check", frame->Button14, kAdapterList, frame->StaticText79, "Error [T1]", false},
        {"application check", frame->Button11, kAppList, frame->StaticText59, "Error during checking upgrade [A1]",
         false},
    };
    for (const Request& r : requests) {
        for (const Fault& f : faults) {
            if (f.at_least > 0 && !r.with_silence) continue;
            SCOPED_TRACE(std::string(r.name) + ", " + f.name);
            server->SetFaults(Faults(r.path, f.json));
            const size_t asked_before = Requests().size();
            const auto start = std::chrono::steady_clock::now();
            Click(r.button);
            const double took = SecondsSince(start);
            EXPECT_EQ(Requests().size(), asked_before + 1);
            EXPECT_GE(took, f.at_least);
            EXPECT_LE(took, kSilence + 2);
            EXPECT_EQ(Label(r.status), r.failure);
            EXPECT_TRUE(HasColour(r.status, 255, 0, 0));
            EXPECT_FALSE(frame->UpgradeRunning);
        }
    }
    EXPECT_FALSE(frame->FirmwareListLoaded.load()) << "a failed check clears the list flag";
    EXPECT_TRUE(DrainUnitCommands(frame).empty());
    QueueCmdRecord adapter_command;
    EXPECT_NE(frame->QueueProgrammerCommands.ReceiveTimeout(0, adapter_command), wxMSGQUEUE_NO_ERROR)
        << "no adapter upload was started";

    // The window answers: the next clicks are handled as usual.
    server->SetFaults("{}");
    Click(frame->Button11);
    EXPECT_EQ(Label(frame->StaticText59), "Your version is up to date");
    Click(frame->Button14);
    EXPECT_EQ(Label(frame->StaticText79), "Available (version 1.4)");
    Click(frame->Button1);
    EXPECT_EQ(Label(frame->StaticText43), "Available (version 2.0)");
    Click(frame->Button8);
    EXPECT_EQ(frame->DownloadedImage.str(), "image of 2.0");
    EXPECT_EQ(Label(frame->StaticText70), "Uploading...");
    EXPECT_EQ(DrainUnitCommands(frame), std::vector<int>{KCmd_UpgradeStart});
}

TEST_F(ServerRequests, StartUpCheckOnAConnectionClosedWithoutAnAnswer) {
    Serve("app_macos/version.txt", "1.0\n1.2\n");
    StartServer();
    const char* const faults[] = {R"({"drop": 0})", R"({"drop": 30})"};
    for (const char* f : faults) {
        SCOPED_TRACE(f);
        server->SetFaults(Faults(kAppList, f));
        const size_t asked_before = Requests().size();
        const auto start = std::chrono::steady_clock::now();
        OpenWindow();
        EXPECT_LT(SecondsSince(start), kSilence);
        EXPECT_EQ(Requests().size(), asked_before + 1);
        EXPECT_EQ(Label(frame->StaticText59), "Error during checking upgrade [A1]");
        EXPECT_TRUE(HasColour(frame->StaticText59, 255, 0, 0));
        // A click tries again, and is answered.
        server->SetFaults("{}");
        Click(frame->Button11);
        EXPECT_EQ(Label(frame->StaticText59), "Available (version 1.2)");
        CloseWindow();
    }
}

TEST_F(ServerRequests, AListOverTheBoundIsRefusedAndOneWithinItFillsTheBox) {
    OpenWithUnit();
    Click(frame->Button1);
    ASSERT_EQ(Items(frame->ComboBox1), (Strings{"1.9", "2.0"}));

    // As many versions as the bound holds.
    Strings versions;
    std::string list;
    for (int i = 1;; ++i) {
        const std::string v = "1." + std::to_string(i);
        if (list.size() + v.size() + 1 > voka::update::kMaxVersionListBytes) break;
        list += v + "\n";
        versions.push_back(v);
    }
    Serve("KARVO/version.txt", list);
    Click(frame->Button1);
    EXPECT_EQ(Items(frame->ComboBox1), versions);
    EXPECT_EQ(frame->ComboBox1->GetSelection(), static_cast<int>(versions.size()) - 1);
    EXPECT_EQ(frame->SelectedFirmwareVersion, versions.back());
    EXPECT_GT(versions.size(), 600u);

    // 50,000 versions: refused as a whole, the box keeps what it had.
    std::string huge;
    for (int i = 0; i < 50000; ++i) huge += "2." + std::to_string(i) + "\n";
    Serve("KARVO/version.txt", huge);
    const auto start = std::chrono::steady_clock::now();
    Click(frame->Button1);
    EXPECT_LT(SecondsSince(start), kSilence);
    EXPECT_EQ(Label(frame->StaticText43), "Error during checking upgrade [T1]");
    EXPECT_EQ(Items(frame->ComboBox1), versions);
    EXPECT_FALSE(frame->FirmwareListLoaded.load());
}
