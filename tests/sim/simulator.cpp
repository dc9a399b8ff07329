#include "simulator.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>

namespace karvosim {

namespace {

const uint8_t kRequestStart = 0xAB;
const uint8_t kReplyStart = 0xAC;
// 200 ms in nanoseconds, the unit of Now() and of the due times.
const int64_t kPartialRequestLimitNs = 200ll * 1000000ll;

uint8_t Xor(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An identity text (serial number, PCB data) in its field of fixed width, as a unit sends
// it: a shorter text is padded with zero bytes in front, which the reader skips; a longer
// one is cut to the width.
Bytes IdentityField(const Bytes& b, size_t width) {
    // The 12 characters of "USB-DROMO R2" get four zero bytes in front in a field of 16; the ten
    // of "UD00004711" fill a field of 10 exactly.
    if (b.size() >= width) return Bytes(b.begin(), b.begin() + static_cast<long>(width));
    Bytes out(width - b.size(), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A version text: its four bytes as they are (a shorter one filled up with zero bytes).
Bytes VersionField(const std::string& version) {
    Bytes out(version.begin(), version.end());
    // This also cuts a longer text, so the payload is four bytes in either case.
    out.resize(4, 0);
    return out;
}

const Bytes kOk = {'O', 'K'};

}  // namespace

// 'Q' sets the number of blocks that 'C' later reports on, 'D' stores one block, and 'N' ends the
// transfer. The caller sends the payload and, for ReplyThenRunProgram, starts the program after
// the reply.
BootAction SimpleBlockStore::Handle(DeviceState& device, uint8_t command, const Bytes& args, Bytes& payload) {
    switch (command) {
    case 'D': {  // block number, 128 data bytes
        // One byte of block number plus 128 of data; any other size gets no reply and leaves the
        // store unchanged.
        if (args.size() != 129) return BootAction::NoReply;
        Bytes data(args.begin() + 1, args.end());
        blocks[args[0]] = data;
        // The checksum of the stored data goes back, so the sender can compare it with its own.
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
        // A payload ends at 251 bytes, because the length byte also counts four frame bytes and
        // 251 + 4 = 255. A block that was not stored keeps the checksum 0: with a count of 3 and
        // blocks 0 and 2 stored, the middle byte is 0.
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
        // With nothing stored, the request is still acknowledged, but no program is marked present
        // and none is started.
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
    adapter_.pcb = TextBytes("USB-DROMO R2");
    device_.kind = options_.kind;
    if (device_.kind == DeviceKind::Card) {
        device_.program_version = "k1.2";
        device_.bootloader_version = "K1.0";
        device_.program_banner = "";
        device_.serial = TextBytes("PC00000815");
        device_.pcb = TextBytes("PROGCARD R1");
    } else {
        device_.serial = TextBytes("KV00001234");
        device_.pcb = TextBytes("KARVO PCB 2.1");
    }
    device_.factory_config = {0, 1, 2, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The factory values go in from address 0, the same copy that the 'D' command of a running
    // program makes later.
    for (size_t i = 0; i < device_.factory_config.size(); ++i) device_.eeprom[i] = device_.factory_config[i];
    device_.eeprom[0x1D] = 0xAC;
    device_.eeprom[0x4E] = 2;
    block_store_ = std::make_shared<SimpleBlockStore>();
    adapter_store_ = std::make_shared<SimpleBlockStore>();
    adapter_store_state_.kind = DeviceKind::None;
    baud_ = options_.baud > 0 ? options_.baud : 0;
    if (options_.supply_on_at_start && device_.kind != DeviceKind::None) {
        adapter_.supply_on = true;
        adapter_.last_supply_value = 1;
        // The mode is set directly and not through PowerOn(), so a device that is on from the
        // start sends no banner and goes through no boot window.
        device_.mode = device_.program_present ? DeviceMode::Program : DeviceMode::Bootloader;
    }
}

Simulator::~Simulator() { Stop(); }

// Nanoseconds since construction on the steady clock, so log times and due times share one scale
// that clock changes do not move.
int64_t Simulator::Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count() - origin_ns_;
}

// Calling it again while the thread exists changes nothing and returns true. The link is made
// before the thread starts, and stop_ is cleared before it too, or after an earlier Stop() the new
// loop would end at once.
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
    RemoveOwnLink();
}

std::string Simulator::SlavePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pty_.slave_path();
}

namespace {

// The target of the symbolic link at `path`; empty when it is none.
std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool LinkPathFree(const std::string& path, std::string& why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = std::string("cannot be examined: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISLNK(st.st_mode)) {
        why = "exists and is not a symbolic link";
        return false;
    }
    const std::string target = LinkTarget(path);
    if (target.compare(0, 9, "/dev/pts/") != 0) {
        why = "is a symbolic link to " + target + ", not to a pseudo-terminal";
        return false;
    }
    struct stat node {};
    if (lstat(target.c_str(), &node) == 0) {
        why = "is the link of " + target + ", a line that is open (another simulator?)";
        return false;
    }
    return true;  // a link to a pseudo-terminal that is gone: left by an earlier run
}

bool Simulator::UpdateLink() {
    if (options_.link_path.empty() || !pty_.IsOpen()) return true;
    const std::string tmp = options_.link_path + ".new";
    std::string why;
    // A stale link of an earlier run is replaced; anything else there stays.
    if (!LinkPathFree(tmp, why)) return false;
    unlink(tmp.c_str());
    if (symlink(pty_.slave_path().c_str(), tmp.c_str()) != 0) return false;
    if (rename(tmp.c_str(), options_.link_path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    link_target_ = pty_.slave_path();
    return true;
}

bool Simulator::LinkMade() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !link_target_.empty() && LinkTarget(options_.link_path) == link_target_;
}

void Simulator::RemoveOwnLink() {
    if (options_.link_path.empty() || link_target_.empty()) return;
    // Only the link this simulator made: still a link, to the line it made it for.
    if (LinkTarget(options_.link_path) == link_target_) unlink(options_.link_path.c_str());
    link_target_.clear();
}

// The simulator thread may sit in poll() on the master: the descriptor is closed and
// reopened under the lock, and poll() never waits longer than 10 ms, so a closed number
// is not read again (the thread re-reads the descriptor under the lock on every pass).
void Simulator::Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    pty_.Close();
    // The node of an unplugged adapter is gone; a dangling link could be taken over by the
    // next pseudo-terminal that gets the same number.
    RemoveOwnLink();
    pending_.clear();
    ++power_epoch_;
    scheduled_.clear();
    in_order_until_ns_ = 0;
    tx_queue_.clear();
    rx_free_ns_ = tx_free_ns_ = 0;
    adapter_.supply_on = false;
    // Powered again by the next plug, an adapter with its program runs it.
    if (adapter_.in_bootloader && adapter_.program_flag) EnterAdapterProgram();
    if (device_.kind != DeviceKind::None) device_.mode = DeviceMode::Off;
}

bool Simulator::Replug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pty_.IsOpen()) return true;
    if (!pty_.Open()) return false;
    // The new terminal may have another path, so the link has to be pointed at it again.
    UpdateLink();
    return true;
}

bool Simulator::IsPlugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pty_.IsOpen();
}

// The change runs under the lock, so it must not call methods of the simulator that lock too:
// mutex_ is not recursive. EEPROM changes made here are not reported to on_eeprom_change, which
// compares only around a request.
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

// The hook is called on the simulator thread with mutex_ held, so it must not call back into
// methods that lock. In the adapter's bootloader it takes the place of the built-in block
// commands; identity and reset stay built in.
void Simulator::SetAdapterBootHook(std::function<BootAction(uint8_t, const Bytes&, Bytes&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    adapter_boot_hook_ = std::move(hook);
}

void Simulator::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Faults are tried in the order they were added; the 0 is the number of matching replies seen
    // so far, which `every` counts on.
    faults_.push_back(ReplyFault{fault, 0});
}

void Simulator::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    in_order_until_ns_ = 0;
    run_faults_.clear();
    spoil_ = Spoil();
}

// Queues a fault that spoils whole commands, with their repeated tries, and not single replies. A
// `commands` of 0 adds nothing, a positive number is counted down to removal, and a negative one
// never runs out. `tries` is at least 1.
void Simulator::AddCommandFault(const CommandFault& fault) {
    RunFault r;
    r.command = fault.command;
    r.tries = fault.tries > 0 ? fault.tries : 1;
    r.nth = fault.nth > 0 ? fault.nth : 0;
    r.commands = fault.commands;
    r.start = fault.start;
    r.after = fault.after;
    r.hold_ms = fault.hold_ms;
    r.started = fault.start == FaultStart::Now;
    r.fault.kind = fault.kind;
    r.fault.command = fault.command;
    r.fault.delay_ms = fault.delay_ms;
    r.fault.short_by = fault.short_by;
    std::lock_guard<std::mutex> lock(mutex_);
    if (r.commands != 0) run_faults_.push_back(r);
}

void Simulator::ClearCommandFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    run_faults_.erase(std::remove_if(run_faults_.begin(), run_faults_.end(),
                                     [](const RunFault& r) { return !r.eeprom; }),
                      run_faults_.end());
    // Tries still to be spoiled for the current command are dropped as well, so its next try is
    // not spoiled on their account.
    spoil_ = Spoil();
}

