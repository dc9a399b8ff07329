// Firmware files read from disk, and image streams reused from one upload to the next.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "karvo.h"
#include "update_server.h"
#include "update_test_support.h"

using namespace voka::update;
using update_test::TempDir;

namespace {

const char* const kChildPathVariable = "VOKA_TEST_FIRMWARE_FILE";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SelfExe() {
    char buf[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs `argv` with `path` in kChildPathVariable; its exit status, -1 when it did not end
// within 60 s (it is then killed).
int RunChild(std::vector<std::string> argv, const std::string& path) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kChildPathVariable, path.c_str(), 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the read-only test checks in the process that cannot write the file.
void ExpectReadOnlyFileRead(const std::string& path) {
    // The file really is write-protected for this process.
    const int rw = ::open(path.c_str(), O_RDWR);
    EXPECT_LT(rw, 0);
    EXPECT_EQ(errno, EACCES);
    if (rw >= 0) ::close(rw);

    std::stringstream image;
    std::string error;
    EXPECT_TRUE(ReadFirmwareFile(path, image, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(image.str(), Slurp(path));
    EXPECT_FALSE(image.str().empty());
}

}  // namespace

// Run only as the unprivileged child of FirmwareFile.ReadOnlyFileIsAccepted.
TEST(FirmwareFileChild, DISABLED_ReadsTheGivenFile) {
    const char* path = std::getenv(kChildPathVariable);
    ASSERT_NE(path, nullptr);
    ExpectReadOnlyFileRead(path);
}

TEST(FirmwareFile, ReadOnlyFileIsAccepted) {
    TempDir dir;
    const std::string path = dir.Write("KARVO_1_9.bin", std::string("\x01\x02program\x00\xff", 11));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    if (::geteuid() != 0) {
        ExpectReadOnlyFileRead(path);
        return;
    }
    // Root writes any file: read it as the unprivileged user instead.
    const std::string exe = SelfExe();
    ASSERT_FALSE(exe.empty());
    const int status = RunChild({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups", "--", exe, "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=FirmwareFileChild.DISABLED_ReadsTheGivenFile"},
                                path);
    EXPECT_EQ(status, 0) << "the unprivileged read failed";
}

TEST(FirmwareFile, RefusedFilesLeaveAnEmptyUsableStream) {
    TempDir dir;
    const std::string empty = dir.Write("empty.bin", "");
    const std::string missing = dir.path() + "/missing.bin";
    const std::string folder = dir.path();
    for (const std::string& path : {empty, missing, folder}) {
        SCOPED_TRACE(path);
        std::stringstream image;
        image << "earlier image";
        image.setstate(std::ios::failbit);
        std::string error;
        EXPECT_FALSE(ReadFirmwareFile(path, image, error));
        EXPECT_EQ(error, "Error during reading program file.");
        EXPECT_EQ(image.str(), "");
        EXPECT_TRUE(image.good());
    }
    EXPECT_STREQ(kReadFileErrorText, "Error during reading program file.");
    EXPECT_STREQ(kDownloadFailedText, "Failed to download program file.");
}

TEST(FirmwareFile, ReusedStreamHoldsOnlyTheLastFile) {
    TempDir dir;
    const std::string big = dir.Write("big.bin", std::string(40000, 'x') + "END");
    const std::string small = dir.Write("small.bin", "tiny");
    std::stringstream image;
    std::string error;
    Karvo karvo;
    ASSERT_TRUE(ReadFirmwareFile(big, image, error));
    EXPECT_EQ(image.str().size(), 40003u);
    ASSERT_TRUE(ReadFirmwareFile(small, image, error));
    EXPECT_EQ(image.str(), "tiny");
    ASSERT_EQ(karvo.LoadBootData(image), 0);
    EXPECT_EQ(std::string(karvo.program_data.begin(), karvo.program_data.end()), "tiny");
    // A refused file after that leaves nothing behind for the next load.
    EXPECT_FALSE(ReadFirmwareFile(dir.Write("empty.bin", ""), image, error));
    ASSERT_EQ(karvo.LoadBootData(image), 0);
    EXPECT_EQ(karvo.program_data_length, 0u);
}

TEST(LoadBootData, ReusedEmptiedStreamLoadsAnEmptyImage) {
    Karvo karvo;
    std::stringstream image;
    image << "first image bytes";
    ASSERT_EQ(karvo.LoadBootData(image), 0);
    EXPECT_EQ(karvo.program_data_length, 17u);

    // The stream was read (and emptied) by the load above; loading it again must not
    // see the earlier read's count.
    EXPECT_EQ(karvo.LoadBootData(image), 0);
    EXPECT_EQ(karvo.program_data_length, 0u);
    EXPECT_TRUE(karvo.program_data.empty());

    // Emptied by hand after a read of its own: the same.
    image << "second";
    std::string word;
    image >> word;
    image.str(std::string());
    image.clear();
    EXPECT_EQ(karvo.LoadBootData(image), 0);
    EXPECT_EQ(karvo.program_data_length, 0u);

    // And filled again it loads in full.
    image << "third image";
    ASSERT_EQ(karvo.LoadBootData(image), 0);
    EXPECT_EQ(std::string(karvo.program_data.begin(), karvo.program_data.end()), "third image");
}
