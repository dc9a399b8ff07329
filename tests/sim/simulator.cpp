#include "simulator.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace karvosim {

namespace {

const uint8_t kRequestStart = 0xAB;
const uint8_t kReplyStart = 0xAC;
const int64_t kPartialRequestLimitNs = 200ll * 1000000ll;

uint8_t Xor(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A field of fixed width, padded with NUL bytes at the end (or cut).
Bytes FixedField(const Bytes& b, size_t width) {
    Bytes out(b);
    out.resize(width, 0);
    return out;
}

const Bytes kOk = {'O', 'K'};

}  // namespace

BootAction SimpleBlockStore::Handle(DeviceState& device, uint8_t command, const Bytes& args, Bytes& payload) {
    switch (command) {
    case 'D': {  // block number, 128 data bytes
        if (args.size() != 129) return BootAction::NoReply;
        Bytes data(args.begin() + 1, args.end());
        blocks[args[0]] = data;
        payload = {Xor(data.data(), data.size())};
        return BootAction::Reply;
    }
    case 'Q':  // block count
        block_count = args.empty() ? 0 : args[0];
        payload = kOk;
        return BootAction::Reply;
    case 'F':
        payload = kOk;
        return BootAction::Reply;
    case 'C': {
        int n = block_count > 251 ? 251 : block_count;
        payload.assign(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            auto it = blocks.find(static_cast<uint8_t>(i));
            if (it != blocks.end()) payload[i] = Xor(it->second.data(), it->second.size());
        }
        return BootAction::Reply;
    }
    case 'N':
        payload = kOk;
        if (blocks.empty()) return BootAction::Reply;
        device.program_present = true;
        return BootAction::ReplyThenRunProgram;
    default:
        return BootAction::NoReply;
    }
}

Simulator::Simulator(SimulatorOptions options) : options_(std::move(options)) {
    origin_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count();
    adapter_.serial = TextBytes("UD00004711");
    adapter_.pcb = FixedField(TextBytes("USB-DROMO R2"), 16);
    device_.kind = options_.kind;
    if (device_.kind == DeviceKind::Card) {
        device_.program_version = "k1.2";
        device_.bootloader_version = "K1.0";
        device_.program_banner = "";
        device_.serial = TextBytes("PC00000815");
        device_.pcb = FixedField(TextBytes("PROGCARD R1"), 16);
    } else {
        device_.serial = TextBytes("KV00001234");
        device_.pcb = FixedField(TextBytes("KARVO PCB 2.1"), 16);
    }
    device_.factory_config = {0, 1, 2, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < device_.factory_config.size(); ++i) device_.eeprom[i] = device_.factory_config[i];
    device_.eeprom[0x1D] = 0xAC;
    device_.eeprom[0x4E] = 2;
    block_store_ = std::make_shared<SimpleBlockStore>();
    if (options_.supply_on_at_start && device_.kind != DeviceKind::None) {
        adapter_.supply_on = true;
        adapter_.last_supply_value = 1;
        device_.mode = device_.program_present ? DeviceMode::Program : DeviceMode::Bootloader;
    }
}

Simulator::~Simulator() { Stop(); }

int64_t Simulator::Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count() - origin_ns_;
}

bool Simulator::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) return true;
    if (!pty_.Open()) return false;
    UpdateLink();
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Simulator::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    pty_.Close();
    if (!options_.link_path.empty()) unlink(options_.link_path.c_str());
}

std::string Simulator::SlavePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pty_.slave_path();
}

void Simulator::UpdateLink() {
    if (options_.link_path.empty() || !pty_.IsOpen()) return;
    std::string tmp = options_.link_path + ".new";
    unlink(tmp.c_str());
    if (symlink(pty_.slave_path().c_str(), tmp.c_str()) == 0) rename(tmp.c_str(), options_.link_path.c_str());
}

// The simulator thread may sit in poll() on the master: the descriptor is closed and
// reopened under the lock, and poll() never waits longer than 10 ms, so a closed number
// is not read again (the thread re-reads the descriptor under the lock on every pass).
void Simulator::Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    pty_.Close();
    // The node of an unplugged adapter is gone; a dangling link could be taken over by the
    // next pseudo-terminal that gets the same number.
    if (!options_.link_path.empty()) unlink(options_.link_path.c_str());
    pending_.clear();
    ++power_epoch_;
    scheduled_.clear();
    adapter_.supply_on = false;
    if (device_.kind != DeviceKind::None) device_.mode = DeviceMode::Off;
}

bool Simulator::Replug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pty_.IsOpen()) return true;
    if (!pty_.Open()) return false;
    UpdateLink();
    return true;
}

