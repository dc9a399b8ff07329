// voka-mkimage as a person runs it: the files it writes pass or fail the image check
// as their options say.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "karvo.h"

#ifndef VOKA_MKIMAGE
#error "VOKA_MKIMAGE must name the voka-mkimage executable"
#endif

namespace {

const char* const kSecret = "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677";

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MkImage : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/voka-mkimage-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        unsetenv("VOKA_IMAGE_SECRET");
    }
    void TearDown() override {
        unsetenv("VOKA_IMAGE_SECRET");
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }

    // Runs the tool with the given arguments; returns its exit status.
    int Run(std::vector<std::string> args) {
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            std::string exe = VOKA_MKIMAGE;
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            FILE* devnull = freopen("/dev/null", "w", stdout);
            (void)devnull;
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Loads a file into a fresh device object and checks it.
    bool Check(const std::string& file, DeviceID id, bool programmer, std::string& error,
               std::vector<BootData>* blocks = nullptr) {
        setenv("VOKA_IMAGE_SECRET", kSecret, 1);
        Karvo k;
        k.SetDeviceID(id);
        auto bytes = ReadAll(file);
        std::stringstream s;
        s.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        k.LoadBootData(s);
        testing::internal::CaptureStdout();
        bool ok = programmer ? k.DecryptProgrammerData(error) : k.DecryptData(error);
        testing::internal::GetCapturedStdout();
        if (blocks) *blocks = k.boot_data;
        return ok;
    }

    std::string dir_;
};

}  // namespace

TEST_F(MkImage, ImagesRoundTripIntoTheProgramBytes) {
    const struct {
        const char* device;
        DeviceID id;
        bool programmer;
        const char* generate;
    } cases[] = {
        {"KARVO", DeviceID_Karvo, false, "1000"},
        {"PROGCARD", DeviceID_ProgrammingCard, false, "256"},
        {"USBDROMO", DeviceID_None, true, "130"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        std::string image = Path(std::string(c.device) + ".bin");
        std::string plain = Path(std::string(c.device) + ".plain");
        ASSERT_EQ(Run({"-o", image, "--device", c.device, "--generate", c.generate, "--seed", "5",
                       "--secret", kSecret, "--plain-out", plain}),
                  0);
        std::string error;
        std::vector<BootData> blocks;
        ASSERT_TRUE(Check(image, c.id, c.programmer, error, &blocks)) << error;
        auto program = ReadAll(plain);
        ASSERT_EQ(program.size(), static_cast<size_t>(std::atoi(c.generate)));
        ASSERT_EQ(blocks.size(), (program.size() + 127) / 128);
        for (size_t i = 0; i < program.size(); ++i)
            ASSERT_EQ(blocks[i / 128].data[i % 128], program[i]) << i;
    }
}

TEST_F(MkImage, ProgramFromAFileAndSecretFromTheEnvironment) {
    std::string program = Path("program.raw");
    {
        std::ofstream out(program, std::ios::binary);
        for (int i = 0; i < 300; ++i) out.put(static_cast<char>(i * 13 + 1));
    }
    setenv("VOKA_IMAGE_SECRET", kSecret, 1);
    std::string image = Path("file.bin");
    ASSERT_EQ(Run({"-o", image, "--program", program, "--iv", "000102030405060708090a0b0c0d0e0f"}), 0);
    std::string error;
    std::vector<BootData> blocks;
    ASSERT_TRUE(Check(image, DeviceID_Karvo, false, error, &blocks)) << error;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].data[300 - 256 - 1], static_cast<unsigned char>(299 * 13 + 1));
    EXPECT_EQ(blocks[2].data[300 - 256], 0);

    // The same inputs and IV give the same file.
    std::string again = Path("again.bin");
    ASSERT_EQ(Run({"-o", again, "--program", program, "--iv", "000102030405060708090a0b0c0d0e0f"}), 0);
    EXPECT_EQ(ReadAll(image), ReadAll(again));
}

TEST_F(MkImage, BrokenVariants) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--fault", "trailer"}, "ERROR [D2]"},
        {{"--fault", "truncate"}, "ERROR [D2]"},
        {{"--fault", "truncate", "--truncate", "40"}, "ERROR [D2]"},
        {{"--fault", "format"}, "ERROR [D3]"},
        {{"--fault", "padding"}, "ERROR [D7]"},
        {{"--device", "PROGCARD"}, "ERROR [D8]"},
        {{"--fault", "too-many-blocks"}, "ERROR [D9]"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string image = Path("broken" + std::to_string(n++) + ".bin");
        std::vector<std::string> args = {"-o", image, "--secret", kSecret};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(Run(args), 0) << c.error;
        std::string error;
        EXPECT_FALSE(Check(image, DeviceID_Karvo, false, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(MkImage, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"-o", Path("x.bin")},                                  // no secret at all
        {"-o", Path("x.bin"), "--secret", "00112233"},          // too short
        {"-o", Path("x.bin"), "--secret", std::string(32, 'g')},  // not hex
        {"-o", Path("x.bin"), "--secret", kSecret, "--iv", "0011"},
        {"-o", Path("x.bin"), "--secret", kSecret, "--fault", "nonsense"},
        {"-o", Path("x.bin"), "--secret", kSecret, "--program", Path("missing")},
        {"--secret", kSecret},  // no output
    };
    for (const auto& args : cases) EXPECT_EQ(Run(args), 2) << args.back();
}
