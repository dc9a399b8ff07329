// A simulated USB-Dromo adapter on a pseudo-terminal, with a KARVO unit or a programming
// card behind it.
//
// The adapter answers its own commands ('2' LED, '3' supply line, 'v' version, 'R' reset,
// '4' serial, '5' PCB data) and passes every other request to the device behind it, which
// answers only while the supply line is on. After power-on the device runs its bootloader
// (banner "PROG START") for `boot_window_ms`, then its program (unit banner "KARVO START")
// if a program is present. Faults can be scripted per reply, per command (every try of
// it) and per EEPROM address; every frame is logged with its time, and requests are
// counted per command letter. Optionally the line runs at the real adapter's pace.
//
// Commands and tries. The link repeats a request that got no valid reply in time (its
// tries). The simulator follows this: a request that repeats the one before it byte for
// byte, while that one got no valid reply, is another try of the same command; any other
// request starts a new command. Command and EEPROM faults use this to spoil every try of
// one command, and to count commands rather than requests.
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
    // Identity texts: a shorter text goes out padded with zero bytes in front, to its width.
    Bytes serial;                              // 10 bytes
    Bytes pcb;                                 // 16 bytes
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
    // Converter noise: the two selector samples of every other 'A' reply are one count
    // above the values set here (one below at 0xFFFF), so each reply differs from the one
    // before by one count, alternately up and down. The values set here do not drift.
    bool adc_noise = false;
    // The next k version polls ('V' requests; each Get_Version is tried twice) go
    // unanswered, as from a device slow to start; counts down as they go by. Power-on does
    // not reset it: with k = 2 the Get_Version after the next power-on fails (both tries)
    // and the one after the power-on that follows is answered.
    int silent_polls = 0;
};

struct AdapterState {
    std::string version = "p1.3";  // 4 bytes as sent; 'P' names the adapter's bootloader
    Bytes serial;                  // 10 bytes, padded in front as the device's
    Bytes pcb;                     // 16 bytes, likewise
    bool supply_on = false;
    uint8_t led = 0;
    uint8_t last_supply_value = 0;
    bool answers_led = true;       // false: the LED command goes unanswered (a bootloader)

    // The adapter's own bootloader, entered by its reset. Off by default: 'R' is then only
    // acknowledged. With reset_enters_bootloader, 'R' is acknowledged and then the adapter
    // restarts in its bootloader: the supply line drops, 'v' gives bootloader_version, the
    // LED ('2') and supply ('3') commands go unanswered, nothing reaches the device, and
    // 'c' (clears program_flag), 'Y', 'D', 'F', 'C', 'Q' and 'N' are answered by the adapter
    // boot hook when one is set, else by the adapter block store. When 'N' starts a program
    // (BootAction::ReplyThenRunProgram), the adapter runs its application again
    // program_start_delay_ms later, with next_program_version if set, else the version it
    // had before the reset. With program_flag set and boot_window_ms > 0 the bootloader also
    // starts the application by itself that long after a reset, and an unplugged adapter
    // with its program flag comes back in its application.
    bool reset_enters_bootloader = false;
    std::string bootloader_version = "P1.0";
    bool in_bootloader = false;          // set by the reset, cleared when the application runs
    std::string program_version;         // the application's version, kept during the bootloader
    std::string next_program_version;    // the version of the application that 'N' starts
    bool program_flag = true;            // the adapter bootloader's program flag
    int boot_window_ms = 0;              // 0: only 'N' leaves the bootloader
    int program_start_delay_ms = 50;
    // The next k adapter version polls ('v' requests; each Get_Programmer_Version is tried
    // twice) go unanswered, in its application or its bootloader; counts down as they go by.
    int silent_polls = 0;
};

// What a bootloader's block-store command gives back.
enum class BootAction { NoReply, Reply, ReplyThenRunProgram };

// The bootloader's block store ('D' block write, 'F' recalculate, 'C' table, 'N' run,
// 'Q' block count). Replaceable, so a fuller store can be plugged in (FlashBlockStore in
// boot_store.h models the device's flash; the karvo-sim program uses it).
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
    // Every n-th matching reply only (3: the third, sixth, ...); the ones between go out
    // as built. `count` counts the replies it affects.
    int every = 1;
    // Only replies of the device behind the adapter, not the adapter's own.
    bool device_only = false;
    // Delay / LateReply of a device reply: the device answers in order, so its replies to
    // the requests that come meanwhile go out behind the late one.
    bool in_order = false;
};

