// Report code 0 on the worker object, without a window: the report status label the
// window is told, the pause after a send, the slot released after the job, and no job
// while an upload runs.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "recording_posters.h"
#include "worker/frame_ids.h"
#include "worker/worker.h"

namespace {

// The folder is made on the first call and kept in a static, so the tests of one process share it
// and need different file names. If mkdtemp fails, /tmp itself is used.
std::string TempDir() {
    static std::string root = [] {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/voka-reportcmd-XXXXXX";
        const char* dir = mkdtemp(pattern);
        return std::string(dir != nullptr ? dir : "/tmp");
    }();
    return root;
}

// Binary mode keeps "\r\n" as written, which the report checks rely on. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Unsets the mail settings for one test and puts them back afterwards.
class NoMailSettings {
public:
    NoMailSettings() {
        for (const char* n : kNames) {
            const char* v = getenv(n);
            // The flag keeps "not set" apart from "set to an empty value", and the text is copied
            // before unsetenv can invalidate the pointer.
            saved_.push_back(v ? std::make_pair(true, std::string(v)) : std::make_pair(false, std::string()));
            unsetenv(n);
        }
    }
    // Puts back the variables that had a value before. One that was unset and gets set during the
    // test stays set, so the test has to remove it itself.
    ~NoMailSettings() {
        for (size_t i = 0; i < saved_.size(); ++i)
            if (saved_[i].first) setenv(kNames[i], saved_[i].second.c_str(), 1);
    }

private:
    // saved_ is filled in this order, and the destructor pairs the two by index.
    static constexpr const char* kNames[] = {"VOKA_SMTP_HOST",     "VOKA_SMTP_PORT",          "VOKA_REPORT_FROM",
                                             "VOKA_REPORT_TO",     "VOKA_SMTP_USER",          "VOKA_SMTP_PASSWORD",
                                             "VOKA_SMTP_PASSWORD_FILE", "VOKA_SMTP_CA_FILE"};
    std::vector<std::pair<bool, std::string>> saved_;
};
// Before C++17 a static constexpr member that is used by reference, as in the range-for above,
// needs this definition outside the class to link.
constexpr const char* NoMailSettings::kNames[];

struct Status {
    std::string text;
    EvtColour colour;
};

// Runs the worker's report job on the test thread, with the posters' events recorded and the pause
// replaced by a hook. No worker thread is started, so results can be read without locking as soon
// as RunJob returns.
class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        worker.reset(new Worker());
        worker->BuildSlots();
        worker->SetSink(recorder.Sink());
        // The hook notes the requested length and returns at once, so no test waits. It also
        // samples the slot at that moment, since the state during the pause can't be seen after
        // the job.
        worker->ReportPause = [this](unsigned ms) {
            pauses.push_back(ms);
            pending_during_pause = worker->ReportSlot.IsPending();
        };
    }

    // Posts the job as a handler does and serves one pass of the loop on this thread.
    void RunJob(bool send, const std::string& path) {
        // The data is filled in before the post, because the job reads it during the pass.
        // PostIfIdle must succeed here, which also proves that an earlier job released the slot.
        worker->ReportData->send = send;
        worker->ReportData->file_path = path;
        worker->ReportData->user_note = "note";
        worker->ReportData->email = "ann@example.org";
        worker->ReportData->country = "Finland";
        ASSERT_TRUE(worker->ReportSlot.PostIfIdle(worker->QueueReportCommands, true));
        worker->WorkerPass();
    }

    // Keeps the label events in posting order and checks along the way that they all went to the
    // report status label.
    std::vector<Status> Statuses() const {
        std::vector<Status> out;
        for (const RecordedEvent& e : recorder.OfKind(WorkerEvt_StaticTextSetLabel)) {
            EXPECT_EQ(e.control, FrameIds::ID_STATICTEXT44) << e.text;
            out.push_back({e.text, e.colour});
        }
        return out;
    }

    RecordingSink recorder;
    std::unique_ptr<Worker> worker;
    std::vector<unsigned> pauses;
    bool pending_during_pause = false;
};

void ExpectStatuses(const std::vector<Status>& got, const std::vector<Status>& want) {
    // A size mismatch ends this helper before the loop could index past the shorter list; the
    // calling test still goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_TRUE(got[i].colour == want[i].colour) << got[i].text;
    }
}

