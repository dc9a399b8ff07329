// A headless stand-in for the worker around the two firmware upload machines: the
// simulated adapter with a unit or card behind it on a pseudo-terminal, the device
// object on its line, posters into a recording sink, the worker's timers and the step
// rule of its loop (one step record outstanding, none before the previous step's
// delay). Used by the upload tests and by the upload benchmark.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boot_store.h"
#include "imagebuild.h"
#include "karvo.h"
#include "recording_posters.h"
#include "simulator.h"
#include "worker/adapter_upload.h"
#include "worker/commands.h"
#include "worker/frame_ids.h"
#include "worker/unit_upload.h"
#include "worker/upload_context.h"
#include "worker/worker_rules.h"

namespace upload_test {

inline const char* SecretHex() { return "5ea1ed0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d"; }

// An image for `device_name` carrying `program`, built with the secret the code is given.
inline voka_test::Bytes Image(const std::string& device_name, const voka_test::Bytes& program,
                              voka_test::ImageFault fault = voka_test::ImageFault::None) {
    voka_test::ImageOptions o;
    o.fields.device_name = device_name;
    o.program = program;
    o.fault = fault;
    voka_test::HexToBytes(SecretHex(), o.secret);
    return voka_test::BuildImage(o);
}

inline void Fill(std::stringstream& stream, const voka_test::Bytes& bytes) {
    stream.str(std::string());
    stream.clear();
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct RigOptions {
    karvosim::DeviceKind kind = karvosim::DeviceKind::Unit;
    int paced_baud = 0;
    bool quiet = true;  // the device object's frame traces are dropped
    // Measurement only: the upload timers are polled before the queues are read, so a
    // step record posted by a pass is served by that same pass (the worker's order is
    // queues first, then timers).
    bool poll_timers_first = false;
    // The line of a simulator outside this process (the karvo-sim program): the rig then
    // makes no simulator of its own, and `sim` and the store handles stay empty.
    std::string line;
};

class UploadRig {
public:
    explicit UploadRig(const RigOptions& options = RigOptions())
        : options_(options),
          context_{karvo, posters, TimerDeviceConnection, TimerUpgradeDevice, TimerUpgradeProgrammer,
                   DeviceConnectionState, ConnectedDeviceID, FirmwareListLoaded, DownloadedImage,
                   DownloadedProgrammerImage, nullptr, nullptr, nullptr},
          unit(context_),
          adapter(context_) {
        setenv("VOKA_IMAGE_SECRET", SecretHex(), 1);
        context_.SetControlsColor = [this](bool connected) { controls_colour_calls.push_back(connected); };
        context_.ForgetUnitTexts = [this] { ++forget_calls; };
        context_.Trace = [this](const std::string& line) { traces.push_back(line); };
        posters.SetSink(sink.Sink());
        posters.SetDevice(&karvo);

        if (!options.line.empty()) return;
        karvosim::SimulatorOptions so;
        so.kind = options.kind;
        so.supply_on_at_start = options.kind != karvosim::DeviceKind::None;
        so.baud = options.paced_baud;
        sim = std::make_unique<karvosim::Simulator>(so);
        device_store = std::make_shared<karvosim::FlashBlockStore>();
        adapter_store = std::make_shared<karvosim::FlashBlockStore>();
        sim->SetBlockStore(device_store);
        // The adapter's own bootloader, entered by its reset, writes into its own flash.
        sim->SetAdapterBlockStore(adapter_store);
        sim->Edit([](karvosim::AdapterState& a, karvosim::DeviceState& d) {
            a.reset_enters_bootloader = true;
            d.boot_window_ms = 1500;  // the bootloader listens this long after power-on
        });
    }

    ~UploadRig() {
        karvo.Disconnect();
        if (sim) sim->Stop();
    }

    bool Start() {
        if (sim && !sim->Start()) return false;
        const std::string line = sim ? sim->SlavePath() : options_.line;
        if (!karvo.Connect(line)) return false;
        karvo.SetProgrammerConnection(true, line);
        const bool card = options_.kind == karvosim::DeviceKind::Card;
        if (options_.kind != karvosim::DeviceKind::None) {
            karvo.SetDeviceID(card ? DeviceID_ProgrammingCard : DeviceID_Karvo);
            karvo.SetKarvoConnection(true);
            karvo.SetKarvoSoftwareState(true);
            karvo.SetVersion(card ? "k1.2" : "T1.9");
            ConnectedDeviceID = card ? 2 : 1;
        }
        karvo.SetProgrammerVersion("p1.3");
        karvo.SetProgrammerSoftwareState(true);
        TimerDeviceConnection.Start(500);  // the unit connection runs until the upload starts
        return true;
    }

    // ---- the worker's queues ----
    void PostDevice(int code) {
        std::lock_guard<std::mutex> lock(mutex_);
        device_queue_.push_back(code);
    }
    void PostAdapter(int code) {
        std::lock_guard<std::mutex> lock(mutex_);
        adapter_queue_.push_back(code);
    }

    // One pass of the worker loop as far as the uploads are concerned.
    void Pass() {
        if (options_.poll_timers_first) PollUploadTimers();
        int k = -1, p = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!device_queue_.empty()) {
                k = device_queue_.front();
                device_queue_.pop_front();
            }
            if (!adapter_queue_.empty()) {
                p = adapter_queue_.front();
                adapter_queue_.pop_front();
            }
        }
        Quiet quiet(options_.quiet);
        switch (k) {
        case KCmd_UpgradeStep:
            unit_gate_.Serve(
                TimerUpgradeDevice,
                [this] {
                    ++unit_steps;
                    return unit.Step(unit_record);
                },
                [this] { PostDevice(KCmd_UpgradeStep); });
            break;
        case KCmd_UpgradeStart:
            unit_record.UnitUpgradeState = BootDevice_Start;
            TimerDeviceConnection.Stop();
            TimerUpgradeDevice.Start(0);
            break;
        case KCmd_UpgradeAbort:
            unit_record.UnitUpgradeState = BootDevice_Abort;
            break;
        default:
            break;
        }
        switch (p) {
        case PCmd_UpgradeStart:
            adapter_record.AdapterUpgradeState = BootProgrammer_Start;
            TimerDeviceConnection.Stop();
            TimerUpgradeProgrammer.Start(0);
            break;
        case PCmd_UpgradeAbort:
            adapter_record.AdapterUpgradeState = BootProgrammer_Abort;
            break;
        case PCmd_UpgradeStep:
            adapter_gate_.Serve(
                TimerUpgradeProgrammer,
                [this] {
                    ++adapter_steps;
                    return adapter.Step(adapter_record);
                },
                [this] { PostAdapter(PCmd_UpgradeStep); });
            break;
        default:
            break;
        }
        if (!options_.poll_timers_first) unit_gate_.Poll(TimerUpgradeDevice, [this] { PostDevice(KCmd_UpgradeStep); });
        if (TimerDeviceConnection.IsRunning()) {
            TimerDeviceConnection.Update();
            if (TimerDeviceConnection.IsEvent()) {
                // The unit connection would take its step here; the rig only notes it.
                ++connection_firings;
                TimerDeviceConnection.Restart();
            }
        }
        if (!options_.poll_timers_first)
            adapter_gate_.Poll(TimerUpgradeProgrammer, [this] { PostAdapter(PCmd_UpgradeStep); });
    }

