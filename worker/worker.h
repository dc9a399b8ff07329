// The worker: what the worker thread works on and its loop. It owns the device object,
// the three command queues and their slots, the four event timers, the exit flag and the
// state of the adapter discovery, the unit connection, the live view and the disconnect.
//
// It changes the window only through `posters`, whose sink the window sets; a test sets
// a recording sink instead and drives the loop without any window. Nothing here knows a
// widget: controls are named by their identifiers (worker/frame_ids.h).
//
// Shared with the window, each guarded as noted: the slots (their own mutexes), the
// three flags (their own mutexes), the atomics, the timers the window starts and
// stops, and the device texts behind the device object's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/thread.h>

#include "device/evttimer.h"
#include "device/wake_signal.h"
#include "device/karvo.h"
#include "worker/click_player.h"
#include "worker/commands.h"
#include "worker/config_ops.h"
#include "worker/live_view.h"
#include "worker/posters.h"
#include "worker/selector_calibration.h"
#include "worker/adapter_upload.h"
#include "worker/unit_upload.h"
#include "worker/upload_context.h"
#include "worker/worker_rules.h"

class Worker {
public:
    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // ---- set up before the thread starts (GUI thread) ----
    // Creates the data blocks and initialises every slot (no error dialogs; the window
    // sets `errorDialog` of the slots that have one afterwards).
    void BuildSlots();
    // The window's sink for the posters; the posters also read `karvo`.
    void SetSink(WorkerEventSink sink);

    // ---- the thread ----
    // The thread body: the licence prompt, then passes until the exit flag is set (then
    // supply off and LED idle) or `destroy_requested` says so (left as it is).
    void Entry(const std::function<bool()>& destroy_requested);
    // One pass of the loop: the three queues, then the timers in their order.
    void WorkerPass();
    void ServeKarvoCommand(const QueueKCmd& command);
    void ServeReportCommand(const QueueRCmd& command);
    void ServeProgrammerCommand(const QueuePCmd& command);
    void LeaveWorkerOnExit();
    // Asks the loop to end (any thread).
    void RequestExit();
    // Whether the exit was asked for (read under its mutex).
    bool ExitRequested();
    // The sleep that ends a pass (worker/loop_sleep.cpp): at least 10 ms; with nothing
    // queued and no timer due, on until the earliest running timer is due or `LoopWake`
    // is raised (a post into a queue, a timer started, the exit asked for).
    void SleepBetweenPasses();
    // How long that sleep may last: 10 ms when something is queued, raised or asked for,
    // else up to the earliest running timer (at most 1 s).
    int64_t IdleSleepMs();
    WakeSignal LoopWake;
    std::atomic<uint64_t> LoopPasses{0};  // passes run so far

    // The report job (worker/report_command.cpp): the report status label through the
    // posters, the report, then the mail or the file; the pending flag is cleared after
    // the job (after the pause that follows a send). While an upload runs the job is
    // dropped unrun.
    // The account password of a report send, from the settings; never traced. Returns
    // the name of the setting at fault (and leaves `password` empty), or nullptr.
    const char* Prepare_Report_Data(std::string& password) const;
    // A unit/card or adapter upload runs (the window started one, or a step timer runs).
    bool UploadRunning();
    // One of the two upload machines runs (its step timer runs).
    bool UploadMachineRunning();
    // A start command of the `which` machine while a machine runs is refused, with a
    // trace line (upload_common::Trace); returns whether it was.
    bool RefuseUploadStart(const char* which);
    // The pause after every send (10 000 ms); tests shorten it.
    std::function<void(unsigned milliseconds)> ReportPause = [](unsigned ms) { wxThread::Sleep(ms); };

    // Where the device queue's commands are served: the configuration and trouble-code
    // operations, and the calibration wizard's steps.
    void ServeConfigCommand(const QueueKCmd& command);       // device codes 0..7 (configuration, DTC)
    void ServeCalibrationCommand(const QueueKCmd& command);  // device codes 11..19 (wizard)

    // Upload steps (the unit or card machine, the adapter machine); each returns the
    // milliseconds until the next step.
    uint32_t UpgradeDevice(QueueKCmd& command);
    uint32_t UpgradeProgrammer(QueuePCmd& command);

    // ---- state machines ----
    void ProgrammerConnectionProcedure();
    void DeviceConnectionProcedure();
    void DeviceDisconnected();
    void SetControlsColor(bool connected);
    void SetControlsProgrammerColor(bool connected);
    void LiveViewPoll();

    // ---- posters ----
    WorkerPosters posters;

    // ---- shared with the window ----
    std::unique_ptr<Karvo> karvo;

    KarvoCommandQueue QueueKarvoCommands;
    ReportCommandQueue QueueReportCommands;
    ProgrammerCommandQueue QueueProgrammerCommands;
    CommandSlot KarvoSlots[KCmd_Count];
    CommandSlot ReportSlot;
    CommandSlot ProgrammerSlots[PCmd_Count];
    std::unique_ptr<SaveConfigRequest> SaveConfigData;
    std::unique_ptr<uint8_t> ResetStatisticsData;
    std::unique_ptr<UnitUpgradeRecord> UnitUpgrade;
    std::unique_ptr<ReportRequest> ReportData;
    std::unique_ptr<AdapterUpgradeRecord> AdapterUpgrade;
    // The images the Update page fills before it starts an upload (emptied and cleared
    // before every fill) and the upload machines read at their start.
    std::stringstream DownloadedImage;             // unit or card image
    std::stringstream DownloadedProgrammerImage;   // adapter image