bool Simulator::IsPlugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pty_.IsOpen();
}

void Simulator::Edit(const std::function<void(AdapterState&, DeviceState&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(adapter_, device_);
}

AdapterState Simulator::Adapter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return adapter_;
}

DeviceState Simulator::Device() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

void Simulator::SetBlockStore(std::shared_ptr<BootBlockStore> store) {
    std::lock_guard<std::mutex> lock(mutex_);
    block_store_ = std::move(store);
}

void Simulator::SetAdapterBootHook(std::function<BootAction(uint8_t, const Bytes&, Bytes&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    adapter_boot_hook_ = std::move(hook);
}

void Simulator::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

void Simulator::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

Bytes Simulator::Frame(uint8_t start, uint8_t command, const Bytes& payload) {
    Bytes f;
    f.push_back(start);
    f.push_back(static_cast<uint8_t>(payload.size() + 4));
    f.push_back(command);
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(Xor(f.data(), f.size()));
    return f;
}

void Simulator::SendRaw(const Bytes& bytes, int delay_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    Schedule(Now() + int64_t(delay_ms) * 1000000, [this, bytes] { WriteLine(bytes, false); });
}

void Simulator::SendReply(uint8_t command, const Bytes& payload, int delay_ms) {
    Bytes frame = Frame(kReplyStart, command, payload);
    std::lock_guard<std::mutex> lock(mutex_);
    Schedule(Now() + int64_t(delay_ms) * 1000000, [this, frame] { WriteLine(frame, true); });
}

std::vector<LogEntry> Simulator::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

int Simulator::RequestCount(uint8_t command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(command);
    return it == counts_.end() ? 0 : it->second;
}

int Simulator::BadRequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bad_requests_;
}

void Simulator::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    counts_.clear();
    bad_requests_ = 0;
}

bool Simulator::WaitForRequests(uint8_t command, int count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        auto it = counts_.find(command);
        return it != counts_.end() && it->second >= count;
    });
}

void Simulator::Schedule(int64_t due_ns, std::function<void()> action) {
    scheduled_.emplace(std::make_pair(due_ns, sequence_++), std::move(action));
}

void Simulator::WriteLine(const Bytes& bytes, bool valid) {
    LogEntry entry{Direction::FromDevice, bytes, Now(), valid};
    log_.push_back(entry);
    if (options_.on_frame) options_.on_frame(entry);
    if (pty_.IsOpen()) pty_.Write(bytes.data(), bytes.size());
}

void Simulator::Run() {
    int64_t partial_since = 0;
    while (!stop_) {
        int fd;
        int timeout_ms = 10;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fd = pty_.master();
            if (!scheduled_.empty()) {
                int64_t wait = (scheduled_.begin()->first.first - Now() + 999999) / 1000000;
                if (wait < timeout_ms) timeout_ms = wait < 0 ? 0 : static_cast<int>(wait);
            }
        }
        uint8_t buffer[512];
        ssize_t n = 0;
        if (fd >= 0) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, timeout_ms) > 0 && (pfd.revents & POLLIN)) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (pty_.master() == fd) n = read(fd, buffer, sizeof buffer);
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        }

        std::lock_guard<std::mutex> lock(mutex_);
        if (n > 0) {
            HandleBytes(buffer, static_cast<size_t>(n));
            partial_since = pending_.empty() ? 0 : (partial_since ? partial_since : Now());
        } else if (!pending_.empty() && partial_since && Now() - partial_since > kPartialRequestLimitNs) {
            pending_.clear();  // an incomplete request never completes
            ++bad_requests_;
            partial_since = 0;
        }
        const int64_t now = Now();
        while (!scheduled_.empty() && scheduled_.begin()->first.first <= now) {
            auto action = std::move(scheduled_.begin()->second);
            scheduled_.erase(scheduled_.begin());
            action();
        }
        changed_.notify_all();
    }
}