// True as soon as no queued fault is waiting for its start, which includes an empty list. Run()
// notifies at the end of each pass, and that wakes this wait.
bool Simulator::WaitForFaultStart(int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (const RunFault& r : run_faults_)
            if (!r.started) return false;
        return true;
    });
}

void Simulator::AddEepromFault(const EepromFault& fault) {
    RunFault r;
    r.eeprom = true;
    r.command = 'w';
    r.address = fault.address;
    r.reads = fault.reads;
    r.stores = fault.stores;
    r.tries = fault.tries > 0 ? fault.tries : 1;
    r.nth = fault.nth > 0 ? fault.nth : 0;
    r.commands = fault.commands;
    // EEPROM faults have no start condition; they apply from the next command that matches.
    r.started = true;
    r.fault.kind = fault.kind;
    r.fault.delay_ms = fault.delay_ms;
    std::lock_guard<std::mutex> lock(mutex_);
    if (r.commands != 0) run_faults_.push_back(r);
}

void Simulator::ClearEepromFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    run_faults_.erase(std::remove_if(run_faults_.begin(), run_faults_.end(),
                                     [](const RunFault& r) { return r.eeprom; }),
                      run_faults_.end());
    spoil_ = Spoil();
}

int Simulator::SpoiledRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return spoiled_requests_;
}

