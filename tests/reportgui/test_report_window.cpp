// The report box of the Update page in the real main window with its worker: Send
// against the local SMTP server (STARTTLS, a test CA), the checks before a send, Save
// through the seam of the file dialog, and the report of a simulated unit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/settings.h>
#include <wx/utils.h>

#include "dialogs/report_userdata.h"
#include "events.h"
#include "smtp_fixture.h"
#include "worker/event_payloads.h"
#include "worker/frame_ids.h"
#include "worker_support.h"

using namespace wtest;
using testmail::EnvGuard;
using testmail::Exists;
using testmail::ReadFile;
using testmail::ScratchDir;
using testmail::SmtpServer;

namespace {

// PointMailAt leaves VOKA_SMTP_USER unset, so the sender address has to serve as the login, and
// the server expects this same address.
const char* const kLogin = "reports@voka.example";
// An unusual text, so that a search of the sent message for it cannot match by chance.
const char* const kPassword = "Thr0waway-window-pw-41d2";

// One status update for the report label, as caught by the handler in Open.
struct Shown {
    std::string text;
    EvtColour colour;
};

bool Same(const EvtColour& a, const EvtColour& b) { return a == b; }

// ProcessEvent runs the button's handlers before it returns, so a test can look at the slot and
// the message line straight after a press, without pumping events. The assertion leaves only this
// helper; the calling test goes on.
void Press(wxButton* button) {
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// The window is made by Open and not in SetUp, which lets a test prepare the serial ports and the
// mail settings before the window and its worker exist. The handler and the file chooser set there
// record into the fixture's fields.
class ReportWindow : public ::testing::Test {
protected:
    void TearDown() override {
        // The window is still null when a test stopped before Open.
        if (f != nullptr) {
            // A send's pause holds the worker: let the job end before closing.
            PumpUntil([&] { return !f->ReportSlot.IsPending(); }, 20000);
            CloseFrame(f);
        }
        // Puts back a port that does not exist, so the adapter of the simulated unit is not
        // offered to the next test.
        UsePorts({TestRoot() + "/no-such-port"});
    }

    void Open() {
        f = NewFrame();
        // Every status the worker sends to the report label, in order; the window's own
        // receiver still applies it.
        f->Bind(wxEventTypeTag<wxCommandEvent>(MY_EVT_STATIC_TEXT_SET_LABEL), [this](wxCommandEvent& e) {
            // The data is only copied here and not freed, because the same event goes on to the
            // window's own receiver.
            auto* d = static_cast<StaticTextData*>(e.GetClientData());
            if (d != nullptr && d->control == FrameIds::ID_STATICTEXT44) statuses.push_back({d->label, d->colour});
            // Without Skip the event would end here, the label would keep its old text, and the
            // label checks in ExpectStatuses would fail.
            e.Skip();
        });
        // Stands in for the modal file dialog, which would wait for a user. It gives the prepared
        // answer and counts how often Save asked.
        f->ReportFileChooser = [this] {
            ++chooser_calls;
            return chooser_answer;
        };
    }

    // ChangeValue sets the text without sending a text event, unlike SetValue.
    void FillUserData(const char* email, const char* first, const char* last, const char* country) {
        Report_UserData* u = f->DialogUserData;
        u->TextCtrl1->ChangeValue(wxString::FromUTF8(email));
        u->TextCtrl2->ChangeValue(wxString::FromUTF8(first));
        u->TextCtrl3->ChangeValue(wxString::FromUTF8(last));
        u->TextCtrl4->ChangeValue(wxString::FromUTF8(country));
    }
    void SetNote(const std::string& utf8) { f->TextCtrl1->ChangeValue(wxString::FromUTF8(utf8.c_str())); }

    // Returns once at least n updates have arrived, so it does not notice extra ones;
    // ExpectStatuses checks the exact number.
    bool WaitStatuses(size_t n, int ms) {
        return PumpUntil([&] { return statuses.size() >= n; }, ms);
    }
    // Needs a non-empty list, because the last entry is also compared with what the label shows
    // now. The size check comes first and leaves the helper on a mismatch, which keeps the
    // indexing in range.
    void ExpectStatuses(const std::vector<Shown>& want) {
        ASSERT_EQ(statuses.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(statuses[i].text, want[i].text);
            EXPECT_TRUE(Same(statuses[i].colour, want[i].colour)) << statuses[i].text;
        }
        const Shown& last = want.back();
        EXPECT_EQ(Label(f->StaticText44), last.text);
        EXPECT_TRUE(HasColour(f->StaticText44, last.colour.r, last.colour.g, last.colour.b));
    }

    // Mail settings for a running server; without one (null) they are all unset.
    void PointMailAt(const SmtpServer* server, const std::string& ca) {
        env.Set("VOKA_SMTP_HOST", server ? "127.0.0.1" : nullptr);
        // The temporary string lives until the end of the whole call, so its pointer stays valid
        // while Set reads it.
        env.Set("VOKA_SMTP_PORT", server ? std::to_string(server->port).c_str() : nullptr);
        env.Set("VOKA_REPORT_FROM", server ? "reports@voka.example" : nullptr);
        env.Set("VOKA_REPORT_TO", server ? "support@voka.example" : nullptr);
        // This and the password file are unset in both cases, so values from the surrounding
        // environment cannot take part in the test.
        env.Set("VOKA_SMTP_USER", nullptr);
        env.Set("VOKA_SMTP_PASSWORD", server ? kPassword : nullptr);
        env.Set("VOKA_SMTP_PASSWORD_FILE", nullptr);
        env.Set("VOKA_SMTP_CA_FILE", server ? ca.c_str() : nullptr);
    }

    DVM_OSX_MainFrame* f = nullptr;
    std::vector<Shown> statuses;
    int chooser_calls = 0;
    // Holds whether the dialog was accepted, then the chosen path.
    DVM_OSX_MainFrame::ReportFileAnswer chooser_answer;
    EnvGuard env;
};

// ---------------------------------------------------------------------- Send

TEST_F(ReportWindow, SendShowsProgressThenOkInGreenAndPressesDuringThePauseDoNothing) {
    ScratchDir certs, out;
    // The certificate is issued for the IP address because VOKA_SMTP_HOST is an address too; the
    // client checks the two against each other.
    ASSERT_TRUE(testmail::MakeCertificates(certs.path, "good", "IP:127.0.0.1"));
    SmtpServer server;
    ASSERT_TRUE(server.Start({out.path, certs / "goodserver.pem", certs / "goodserver.key", kLogin, kPassword}));
    // Comes after Start, since the port to connect to is read from the running server.
    PointMailAt(&server, certs / "goodca.pem");

    Open();
    EXPECT_TRUE(f->httpDownloader.Ready()) << "the transfer library is set up before the worker runs";
    FillUserData("ann@example.org", "J\xC3\xBCrgen", "Lee", "Finland");
    const std::string note = "Trigger sticks\nafter 200 rounds \xE2\x80\x93 J\xC3\xBCrgen";
    SetNote(note);
    // Puts a text there first, as otherwise the check for an empty line could pass without
    // anything being cleared.
    f->StaticText70->SetLabelText("old message");

    Press(f->Button10);
    EXPECT_TRUE(f->ReportSlot.IsPending());
    EXPECT_EQ(Label(f->StaticText70), "") << "the message line is cleared";
    ASSERT_TRUE(WaitStatuses(2, 40000)) << ReadFile(out / "server.log");
    ExpectStatuses({{"Send -> In progress...", evtcolour::Black}, {"Send -> OK", evtcolour::Green}});
    const auto ok_at = std::chrono::steady_clock::now();

    // The message and its copy, with what the window read on its own thread.
    ASSERT_TRUE(PumpUntil([&] { return Exists(out / "1.eml"); }, 3000));
    // The sender comes first, then the recipients: the support address and the user's own address,
    // which receives the copy.
    EXPECT_EQ(ReadFile(out / "1.env"), "reports@voka.example\nsupport@voka.example\nann@example.org\n");
    // What a mail program shows, decoded by the server: the names as typed, the note.
    const std::string m = ReadFile(out / "1.body");
    const auto headers = testmail::ReadDecodedHeaders(out / "1.hdr");
    EXPECT_EQ(headers.at("Cc-Name"), "J\xC3\xBCrgen Lee");
    EXPECT_EQ(headers.at("Cc-Address"), "ann@example.org");
    // No unit is connected in this test, so name, software and serial number are all N/A.
    EXPECT_EQ(headers.at("Subject"), "NAME: N/A; SW: N/A; SN: N/A");
    EXPECT_EQ(headers.at("Defects"), "0");
    EXPECT_NE(m.find("\r\nFirst name - J\xC3\xBCrgen\r\n"), std::string::npos);
    // The line break typed in the note is sent as CR LF. A saved file keeps the plain line feed,
    // as the Save test shows.
    EXPECT_NE(m.find("\r\nUser note:\r\nTrigger sticks\r\nafter 200 rounds \xE2\x80\x93 J\xC3\xBCrgen\r\nEnd of user note"),
              std::string::npos);
    const std::string screen = "\r\nScreen resolution: " + std::to_string(wxSystemSettings::GetMetric(wxSYS_SCREEN_X)) +
                               " x " + std::to_string(wxSystemSettings::GetMetric(wxSYS_SCREEN_Y)) + "\r\n";
    EXPECT_NE(m.find(screen), std::string::npos);
    EXPECT_NE(m.find("\r\nOS Description: " + Utf8(wxGetOsDescription()) + "\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(out / "1.eml").find(kPassword), std::string::npos);
    EXPECT_EQ(f->ReportData->user_note, note);
    EXPECT_TRUE(f->ReportData->send);

    // During the pause the slot stays pending: Send posts nothing, Save opens no dialog.
    Pump(300);
    // Stops the test if the pause is already over, because the presses below would then start real
    // jobs.
    ASSERT_TRUE(f->ReportSlot.IsPending());
    Press(f->Button10);
    Press(f->Button13);
    // Gives a wrongly posted job time to show itself before the counts are checked.
    Pump(300);
    EXPECT_EQ(chooser_calls, 0);
    EXPECT_EQ(statuses.size(), 2u);

    ASSERT_TRUE(PumpUntil([&] { return !f->ReportSlot.IsPending(); }, 15000));
    const auto paused =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ok_at).count();
    // The clock starts when the test sees the OK, slightly after the pause began, so the measured
    // time can fall a little short of the real pause.
    EXPECT_GE(paused, 9000) << "the pause after a send";
    // A second message would need some time to arrive, so its absence is checked only after a
    // wait.
    Pump(700);
    EXPECT_FALSE(Exists(out / "2.eml")) << "the press during the pause sent nothing";
    EXPECT_EQ(statuses.size(), 2u);
}

// Only the e-mail address and the country are required, and they are checked before the note: with
// all fields empty the message is about the user data.
TEST_F(ReportWindow, SendChecksTheUserDataAndTheNoteFirst) {
    Open();
    struct Case {
        const char *email, *country, *note, *message;
    };
    const Case cases[] = {
        {"", "Finland", "note", "Fill User Data before sending report."},
        {"ann@example.org", "", "note", "Fill User Data before sending report."},
        {"", "", "", "Fill User Data before sending report."},
        {"ann@example.org", "Finland", "", "User note can not be empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.email) + "|" + c.country + "|" + c.note);
        FillUserData(c.email, "Ann", "Lee", c.country);
        SetNote(c.note);
        // Black and empty before every press, so the red text afterwards must come from this case
        // and not from the one before.
        f->StaticText70->SetForegroundColour(*wxBLACK);
        f->StaticText70->SetLabelText("");
        Press(f->Button10);
        EXPECT_EQ(Label(f->StaticText70), c.message);
        EXPECT_TRUE(HasColour(f->StaticText70, 255, 0, 0));
        EXPECT_FALSE(f->ReportSlot.IsPending()) << "nothing posted";
    }
    Pump(300);
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(Label(f->StaticText44), "-");

    // While an upload runs neither button does anything, not even the checks.
    f->UpgradeRunning = true;
    // Any check that ran would replace this text. The first press has data that would fail the
    // checks and the second has data that would pass them, so neither a message nor a job may
    // result.
    f->StaticText70->SetLabelText("upload");
    FillUserData("", "", "", "");
    Press(f->Button10);
    FillUserData("ann@example.org", "", "", "Finland");
    SetNote("note");
    Press(f->Button10);
    chooser_answer = {true, TestRoot() + "/during-upload.txt"};
    Press(f->Button13);
    f->UpgradeRunning = false;
    EXPECT_EQ(Label(f->StaticText70), "upload");
    EXPECT_EQ(chooser_calls, 0);
    EXPECT_FALSE(f->ReportSlot.IsPending());

    // A note of blanks counts, and the names may be empty: the job is posted (and fails
    // here, without mail settings, after a shortened pause).
    PointMailAt(nullptr, "");
    // Replaces the pause with nothing before the job is posted, so the test does not have to sit
    // through it.
    f->worker.ReportPause = [](unsigned) {};
    FillUserData("ann@example.org", "", "", "Finland");
    SetNote("   ");
    Press(f->Button10);
    EXPECT_TRUE(f->ReportSlot.IsPending());
    EXPECT_EQ(Label(f->StaticText70), "");
    // The failed checks above left the line red; a successful press has to turn it back to black.
    EXPECT_TRUE(HasColour(f->StaticText70, 0, 0, 0));
    ASSERT_TRUE(WaitStatuses(2, 5000));
    ExpectStatuses({{"Send -> In progress...", evtcolour::Black}, {"Send -> FAIL", evtcolour::Red}});
    EXPECT_EQ(f->ReportData->user_note, "   ");
    // Both names are empty, so only the separator is left.
    EXPECT_EQ(f->ReportData->first_name + "|" + f->ReportData->last_name, "|");
}

// ---------------------------------------------------------------------- Save

TEST_F(ReportWindow, SaveOverwritesAnExistingFileWithoutChecks) {
    ScratchDir dir;
    const std::string path = dir / "report.txt";
    std::string old;
    // Makes 24000 bytes of old text, so that a save which wrote over the start without cutting the
    // file would be likely to leave some of it behind.
    for (int i = 0; i < 2000; ++i) old += "old content\n";
    testmail::WriteFile(path, old, 0644);

    Open();
    FillUserData("", "", "", "");  // Save needs no user data
    SetNote("Save note\nJ\xC3\xBCrgen");
    chooser_answer = {true, path};
    Press(f->Button13);
    EXPECT_EQ(chooser_calls, 1);
    ASSERT_TRUE(WaitStatuses(2, 5000));
    ExpectStatuses({{"Save -> In progress...", evtcolour::Black}, {"Save -> OK", evtcolour::Green}});
    EXPECT_TRUE(PumpUntil([&] { return !f->ReportSlot.IsPending(); }, 2000)) << "no pause after a save";

    const std::string text = ReadFile(path);
    const std::string head = "VOKA Control Dororav BETA v1.1\r\n\r\nTime of report - ";
    // Only the fixed beginning is compared, since the time that follows differs on every run.
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text.substr(0, 80);
    EXPECT_NE(text.find("\r\nUser note:\r\nSave note\nJ\xC3\xBCrgen\r\nEnd of user note\r\n"), std::string::npos);
    EXPECT_EQ(text.find("old content"), std::string::npos);
    // The expected ending is 17 characters long: two CR LF pairs and the 13 characters of the
    // closing words.
    EXPECT_EQ(text.substr(text.size() - 17), "\r\n\r\nEnd of report");
    EXPECT_FALSE(f->ReportData->send);
    EXPECT_EQ(f->ReportData->file_path, path);
}

// The three paths fail in different ways: the folder is missing, the path is itself a folder, and
// /dev/full can be opened but refuses the data for lack of space. The last one shows FAIL only if
// errors while writing are noticed as well.
TEST_F(ReportWindow, FailedSavesShowFailAndNoMessageBox) {
    ScratchDir dir;
    Open();
    // Closes any modal dialog with Cancel and remembers it, so an unexpected message box fails the
    // check below instead of blocking the run.
    ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    const size_t windows = wxTopLevelWindows.GetCount();
    for (const std::string& path : {dir / "no-such-folder/report.txt", dir.path, std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        // ExpectStatuses wants exactly two updates, so those of the previous path have to go.
        statuses.clear();
        chooser_answer = {true, path};
        Press(f->Button13);
        ASSERT_TRUE(WaitStatuses(2, 5000));
        ExpectStatuses({{"Save -> In progress...", evtcolour::Black}, {"Save -> FAIL", evtcolour::Red}});
        // The slot must be free before the next round, because a press while a job is pending does
        // nothing.
        ASSERT_TRUE(PumpUntil([&] { return !f->ReportSlot.IsPending(); }, 2000));
        Pump(200);
    }
    EXPECT_TRUE(answerer.seen.empty()) << "a message box was shown";
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
    EXPECT_FALSE(Exists(dir / "no-such-folder"));

    // A cancelled dialog posts nothing and leaves the request as it was.
    statuses.clear();
    chooser_answer = {false, dir / "cancelled.txt"};
    Press(f->Button13);
    Pump(300);
    EXPECT_FALSE(f->ReportSlot.IsPending());
    EXPECT_TRUE(statuses.empty());
    // The path is still the one from the last pass of the loop, not that of the cancelled dialog.
    EXPECT_EQ(f->ReportData->file_path, "/dev/full");
}

// ---------------------------------------------------------------------- with the simulated unit

TEST_F(ReportWindow, SavedReportOfTheSimulatedUnitHasItsSections) {
    // The adapter has to exist before Open, as its link is the only port offered to the worker.
    SimAdapter adapter("report-adapter", karvosim::DeviceKind::Unit);
    UsePorts({adapter.link});
    Open();
    // Waits for both the device name and connection state 0, so that Save is not pressed in the
    // middle of connecting.
    ASSERT_TRUE(PumpUntil([&] { return Label(f->StaticText69) == "KARVO" && f->DeviceConnectionState.load() == 0; },
                          30000))
        << Label(f->StaticText69);
    Pump(300);

    ScratchDir dir;
    const std::string path = dir / "unit.txt";
    chooser_answer = {true, path};
    Press(f->Button13);
    ASSERT_TRUE(WaitStatuses(2, 15000));
    ExpectStatuses({{"Save -> In progress...", evtcolour::Black}, {"Save -> OK", evtcolour::Green}});

    const std::string text = ReadFile(path);
    // Searches for fixed pieces only, each with its line breaks, because the values between them
    // come from the simulated unit.
    for (const char* piece : {"USB-DROMO: CONNECTED\r\n", "\r\nKARVO: CONNECTED\r\nSerial Number: ",
                              "\r\n\r\nConfiguration:\r\nPre-cocking Mode: ", "\r\nDTC:\r\n", "End of DTC\r\n",
                              "\r\nSensors:\r\nGear tooth: ", "\r\nInternal parameters:\r\nINT_CW: ",
                              "\r\nEnd of internal parameters\r\n\r\n\r\nEnd of report"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
    // N/A stands for a value that could not be read, so a single one means that a read from the
    // unit failed.
    EXPECT_EQ(text.find("N/A"), std::string::npos) << "every EEPROM read answered:\n" << text;
}

}  // namespace
