// A failed upload tells its reason on standard error: the lines of its hidden log that
// say why, one line each, "Upload log: " and the log line; a good upload writes none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "upload_rig.h"

using namespace upload_test;
using karvosim::AdapterState;
using karvosim::DeviceKind;
using karvosim::DeviceState;

namespace {

// The "Upload log: " lines of a captured standard error, every time of day as "T".
std::string FailureLines(const std::string& err) {
    // Compiled once and shared by later calls. It is the pattern UploadRig::Log() uses, so both
    // texts can be compared: "Upload log: 12:34:56 - Software upload failed." becomes "Upload log:
    // T - Software upload failed."
    static const std::regex time_of_day("[0-9]{2}:[0-9]{2}:[0-9]{2} - ");
    std::istringstream in(err);
    std::string line, out;
    // Lines shorter than the prefix, empty ones included, simply don't match; compare() from
    // position 0 can't throw.
    while (std::getline(in, line))
        if (line.compare(0, 12, "Upload log: ") == 0) out += std::regex_replace(line, time_of_day, "T - ") + "\n";
    return out;
}

struct FailureCase {
    const char* name;
    bool adapter;
    const char* image_device;  // the device the image is made for
    // Runs after the rig is built and started, so it can override what the rig's constructor set,
    // such as the image secret or the 1500 ms boot window. May be null.
    std::function<void(UploadRig&)> arrange;
    const char* lines;  // what standard error gets; empty for a good upload
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Saves and restores VOKA_IMAGE_SECRET around each case, since the rig's constructor sets it and
// some cases unset it, and the environment is shared by the whole process.
class UploadFailureLines : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override {
        const char* v = std::getenv("VOKA_IMAGE_SECRET");
        // Kept apart from the value so that a variable set to an empty string isn't restored as
        // unset.
        had_secret_ = v != nullptr;
        secret_ = v ? v : "";
    }
    void TearDown() override {
        if (had_secret_) ::setenv("VOKA_IMAGE_SECRET", secret_.c_str(), 1);
        else ::unsetenv("VOKA_IMAGE_SECRET");
    }

private:
    bool had_secret_ = false;
    std::string secret_;
};

TEST_P(UploadFailureLines, StandardErrorTellsWhy) {
    const FailureCase& c = GetParam();
    RigOptions o;
    o.kind = DeviceKind::Unit;
    UploadRig rig(o);
    rig.sim->Edit([](AdapterState& a, DeviceState& d) {
        a.next_program_version = "p1.4";
        a.program_start_delay_ms = 0;
        d.program_version = "T2.0";
    });
    ASSERT_TRUE(rig.Start());
    if (c.arrange) c.arrange(rig);
    const voka_test::Bytes program = voka_test::GenerateProgram(3 * 128, 5);
    // The flag picks the stream and, below, the upload machine; the device name is chosen
    // separately, which lets a case feed one machine the other's image.
    Fill(c.adapter ? rig.DownloadedProgrammerImage : rig.DownloadedImage, Image(c.image_device, program));

    ::testing::internal::CaptureStderr();
    // True means the upload ended, well or badly; false means it was still going after the default
    // 60 seconds.
    const bool ended = rig.RunUpload(c.adapter, false);
    // Fetched before the assertion, which may leave the test: googletest allows only one standard
    // error capture at a time.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    // Compares the whole text, so a missing, extra or reordered line fails the case.
    EXPECT_EQ(FailureLines(err), c.lines) << err;
    // Each of them is a line of the log as the window has it.
    std::istringstream lines(FailureLines(err));
    // Dropping the 12 characters of "Upload log: " leaves the log's own line; the added newline
    // makes the match reach the line's end.
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(rig.Log().find(line.substr(12) + "\n"), std::string::npos) << line;
}

const FailureCase kCases[] = {
    {"UnitUploadedWell", false, "KARVO", nullptr, ""},
    {"AdapterUploadedWell", true, "USBDROMO", nullptr, ""},
    {"UnitWithoutTheImageSecret", false, "KARVO", [](UploadRig&) { ::unsetenv("VOKA_IMAGE_SECRET"); },
     "Upload log: T - Failed during loading data [ERROR [D4]]\n"
     "Upload log: T - Software upload failed.\n"},
    {"AdapterImageForTheUnit", false, "USBDROMO", nullptr,
     "Upload log: T - Failed during loading data [ERROR [D8]]\n"
     "Upload log: T - Software upload failed.\n"},
    {"UnitImageForTheAdapter", true, "KARVO", nullptr,
     "Upload log: T - Failed during loading data [ERROR [D8]]\n"
     "Upload log: T - Software upload failed.\n"},
    {"AdapterWithoutTheImageSecret", true, "USBDROMO", [](UploadRig&) { ::unsetenv("VOKA_IMAGE_SECRET"); },
     "Upload log: T - Failed during loading data [ERROR [D4]]\n"
     "Upload log: T - Software upload failed.\n"},
    {"UnitBootloaderTooLate", false, "KARVO",
     [](UploadRig& r) { r.sim->Edit([](AdapterState&, DeviceState& d) { d.boot_window_ms = 0; }); },
     "Upload log: T - Attempting to enter bootloader ... FAIL (too late, KARVO in normal state)\n"
     "Upload log: T - Attempting to enter bootloader ... FAIL (too late, KARVO in normal state)\n"
     "Upload log: T - Attempting to enter bootloader ... FAIL (too many attempts)\n"
     "Upload log: T - Failed to enter bootloader.\n"
     "Upload log: T - Software upload failed.\n"},
    {"UnitBlockNeverAccepted", false, "KARVO",
     [](UploadRig& r) {
         // Writes 1 to 5 match the five tries, (1/5) to (5/5), in the expected lines.
         for (int i = 1; i <= 5; ++i) r.device_store->CorruptEchoOfWrite(i);
     },
     "Upload log: T - Block LRC comparison failed (1/5) Resending... \n"
     "Upload log: T - Block LRC comparison failed (2/5) Resending... \n"
     "Upload log: T - Block LRC comparison failed (3/5) Resending... \n"
     "Upload log: T - Block LRC comparison failed (4/5) Resending... \n"
     "Upload log: T - Block LRC comparison failed (5/5) Resending... \n"
     "Upload log: T - Failed to re-send block\n"
     "Upload log: T - Software upload failed.\n"},
};

// The case name becomes the last part of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Uploads, UploadFailureLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