void Simulator::SetAdapterBlockStore(std::shared_ptr<BootBlockStore> store) {
    std::lock_guard<std::mutex> lock(mutex_);
    adapter_store_ = std::move(store);
}

void Simulator::SetBaud(int baud) {
    std::lock_guard<std::mutex> lock(mutex_);
    baud_ = baud > 0 ? baud : 0;
    if (baud_ == 0 && !tx_queue_.empty()) {  // what waits goes out now, before anything newer
        Bytes out;
        for (const auto& b : tx_queue_) out.push_back(b.second);
        tx_queue_.clear();
        if (pty_.IsOpen()) pty_.Write(out.data(), out.size());
    }
}

// A byte takes ten bit times on the line, so 9600 baud gives 1041666 ns, about 1.04 ms. Zero means
// unpaced.
int64_t Simulator::ByteNs() const { return baud_ > 0 ? 10ll * 1000000000ll / baud_ : 0; }

// The length byte counts the whole frame: start, length, command, payload and checksum. "OK" for
// command '2' becomes AC 06 32 4F 4B 9C, where 06 is 2 + 4 and 9C is the XOR of the five bytes
// before it. A payload over 251 bytes would overflow the length.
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
    // The action keeps its own copy of the bytes and runs on the simulator thread. That thread is
    // not woken for it, so even without a delay the bytes may wait for the current poll to end, at
    // most about 10 ms.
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

// Counts requests with a good checksum since the last ClearLog(), answered or not. The thread
// holds the lock through a whole pass, so on true the request has been handled, apart from delayed
// replies and starts.
bool Simulator::WaitForRequests(uint8_t command, int count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        auto it = counts_.find(command);
        return it != counts_.end() && it->second >= count;
    });
}

void Simulator::Schedule(int64_t due_ns, std::function<void()> action) {
    // The sequence number keeps actions with equal due times in the order they were scheduled, and
    // makes their keys unique.
    scheduled_.emplace(std::make_pair(due_ns, sequence_++), std::move(action));
}

void Simulator::WriteLine(const Bytes& bytes, bool valid) {
    const int64_t now = Now();
    if (baud_ == 0 || bytes.empty()) {
        // Without pacing the bytes go out in one write. They are logged even when the adapter is
        // unplugged; `valid` only marks the log entry.
        LogEntry entry{Direction::FromDevice, bytes, now, valid};
        log_.push_back(entry);
        if (options_.on_frame) options_.on_frame(entry);
        if (pty_.IsOpen()) pty_.Write(bytes.data(), bytes.size());
        return;
    }
    // Each byte goes out when its last bit would be on the line.
    const int64_t byte_ns = ByteNs();
    // Starts behind whatever still occupies the line, so two replies never overlap. At 9600 baud a
    // six-byte reply on a free line has its last byte due about 6.25 ms from now, and that is the
    // time logged.
    int64_t t = std::max(now, tx_free_ns_);
    for (uint8_t b : bytes) {
        t += byte_ns;
        tx_queue_.emplace_back(t, b);
    }
    tx_free_ns_ = t;
    LogEntry entry{Direction::FromDevice, bytes, t, valid};
    log_.push_back(entry);
    if (options_.on_frame) options_.on_frame(entry);
    FlushPaced();
}

