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

// 64 hex digits, so 32 bytes. The tool gets it as an option or from the environment, and the
// device object reads it from the environment, so both sides must use this same text.
const char* const kSecret = "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677";

// A file that can't be opened gives an empty vector, not an error, so callers compare sizes or
// contents to notice it.
std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own folder and a process environment without the image secret. A test runs
// the real executable with Run, then hands the file to Check, which judges it with the device code
// instead of the tool's own.
class MkImage : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/voka-mkimage-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A secret inherited from the shell would otherwise reach the tool and let the case
        // without any secret succeed.
        unsetenv("VOKA_IMAGE_SECRET");
    }
    void TearDown() override {
        unsetenv("VOKA_IMAGE_SECRET");
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }

    // Runs the tool with the given arguments; returns its exit status.
    int Run(std::vector<std::string> args) {
        // The child builds its argument list from its own copies of `exe` and `args`; the pointers
        // in argv stay good because neither changes before execv.
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            std::string exe = VOKA_MKIMAGE;
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            // Silences only the child; the test program's own output is not touched.
            FILE* devnull = freopen("/dev/null", "w", stdout);
            (void)devnull;
            execv(exe.c_str(), argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output
            // copied from the test program, and 127 can't be mistaken for the 0 or 2 the tests
            // expect.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A tool killed by a signal gives -1, so a crash doesn't pass as a refusal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Loads a file into a fresh device object and checks it.
    bool Check(const std::string& file, DeviceID id, bool programmer, std::string& error,
               std::vector<BootData>* blocks = nullptr) {
        // Stays set until TearDown, so later Run calls in the same test inherit it as well.
        setenv("VOKA_IMAGE_SECRET", kSecret, 1);
        Karvo k;
        k.SetDeviceID(id);
        auto bytes = ReadAll(file);
        std::stringstream s;
        s.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The result of loading is not looked at here; the verdict and the error text come from
        // the decrypt call below.
        k.LoadBootData(s);
        // Keeps what the device object prints out of the test log. The capture must be ended
        // before returning, as a second one can't start while it is active.
        testing::internal::CaptureStdout();
        bool ok = programmer ? k.DecryptProgrammerData(error) : k.DecryptData(error);
        testing::internal::GetCapturedStdout();
        // Copied out because `k` ends with this call. The copy is made even when the check failed.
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
        // Kept as text because it is passed on as a command argument; atoi turns it into a number
        // for the size check.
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
        // The file written by --plain-out is the reference: the deciphered blocks are compared
        // with it, so the test needs no knowledge of how the program bytes are generated.
        ASSERT_TRUE(Check(image, c.id, c.programmer, error, &blocks)) << error;
        auto program = ReadAll(plain);
        ASSERT_EQ(program.size(), static_cast<size_t>(std::atoi(c.generate)));
        // Rounds up to whole 128-byte blocks: 1000 bytes give 1127 / 128 = 8 blocks, 256 give
        // exactly 2, and 130 give 2 with only two bytes used in the last.
        ASSERT_EQ(blocks.size(), (program.size() + 127) / 128);
        for (size_t i = 0; i < program.size(); ++i)
            ASSERT_EQ(blocks[i / 128].data[i % 128], program[i]) << i;
    }
}

TEST_F(MkImage, ProgramFromAFileAndSecretFromTheEnvironment) {
    std::string program = Path("program.raw");
    {
        std::ofstream out(program, std::ios::binary);
        // 300 bytes fill two blocks and 44 bytes of a third, so the last block is a partial one.
        for (int i = 0; i < 300; ++i) out.put(static_cast<char>(i * 13 + 1));
    }
    setenv("VOKA_IMAGE_SECRET", kSecret, 1);
    std::string image = Path("file.bin");
    ASSERT_EQ(Run({"-o", image, "--program", program, "--iv", "000102030405060708090a0b0c0d0e0f"}), 0);
    std::string error;
    std::vector<BootData> blocks;
    ASSERT_TRUE(Check(image, DeviceID_Karvo, false, error, &blocks)) << error;
    ASSERT_EQ(blocks.size(), 3u);
    // Index 43 holds the last program byte, number 299: 299 * 13 + 1 is 3888, which is 48 as a
    // single byte. Index 44 is the first byte past the program and must be zero fill.
    EXPECT_EQ(blocks[2].data[300 - 256 - 1], static_cast<unsigned char>(299 * 13 + 1));
    EXPECT_EQ(blocks[2].data[300 - 256], 0);

    // The same inputs and IV give the same file.
    std::string again = Path("again.bin");
    // Passing the IV again is what makes the two files comparable, since it goes into the file and
    // into the key.
    ASSERT_EQ(Run({"-o", again, "--program", program, "--iv", "000102030405060708090a0b0c0d0e0f"}), 0);
    EXPECT_EQ(ReadAll(image), ReadAll(again));
}

// The tool must succeed in writing each broken file, and the check must then reject it with the
// exact error listed. The PROGCARD row has no fault at all: it is an image for another device,
// checked as DeviceID_Karvo.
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
        // Each case gets its own file name, so a file left by an earlier case can't be checked by
        // mistake.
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
    // Expecting exactly 2 tells a refusal apart from a tool that could not be started (127) or
    // crashed (-1). The last argument labels the failing case.
    for (const auto& args : cases) EXPECT_EQ(Run(args), 2) << args.back();
}