    EvtTimer TimerProgrammerConnection;  // adapter discovery steps
    EvtTimer TimerUpgradeProgrammer;     // adapter upload steps
    EvtTimer TimerDeviceConnection;      // unit connection steps
    EvtTimer TimerUpgradeDevice;         // unit or card upload steps

    bool ExitRequestFlag = false;
    wxMutex ExitRequestMutex{wxMUTEX_RECURSIVE};
    bool AgreementPromptFlag = false;
    wxMutex AgreementPromptMutex{wxMUTEX_RECURSIVE};
    bool SafeModeFlag = false;
    wxMutex SafeModeMutex{wxMUTEX_RECURSIVE};

    std::atomic<int32_t> DeviceConnectionState{13};
    std::atomic<int32_t> ConnectedDeviceID{0};
    std::atomic<bool> FirmwareBlocked{false};
    std::atomic<bool> FirmwareListLoaded{false};
    // A firmware upload runs: set and cleared by the window, read by the calibration.
    std::atomic<bool> UpgradeRunning{false};

    // A unit connection is one generation: DeviceDisconnected starts the next. Connect
    // events carry the generation they were posted in; the window applies one only when
    // it is still current. `ConnectionMutex` makes the window's check and store one step
    // against the disconnect's reset.
    std::atomic<uint32_t> ConnectionGeneration{1};
    std::mutex ConnectionMutex;
    // Applies a connect event's state on the window's side unless the unit was lost
    // since it was posted. Returns whether it was applied.
    bool ApplyConnect(uint32_t generation, int32_t device, bool blocking);

    std::string ResourcesFolder;  // UTF-8, for the click sounds

    // ---- adapter discovery (worker thread only) ----
    int32_t ProgrammerConnectionState = 0;
    uint32_t ProgrammerStepDelay = 0;
    std::vector<std::string> ProgrammerPorts;
    std::string ProgrammerPath;
    size_t ProgrammerPreviousPortCount = 0;

    // ---- unit connection (worker thread only) ----
    void RunDeviceConnectionState(int state);
    void NextConnectState(int state, uint32_t delayMs);
    uint32_t DeviceConnectionDelay = 0;
    uint32_t VersionAnswerCounter = 0;
    uint32_t BootDetectedCounter = 0;
    bool LedBlinkPhase = false;
    bool DeviceConnectedOnceFlag = false;
    bool DeviceRepliedOnceFlag = false;
    // The red unsupported-firmware text was posted to the message line and not yet
    // cleared by a disconnect.
    bool FirmwareWarningShown = false;
    std::string UnitRememberedSerial = "unread";
    std::string UnitRememberedVersion = "unread";
    std::string UnitRememberedPCBData = "unread";
    UploadStepGate DeviceUpgradeGate;
    UploadStepGate ProgrammerUpgradeGate;

    // ---- configuration and trouble codes (device codes 0..7, worker thread only) ----
    std::unique_ptr<voka::ConfigOperations> configOps;
    // ---- firmware uploads (worker thread only) ----
    std::unique_ptr<UploadContext> UploadCtx;
    std::unique_ptr<UnitUpload> unitUpload;
    std::unique_ptr<AdapterUpload> adapterUpload;

    // Trigger-sensor rules over the device object's live trigger state.
    void ReconfigureTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1, uint8_t& augConfig2);
    void RestoreDefaultTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1,
                                     uint8_t& augConfig2);

    // ---- live view ----
    static long LiveLabelControl(voka::LiveLabel label);
    voka::LiveView liveView;
    std::atomic<uint64_t> LiveViewPolls{0};
    void PlayClick(voka::ClickSound sound);
    std::mutex ClickPlayerMutex;
    std::unique_ptr<voka::ClickPlayer> clickPlayer;

    // ---- selector calibration (device codes 11..19) ----
    // The unit counts as ready for it only while no upload owns the line.
    SelectorCalibration calibration{*karvo, posters, [this] { return UploadRunning(); }};

private:
    void ConnectFailed();
    void ConnectLost();
    void ConnectConnected();
    void ConnectNotConnected();
    void ConnectCheckDevice();
    void ConnectGetPCBData();
    void ConnectGetPCBDataWithoutProgram(int next);
    void ConnectGetErrors();
    void ConnectWithoutProgram();
    void ConnectGetConfig();
    void ConnectReconfigureTrigger();
    void SetSupplyLine(bool on);
    void SetLedColour(A_Led_Color colour);
    void BlinkLed();
    void ShowDisconnectedLabels();
    void ShowRecognizingLabels();
    void ShowIdentityLabels(const std::string& version, EvtColour colour);
    void ShowDeviceNameLabels();
    void MarkDeviceConnected();
    void AnnounceUnit(bool softwareOk, const std::string& versionNumber, bool blocking);
    void AnnounceCard(bool softwareOk);
};