// A fault that spoils whole commands of one letter: every try of a spoiled command gets
// the same fault, up to `tries` requests in a row (the command's number of tries; the
// request after them starts a new command).
//
// Where counting starts (`start`):
// - Now: the next command of the letter is the first one counted.
// - AfterRequest: counting starts after the next request of the letter `after` (for
//   example the 'U' 'S' that precedes EEPROM writes).
// - AfterHeld: the reply to the next request of the letter is held back `hold_ms` (still
//   within the reader's limit, so that command succeeds); the commands after it count.
//
// Telling the calibration's sampling 'A' from the live view's polls: both are the same
// four bytes, and the live view polls on every pass of the worker (about 94 a second), so
// neither the bytes nor "the n-th 'A' from now" identify a calibration step. The worker
// serves its device queue before the connection step that polls, one pass after another.
// So a test arms the fault with start = AfterHeld, waits with WaitForFaultStart until the
// held poll is on the line (the worker now waits for its reply), and only then posts the
// calibration step (presses Next). When the held reply arrives the poll succeeds, the pass
// ends, and the next pass sends the calibration's 'A' first: that is the first command
// counted (nth = 0), spoiled through all 5 tries of its command; the polls after it are
// answered again. Without a live view polling (a worker test with no unit connection),
// use start = Now: the step's 'A' is then the next one.
enum class FaultStart { Now, AfterRequest, AfterHeld };

struct CommandFault {
    uint8_t command = 'A';
    FaultKind kind = FaultKind::Silence;
    int tries = 5;       // requests spoiled per command ('A' is tried 5 times, 'w' and 'r' 3)
    int nth = 0;         // commands of the letter let through after the start first
    int commands = 1;    // commands spoiled; -1 until cleared
    FaultStart start = FaultStart::Now;
    uint8_t after = 0;   // AfterRequest: the letter that starts the counting
    int hold_ms = 100;   // AfterHeld: how late the held reply goes out
    int delay_ms = 0;    // Delay / LateReply (a reply later than the reader's limit stays on
                         // the line and may be taken by the next try, as on a real line)
    int short_by = 1;    // ShortReply; Noise sends the noise bytes of a default Fault
};

// A failure of the unit's EEPROM: writes ('w') of `address` (-1: any address), and with
// `reads` also reads ('r') whose range covers it, fail through every try of the command.
// `nth` matching commands from now are let through first (so address -1 with nth n is the
// n-th EEPROM write from now, 0 the next); then `commands` of them fail (-1: until
// cleared). A failed write leaves the EEPROM unchanged unless `stores` is set.
struct EepromFault {
    int address = -1;
    int nth = 0;
    int commands = 1;
    bool reads = false;
    bool stores = false;
    int tries = 3;       // the tries of an EEPROM read or write command
    FaultKind kind = FaultKind::Silence;
    int delay_ms = 0;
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
    // Called from the simulator thread, under its lock, after a command changed the unit's
    // EEPROM (a write, restore defaults, clear trouble codes); it must not call back into
    // the simulator.
    std::function<void(const std::array<uint8_t, 256>&)> on_eeprom_change;
    // Paced line: with a rate set, every frame takes its time on the wire at this many bits
    // a second, 10 bits a byte (57600 for the adapter). A request counts as received when
    // its last byte would have arrived; reply bytes go out one by one at the rate, and the
    // log gives each frame the time its last byte is on the line. 0: as fast as the
    // pseudo-terminal goes.
    int baud = 0;
};

// Whether `path` may be taken for the link: nothing is there, or a symbolic link left
// by an earlier run (one to a /dev/pts/ node that no longer exists, so no line is open
// behind it). Otherwise false with the reason in `why`.
bool LinkPathFree(const std::string& path, std::string& why);

class Simulator {
public:
    explicit Simulator(SimulatorOptions options = SimulatorOptions());
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Start();
    void Stop();
    std::string SlavePath() const;
    // Whether the link of `link_path` is in place, made by this simulator.
    bool LinkMade() const;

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

    // Faults apply to the next replies in the order added. ClearFaults clears every
    // scripted fault: reply, command and EEPROM faults alike.
    void AddFault(const Fault& fault);
    void ClearFaults();

    // Whole-command faults (see CommandFault); they take precedence over reply faults.
    void AddCommandFault(const CommandFault& fault);
    void ClearCommandFaults();
    // Waits (bounded) until every command fault added has passed its start (for AfterHeld:
    // the held request has been received and its reply is pending).
    bool WaitForFaultStart(int timeout_ms) const;
    // EEPROM failures (see EepromFault).
    void AddEepromFault(const EepromFault& fault);
    void ClearEepromFaults();
    // Requests spoiled by command and EEPROM faults so far (not cleared by ClearLog).
    int SpoiledRequests() const;