// Sends the queued bytes whose time has come in one write. Times in the queue rise from front to
// back, so the first byte that is not yet due ends the search.
void Simulator::FlushPaced() {
    const int64_t now = Now();
    Bytes out;
    while (!tx_queue_.empty() && tx_queue_.front().first <= now) {
        out.push_back(tx_queue_.front().second);
        tx_queue_.pop_front();
    }
    if (!out.empty() && pty_.IsOpen()) pty_.Write(out.data(), out.size());
}

void Simulator::Run() {
    int64_t partial_since = 0;
    while (!stop_) {
        int fd;
        int64_t timeout_ns = 10ll * 1000000ll;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fd = pty_.master();
            const int64_t now = Now();
            // The wait ends at the nearest due action or byte: with one due in 3 ms it lasts 3 ms,
            // with nothing planned 10 ms. Something overdue gives a negative value, which is
            // raised to 0 for an immediate look.
            if (!scheduled_.empty()) timeout_ns = std::min(timeout_ns, scheduled_.begin()->first.first - now);
            if (!tx_queue_.empty()) timeout_ns = std::min(timeout_ns, tx_queue_.front().first - now);
            if (timeout_ns < 0) timeout_ns = 0;
        }
        uint8_t buffer[512];
        ssize_t n = 0;
        if (fd >= 0) {
            pollfd pfd{fd, POLLIN, 0};
            timespec ts{static_cast<time_t>(timeout_ns / 1000000000ll), static_cast<long>(timeout_ns % 1000000000ll)};
            if (ppoll(&pfd, 1, &ts, nullptr) > 0 && (pfd.revents & POLLIN)) {
                std::lock_guard<std::mutex> lock(mutex_);
                // The poll ran without the lock, so Unplug() may have closed the descriptor
                // meanwhile; it is read only if it is still the current one. The master is
                // non-blocking, so this cannot stall while the lock is held.
                if (pty_.master() == fd) n = read(fd, buffer, sizeof buffer);
            }
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(timeout_ns));
        }

        std::lock_guard<std::mutex> lock(mutex_);
        if (n > 0) {
            HandleBytes(buffer, static_cast<size_t>(n));
            // Remembers when leftover bytes were first seen. More bytes do not restart the time;
            // only an empty buffer sets it back to 0. The limit below is checked in passes that
            // bring no new bytes.
            partial_since = pending_.empty() ? 0 : (partial_since ? partial_since : Now());
        } else if (!pending_.empty() && partial_since && Now() - partial_since > kPartialRequestLimitNs) {
            pending_.clear();  // an incomplete request never completes
            ++bad_requests_;
            partial_since = 0;
        }
        const int64_t now = Now();
        while (!scheduled_.empty() && scheduled_.begin()->first.first <= now) {
            // Taken out of the map before it runs, because an action may schedule others and
            // change the map.
            auto action = std::move(scheduled_.begin()->second);
            scheduled_.erase(scheduled_.begin());
            action();
        }
        if (!tx_queue_.empty()) FlushPaced();
        changed_.notify_all();
    }
}

// Cuts complete requests out of the byte stream and finds its place again after garbage. For AB 02
// AB 04 76 D9 the first start byte is dropped for its impossible length, 02 is skipped, and the
// valid four-byte request is found; that counts as two bad requests.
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
        // Four bytes is the shortest frame. Only the start byte is removed, since a real request
        // may begin right after it.
        if (length < 4) {
            pending_.erase(pending_.begin());
            ++bad_requests_;
            continue;
        }
        // The rest is still to come; the bytes stay in pending_ for the next read.
        if (pending_.size() < length) return;
        Bytes frame(pending_.begin(), pending_.begin() + static_cast<long>(length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
        if (baud_ == 0) {
            ProcessFrame(frame);
        } else {
            // The frame is all there when its last byte would have arrived.
            const int64_t done = std::max(Now(), rx_free_ns_) + static_cast<int64_t>(length) * ByteNs();
            rx_free_ns_ = done;
            Schedule(done, [this, frame] { ProcessFrame(frame); });
        }
    }
}