    void PollUploadTimers() {
        unit_gate_.Poll(TimerUpgradeDevice, [this] { PostDevice(KCmd_UpgradeStep); });
        adapter_gate_.Poll(TimerUpgradeProgrammer, [this] { PostAdapter(PCmd_UpgradeStep); });
    }

    bool QueuesEmpty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return device_queue_.empty() && adapter_queue_.empty();
    }

    // Starts an upload as the page does and runs the loop until its timer stops (the
    // upload ended) or `timeout_ms` passes. `adapter_upload` picks the adapter machine.
    bool RunUpload(bool adapter_upload, bool from_web, int timeout_ms = 60000) {
        if (adapter_upload) {
            adapter_record.AdapterUpgradeFromWeb = from_web;
            TimerDeviceConnection.Stop();
            PostAdapter(PCmd_UpgradeStart);
        } else {
            unit_record.UnitUpgradeFromWeb = from_web;
            TimerDeviceConnection.Stop();
            PostDevice(KCmd_UpgradeStart);
        }
        EvtTimer& timer = adapter_upload ? TimerUpgradeProgrammer : TimerUpgradeDevice;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        bool started = false;
        while (std::chrono::steady_clock::now() < end) {
            Pass();
            if (timer.IsRunning()) started = true;
            if (started && !timer.IsRunning() && QueuesEmpty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Keeps the loop going for a while after an upload (nothing more may happen).
    void RunFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The upgrade log with every time of day written as "T".
    std::string Log() const {
        std::string all;
        for (const RecordedEvent& e : sink.OfKind(WorkerEvt_TextCtrlAppendText, FrameIds::ID_TEXTCTRL2))
            all += e.text;
        static const std::regex time_of_day("[0-9]{2}:[0-9]{2}:[0-9]{2} - ");
        return std::regex_replace(all, time_of_day, "T - ");
    }

    // Command letters of the valid requests the line carried, in order.
    std::string Requests() const {
        std::string letters;
        for (const karvosim::LogEntry& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.valid && e.bytes.size() > 2)
                letters.push_back(static_cast<char>(e.bytes[2]));
        return letters;
    }
    std::vector<karvosim::LogEntry> RequestEntries() const {
        std::vector<karvosim::LogEntry> out;
        for (const karvosim::LogEntry& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.valid && e.bytes.size() > 2) out.push_back(e);
        return out;
    }

    int ResultEvents() const {
        int n = 0;
        for (int kind : {WorkerEvt_AfterUpgradeSuccess, WorkerEvt_AfterUpgradeFailure, WorkerEvt_AfterUpgradeProgSuccess,
                         WorkerEvt_AfterUpgradeProgFailure})
            n += static_cast<int>(sink.OfKind(kind).size());
        return n;
    }

    // Sum of the gauge's +1 steps of `gauge`.
    int GaugeSteps(long gauge) const {
        int n = 0;
        for (const RecordedEvent& e : sink.OfKind(WorkerEvt_GaugeSetModifiedValue, gauge)) n += e.delta;
        return n;
    }

    // ---- what the worker object owns ----
    Karvo karvo;
    RecordingSink sink;
    WorkerPosters posters;
    EvtTimer TimerDeviceConnection, TimerUpgradeDevice, TimerUpgradeProgrammer;
    std::atomic<int32_t> DeviceConnectionState{13};
    std::atomic<int32_t> ConnectedDeviceID{0};
    std::atomic<bool> FirmwareListLoaded{true};
    std::stringstream DownloadedImage, DownloadedProgrammerImage;
    UnitUpgradeRecord unit_record;
    AdapterUpgradeRecord adapter_record;

    std::unique_ptr<karvosim::Simulator> sim;
    std::shared_ptr<karvosim::FlashBlockStore> device_store, adapter_store;

    std::vector<bool> controls_colour_calls;
    int forget_calls = 0;
    std::vector<std::string> traces;
    int unit_steps = 0, adapter_steps = 0, connection_firings = 0;

private:
    // Drops the device object's frame traces on standard output while a step runs.
    struct Quiet {
        explicit Quiet(bool on) : on_(on) {
            if (on_) {
                std::fflush(stdout);
                saved_ = dup(1);
                int null_fd = open("/dev/null", O_WRONLY);
                dup2(null_fd, 1);
                close(null_fd);
            }
        }
        ~Quiet() {
            if (on_) {
                std::fflush(stdout);
                dup2(saved_, 1);
                close(saved_);
            }
        }
        bool on_;
        int saved_ = -1;
    };

    RigOptions options_;
    UploadContext context_;

public:
    UnitUpload unit;
    AdapterUpload adapter;

private:
    std::mutex mutex_;
    std::deque<int> device_queue_, adapter_queue_;
    UploadStepGate unit_gate_, adapter_gate_;
};

}  // namespace upload_test
