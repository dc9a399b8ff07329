// A block-level upload against the simulated bootloader's flash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "boot_store.h"
#include "imagebuild.h"
#include "karvo.h"
#include "simulator.h"
#include "upload_driver.h"

namespace {

const char* const kSecretHex = "f009d6e5eca797652b602901c35243ba14a6a1e88f72bbd1";

// Runs each test against a simulated unit and a simulated card, both starting in the bootloader
// with no program. The simulator and the test share the block store, so a test can arm faults in
// it and read back what reached the flash.
class BlockUpload : public ::testing::TestWithParam<karvosim::DeviceKind> {
protected:
    void SetUp() override {
        // DecryptData needs the same secret that Accept builds its image with, so it is set before
        // any image is loaded.
        setenv("VOKA_IMAGE_SECRET", kSecretHex, 1);
        karvosim::SimulatorOptions options;
        options.kind = GetParam();
        options.supply_on_at_start = true;
        sim = std::make_unique<karvosim::Simulator>(options);
        store = std::make_shared<karvosim::FlashBlockStore>();
        sim->SetBlockStore(store);
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
            d.mode = karvosim::DeviceMode::Bootloader;
            d.program_present = false;
        });
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
        karvo.SetDeviceID(IsCard() ? DeviceID_ProgrammingCard : DeviceID_Karvo);
    }
    void TearDown() override {
        karvo.Disconnect();
        sim->Stop();
        unsetenv("VOKA_IMAGE_SECRET");
    }
    bool IsCard() const { return GetParam() == karvosim::DeviceKind::Card; }

    // Loads and checks an image carrying `program`.
    void Accept(const voka_test::Bytes& program) {
        // The device name in the image follows the kind under test, as does the device ID set in
        // SetUp, so that the image suits the connected device.
        voka_test::ImageOptions o;
        o.fields.device_name = IsCard() ? "PROGCARD" : "KARVO";
        o.program = program;
        voka_test::HexToBytes(kSecretHex, o.secret);
        voka_test::Bytes file = voka_test::BuildImage(o);
        std::stringstream s;
        s.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        ASSERT_EQ(karvo.LoadBootData(s), 0);
        std::string error;
        testing::internal::CaptureStdout();
        bool ok = karvo.DecryptData(error);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
    }

    bool WaitForProgram(int timeout_ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (sim->Device().mode == karvosim::DeviceMode::Program) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<karvosim::Simulator> sim;
    std::shared_ptr<karvosim::FlashBlockStore> store;
    Karvo karvo;
};

}  // namespace

TEST_P(BlockUpload, BadEchoAndBadTableEntryAreSentAgain) {
    // Six blocks, the last one partial: the flash gets its bytes followed by zeros.
    voka_test::Bytes program = voka_test::GenerateProgram(5 * 128 + 77, 11);
    Accept(program);
    ASSERT_EQ(karvo.GetBlocksLength(), 6);
    karvo.reupload_blocks.clear();

    store->CorruptEchoOfWrite(2);    // block 2 is echoed wrongly once
    store->CorruptFlashOfBlock(4);   // block 4 lands wrongly once

    // The two faults are found at different points. The wrong echo of block 2 shows at once, so it
    // is sent again before block 3, while the bad flash of block 4 appears in the LRC table and is
    // repaired after block 5. That gives the order of writes below and a second table read to
    // confirm the repair.
    BlockUploadResult r = UploadBlocks(karvo, IsCard());
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.echo_resends, 1);
    EXPECT_EQ(r.reuploads, 1);
    EXPECT_EQ(r.table_reads, 2);
    EXPECT_EQ(store->Writes(), std::vector<int>({0, 1, 2, 2, 3, 4, 5, 4}));
    EXPECT_EQ(store->TableRecalculations(), 1);
    // The block count is announced to a card but not to a unit, where the store still reports -1.
    EXPECT_EQ(store->AnnouncedBlockCount(), IsCard() ? 6 : -1);

    voka_test::Bytes expected = program;
    expected.resize(6 * 128, 0);
    EXPECT_EQ(store->Flash(6), expected);

    ASSERT_EQ(karvo.Command(K_Command_Run_New_Program), 0);
    EXPECT_TRUE(store->ProgramStarted());
    EXPECT_TRUE(WaitForProgram(2000));
}

TEST_P(BlockUpload, QueuedNumbersOfAnEarlierImageAreNeverSent) {
    Accept(voka_test::GenerateProgram(3 * 128, 4));
    // Left by an interrupted upload of a larger image; this image has 3 blocks.
    karvo.reupload_blocks = {200, 7};
    EXPECT_EQ(karvo.GetReuploadBlock(), -1);

    const int before = sim->RequestCount('D');
    // 3 is one past the last block. The command returns 2 without sending a request, which the
    // unchanged count of 'D' confirms, and the LRC comparison fails too, so the refused write
    // cannot pass for a good one.
    karvo.SetBlockCounter(3);
    EXPECT_EQ(karvo.Command(K_Command_Write_Block), 2);
    EXPECT_FALSE(karvo.Compare_Last_LRC());
    EXPECT_EQ(sim->RequestCount('D'), before);

    BlockUploadResult r = UploadBlocks(karvo, IsCard());
    ASSERT_TRUE(r.ok) << r.failure;
    // The upload that follows writes its own three blocks once each, with nothing left over from
    // the old queue.
    EXPECT_EQ(store->Writes(), std::vector<int>({0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(UnitAndCard, BlockUpload,
                         ::testing::Values(karvosim::DeviceKind::Unit, karvosim::DeviceKind::Card),
                         [](const ::testing::TestParamInfo<karvosim::DeviceKind>& info) {
                             // Gives the two runs readable names in the test output in place of
                             // index numbers.
                             return info.param == karvosim::DeviceKind::Card ? std::string("Card")
                                                                             : std::string("Unit");
                         });
