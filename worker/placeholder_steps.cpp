// Steps whose machines come with later work: the unit or card firmware upload, the
// adapter firmware upload and the unit connection. Until then an upload ends at once
// (reported as failed) and the unit connection waits, so the worker loop, its timers
// and the window's upload receivers already run their real course. The definitions are
// weak: the real steps replace them as soon as they are linked in.
#include "gui/main_frame.h"

#include <cstdio>

__attribute__((weak)) uint32_t DVM_OSX_MainFrame::UpgradeDevice(QueueKCmd& command) {
    auto* upload = static_cast<UnitUpgradeRecord*>(command.data);
    std::printf("UpgradeDevice: not available, upload ended\n");
    TimerUpgradeDevice.Stop();
    TimerDeviceConnection.Start(500);
    UpdateGUI_AfterUpgradeFailure(upload != nullptr && upload->UnitUpgradeFromWeb);
    return 0;
}

__attribute__((weak)) uint32_t DVM_OSX_MainFrame::UpgradeProgrammer(QueuePCmd& command) {
    auto* upload = static_cast<AdapterUpgradeRecord*>(command.data);
    std::printf("UpgradeProgrammer: not available, upload ended\n");
    TimerUpgradeProgrammer.Stop();
    if (karvo->GetProgrammerSoftwareState()) TimerDeviceConnection.Start(500);
    UpdateGUI_AfterUpgradeProgFailure(upload != nullptr && upload->AdapterUpgradeFromWeb);
    return 0;
}

__attribute__((weak)) void DVM_OSX_MainFrame::DeviceConnectionProcedure() {
    TimerDeviceConnection.SetPeriod(500);
    TimerDeviceConnection.Restart();
}