void Simulator::ProcessFrame(const Bytes& frame) {
    const size_t length = frame.size();
    // The last byte is the checksum over all before it. A bad request is logged and counted but
    // gets no reply, and it does not touch the record of the last request.
    bool valid = Xor(frame.data(), length - 1) == frame[length - 1];
    LogEntry entry{Direction::ToDevice, frame, Now(), valid};
    log_.push_back(entry);
    if (options_.on_frame) options_.on_frame(entry);
    if (!valid) {
        ++bad_requests_;
        return;
    }
    HandleRequest(frame);
}

void Simulator::HandleRequest(const Bytes& frame) {
    const uint8_t command = frame[2];
    ++counts_[command];
    // What lies between command and checksum; it is empty in a four-byte frame, the shortest that
    // HandleBytes() lets through.
    Bytes args(frame.begin() + 3, frame.end() - 1);

    // Another try of the command before, or a new command (see the header).
    const bool repeat = frame == last_request_ && !last_answered_;
    const bool spoiling = repeat && spoil_.active && spoil_.count < spoil_.tries;
    // With `tries` at 2, the first two tries are spoiled and the third identical request counts as
    // a new command, which may match a fault again if one is left.
    const bool new_command = !repeat || (spoil_.active && !spoiling);
    if (!spoiling) spoil_.active = false;
    last_request_ = frame;
    last_answered_ = false;
    if (new_command) {
        command_checked_ = false;
        StartRequestMarkers(command);
    }

    // Dispatch() carries out a write before it is known whether a fault spoils the command. This
    // copy lets the EEPROM be put back when the fault says the device did not store, and shows
    // below whether anything changed.
    const std::array<uint8_t, 256> eeprom_before = device_.eeprom;
    Bytes payload;
    const Step step = Dispatch(command, args, payload);
    int hold_ms = 0;
    Spoil spoil;
    // A request that nobody answers uses up no fault.
    if (step != Step::NoReply) {
        if (spoiling) {
            ++spoil_.count;
            spoil = spoil_;
        } else if (!command_checked_) {
            // The first try that the device answers decides for the whole command.
            command_checked_ = true;
            if (MatchRunFault(command, args, spoil, hold_ms)) spoil_ = spoil;
        }
        if (spoil.active && !spoil.stores) device_.eeprom = eeprom_before;
    }
    // Before the reply goes out, so whoever got the reply finds the change reported.
    if (options_.on_eeprom_change && device_.eeprom != eeprom_before) options_.on_eeprom_change(device_.eeprom);
    if (step != Step::NoReply) {
        if (spoil.active) {
            ++spoiled_requests_;
            SendFaulted(command, payload, &spoil.fault);
        } else if (hold_ms > 0) {
            spoil.fault.kind = FaultKind::Delay;  // held, but within the reader's limit
            spoil.fault.delay_ms = hold_ms;
            SendFaulted(command, payload, &spoil.fault);
            // The held reply does arrive, so the same request sent again is a new command, not a
            // retry.
            last_answered_ = true;
        } else {
            // False when a reply fault was applied, so the next identical request is treated as a
            // retry.
            last_answered_ = Reply(command, payload);
        }
    }

    switch (step) {
    case Step::RunProgram: {
        // Remembers the current power cycle. If the supply is switched before the delay is over,
        // the epoch differs and the start does nothing.
        uint64_t epoch = power_epoch_;
        Schedule(Now() + int64_t(device_.program_start_delay_ms) * 1000000, [this, epoch] {
            if (epoch == power_epoch_) EnterProgram();
        });
        break;
    }
    case Step::AdapterReset:
        ResetAdapter();
        break;
    case Step::AdapterRunProgram: {
        uint64_t epoch = adapter_epoch_;
        Schedule(Now() + int64_t(adapter_.program_start_delay_ms) * 1000000, [this, epoch] {
            if (epoch == adapter_epoch_ && adapter_.in_bootloader) EnterAdapterProgram();
        });
        break;
    }
    default:
        break;
    }
}

