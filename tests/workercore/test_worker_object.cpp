// The worker object without a line: how its loop serves the queues and how a connect
// event's state meets a disconnect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/utils.h>

#include "recording_posters.h"
#include "worker/frame_ids.h"
#include "worker/worker.h"

namespace {

class WorkerObject : public ::testing::Test {
protected:
    void SetUp() override {
        worker.BuildSlots();
        worker.SetSink(recorder.Sink());
    }
    RecordingSink recorder;
    Worker worker;
};

}  // namespace

// An upload without an image is refused at its start, before anything is sent; the window
// is told with the record's origin. With no adapter found, the unit connection stays
// stopped as it was before either upload.
TEST_F(WorkerObject, UploadsWithoutAnImageEndAsFailures) {
    worker.UnitUpgrade->UnitUpgradeFromWeb = true;
    worker.KarvoSlots[KCmd_UpgradeStart].Post(worker.QueueKarvoCommands);
    for (int i = 0; i < 50 && recorder.OfKind(WorkerEvt_AfterUpgradeFailure).empty(); ++i) {
        worker.WorkerPass();
        wxMilliSleep(5);
    }
    const auto failures = recorder.OfKind(WorkerEvt_AfterUpgradeFailure);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].upgrade.fromWeb);
    EXPECT_TRUE(failures[0].upgrade.imageRefused);
    EXPECT_FALSE(worker.TimerUpgradeDevice.IsRunning());
    EXPECT_FALSE(worker.TimerDeviceConnection.IsRunning()) << "no adapter: no unit connection to go on with";

    worker.ProgrammerSlots[PCmd_UpgradeStart].Post(worker.QueueProgrammerCommands);
    for (int i = 0; i < 50 && recorder.OfKind(WorkerEvt_AfterUpgradeProgFailure).empty(); ++i) {
        worker.WorkerPass();
        wxMilliSleep(5);
    }
    ASSERT_EQ(recorder.OfKind(WorkerEvt_AfterUpgradeProgFailure).size(), 1u);
    EXPECT_FALSE(worker.TimerUpgradeProgrammer.IsRunning());
    EXPECT_FALSE(worker.TimerDeviceConnection.IsRunning()) << "a refused adapter image starts no unit connection";
}

// While either upload machine runs, a start command of either one is refused with a
// trace line: the running upload keeps its state, the other machine stays as it was and
// its timer stopped, and the unit connection is not paused by it.
TEST_F(WorkerObject, StartCommandsAreRefusedWhileAnUploadRuns) {
    const struct {
        const char* name;
        bool unit_runs;    // else the adapter's upload runs
        bool unit_start;   // else the adapter's start comes
    } cases[] = {
        {"adapter start while the unit's upload runs", true, false},
        {"unit start while the adapter's upload runs", false, true},
        {"unit start while the unit's upload runs", true, true},
        {"adapter start while the adapter's upload runs", false, false},
    };
    std::vector<std::string> traces;
    worker.UploadCtx->Trace = [&](const std::string& line) { traces.push_back(line); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        traces.clear();
        recorder.Clear();
        EvtTimer& running = c.unit_runs ? worker.TimerUpgradeDevice : worker.TimerUpgradeProgrammer;
        EvtTimer& other = c.unit_runs ? worker.TimerUpgradeProgrammer : worker.TimerUpgradeDevice;
        worker.UnitUpgrade->UnitUpgradeState = c.unit_runs ? BootDevice_Write_Blocks : BootDevice_Success;
        worker.AdapterUpgrade->AdapterUpgradeState = c.unit_runs ? BootProgrammer_Failed : BootProgrammer_Write_Blocks;
        running.Start(60000);  // between two steps of a long upload
        worker.TimerDeviceConnection.Start(60000);

        if (c.unit_start)
            worker.KarvoSlots[KCmd_UpgradeStart].Post(worker.QueueKarvoCommands);
        else
            worker.ProgrammerSlots[PCmd_UpgradeStart].Post(worker.QueueProgrammerCommands);
        worker.WorkerPass();

        EXPECT_EQ(worker.UnitUpgrade->UnitUpgradeState, c.unit_runs ? BootDevice_Write_Blocks : BootDevice_Success);
        EXPECT_EQ(worker.AdapterUpgrade->AdapterUpgradeState,
                  c.unit_runs ? BootProgrammer_Failed : BootProgrammer_Write_Blocks);
        EXPECT_TRUE(running.IsRunning());
        EXPECT_FALSE(other.IsRunning());
        EXPECT_TRUE(worker.TimerDeviceConnection.IsRunning());
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_EQ(traces[0], std::string("Upload start refused (") + (c.unit_start ? "unit" : "adapter") +
                                 "): an upload is running\n");
        EXPECT_EQ(recorder.Count(), 0u) << "nothing changes on the window";
        running.Stop();
        worker.TimerDeviceConnection.Stop();
    }

    // Once no machine runs, a start is taken again.
    traces.clear();
    worker.ProgrammerSlots[PCmd_UpgradeStart].Post(worker.QueueProgrammerCommands);
    worker.WorkerPass();
    EXPECT_EQ(worker.AdapterUpgrade->AdapterUpgradeState, BootProgrammer_Start);
    EXPECT_TRUE(worker.TimerUpgradeProgrammer.IsRunning());
    EXPECT_TRUE(traces.empty());
    worker.TimerUpgradeProgrammer.Stop();
}

// The window applies a connect event only while the unit it names is still connected:
// once the connect and the disconnect after it are both handled, in either order, no
// unit is left connected and no firmware block stays.
TEST_F(WorkerObject, ConnectAndDisconnectInEitherOrderLeaveNoConnection) {
    const struct {
        const char* name;
        int32_t device;
        bool blocking;
        bool connectFirst;
    } cases[] = {
        {"card, connect handled first", DeviceID_ProgrammingCard, false, true},
        {"card, connect handled after", DeviceID_ProgrammingCard, false, false},
        {"old unit, connect handled first", DeviceID_Karvo, true, true},
        {"old unit, connect handled after", DeviceID_Karvo, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        if (c.blocking) {
            worker.posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT70, "warning", evtcolour::Red);
            worker.FirmwareWarningShown = true;
        }
        const uint32_t posted = worker.ConnectionGeneration.load();
        if (c.connectFirst) {
            EXPECT_TRUE(worker.ApplyConnect(posted, c.device, c.blocking));
            EXPECT_EQ(worker.ConnectedDeviceID.load(), c.device);
            EXPECT_EQ(worker.FirmwareBlocked.load(), c.blocking);
        }
        worker.DeviceDisconnected();
        if (!c.connectFirst) {
            EXPECT_FALSE(worker.ApplyConnect(posted, c.device, c.blocking));
        }

        EXPECT_EQ(worker.ConnectedDeviceID.load(), 0);
        EXPECT_FALSE(worker.FirmwareBlocked.load());
        const auto line = recorder.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70);
        if (c.blocking) {
            ASSERT_EQ(line.size(), 2u);
            EXPECT_EQ(line.back().text, "");
        } else {
            EXPECT_TRUE(line.empty()) << "a card leaves the message line alone";
        }
    }
}
