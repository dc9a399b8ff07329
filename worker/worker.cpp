// The worker object: its set-up, its loop over the three command queues and the four
// timers, and its end. It owns the serial line through the device object and changes
// the window only through the posters.
#include "worker/worker.h"

#include <cstdio>

#include "worker/frame_ids.h"
#include "worker/look_tables.h"
#include "worker/trigger_rules.h"
#include "worker/upload_common.h"

// The order matters: the device object exists before anything that points to it, and the upload
// context before the two upload machines, whose shared steps keep it by reference. Many of these
// parts hold addresses of this object's members, so a Worker has to stay where it was built.
Worker::Worker() : karvo(new Karvo()) {
    posters.SetDevice(karvo.get());
    posters.SetGeneration(&ConnectionGeneration);
    configOps.reset(new voka::ConfigOperations(
        {*karvo, posters, KarvoSlots, QueueKarvoCommands, [this] { DeviceDisconnected(); }}));
    // Declared ahead of both machines in the class, so it is also destroyed after them and their
    // reference stays valid to the end.
    UploadCtx.reset(new UploadContext{*karvo, posters, TimerDeviceConnection, TimerUpgradeDevice,
                                      TimerUpgradeProgrammer, DeviceConnectionState, ConnectedDeviceID,
                                      FirmwareListLoaded, DownloadedImage, DownloadedProgrammerImage,
                                      [this](bool connected) { SetControlsColor(connected); },
                                      [this] {
                                          UnitRememberedSerial = UnitRememberedVersion =
                                              UnitRememberedPCBData = "unread";
                                      },
                                      nullptr});  // trace lines go to standard output
    unitUpload.reset(new UnitUpload(*UploadCtx));
    adapterUpload.reset(new AdapterUpload(*UploadCtx));
    // All queues and timers raise the same signal, so a post or a timer start from the window cuts
    // the loop's sleep short instead of waiting for it to run out.
    QueueKarvoCommands.SetWake(&LoopWake);
    QueueReportCommands.SetWake(&LoopWake);
    QueueProgrammerCommands.SetWake(&LoopWake);
    for (EvtTimer* t : {&TimerProgrammerConnection, &TimerUpgradeProgrammer, &TimerDeviceConnection, &TimerUpgradeDevice})
        t->SetWake(&LoopWake);
}

uint32_t Worker::UpgradeDevice(QueueKCmd& command) { return unitUpload->Step(command); }

uint32_t Worker::UpgradeProgrammer(QueuePCmd& command) { return adapterUpload->Step(command); }

Worker::~Worker() = default;

void Worker::SetSink(WorkerEventSink sink) { posters.SetSink(std::move(sink)); }

// The data blocks are created first because the slots receive bare pointers to them; ownership
// stays with the unique_ptr members, which must not be reset while a slot is in use.
void Worker::BuildSlots() {
    ResetStatisticsData.reset(new uint8_t(0));
    SaveConfigData.reset(new SaveConfigRequest());
    UnitUpgrade.reset(new UnitUpgradeRecord());
    UnitUpgrade->UnitUpgradeState = kUploadStartState;
    ReportData.reset(new ReportRequest());
    AdapterUpgrade.reset(new AdapterUpgradeRecord());
    AdapterUpgrade->AdapterUpgradeState = kUploadStartState;

    for (int code = 0; code < KCmd_Count; ++code) {
        void* data = nullptr;
        bool pending = true;
        switch (code) {
        case KCmd_ResetStatistics: data = ResetStatisticsData.get(); break;
        case KCmd_SaveConfig: data = SaveConfigData.get(); break;
        // The three upgrade commands share one record, so a state written by a start or an abort
        // is in the same record the step command carries. The adapter's slots below share theirs
        // in the same way.
        case KCmd_UpgradeStart:
        case KCmd_UpgradeAbort:
        case KCmd_UpgradeStep:
            data = UnitUpgrade.get();
            pending = false;
            break;
        // Commands without data of their own keep the null pointer.
        default: break;
        }
        KarvoSlots[code].Init(code, data, pending);
    }
    ReportSlot.Init(RCmd_Report, ReportData.get(), true);
    for (int code = 0; code < PCmd_Count; ++code) ProgrammerSlots[code].Init(code, AdapterUpgrade.get(), false);
}

// An event posted in generation 4 is dropped if a disconnect has moved the count to 5. Holding the
// lock across the check and both stores keeps a disconnect from falling between them and being
// overwritten with a lost unit's state.
bool Worker::ApplyConnect(uint32_t generation, int32_t device, bool blocking) {
    std::lock_guard<std::mutex> lock(ConnectionMutex);
    if (generation != ConnectionGeneration.load()) return false;  // the unit was lost since
    ConnectedDeviceID = device;
    // Only ever raised here; a connect that does not block leaves an earlier block in place.
    if (blocking) FirmwareBlocked = true;
    return true;
}

