// The report job's save path and its status texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "karvo.h"
#include "report_job.h"
#include "report_text.h"
#include "smtp_fixture.h"

namespace {

using testmail::ReadFile;
using testmail::ScratchDir;

// Runs the report job with callbacks that record what they are given, and compares the record with
// an exact list. Status texts and pauses go into one list, so their order against each other is
// checked too, and a pause costs no time because the callback just notes its milliseconds. The
// save tests go through RunSave or call SaveReportFile directly, and read the file back where a
// save succeeds. The send test calls the job itself, without SMTP settings.
struct JobRun {
    bool ok = false;
    std::vector<std::string> events;
};

JobRun RunSave(Karvo& karvo, const std::string& path, const std::string& note) {
    ReportRequest r;
    r.send = false;
    r.file_path = path;
    r.user_note = note;
    r.screen_size = {800, 600};
    r.os_description = "Linux";
    JobRun run;
    run.ok = RunReportJob(
        karvo, r, ReportUnitHistory(),
        [&run](const std::string& text, ReportStatusColour colour) {
            // The colour becomes part of the recorded text, so the right words in the wrong colour
            // fail. A colour other than green or red is recorded as black.
            run.events.push_back(text + (colour == ReportStatusColour::Green ? " [green]"
                                         : colour == ReportStatusColour::Red ? " [red]" : " [black]"));
        },
        [&run](unsigned ms) { run.events.push_back("sleep " + std::to_string(ms)); });
    return run;
}

TEST(ReportJob, SaveWritesTheReportTextAndReplacesAnOldFile) {
    ScratchDir dir;
    const std::string path = dir / "report.txt";
    // Longer than the report: a save that wrote over the start without cutting the file would
    // leave x's at the end and fail the tail check.
    testmail::WriteFile(path, std::string(100000, 'x'), 0644);
    Karvo karvo;
    const JobRun run = RunSave(karvo, path, "line one\nline two \xC3\xA9");
    EXPECT_TRUE(run.ok);
    // There is no sleep entry, so a save has to end without a pause.
    EXPECT_EQ(run.events, (std::vector<std::string>{"Save -> In progress... [black]", "Save -> OK [green]"}));

    // The file holds the text as built: the note keeps its bare line feed.
    const std::string text = ReadFile(path);
    // Start and end are compared separately because the time of the report, which changes from run
    // to run, stands between them.
    const std::string tail =
        "\r\nUser note:\r\nline one\nline two \xC3\xA9\r\nEnd of user note\r\n\r\n"
        "USB-DROMO: NOT CONNECTED\r\n\r\nDEVICE: NOT CONNECTED\r\n"
        "Additional info: DEVICE WAS NOT CONNECTED DURING THE CURRENT APPLICATION SESSION\r\n\r\n"
        "\r\n\r\nEnd of report";
    // Keeps the unsigned subtraction below from wrapping.
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("VOKA Control Dororav BETA v1.1\r\n\r\nTime of report - ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nOS Description: Linux\r\nMAC Address: UNKNOWN\r\nScreen resolution: 800 x 600\r\n"),
              std::string::npos);
}

TEST(ReportJob, SaveFailures) {
    ScratchDir dir;
    ::mkdir((dir / "folder").c_str(), 0700);
    // /dev/full can be opened but refuses the data with "no space left", so it covers a failure
    // after a good open; the other paths cannot be opened for writing.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"a folder that does not exist", dir / "missing/report.txt"},
        {"a path that is a folder", dir / "folder"},
        {"a full device", "/dev/full"},
        {"an empty path", ""},
    };
    Karvo karvo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JobRun run = RunSave(karvo, c.path, "note");
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.events, (std::vector<std::string>{"Save -> In progress... [black]", "Save -> FAIL [red]"}));
    }
}

TEST(ReportJob, SaveReportFileChecksEveryByte) {
    ScratchDir dir;
    EXPECT_TRUE(SaveReportFile(dir / "a.txt", std::string(300000, 'r')));
    EXPECT_EQ(ReadFile(dir / "a.txt"), std::string(300000, 'r'));
    // Saving 5 bytes over 300000 must leave a file of 5 bytes.
    EXPECT_TRUE(SaveReportFile(dir / "a.txt", "short"));
    EXPECT_EQ(ReadFile(dir / "a.txt"), "short");
    // A single byte fits in a stream's buffer, so buffered output would meet the error first at
    // the flush or close; the result has to include that step.
    EXPECT_FALSE(SaveReportFile("/dev/full", "x"));
}

TEST(ReportJob, SendWithoutSettingsFailsAndStillPauses) {
    testmail::EnvGuard env;
    for (const char* name : {"VOKA_SMTP_HOST", "VOKA_SMTP_PASSWORD", "VOKA_SMTP_PASSWORD_FILE"}) env.Set(name, nullptr);
    ScratchDir dir;
    Karvo karvo;
    ReportRequest r;
    r.send = true;
    r.email = "ann@example.org";
    JobRun run;
    testmail::CaptureOutput capture(dir.path);
    run.ok = RunReportJob(
        karvo, r, ReportUnitHistory(),
        [&run](const std::string& text, ReportStatusColour) { run.events.push_back(text); },
        [&run](unsigned ms) { run.events.push_back("sleep " + std::to_string(ms)); });
    // Output is put back before the checks, so that their failure messages are not captured too.
    capture.Restore();
    EXPECT_FALSE(run.ok);
    // The pause of 10000 ms comes after the failure text.
    EXPECT_EQ(run.events, (std::vector<std::string>{"Send -> In progress...", "Send -> FAIL", "sleep 10000"}));
    EXPECT_NE(capture.Err().find("VOKA_SMTP_HOST"), std::string::npos);
}

}  // namespace
