// A simulated USB-Dromo adapter on a pseudo-terminal, with a KARVO unit or a programming
// card behind it.
//
// The adapter answers its own commands ('2' LED, '3' supply line, 'v' version, 'R' reset,
// '4' serial, '5' PCB data) and passes every other request to the device behind it, which
// answers only while the supply line is on. After power-on the device runs its bootloader
// (banner "PROG START") for `boot_window_ms`, then its program (unit banner "KARVO START")
// if a program is present. Faults can be scripted per reply; every frame is logged with
// its time, and requests are counted per command letter.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"

namespace karvosim {

using Bytes = std::vector<uint8_t>;

enum class DeviceKind { None, Unit, Card };
enum class DeviceMode { Off, Bootloader, Program };

// The device behind the adapter. Tests change it through Simulator::Edit.
struct DeviceState {
    DeviceKind kind = DeviceKind::Unit;
    DeviceMode mode = DeviceMode::Off;
    std::string program_version = "T1.9";     // 4 bytes as sent
    std::string bootloader_version = "B1.0";  // 4 bytes as sent
    Bytes serial;                              // 10 bytes as sent
    Bytes pcb;                                 // 16 bytes as sent
    bool program_present = true;              // the bootloader's program flag
    bool program_runs = true;                 // false: a damaged program, silent once started
    int boot_window_ms = 0;                   // bootloader answers this long after power-on
    int power_on_delay_ms = 20;               // from supply on to the bootloader's banner
    int program_start_delay_ms = 50;          // from the 'N' reply to the program's banner
    std::string boot_banner = "PROG START";
    std::string program_banner = "KARVO START";
    std::array<uint8_t, 256> eeprom{};
    std::array<uint8_t, 19> factory_config{};  // written by 'D' (restore defaults)
    uint16_t adc_temp = 0, adc_sel_auto = 0, adc_sel_safe = 0;
    uint8_t trigger_sense2 = 0;                // 'A' byte 10; the rest of the live state is EEPROM 0x4B..
    bool adc_noise = false;                    // both selector samples move by one count at each 'A'
    bool adc_noise_up = true;                  // the next move's direction (alternates)
};

struct AdapterState {
    std::string version = "p1.3";  // 4 bytes as sent; 'P' names the adapter's bootloader
    Bytes serial;                  // 10 bytes
    Bytes pcb;                     // 16 bytes
    bool supply_on = false;
    uint8_t led = 0;
    uint8_t last_supply_value = 0;
    bool answers_led = true;       // false: the LED command goes unanswered (a bootloader)
};

// What a bootloader's block-store command gives back.
enum class BootAction { NoReply, Reply, ReplyThenRunProgram };

// The bootloader's block store ('D' block write, 'F' recalculate, 'C' table, 'N' run,
// 'Q' block count). Replaceable, so a fuller store can be plugged in.
class BootBlockStore {
public:
    virtual ~BootBlockStore() = default;
    virtual BootAction Handle(DeviceState& device, uint8_t command, const Bytes& args, Bytes& payload) = 0;
};

// A simple store: keeps written blocks, answers a block write with the XOR of its data, the
// table with the XOR of each block up to the announced count.
class SimpleBlockStore : public BootBlockStore {
public:
    BootAction Handle(DeviceState& device, uint8_t command, const Bytes& args, Bytes& payload) override;
    std::map<uint8_t, Bytes> blocks;
    int block_count = 0;
};

enum class FaultKind {
    Silence,        // no reply
    Delay,          // reply after delay_ms
    LateReply,      // same as Delay; named for replies meant to miss the reader's limit
    WrongChecksum,  // last byte corrupted
    WrongEcho,      // command byte changed (checksum still right)
    ShortReply,     // payload shortened by short_by bytes (length and checksum still right)
    Noise,          // noise bytes before the reply
    Truncate,       // only the first half of the frame
};

struct Fault {
    FaultKind kind = FaultKind::Silence;
    uint8_t command = 0;  // 0: any reply
    int count = 1;        // replies it affects; -1 for every one
    int delay_ms = 0;
    int short_by = 1;
    Bytes noise = {0x00, 0x55, 0xFF, 0x13, 0xAB};
};

enum class Direction { ToDevice, FromDevice };

struct LogEntry {
    Direction direction;
    Bytes bytes;
    int64_t time_ns;  // monotonic, since the simulator was created
    bool valid;       // a request with a good checksum / a reply as built
};

struct SimulatorOptions {
    DeviceKind kind = DeviceKind::Unit;
    bool supply_on_at_start = false;  // the device then runs its program at once
    std::string link_path;            // when set, a symlink to the slave path is kept here
    std::function<void(const LogEntry&)> on_frame;  // called from the simulator thread
};

class Simulator {
public:
    explicit Simulator(SimulatorOptions options = SimulatorOptions());
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Start();
    void Stop();
    std::string SlavePath() const;

    // Unplug: the master closes (the line hangs up and its path disappears). Replug opens a
    // new line (its path may differ; the link follows it).
    void Unplug();
    bool Replug();
    bool IsPlugged() const;

    // State access under the simulator's lock.
    void Edit(const std::function<void(AdapterState&, DeviceState&)>& change);
    AdapterState Adapter() const;
    DeviceState Device() const;
    void SetBlockStore(std::shared_ptr<BootBlockStore> store);
    void SetAdapterBootHook(std::function<BootAction(uint8_t command, const Bytes& args, Bytes& payload)> hook);

    // Faults apply to the next replies in the order added.
    void AddFault(const Fault& fault);
    void ClearFaults();

    // Writes raw bytes to the line now, or after delay_ms.
    void SendRaw(const Bytes& bytes, int delay_ms = 0);
    // Sends a reply frame for `command` with `payload`.
    void SendReply(uint8_t command, const Bytes& payload, int delay_ms = 0);

    std::vector<LogEntry> Log() const;
    int RequestCount(uint8_t command) const;
    int BadRequestCount() const;
    void ClearLog();
    // Waits (bounded) until `command` was received at least `count` times.
    bool WaitForRequests(uint8_t command, int count, int timeout_ms) const;

    static Bytes Frame(uint8_t start, uint8_t command, const Bytes& payload);

private:
    void Run();
    void HandleBytes(const uint8_t* bytes, size_t n);
    void HandleRequest(const Bytes& frame);
    bool AdapterCommand(uint8_t command, const Bytes& args, Bytes& payload);
    BootAction DeviceCommand(uint8_t command, const Bytes& args, Bytes& payload);
    void Reply(uint8_t command, const Bytes& payload);
    void Schedule(int64_t due_ns, std::function<void()> action);
    void WriteLine(const Bytes& bytes, bool valid);
    void PowerOn();
    void PowerOff();
    void EnterProgram();
    void UpdateLink();
    int64_t Now() const;

    SimulatorOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    PtyPair pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int64_t origin_ns_ = 0;

    AdapterState adapter_;
    DeviceState device_;
    std::shared_ptr<BootBlockStore> block_store_;
    std::function<BootAction(uint8_t, const Bytes&, Bytes&)> adapter_boot_hook_;
    std::deque<Fault> faults_;

    // Request framer.
    Bytes pending_;

    // Actions due at a time; the sequence keeps equal times in order.
    std::multimap<std::pair<int64_t, uint64_t>, std::function<void()>> scheduled_;
    uint64_t sequence_ = 0;
    uint64_t power_epoch_ = 0;

    std::vector<LogEntry> log_;
    std::map<uint8_t, int> counts_;
    int bad_requests_ = 0;
};

}  // namespace karvosim