void Worker::RequestExit() {
    wxMutexLocker lock(ExitRequestMutex);
    // Set before the wake-up, so the loop finds the flag once it has left its sleep.
    ExitRequestFlag = true;
    LoopWake.Notify();
}

bool Worker::ExitRequested() {
    wxMutexLocker lock(ExitRequestMutex);
    return ExitRequestFlag;
}

// ---- the thread body ----

void Worker::Entry(const std::function<bool()>& destroy_requested) {
    {
        wxMutexLocker lock(AgreementPromptMutex);
        if (!AgreementPromptFlag) {
            AgreementPromptFlag = true;
            posters.UpdateGUI_Close_App();  // the window asks for the licence agreement
        }
    }
    for (;;) {
        if (destroy_requested && destroy_requested()) return;  // supply and LED as they are

        LoopWake.Clear();  // what the pass itself starts or posts is seen by the sleep below
        WorkerPass();
        LoopPasses.fetch_add(1, std::memory_order_relaxed);
        // The exit flag is read after the sleep, so the sleep has to end early on an exit request;
        // RequestExit raises the signal for that.
        SleepBetweenPasses();

        ExitRequestMutex.Lock();
        if (ExitRequestFlag) {
            // Runs with the mutex held, so another thread calling RequestExit now waits until
            // supply and LED are dealt with.
            LeaveWorkerOnExit();
            ExitRequestMutex.Unlock();
            return;
        }
        ExitRequestMutex.Unlock();
    }
}

// A timeout of 0 makes each receive return at once. A pass takes at most one command from each
// queue, so a long backlog in one cannot hold up the others or the timers. Serving the queues
// first lets a start command's timer be looked at in the same pass.
void Worker::WorkerPass() {
    QueueKCmd k;
    if (QueueKarvoCommands.ReceiveTimeout(0, k) == wxMSGQUEUE_NO_ERROR) ServeKarvoCommand(k);
    QueueRCmd r;
    if (QueueReportCommands.ReceiveTimeout(0, r) == wxMSGQUEUE_NO_ERROR) ServeReportCommand(r);
    QueuePCmd p;
    if (QueueProgrammerCommands.ReceiveTimeout(0, p) == wxMSGQUEUE_NO_ERROR) ServeProgrammerCommand(p);

    // A due upload step is posted into the queue, not run here, so it takes its turn behind
    // commands already waiting, such as an abort. The two connection timers below run their
    // procedures directly.
    DeviceUpgradeGate.Poll(TimerUpgradeDevice, [this] { KarvoSlots[KCmd_UpgradeStep].Post(QueueKarvoCommands); });
    if (TimerDeviceConnection.IsRunning()) {
        TimerDeviceConnection.Update();
        if (TimerDeviceConnection.IsEvent()) DeviceConnectionProcedure();
    }
    if (TimerProgrammerConnection.IsRunning()) {
        TimerProgrammerConnection.Update();
        if (TimerProgrammerConnection.IsEvent()) ProgrammerConnectionProcedure();
    }
    ProgrammerUpgradeGate.Poll(TimerUpgradeProgrammer,
                               [this] { ProgrammerSlots[PCmd_UpgradeStep].Post(QueueProgrammerCommands); });
}

void Worker::ServeKarvoCommand(const QueueKCmd& command) {
    // The unsigned cast lets one comparison reject both ends: a code of -1 becomes 4294967295 and
    // fails the range check, which protects the slot array index further on.
    const uint32_t code = static_cast<uint32_t>(command.code);
    if (code >= KCmd_Count) return;  // not a device command
    switch (code) {
    case KCmd_UpgradeStep:
        // The gate receives the step as a callable returning the delay in milliseconds until the
        // next one, together with a way to post that next step.
        DeviceUpgradeGate.Serve(
            TimerUpgradeDevice, [this] { return UpgradeDevice(KarvoSlots[KCmd_UpgradeStep].record); },
            [this] { KarvoSlots[KCmd_UpgradeStep].Post(QueueKarvoCommands); });
        return;
    case KCmd_UpgradeStart:
        // Asked before the record is touched, as writing state 3 under a running upload would
        // throw it back to its start.
        if (RefuseUploadStart("unit")) return;
        UnitUpgrade->UnitUpgradeState = 3;  // BootDevice_Start
        // Connection steps use the same serial line, so they stop before the upload's first step.
        // Starting the timer with 0 makes that step due at once.
        TimerDeviceConnection.Stop();
        TimerUpgradeDevice.Start(0);
        return;
    case KCmd_UpgradeAbort:
        // Only marks the record; the timer is left alone, so the next step finds the state and
        // does the aborting.
        UnitUpgrade->UnitUpgradeState = 2;  // BootDevice_Abort
        return;
    default:
        // Codes are routed by position: KCmd_SelStart and above go to the calibration, those below
        // to the configuration. A new code has to be placed on the right side of that border.
        if (code >= KCmd_SelStart) {
            ServeCalibrationCommand(command);
        } else {
            ServeConfigCommand(command);
        }
        return;
    }
}