// Who answers a request, and with what.
Simulator::Step Simulator::Dispatch(uint8_t command, const Bytes& args, Bytes& payload) {
    device_replies_ = false;
    if (adapter_.in_bootloader) return AdapterBootCommand(command, args, payload);
    if (command == '2' && !adapter_.answers_led) return Step::NoReply;
    if (command == 'v' && SilentPoll(adapter_.silent_polls)) return Step::NoReply;
    if (AdapterCommand(command, args, payload))
        return command == 'R' && adapter_.reset_enters_bootloader ? Step::AdapterReset : Step::Reply;
    if (!adapter_.version.empty() && adapter_.version[0] == 'P' && adapter_boot_hook_)
        return adapter_boot_hook_(command, args, payload) == BootAction::NoReply ? Step::NoReply : Step::Reply;
    if (!adapter_.supply_on || device_.kind == DeviceKind::None) return Step::NoReply;
    // From here the answer is the device's own; Reply() and SendFaulted() use this for
    // `device_only` faults and for replies kept in order.
    device_replies_ = true;
    const BootAction action = DeviceCommand(command, args, payload);
    if (action == BootAction::NoReply) return Step::NoReply;
    // Checked after DeviceCommand(), so only polls the device would have answered use up the
    // silent ones. For the adapter's 'v' the check comes first.
    if (command == 'V' && SilentPoll(device_.silent_polls)) return Step::NoReply;
    return action == BootAction::ReplyThenRunProgram ? Step::RunProgram : Step::Reply;
}

// The adapter's bootloader: its identity and reset, the bootloader commands; nothing else.
Simulator::Step Simulator::AdapterBootCommand(uint8_t command, const Bytes& args, Bytes& payload) {
    switch (command) {
    case 'v':
        if (SilentPoll(adapter_.silent_polls)) return Step::NoReply;
        payload = VersionField(adapter_.version);
        return Step::Reply;
    case '4':
        payload = IdentityField(adapter_.serial, 10);
        return Step::Reply;
    case '5':
        payload = IdentityField(adapter_.pcb, 16);
        return Step::Reply;
    case 'R':
        payload = kOk;
        return Step::AdapterReset;
    default:
        break;
    }
    BootAction action = BootAction::NoReply;
    if (adapter_boot_hook_) {
        action = adapter_boot_hook_(command, args, payload);
    } else if (command == 'c') {
        adapter_.program_flag = false;
        payload = kOk;
        action = BootAction::Reply;
    } else if (command == 'Y') {
        payload = {static_cast<uint8_t>(adapter_.program_flag ? 1 : 0)};
        action = BootAction::Reply;
    } else if (adapter_store_ && (command == 'D' || command == 'F' || command == 'C' || command == 'N' || command == 'Q')) {
        // The store gets a separate state, so its marking a program present does not touch the
        // real device.
        action = adapter_store_->Handle(adapter_store_state_, command, args, payload);
    }
    switch (action) {
    case BootAction::NoReply:
        return Step::NoReply;
    case BootAction::ReplyThenRunProgram:
        // The flag is set at once, but the program starts only after the delay, unless the adapter
        // is reset before then.
        adapter_.program_flag = true;
        return Step::AdapterRunProgram;
    default:
        return Step::Reply;
    }
}

// A version poll that goes unanswered: one of the next `polls` requests.
bool Simulator::SilentPoll(int& polls) {
    if (polls <= 0) return false;
    --polls;
    return true;
}

void Simulator::StartRequestMarkers(uint8_t command) {
    // Called for new commands only, so a retry starts nothing. It runs before MatchRunFault(), so
    // a fault started here can already match this same request.
    for (RunFault& r : run_faults_)
        if (!r.started && r.start == FaultStart::AfterRequest && r.after == command) r.started = true;
}

// Takes the first fault that spoils this new command (counting it down), or marks the held
// reply of an AfterHeld start.
bool Simulator::MatchRunFault(uint8_t command, const Bytes& args, Spoil& spoil, int& hold_ms) {
    for (auto it = run_faults_.begin(); it != run_faults_.end(); ++it) {
        RunFault& r = *it;
        if (!r.started) {
            // The command whose reply is held starts the fault but is not spoiled by it; the next
            // one of its kind can be.
            if (r.start == FaultStart::AfterHeld && r.command == command) {
                r.started = true;
                hold_ms = r.hold_ms;
                return false;
            }
            continue;
        }
        bool match;
        if (r.eeprom) {
            if (command == 'w') {
                match = args.size() == 2 && (r.address < 0 || args[0] == r.address);
            } else if (command == 'r' && r.reads && args.size() == 2) {
                const int from = args[0], count = args[1];
                // The distance is taken modulo 256 because a read wraps past the end of the
                // EEPROM. A read of 32 bytes from 0xF0 covers address 0x05: the distance is 21,
                // below 32. Address 0x20 is 48 away and does not match.
                match = r.address < 0 || ((r.address - from) & 0xFF) < count;
            } else {
                match = false;
            }
        } else {
            match = r.command == 0 || r.command == command;
        }
        if (!match) continue;
        // Lets that many matching commands pass first: with `nth` at 2 the third is spoiled. Later
        // faults in the list still get their chance at this one.
        if (r.nth > 0) {
            --r.nth;
            continue;
        }
        spoil.active = true;
        spoil.fault = r.fault;
        spoil.stores = r.stores;
        spoil.tries = r.tries;
        // The current try is already the first spoiled one.
        spoil.count = 1;
        if (r.commands > 0 && --r.commands == 0) run_faults_.erase(it);
        return true;
    }
    return false;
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
        // Only a change of the supply switches the device. A second "on" is recorded and
        // acknowledged without restarting it, and a request without a value means off.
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
        payload = VersionField(adapter_.version);
        return true;
    case 'R':
        payload = kOk;
        return true;
    case '4':
        payload = IdentityField(adapter_.serial, 10);
        return true;
    case '5':
        payload = IdentityField(adapter_.pcb, 16);
        return true;
    default:
        return false;
    }
}

