// The firmware upload machines against the shipped karvo-sim program on its pseudo-terminal,
// as the user meets it: the program started as a child process with its own options, an
// image written through the bootloader, the new program found again afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_process.h"
#include "upload_rig.h"
#include "worker/frame_ids.h"

using namespace upload_test;

namespace {

// Runs one upload per case against a separate simulator process and then asks the started program
// for its version. A case supplies the child's options, the image to build and the answers to
// expect. The first line the child prints is its terminal path, which must be read before the rig
// can be set up on it. The process object is declared before the rig, so the rig is destroyed
// first and the terminal outlives its user. The checks use the rig's log, events and device
// object.
struct ProgramUploadCase {
    // Serves as the name of the generated test too, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> args;  // of karvo-sim
    // Has to agree with the device option in `args`, because the child and the rig are told
    // separately which device is there.
    karvosim::DeviceKind kind;
    // Decides four things together: the stream that is filled, the machine that runs, the success
    // event expected and the version that is read back.
    bool adapter_upload;
    const char* image_device;
    // Gives the last block number in the log: 20 * 128 + 57 bytes need 21 blocks, numbered 0 to
    // 20.
    size_t program_bytes;
    std::vector<std::string> log_lines;  // lines the upgrade log must hold, in order
    K_Command version_command;           // asked again after the upload
    std::string version;                 // and its answer
};

// Found by the test framework through the type's namespace. A failure then names the case instead
// of dumping the bytes of the struct.
void PrintTo(const ProgramUploadCase& c, std::ostream* os) { *os << c.name; }

class ProgramUpload : public ::testing::TestWithParam<ProgramUploadCase> {};

}  // namespace

TEST_P(ProgramUpload, EndsWithSuccessAndTheProgramAnswersAgain) {
    const ProgramUploadCase& c = GetParam();
    karvosim::SimProcess program(KARVO_SIM_PROGRAM, c.args);
    ASSERT_GT(program.pid(), 0);
    const std::string line = program.Line(3000);
    // A search limited to position 0 works as a test for the beginning of the line. The child's
    // error output is added to the message, since a child that fails to start would explain itself
    // there.
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line << program.ErrorSoFar();

    RigOptions o;
    o.kind = c.kind;
    o.line = line;
    UploadRig rig(o);
    ASSERT_TRUE(rig.Start());
    const voka_test::Bytes image = Image(c.image_device, voka_test::GenerateProgram(c.program_bytes, 11));
    // The two streams belong to different upload machines. Filling the wrong one would leave the
    // upload without its image.
    Fill(c.adapter_upload ? rig.DownloadedProgrammerImage : rig.DownloadedImage, image);
    ASSERT_TRUE(rig.RunUpload(c.adapter_upload, false));

    const std::string log = rig.Log();
    // The search goes on behind the previous match, so the lines must come in the given order
    // while other lines may stand between them. A line listed twice would have to occur twice.
    size_t at = 0;
    for (const std::string& expected : c.log_lines) {
        const size_t found = log.find(expected, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << expected << "\n" << log;
        at = found + expected.size();
    }
    EXPECT_EQ(log.find("Errors: "), std::string::npos) << "the device's checksum table matches at once\n" << log;
    EXPECT_EQ(log.find('\0'), std::string::npos) << "no zero byte reaches the log";
    const int success = c.adapter_upload ? WorkerEvt_AfterUpgradeProgSuccess : WorkerEvt_AfterUpgradeSuccess;
    EXPECT_EQ(rig.sink.OfKind(success).size(), 1u);
    EXPECT_EQ(rig.ResultEvents(), 1);
    EXPECT_EQ(rig.sink.LastLabel(FrameIds::ID_STATICTEXT70), "Software upload finished successfully.");

    // The program the bootloader started answers as before.
    ASSERT_EQ(rig.karvo.Command(c.version_command), 0);
    EXPECT_EQ(c.adapter_upload ? rig.karvo.GetProgrammerVersion() : rig.karvo.GetVersion(), c.version);
    EXPECT_EQ(program.ErrorSoFar(), "");
}

// The sizes cover both kinds of ending: 20 * 128 + 57 and 12 * 128 + 3 leave a partial last block,
// 20 and 12, while 9 * 128 fills block 8 exactly. The small first letter of k1.2 and p1.3 and the
// T of T1.9 mark a running program, in contrast to K1.0, P1.0 and B1.0 from the bootloaders.
INSTANTIATE_TEST_SUITE_P(
    KarvoSim, ProgramUpload,
    ::testing::Values(
        ProgramUploadCase{"Unit",
                          {"--boot-window", "1000"},
                          karvosim::DeviceKind::Unit,
                          false,
                          "KARVO",
                          20 * 128 + 57,
                          {"T - Program file loaded successfully.\n",
                           "T - Attempting to enter bootloader ... SUCCESS\n", "T - Bootloader version: B1.0\n",
                           "T - Serial Number: KV00001234\n", "T - PCB data: KARVO PCB 2.1\n",
                           "T - Uploading block 20 ... \n", "T - Checking flash data integrity ... Errors not found.\n",
                           "T - Attempting to run uploaded software ... SUCCESS\n",
                           "T - Software upload finished successfully.\n"},
                          K_Command_Get_Version,
                          "T1.9"},
        ProgramUploadCase{"Card",
                          {"--device", "card", "--boot-window", "1000"},
                          karvosim::DeviceKind::Card,
                          false,
                          "PROGCARD",
                          9 * 128,
                          {"T - Bootloader version: K1.0\n", "T - PCB data: PROGCARD R1\n",
                           "T - Uploading block 8 ... \n", "T - Checking flash data integrity ... Errors not found.\n",
                           "T - Attempting to run uploaded software ... SUCCESS\n",
                           "T - Software upload finished successfully.\n"},
                          K_Command_Get_Version,
                          "k1.2"},
        ProgramUploadCase{"Adapter",
                          {"--reset-to-bootloader"},
                          karvosim::DeviceKind::Unit,
                          true,
                          "USBDROMO",
                          12 * 128 + 3,
                          {"T - Program file loaded successfully.\n",
                           "T - Attempting to enter bootloader ... SUCCESS\n", "T - Bootloader version: P1.0\n",
                           "T - Uploading block 12 ... \n", "T - Checking flash data integrity ... Errors not found.\n",
                           "T - Attempting to run uploaded software ... SUCCESS\n",
                           "T - Software upload finished successfully.\n"},
                          K_Command_Get_Programmer_Version,
                          "p1.3"}),
    [](const ::testing::TestParamInfo<ProgramUploadCase>& info) { return std::string(info.param.name); });