TEST_F(ReportCommand, SaveWritesTheReportShowsOkAndFreesTheSlotWithoutPause) {
    const std::string path = TempDir() + "/saved.txt";
    RunJob(false, path);
    ExpectStatuses(Statuses(), {{"Save -> In progress...", evtcolour::Black}, {"Save -> OK", evtcolour::Green}});
    EXPECT_TRUE(pauses.empty());
    EXPECT_FALSE(worker->ReportSlot.IsPending());
    const std::string text = ReadAll(path);
    // The title is exactly 30 characters long, so this compares the start of the file and ignores
    // what follows it.
    EXPECT_EQ(text.compare(0, 30, "VOKA Control Dororav BETA v1.1"), 0);
    EXPECT_NE(text.find("\r\nUser note:\r\nnote\r\nEnd of user note\r\n"), std::string::npos);
    EXPECT_NE(text.find("USB-DROMO: NOT CONNECTED"), std::string::npos);
    // Two line breaks are 4 characters and "End of report" is 13, so the last 17 must match, with
    // no newline after them.
    EXPECT_EQ(text.substr(text.size() - 17), "\r\n\r\nEnd of report");
}

TEST_F(ReportCommand, FailedSaveShowsFailAndFreesTheSlot) {
    // Three different failures: the parent folder is missing, the path is a folder, and /dev/full
    // opens but refuses the data. The last one shows that a write error counts too, not just a
    // failed open.
    for (const std::string& path : {TempDir() + "/no-such-folder/report.txt", TempDir(), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        recorder.Clear();
        RunJob(false, path);
        ExpectStatuses(Statuses(), {{"Save -> In progress...", evtcolour::Black}, {"Save -> FAIL", evtcolour::Red}});
        EXPECT_FALSE(worker->ReportSlot.IsPending());
    }
    EXPECT_TRUE(pauses.empty());
}

TEST_F(ReportCommand, FailedSendPausesTenSecondsWhileTheSlotStaysPending) {
    // Without mail settings the send fails the same way on any machine, whatever its environment
    // holds.
    NoMailSettings none;
    RunJob(true, "");
    ExpectStatuses(Statuses(), {{"Send -> In progress...", evtcolour::Black}, {"Send -> FAIL", evtcolour::Red}});
    // Exactly one pause of 10000 ms is expected; a second one would make the vectors differ.
    ASSERT_EQ(pauses, std::vector<unsigned>{10000});
    EXPECT_TRUE(pending_during_pause) << "a press during the pause must find the slot pending";
    EXPECT_FALSE(worker->ReportSlot.IsPending());
}

TEST_F(ReportCommand, NoJobWhileAnUploadRuns) {
    const std::string path = TempDir() + "/during-upload.txt";
    // Either upload timer running counts as an upload, so both are tried in turn.
    for (EvtTimer* timer : {&worker->TimerUpgradeDevice, &worker->TimerUpgradeProgrammer}) {
        recorder.Clear();
        // Ten minutes keeps the timer from falling due during the pass, so it is merely running.
        timer->Start(600000);
        RunJob(false, path);
        timer->Stop();
        EXPECT_TRUE(Statuses().empty());
        EXPECT_FALSE(worker->ReportSlot.IsPending()) << "the buttons work again after the upload";
        struct stat st {};
        // stat fails when the file does not exist. Both rounds use the same path, so a file
        // written in the first would also fail the second.
        EXPECT_NE(stat(path.c_str(), &st), 0) << "nothing written";
    }
}

// The return value is the name of the missing setting, or nullptr on success with the password
// placed in the argument.
TEST(ReportPassword, ComesFromTheSettingsAndNamesTheSettingAtFault) {
    NoMailSettings none;
    Worker worker;
    std::string password;
    EXPECT_STREQ(worker.Prepare_Report_Data(password), "VOKA_SMTP_PASSWORD");
    EXPECT_TRUE(password.empty());
    setenv("VOKA_SMTP_PASSWORD", "s3cret-value", 1);
    EXPECT_EQ(worker.Prepare_Report_Data(password), nullptr);
    EXPECT_EQ(password, "s3cret-value");
    // Removed by hand, because NoMailSettings restores old values but does not unset a variable
    // that had none.
    unsetenv("VOKA_SMTP_PASSWORD");
}

}  // namespace
