// Steps whose machines come with later work: the unit or card firmware upload and the
// adapter firmware upload. Until then an upload ends at once (reported as failed), so the
// worker loop, its timers and the window's upload receivers already run their real course.
// The real steps replace these definitions.
#include "worker/worker.h"

#include "worker/frame_ids.h"

#include <cstdio>

uint32_t Worker::UpgradeDevice(QueueKCmd& command) {
    auto* upload = static_cast<UnitUpgradeRecord*>(command.data);
    std::printf("UpgradeDevice: not available, upload ended\n");
    TimerUpgradeDevice.Stop();
    TimerDeviceConnection.Start(500);
    posters.UpdateGUI_AfterUpgradeFailure(upload != nullptr && upload->UnitUpgradeFromWeb);
    return 0;
}

uint32_t Worker::UpgradeProgrammer(QueuePCmd& command) {
    auto* upload = static_cast<AdapterUpgradeRecord*>(command.data);
    std::printf("UpgradeProgrammer: not available, upload ended\n");
    TimerUpgradeProgrammer.Stop();
    if (karvo->GetProgrammerSoftwareState()) TimerDeviceConnection.Start(500);
    posters.UpdateGUI_AfterUpgradeProgFailure(upload != nullptr && upload->AdapterUpgradeFromWeb);
    return 0;
}