    // The block store of the adapter's own bootloader (AdapterState::reset_enters_bootloader),
    // used when no adapter boot hook is set. A SimpleBlockStore by default.
    void SetAdapterBlockStore(std::shared_ptr<BootBlockStore> store);

    // Paces the line from now on (see SimulatorOptions::baud); 0 ends the pacing.
    void SetBaud(int baud);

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
    // What a request leads to besides its reply.
    enum class Step { NoReply, Reply, RunProgram, AdapterReset, AdapterRunProgram };

    // A command or EEPROM fault as kept.
    struct RunFault {
        uint8_t command = 0;
        int address = -1;     // EEPROM faults: 'w' (and 'r' with reads) of this address
        bool eeprom = false;
        bool reads = false;
        bool stores = true;
        int tries = 1;
        int nth = 0;
        int commands = 1;
        FaultStart start = FaultStart::Now;
        uint8_t after = 0;
        int hold_ms = 0;
        bool started = false;
        Fault fault;
    };
    // The command being spoiled: its fault and the tries spoiled so far.
    struct Spoil {
        bool active = false;
        Fault fault;
        bool stores = true;
        int tries = 0;
        int count = 0;
    };

    void Run();
    void HandleBytes(const uint8_t* bytes, size_t n);
    void ProcessFrame(const Bytes& frame);
    void HandleRequest(const Bytes& frame);
    Step Dispatch(uint8_t command, const Bytes& args, Bytes& payload);
    Step AdapterBootCommand(uint8_t command, const Bytes& args, Bytes& payload);
    bool AdapterCommand(uint8_t command, const Bytes& args, Bytes& payload);
    BootAction DeviceCommand(uint8_t command, const Bytes& args, Bytes& payload);
    bool SilentPoll(int& polls);
    void StartRequestMarkers(uint8_t command);
    bool MatchRunFault(uint8_t command, const Bytes& args, Spoil& spoil, int& hold_ms);
    bool Reply(uint8_t command, const Bytes& payload);
    void SendFaulted(uint8_t command, const Bytes& payload, const Fault* fault);
    void Schedule(int64_t due_ns, std::function<void()> action);
    void WriteLine(const Bytes& bytes, bool valid);
    void FlushPaced();
    void PowerOn();
    void PowerOff();
    void EnterProgram();
    void ResetAdapter();
    void EnterAdapterProgram();
    bool UpdateLink();
    void RemoveOwnLink();
    std::string link_target_;  // the line the link was made for; empty: no link made
    int64_t Now() const;
    int64_t ByteNs() const;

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
    // A reply fault with the matching replies it has seen (for Fault::every).
    struct ReplyFault {
        Fault fault;
        int seen = 0;
    };
    std::deque<ReplyFault> faults_;
    bool device_replies_ = false;  // the request being answered went to the device
    int64_t in_order_until_ns_ = 0;  // device replies go out no earlier (Fault::in_order)

    // Request framer.
    Bytes pending_;

    // Actions due at a time; the sequence keeps equal times in order.
    std::multimap<std::pair<int64_t, uint64_t>, std::function<void()>> scheduled_;
    uint64_t sequence_ = 0;
    uint64_t power_epoch_ = 0;

    std::vector<LogEntry> log_;
    std::map<uint8_t, int> counts_;
    int bad_requests_ = 0;

    // Commands and their tries (see the top of this file).
    Bytes last_request_;
    bool last_answered_ = true;
    bool command_checked_ = false;  // the current command was matched against the faults
    std::vector<RunFault> run_faults_;
    Spoil spoil_;
    int spoiled_requests_ = 0;

    // The adapter's bootloader.
    std::shared_ptr<BootBlockStore> adapter_store_;
    DeviceState adapter_store_state_;  // what the adapter store's Handle may change
    uint64_t adapter_epoch_ = 0;

    // Converter noise: the next 'A' reply is the raised one.
    bool adc_noise_up_ = true;

    // Paced line: when the receiver and the transmitter are free again, and the reply
    // bytes waiting for their time.
    int baud_ = 0;
    int64_t rx_free_ns_ = 0;
    int64_t tx_free_ns_ = 0;
    std::deque<std::pair<int64_t, uint8_t>> tx_queue_;
};

}  // namespace karvosim
