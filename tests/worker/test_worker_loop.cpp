// The worker loop inside the real main window: records it drops, the report job, the
// calibration steps without a unit, and uploads whose image is refused at their start.
#include <gtest/gtest.h>

#include "dialogs/selconf.h"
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
    // The loop still serves what follows (the default settings end at once, with or
    // without a unit).
    ASSERT_TRUE(f->KarvoSlots[KCmd_LoadDefaultSettings].PostIfIdle(f->QueueKarvoCommands, true));
    EXPECT_TRUE(PumpUntil([&] { return !f->KarvoSlots[KCmd_LoadDefaultSettings].IsPending(); }, 2000));
    // The report job runs: a save without a path fails, and the slot is free again.
    ASSERT_TRUE(f->ReportSlot.PostIfIdle(f->QueueReportCommands, true));
    EXPECT_TRUE(PumpUntil([&] { return !f->ReportSlot.IsPending(); }, 2000));
    EXPECT_TRUE(PumpUntil([&] { return Label(f->StaticText44) == "Save -> FAIL"; }, 2000)) << Label(f->StaticText44);
    EXPECT_TRUE(HasColour(f->StaticText44, 255, 0, 0));
    EXPECT_EQ(f->UnitUpgrade->UnitUpgradeState, 3);
}

TEST_F(WorkerLoop, CalibrationStepsWithoutAUnitEndAsNotConnectedAndClearTheirPendingFlag) {
    // No adapter, so every step takes the not-connected ending of its procedure.
    struct Case {
        int code;
        bool three_position;
    };
    const Case cases[] = {{KCmd_SelStart, true},      {KCmd_SelStart2, false},   {KCmd_SelAuto, true},
                          {KCmd_SelSafe, true},       {KCmd_SelSemi, true},      {KCmd_SelSafeSemi, false},
                          {KCmd_SelSemiAuto, false},  {KCmd_SelUpdate, true},    {KCmd_SelUpdate2, false}};
    SelConf* wizard = f->DialogSelConf;
    ASSERT_NE(wizard, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        wizard->StaticText4->SetLabel("-");
        wizard->ButtonNextStep->SetLabel("-");
        wizard->ButtonAbort->Enable();
        ASSERT_TRUE(f->KarvoSlots[c.code].PostIfIdle(f->QueueKarvoCommands, true));
        const std::string expected = selconf_text::NotConnected(c.three_position);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return !f->KarvoSlots[c.code].IsPending() &&
                       std::string(wizard->StaticText4->GetLabel().utf8_str()) == expected &&
                       !wizard->ButtonAbort->IsEnabled();
            },
            2000));
        EXPECT_EQ(wizard->StaticText4->GetForegroundColour(), wxColour(255, 0, 0));
        EXPECT_EQ(std::string(wizard->ButtonNextStep->GetLabel().utf8_str()), selconf_text::kLabelClose);
    }
}

// No image was filled (nor a device found): the machine refuses the image at its
// start, before anything is sent, and the window takes exactly one result; the unit
// connection is left where it was.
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
    EXPECT_EQ(f->DeviceConnectionState.load(), 13) << "a refused image sends nothing: no reset follows";
    EXPECT_TRUE(f->Button8->IsEnabled()) << "from a file: Update is offered again";
    EXPECT_FALSE(f->TimerUpgradeDevice.IsRunning());
    EXPECT_FALSE(f->TimerDeviceConnection.IsRunning()) << "no adapter: no unit connection to go on with";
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