void Simulator::HandleBytes(const uint8_t* bytes, size_t n) {
    pending_.insert(pending_.end(), bytes, bytes + n);
    for (;;) {
        size_t skip = 0;
        while (skip < pending_.size() && pending_[skip] != kRequestStart) ++skip;
        if (skip > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(skip));
            ++bad_requests_;
        }
        if (pending_.size() < 2) return;
        size_t length = pending_[1];
        if (length < 4) {
            pending_.erase(pending_.begin());
            ++bad_requests_;
            continue;
        }
        if (pending_.size() < length) return;
        Bytes frame(pending_.begin(), pending_.begin() + static_cast<long>(length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
        bool valid = Xor(frame.data(), length - 1) == frame[length - 1];
        LogEntry entry{Direction::ToDevice, frame, Now(), valid};
        log_.push_back(entry);
        if (options_.on_frame) options_.on_frame(entry);
        if (!valid) {
            ++bad_requests_;
            continue;
        }
        HandleRequest(frame);
    }
}

void Simulator::HandleRequest(const Bytes& frame) {
    const uint8_t command = frame[2];
    ++counts_[command];
    Bytes args(frame.begin() + 3, frame.end() - 1);
    Bytes payload;
    if (command == '2' && !adapter_.answers_led) return;
    if (AdapterCommand(command, args, payload)) {
        Reply(command, payload);
        return;
    }
    if (!adapter_.version.empty() && adapter_.version[0] == 'P' && adapter_boot_hook_) {
        if (adapter_boot_hook_(command, args, payload) != BootAction::NoReply) Reply(command, payload);
        return;
    }
    if (!adapter_.supply_on || device_.kind == DeviceKind::None) return;
    BootAction action = DeviceCommand(command, args, payload);
    if (action == BootAction::NoReply) return;
    Reply(command, payload);
    if (action == BootAction::ReplyThenRunProgram) {
        uint64_t epoch = power_epoch_;
        Schedule(Now() + int64_t(device_.program_start_delay_ms) * 1000000, [this, epoch] {
            if (epoch == power_epoch_) EnterProgram();
        });
    }
}

// True when the adapter itself answers with `payload`.
bool Simulator::AdapterCommand(uint8_t command, const Bytes& args, Bytes& payload) {
    switch (command) {
    case '2':
        adapter_.led = args.empty() ? 0 : args[0];
        payload = kOk;
        return true;
    case '3': {
        uint8_t value = args.empty() ? 0 : args[0];
        adapter_.last_supply_value = value;
        payload = kOk;
        bool on = value != 0;
        if (on && !adapter_.supply_on) {
            adapter_.supply_on = true;
            PowerOn();
        } else if (!on && adapter_.supply_on) {
            adapter_.supply_on = false;
            PowerOff();
        }
        return true;
    }
    case 'v':
        payload = FixedField(TextBytes(adapter_.version), 4);
        return true;
    case 'R':
        payload = kOk;
        return true;
    case '4':
        payload = FixedField(adapter_.serial, 10);
        return true;
    case '5':
        payload = FixedField(adapter_.pcb, 16);
        return true;
    default:
        return false;
    }
}

BootAction Simulator::DeviceCommand(uint8_t command, const Bytes& args, Bytes& payload) {
    DeviceState& d = device_;
    if (d.mode == DeviceMode::Program && !d.program_runs) return BootAction::NoReply;
    switch (command) {  // identity: program and bootloader alike
    case 'V':
        if (d.mode == DeviceMode::Off) return BootAction::NoReply;
        payload = FixedField(TextBytes(d.mode == DeviceMode::Program ? d.program_version : d.bootloader_version), 4);
        return BootAction::Reply;
    case 'G':
        if (d.mode == DeviceMode::Off) return BootAction::NoReply;
        payload = FixedField(d.serial, 10);
        return BootAction::Reply;
    case 'P':
        if (d.mode == DeviceMode::Off) return BootAction::NoReply;
        payload = FixedField(d.pcb, 16);
        return BootAction::Reply;
    default:
        break;
    }
    if (d.mode == DeviceMode::Bootloader) {
        switch (command) {
        case 'Y':
            payload = {static_cast<uint8_t>(d.program_present ? 1 : 0)};
            return BootAction::Reply;
        case 'c':
            d.program_present = false;
            payload = kOk;
            return BootAction::Reply;
        case 'D': case 'F': case 'C': case 'N': case 'Q':
            return block_store_ ? block_store_->Handle(d, command, args, payload) : BootAction::NoReply;
        default:
            return BootAction::NoReply;
        }
    }
    if (d.mode != DeviceMode::Program) return BootAction::NoReply;
    if (command == 'q') {
        payload = {'H', 'I'};
        return BootAction::Reply;
    }
    if (d.kind != DeviceKind::Unit) return BootAction::NoReply;
    switch (command) {
    case 'r': {
        if (args.size() != 2) return BootAction::NoReply;
        size_t count = args[1] > 251 ? 251 : args[1];
        for (size_t i = 0; i < count; ++i) payload.push_back(d.eeprom[(args[0] + i) & 0xFF]);
        return BootAction::Reply;
    }
    case 'w':
        if (args.size() != 2) return BootAction::NoReply;
        d.eeprom[args[0]] = args[1];
        payload = kOk;
        return BootAction::Reply;
    case 'A':
        if (d.adc_noise) {  // a converter that is never quite still: +1, -1, +1, ...
            const int step = d.adc_noise_up ? 1 : -1;
            d.adc_noise_up = !d.adc_noise_up;
            d.adc_sel_auto = static_cast<uint16_t>(d.adc_sel_auto + step);
            d.adc_sel_safe = static_cast<uint16_t>(d.adc_sel_safe + step);
        }
        payload = {static_cast<uint8_t>(d.adc_temp >> 8), static_cast<uint8_t>(d.adc_temp),
                   static_cast<uint8_t>(d.adc_sel_auto >> 8), static_cast<uint8_t>(d.adc_sel_auto),
                   static_cast<uint8_t>(d.adc_sel_safe >> 8), static_cast<uint8_t>(d.adc_sel_safe),
                   d.eeprom[0x4B], d.eeprom[0x4C], d.eeprom[0x4D], d.eeprom[0x4E], d.trigger_sense2};
        return BootAction::Reply;
    case 'D':
        for (size_t i = 0; i < d.factory_config.size(); ++i) d.eeprom[i] = d.factory_config[i];
        payload = kOk;
        return BootAction::Reply;
    case 'C':
        for (int a = 0x46; a <= 0x4A; ++a) d.eeprom[a] = 0;
        payload = kOk;
        return BootAction::Reply;
    case 'U':
        payload = kOk;
        return BootAction::Reply;
    default:
        return BootAction::NoReply;
    }
}

void Simulator::Reply(uint8_t command, const Bytes& payload) {
    Bytes frame = Frame(kReplyStart, command, payload);
    int64_t delay_ns = 0;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->command != 0 && it->command != command) continue;
        Fault f = *it;
        if (it->count > 0 && --it->count == 0) faults_.erase(it);
        switch (f.kind) {
        case FaultKind::Silence:
            return;
        case FaultKind::Delay:
        case FaultKind::LateReply:
            delay_ns = int64_t(f.delay_ms) * 1000000;
            break;
        case FaultKind::WrongChecksum:
            frame.back() ^= 0x5A;
            break;
        case FaultKind::WrongEcho:
            frame[2] = static_cast<uint8_t>(command ^ 0x20);
            frame.back() = Xor(frame.data(), frame.size() - 1);
            break;
        case FaultKind::ShortReply: {
            Bytes shorter(payload.begin(),
                          payload.end() - std::min<long>(f.short_by, static_cast<long>(payload.size())));
            frame = Frame(kReplyStart, command, shorter);
            break;
        }
        case FaultKind::Noise:
            frame.insert(frame.begin(), f.noise.begin(), f.noise.end());
            break;
        case FaultKind::Truncate:
            frame.resize(frame.size() / 2);
            break;
        }
        break;  // one fault per reply
    }
    if (delay_ns == 0) {
        WriteLine(frame, true);
    } else {
        Schedule(Now() + delay_ns, [this, frame] { WriteLine(frame, true); });
    }
}

