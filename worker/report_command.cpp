// Report code 0: the diagnostic report job on the worker thread. The job itself (text,
// mail, file) lives in update/; here it gets the device object, the unit's history, the
// report status label and the pause, and the slot is released when it has ended.
#include "worker/worker.h"

#include <cstdio>

#include "device/settings.h"
#include "update/report_job.h"
#include "worker/frame_ids.h"

namespace {

EvtColour StatusColour(ReportStatusColour colour) {
    switch (colour) {
    case ReportStatusColour::Green: return evtcolour::Green;
    case ReportStatusColour::Red: return evtcolour::Red;
    case ReportStatusColour::Black: break;
    }
    return evtcolour::Black;
}

}  // namespace

const char* Worker::Prepare_Report_Data(std::string& password) const {
    return voka::settings::SmtpPassword(password);
}

bool Worker::UploadRunning() {
    return UpgradeRunning.load() || TimerUpgradeDevice.IsRunning() || TimerUpgradeProgrammer.IsRunning();
}

void Worker::ServeReportCommand(const QueueRCmd& command) {
    if (command.code != RCmd_Report) return;
    auto* request = static_cast<const ReportRequest*>(command.data);
    // An upload holds the line (and the device may sit in its bootloader): the job is
    // not run; the buttons work again once the slot is free.
    if (request == nullptr || UploadRunning()) {
        if (request != nullptr) std::printf("Report: not run while an upload runs\n");
        ReportSlot.SetPending(false);
        return;
    }
    const ReportUnitHistory history{DeviceConnectedOnceFlag, DeviceRepliedOnceFlag};
    const long label = FrameIds::ID_STATICTEXT44;
    RunReportJob(
        *karvo, *request, history,
        [this, label](const std::string& text, ReportStatusColour colour) {
            posters.UpdateGUI_StaticText_SetLabel(label, text, StatusColour(colour));
        },
        [this](unsigned ms) {
            if (ReportPause) ReportPause(ms);
        },
        [this](std::string& password) { return Prepare_Report_Data(password); });
    ReportSlot.SetPending(false);
}