// ---- the commands of work still to come: one call site each ----

void Worker::ServeConfigCommand(const QueueKCmd& command) {
    // Configuration and trouble-code commands (codes 0 to 7).
    configOps->Serve(command);
}

void Worker::ServeCalibrationCommand(const QueueKCmd& command) {
    // The step clears its slot's pending flag itself, on every path.
    if (!calibration.Serve(command.code, KarvoSlots[command.code])) KarvoSlots[command.code].SetPending(false);
}

// Follows the pattern of the device upload with its own record, timer and gate. It stops the
// unit's connection timer too, because the adapter is the unit's way to the line.
void Worker::ServeProgrammerCommand(const QueuePCmd& command) {
    switch (command.code) {
    case PCmd_UpgradeStart:
        if (RefuseUploadStart("adapter")) return;
        AdapterUpgrade->AdapterUpgradeState = 3;  // BootProgrammer_Start
        TimerDeviceConnection.Stop();
        TimerUpgradeProgrammer.Start(0);
        return;
    case PCmd_UpgradeAbort:
        AdapterUpgrade->AdapterUpgradeState = 2;  // BootProgrammer_Abort
        return;
    case PCmd_UpgradeStep:
        ProgrammerUpgradeGate.Serve(
            TimerUpgradeProgrammer, [this] { return UpgradeProgrammer(ProgrammerSlots[PCmd_UpgradeStep].record); },
            [this] { ProgrammerSlots[PCmd_UpgradeStep].Post(QueueProgrammerCommands); });
        return;
    default:
        return;
    }
}

// Either timer counts for both machines, so a unit upload also blocks an adapter start and the
// other way round.
bool Worker::UploadMachineRunning() { return TimerUpgradeDevice.IsRunning() || TimerUpgradeProgrammer.IsRunning(); }

bool Worker::RefuseUploadStart(const char* which) {
    if (!UploadMachineRunning()) return false;
    // The page starts no upload while one runs; a start that comes all the same must not
    // take the line, nor the image, from the running one.
    upload_common::Trace(*UploadCtx, std::string("Upload start refused (") + which + "): an upload is running\n");
    return true;
}

// Without an adapter there is nothing to switch. Otherwise each value is set in the device object
// first and then sent by its command, so the pairs have to stay in this order.
void Worker::LeaveWorkerOnExit() {
    std::string path;
    if (!karvo->IsProgrammerConnected(path)) return;
    karvo->Set_Ster_Line(0);  // the unit's supply off
    karvo->Command(K_Command_Set_Ster_Line);
    karvo->Set_Led_Color(A_Led_Idle);
    karvo->Command(K_Command_Set_Led_Color);
}

// ---- the looks ----

namespace {

// Turns a computed look into posts, in list order, so a later step for the same control wins. Each
// kind reads only its own field of the step; the others are ignored.
void PostLook(const WorkerPosters& posters, const std::vector<LookStep>& steps) {
    for (const LookStep& s : steps) {
        const long id = FrameIdByName(s.control);
        switch (s.kind) {
        case LookKind::Label: posters.UpdateGUI_StaticText_SetLabel(id, s.label, s.colour); break;
        case LookKind::ButtonEnable: posters.UpdateGUI_Button_Set_Enable(id, s.enable); break;
        case LookKind::ComboEnable: posters.UpdateGUI_ComboBox_Set_Enable(id, s.enable); break;
        case LookKind::ComboClear: posters.UpdateGUI_ComboBox_Clear(id); break;
        case LookKind::BoxColour: posters.UpdateGUI_StaticBox_SetForegroundColour(id, s.colour); break;
        case LookKind::PanelColour: posters.UpdateGUI_Panel_SetColor(id, s.colour); break;
        }
    }
}

}  // namespace

// The look is computed from plain values and a name lookup, so its rules need no access to the
// device object.
void Worker::SetControlsColor(bool connected) {
    const bool cycle_detection = karvo->IsCycleDetectionActivated();
    Karvo* k = karvo.get();
    PostLook(posters, UnitLookSteps(connected, cycle_detection, [k](unsigned code) { return k->GetErrorName(code); }));
}

void Worker::SetControlsProgrammerColor(bool connected) { PostLook(posters, ProgrammerLookSteps(connected)); }
