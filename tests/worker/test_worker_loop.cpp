// The worker loop inside the real main window: records it drops, commands that end at
// once until their work is built, and uploads whose image is refused at their start.
#include <gtest/gtest.h>

#include "events.h"
#include "worker_support.h"

using namespace wtest;

namespace {

class WorkerLoop : public ::testing::Test {
protected:
    void SetUp() override { f = NewFrame(); }
    void TearDown() override { CloseFrame(f); }
    DVM_OSX_MainFrame* f = nullptr;
};

}  // namespace

TEST_F(WorkerLoop, RecordsOutsideTheTablesAreDroppedAndTheLoopGoesOn) {
    for (int code : {20, -1, 1000}) f->QueueKarvoCommands.Post(QueueKCmd(code, nullptr));
    f->QueueReportCommands.Post(QueueRCmd(1, nullptr));
    f->QueueProgrammerCommands.Post(QueuePCmd(3, nullptr));
    f->QueueProgrammerCommands.Post(QueuePCmd(-2, nullptr));
    // The loop still serves what follows.
    ASSERT_TRUE(f->KarvoSlots[KCmd_ReadConfig].PostIfIdle(f->QueueKarvoCommands, true));
    EXPECT_TRUE(PumpUntil([&] { return !f->KarvoSlots[KCmd_ReadConfig].IsPending(); }, 2000));
    ASSERT_TRUE(f->ReportSlot.PostIfIdle(f->QueueReportCommands, true));
    EXPECT_TRUE(PumpUntil([&] { return !f->ReportSlot.IsPending(); }, 2000));
    EXPECT_EQ(f->UnitUpgrade->UnitUpgradeState, 3);
}

TEST_F(WorkerLoop, CalibrationStepsOnlyClearTheirPendingFlag) {
    for (int code = KCmd_SelStart; code <= KCmd_SelUpdate2; ++code) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(f->KarvoSlots[code].PostIfIdle(f->QueueKarvoCommands, true));
        EXPECT_TRUE(PumpUntil([&] { return !f->KarvoSlots[code].IsPending(); }, 2000));
    }
}

// No image was filled (nor a device found): the machine refuses the image at its
// start, ends through its failure ending, and the window takes exactly one result.
TEST_F(WorkerLoop, UnitUploadWithoutImageIsRefusedAndTheWindowTakesItsResult) {
    f->UpgradeRunning = true;
    f->Button8->Disable();
    f->DeviceConnectionState = 13;
    f->UnitUpgrade->UnitUpgradeFromWeb = false;
    f->TextCtrl2->Clear();
    f->KarvoSlots[KCmd_UpgradeStart].Post(f->QueueKarvoCommands);
    ASSERT_TRUE(PumpUntil([&] { return !f->UpgradeRunning; }, 3000));
    Pump(100);
    const std::string log = f->TextCtrl2->GetValue().utf8_string();
    EXPECT_NE(log.find(" - Failed during loading data [ERROR [D2]]\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Software upload failed.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Program file loaded"), std::string::npos) << log;
    EXPECT_EQ(f->DeviceConnectionState.load(), 29) << "a failed upload continues at the reset";
    EXPECT_TRUE(f->Button8->IsEnabled()) << "from a file: Update is offered again";
    EXPECT_FALSE(f->TimerUpgradeDevice.IsRunning());
    EXPECT_TRUE(f->TimerDeviceConnection.IsRunning());
    EXPECT_FALSE(f->worker.DeviceUpgradeGate.Outstanding());
    EXPECT_EQ(f->UnitUpgrade->UnitUpgradeState, 1);
    // An abort after the end changes only the state; no further step runs.
    f->KarvoSlots[KCmd_UpgradeAbort].Post(f->QueueKarvoCommands);
    f->UpgradeRunning = true;
    Pump(300);
    EXPECT_EQ(f->UnitUpgrade->UnitUpgradeState, 2);
    EXPECT_TRUE(f->UpgradeRunning) << "no second result";
    f->UpgradeRunning = false;
}

TEST_F(WorkerLoop, AdapterUploadWithoutImageIsRefusedAndTheWindowTakesItsResult) {
    f->UpgradeRunning = true;
    f->Button15->Disable();
    f->Button16->Enable();
    f->AdapterUpgrade->AdapterUpgradeFromWeb = true;
    f->TextCtrl2->Clear();
    f->ProgrammerSlots[PCmd_UpgradeStart].Post(f->QueueProgrammerCommands);
    ASSERT_TRUE(PumpUntil([&] { return !f->UpgradeRunning; }, 3000));
    Pump(100);
    const std::string log = f->TextCtrl2->GetValue().utf8_string();
    EXPECT_NE(log.find(" - Failed during loading data [ERROR [D2]]\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Software upload failed.\n"), std::string::npos) << log;
    EXPECT_FALSE(f->Button15->IsEnabled()) << "from the server: Update waits for a new check";
    EXPECT_FALSE(f->Button16->IsEnabled());
    EXPECT_FALSE(f->TimerUpgradeProgrammer.IsRunning());
    EXPECT_FALSE(f->TimerDeviceConnection.IsRunning()) << "left stopped after a failure";
    EXPECT_EQ(f->AdapterUpgrade->AdapterUpgradeState, 1);
    EXPECT_FALSE(f->worker.ProgrammerUpgradeGate.Outstanding());
}

TEST_F(WorkerLoop, OnlyTheDiscoveryTimerRunsAfterConstruction) {
    EXPECT_TRUE(f->TimerProgrammerConnection.IsRunning());
    EXPECT_FALSE(f->TimerDeviceConnection.IsRunning());
    EXPECT_FALSE(f->TimerUpgradeDevice.IsRunning());
    EXPECT_FALSE(f->TimerUpgradeProgrammer.IsRunning());
    EXPECT_EQ(f->DeviceConnectionState.load(), 13);
    wxThread* t = f->GetThread();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsRunning());
}