void Simulator::PowerOn() {
    if (device_.kind == DeviceKind::None) return;
    const uint64_t epoch = ++power_epoch_;
    device_.mode = DeviceMode::Bootloader;
    const int64_t now = Now() + int64_t(device_.power_on_delay_ms) * 1000000;
    if (!device_.boot_banner.empty()) {
        Bytes banner = TextBytes(device_.boot_banner);
        Schedule(now, [this, banner, epoch] {
            if (epoch == power_epoch_) WriteLine(banner, false);
        });
    }
    if (!device_.program_present) return;
    if (device_.boot_window_ms <= 0) {
        device_.mode = DeviceMode::Program;
        if (!device_.program_banner.empty() && device_.program_runs) {
            Bytes banner = TextBytes(device_.program_banner);
            Schedule(now, [this, banner, epoch] {
                if (epoch == power_epoch_) WriteLine(banner, false);
            });
        }
        return;
    }
    Schedule(now + int64_t(device_.boot_window_ms) * 1000000, [this, epoch] {
        if (epoch == power_epoch_ && device_.mode == DeviceMode::Bootloader && device_.program_present)
            EnterProgram();
    });
}

void Simulator::PowerOff() {
    ++power_epoch_;
    if (device_.kind != DeviceKind::None) device_.mode = DeviceMode::Off;
}

void Simulator::EnterProgram() {
    device_.mode = DeviceMode::Program;
    if (!device_.program_banner.empty() && device_.program_runs) WriteLine(TextBytes(device_.program_banner), false);
}

}  // namespace karvosim
