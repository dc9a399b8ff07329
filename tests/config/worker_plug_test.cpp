// The operations plugged into the worker object as its code-0..7 call site does, with the
// worker's own disconnect handling.
#include <gtest/gtest.h>

#include <memory>

#include "simulator.h"
#include "support/recording_posters.h"
#include "worker/config_ops.h"
#include "worker/frame_ids.h"
#include "worker/worker.h"

namespace voka {
namespace {

// Runs one configuration save through the worker's slots, queue and posters against a simulator
// told to fail an EEPROM write, then checks the state left behind. The request is posted, taken
// off the queue and handed to ConfigOperations on the test's own thread, so the effects can be
// read as soon as Serve returns. The recorder takes the place of the window and keeps the posted
// events for the checks.
TEST(ConfigOpsInWorker, SaveFailingOnTheLineLeavesTheUnitDisconnected) {
    karvosim::SimulatorOptions options;
    options.supply_on_at_start = true;
    karvosim::Simulator sim(options);
    ASSERT_TRUE(sim.Start());

    Worker worker;
    RecordingSink recorder;
    worker.SetSink(recorder.Sink());
    worker.BuildSlots();
    Karvo& karvo = *worker.karvo;
    ASSERT_TRUE(karvo.Connect(sim.SlavePath()));
    karvo.SetVersion("T1.9");
    karvo.SetDeviceID(DeviceID_Karvo);
    karvo.SetKarvoConnection(true);
    karvo.SetKarvoSoftwareState(true);
    worker.ConnectedDeviceID = DeviceID_Karvo;
    worker.DeviceConnectionState = 0;
    ASSERT_EQ(karvo.Command(K_Command_Get_Config), K_OK);

    ConfigOperations ops({karvo, worker.posters, worker.KarvoSlots, worker.QueueKarvoCommands,
                          [&worker] { worker.DeviceDisconnected(); }});

    karvosim::EepromFault fault;
    // Added only after the configuration read above has succeeded, so the save is the operation
    // that meets it.
    fault.address = 3;
    sim.AddEepromFault(fault);
    SaveConfigRequest r;
    r.cycle_detection = 1;
    ASSERT_TRUE(PostSaveRequestIfIdle(worker.KarvoSlots[KCmd_SaveConfig], worker.QueueKarvoCommands, r));
    QueueKCmd record;
    ASSERT_EQ(worker.QueueKarvoCommands.ReceiveTimeout(0, record), wxMSGQUEUE_NO_ERROR);
    // The record points at the worker's own request object, so that object must outlive the
    // serving.
    EXPECT_EQ(record.data, worker.SaveConfigData.get());
    ops.Serve(record);

    EXPECT_FALSE(karvo.IsConnected());
    EXPECT_EQ(worker.DeviceConnectionState.load(), 29);
    EXPECT_EQ(worker.ConnectedDeviceID.load(), 0);
    EXPECT_EQ(karvo.Get_Led_Color(), A_Led_Error);
    EXPECT_EQ(recorder.LastLabel(FrameIds::ID_STATICTEXT69), "Disconnected");
    bool red_failure = false;
    for (const RecordedEvent& e : recorder.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70))
        red_failure = red_failure || (e.text == "Error during saving configuration." && e.colour == evtcolour::Red);
    EXPECT_TRUE(red_failure);
    EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStart).size(), 1u);
    // Serving a failed save does not clear the slot's pending mark.
    EXPECT_TRUE(worker.KarvoSlots[KCmd_SaveConfig].IsPending());

    karvo.Disconnect();
    sim.Stop();
}

}  // namespace
}  // namespace voka