BootAction Simulator::DeviceCommand(uint8_t command, const Bytes& args, Bytes& payload) {
    DeviceState& d = device_;
    // A program that does not run leaves the device silent, even for identity requests.
    if (d.mode == DeviceMode::Program && !d.program_runs) return BootAction::NoReply;
    switch (command) {  // identity: program and bootloader alike
    case 'V':
        if (d.mode == DeviceMode::Off) return BootAction::NoReply;
        payload = VersionField(d.mode == DeviceMode::Program ? d.program_version : d.bootloader_version);
        return BootAction::Reply;
    case 'G':
        if (d.mode == DeviceMode::Off) return BootAction::NoReply;
        payload = IdentityField(d.serial, 10);
        return BootAction::Reply;
    case 'P':
        if (d.mode == DeviceMode::Off) return BootAction::NoReply;
        payload = IdentityField(d.pcb, 16);
        return BootAction::Reply;
    default:
        break;
    }
    if (d.mode == DeviceMode::Bootloader) {
        // The letters 'D' and 'C' belong to the block transfer here; in a running program they
        // change the EEPROM instead.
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
        // Addresses wrap at 256: four bytes from 0xFE come from FE, FF, 00 and 01.
        for (size_t i = 0; i < count; ++i) payload.push_back(d.eeprom[(args[0] + i) & 0xFF]);
        return BootAction::Reply;
    }
    case 'w':
        if (args.size() != 2) return BootAction::NoReply;
        d.eeprom[args[0]] = args[1];
        payload = kOk;
        return BootAction::Reply;
    case 'A': {
        uint16_t sel_auto = d.adc_sel_auto, sel_safe = d.adc_sel_safe;
        if (d.adc_noise) {
            // Every second reading is one step off, so successive readings differ. At 0xFFFF the
            // step goes down, since going up would wrap to 0.
            if (adc_noise_up_) {
                sel_auto = static_cast<uint16_t>(sel_auto == 0xFFFF ? sel_auto - 1 : sel_auto + 1);
                sel_safe = static_cast<uint16_t>(sel_safe == 0xFFFF ? sel_safe - 1 : sel_safe + 1);
            }
            adc_noise_up_ = !adc_noise_up_;
        }
        // Eleven bytes: three 16-bit readings with the high byte first, four EEPROM cells, and the
        // last value.
        payload = {static_cast<uint8_t>(d.adc_temp >> 8), static_cast<uint8_t>(d.adc_temp),
                   static_cast<uint8_t>(sel_auto >> 8), static_cast<uint8_t>(sel_auto),
                   static_cast<uint8_t>(sel_safe >> 8), static_cast<uint8_t>(sel_safe),
                   d.eeprom[0x4B], d.eeprom[0x4C], d.eeprom[0x4D], d.eeprom[0x4E], d.trigger_sense2};
        return BootAction::Reply;
    }
    case 'D':
        for (size_t i = 0; i < d.factory_config.size(); ++i) d.eeprom[i] = d.factory_config[i];
        payload = kOk;
        return BootAction::Reply;
    case 'C':
        // Clears five cells and stops just short of 0x4B, the first of the four that 'A' reports.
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

// Sends the reply with the first reply fault that matches; true when none did.
bool Simulator::Reply(uint8_t command, const Bytes& payload) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        Fault& f = it->fault;
        if (f.command != 0 && f.command != command) continue;
        if (f.device_only && !device_replies_) continue;
        // Counts only replies that passed the two checks above; with `every` at 3, the third,
        // sixth and ninth are hit.
        if (f.every > 1 && ++it->seen % f.every != 0) continue;
        // Copied first, because the next line may erase the fault. A `count` of 0 never runs out.
        const Fault applied = f;
        if (f.count > 0 && --f.count == 0) faults_.erase(it);
        SendFaulted(command, payload, &applied);  // one fault per reply
        return false;
    }
    SendFaulted(command, payload, nullptr);
    return true;
}