#ifdef VOKA_WITH_SIM
#include <chrono>
#include <memory>
#include <thread>

#include "boot_store.h"
#include "simulator.h"
#include "upload_driver.h"

// An image written by the tool, checked by the device object and uploaded block by block
// ends up in the simulated flash as the program bytes the tool put in.
TEST_F(MkImage, UploadedImageLandsInTheSimulatedFlash) {
    // `adapter` picks the programmer path throughout: which side of the simulator answers the
    // block commands, and which decrypt method checks the image.
    const struct {
        const char* device;
        karvosim::DeviceKind kind;
        DeviceID id;
        bool adapter;
        const char* generate;
    } cases[] = {
        {"KARVO", karvosim::DeviceKind::Unit, DeviceID_Karvo, false, "3000"},
        {"PROGCARD", karvosim::DeviceKind::Card, DeviceID_ProgrammingCard, false, "1024"},
        {"USBDROMO", karvosim::DeviceKind::None, DeviceID_None, true, "2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        std::string image = Path(std::string(c.device) + "-up.bin");
        std::string plain = Path(std::string(c.device) + "-up.plain");
        ASSERT_EQ(Run({"-o", image, "--device", c.device, "--generate", c.generate, "--seed", "9",
                       "--secret", kSecret, "--plain-out", plain}),
                  0);

        karvosim::SimulatorOptions options;
        options.kind = c.kind;
        options.supply_on_at_start = !c.adapter;
        karvosim::Simulator sim(options);
        // Shared by the test and the simulator, so the flash can still be read after the simulator
        // has stopped. A new store per case means no blocks are left from the one before.
        auto store = std::make_shared<karvosim::FlashBlockStore>();
        if (c.adapter) {
            // The adapter's own bootloader answers the block commands.
            sim.SetAdapterBootHook([store](uint8_t command, const karvosim::Bytes& args, karvosim::Bytes& payload) {
                karvosim::DeviceState unused;
                return store->Handle(unused, command, args, payload);
            });
            sim.Edit([](karvosim::AdapterState& a, karvosim::DeviceState&) { a.version = "P1.0"; });
        } else {
            sim.SetBlockStore(store);
            // The device starts in its bootloader with no program, the state in which an upload
            // begins.
            sim.Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
                d.mode = karvosim::DeviceMode::Bootloader;
                d.program_present = false;
            });
        }
        ASSERT_TRUE(sim.Start());

        setenv("VOKA_IMAGE_SECRET", kSecret, 1);
        Karvo k;
        k.SetDeviceID(c.id);
        auto bytes = ReadAll(image);
        std::stringstream s;
        s.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(k.LoadBootData(s), 0);
        std::string error;
        testing::internal::CaptureStdout();
        bool ok = c.adapter ? k.DecryptProgrammerData(error) : k.DecryptData(error);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;

        ASSERT_TRUE(k.Connect(sim.SlavePath()));
        // Only the card has the block count announced before the first block.
        BlockUploadResult r = UploadBlocks(k, c.kind == karvosim::DeviceKind::Card);
        ASSERT_TRUE(r.ok) << r.failure;
        // UploadBlocks retries by itself, so without these two checks a faulty transfer that was
        // repaired on the way would still pass.
        EXPECT_EQ(r.echo_resends, 0);
        EXPECT_EQ(r.reuploads, 0);
        EXPECT_EQ(k.Command(K_Command_Run_New_Program), 0);
        k.Disconnect();
        sim.Stop();

        auto program = ReadAll(plain);
        const size_t blocks = k.boot_data.size();
        ASSERT_EQ(blocks, (program.size() + 127) / 128);
        // The flash is read in whole blocks, so the reference is filled with zeros to the same
        // length: 3000 bytes take 24 blocks, or 3072 bytes, which adds 72 zeros.
        program.resize(blocks * 128, 0);
        EXPECT_EQ(store->Flash(blocks), program);
        EXPECT_TRUE(store->ProgramStarted());
    }
}
#endif