// Builds the good frame and damages it as the fault says; a null fault sends it as it is.
void Simulator::SendFaulted(uint8_t command, const Bytes& payload, const Fault* fault) {
    Bytes frame = Frame(kReplyStart, command, payload);
    int64_t delay_ns = 0;
    if (fault != nullptr) {
        const Fault& f = *fault;
        switch (f.kind) {
        case FaultKind::Silence:
            return;
        case FaultKind::Delay:
        case FaultKind::LateReply:
            delay_ns = int64_t(f.delay_ms) * 1000000;
            break;
        case FaultKind::WrongChecksum:
            // XOR with a nonzero value is certain to give a different checksum.
            frame.back() ^= 0x5A;
            break;
        case FaultKind::WrongEcho:
            frame[2] = static_cast<uint8_t>(command ^ 0x20);
            // The checksum is computed again, so the wrong command byte is the only error the
            // reader can find.
            frame.back() = Xor(frame.data(), frame.size() - 1);
            break;
        case FaultKind::ShortReply: {
            Bytes shorter(payload.begin(),
                          payload.end() - std::min<long>(f.short_by, static_cast<long>(payload.size())));
            // Length and checksum fit the shortened payload, so the frame itself is valid and only
            // its content is too short.
            frame = Frame(kReplyStart, command, shorter);
            break;
        }
        case FaultKind::Noise:
            frame.insert(frame.begin(), f.noise.begin(), f.noise.end());
            break;
        case FaultKind::Truncate:
            // Half the bytes go out under the full length: a six-byte frame stops after three
            // while its length byte still says 6.
            frame.resize(frame.size() / 2);
            break;
        }
    }
    const int64_t now = Now();
    int64_t due = now + delay_ns;
    // A unit that answers in order: what it answers after a late reply waits behind it.
    if (device_replies_) {
        // If a late reply is due at 500 ms, an answer ready at 100 ms also becomes due at 500 ms,
        // and the sequence number in Schedule() keeps it second.
        due = std::max(due, in_order_until_ns_);
        if (fault != nullptr && fault->in_order && delay_ns > 0) in_order_until_ns_ = due;
    }
    if (due <= now) {
        WriteLine(frame, true);
    } else {
        Schedule(due, [this, frame] { WriteLine(frame, true); });
    }
}

// The device is in its bootloader at once. Without a program it stays there; with one it goes
// straight to the program when there is no boot window, or else when the window ends. The new
// epoch cancels banners and starts planned in an earlier power cycle.
void Simulator::PowerOn() {
    if (device_.kind == DeviceKind::None) return;
    const uint64_t epoch = ++power_epoch_;
    device_.mode = DeviceMode::Bootloader;
    // This is the end of the power-on delay, not the present time. With a delay of 50 ms and a
    // boot window of 300 ms the program starts after 350 ms.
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
        // Checked again when due, since the bootloader may have erased the program or already
        // started it within the window.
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

// The adapter restarts in its bootloader: the supply line drops with it.
void Simulator::ResetAdapter() {
    // Saved only when leaving the program. On a reset within the bootloader, `version` is already
    // the bootloader's and would overwrite the saved one.
    if (!adapter_.in_bootloader) adapter_.program_version = adapter_.version;
    adapter_.in_bootloader = true;
    adapter_.version = adapter_.bootloader_version;
    const uint64_t epoch = ++adapter_epoch_;
    if (adapter_.supply_on) {
        adapter_.supply_on = false;
        PowerOff();
    }
    // Without a program or a boot window, the adapter stays in its bootloader until a finished
    // transfer starts the program.
    if (adapter_.program_flag && adapter_.boot_window_ms > 0) {
        Schedule(Now() + int64_t(adapter_.boot_window_ms) * 1000000, [this, epoch] {
            if (epoch == adapter_epoch_ && adapter_.in_bootloader && adapter_.program_flag) EnterAdapterProgram();
        });
    }
}

void Simulator::EnterAdapterProgram() {
    // Cancels a start still planned from the bootloader, so it cannot act after a later reset.
    ++adapter_epoch_;
    adapter_.in_bootloader = false;
    adapter_.version = adapter_.next_program_version.empty() ? adapter_.program_version : adapter_.next_program_version;
}

}  // namespace karvosim
