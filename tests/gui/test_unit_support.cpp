#include "unit_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "gui/main_frame.h"
#include "gui_support.h"

using karvosim::Bytes;
using karvosim::DeviceKind;
using karvosim::DeviceState;

namespace unittest {

namespace {

std::string Hex(uint8_t b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// A pattern matches a whole token or a prefix that ends at a colon: "3" matches "3:00", but "3:0"
// does not. Answers start with "<", so a request pattern cannot match one by accident.
bool Matches(const std::string& token, const std::string& pattern) {
    if (token == pattern) return true;
    return token.size() > pattern.size() && token.compare(0, pattern.size(), pattern) == 0 &&
           token[pattern.size()] == ':';
}

Road::Road(const karvosim::Simulator& sim) {
    for (const karvosim::LogEntry& e : sim.Log()) {
        // Byte 2 is read below and the last byte is never put in a token, so damaged frames and
        // frames under four bytes are skipped.
        if (!e.valid || e.bytes.size() < 4) continue;
        const double ms = e.time_ns / 1e6;
        const uint8_t command = e.bytes[2];
        std::string token;
        if (e.direction == karvosim::Direction::ToDevice) {
            token = std::string(1, static_cast<char>(command));
            // Stops before the last byte: a five-byte frame with command '3' and 0x01 at index 3
            // gives "3:01", a four-byte frame gives only its letter.
            for (size_t i = 3; i + 1 < e.bytes.size(); ++i) token += ":" + Hex(e.bytes[i]);
        } else {
            token = "<" + std::string(1, static_cast<char>(command));
            // Of all answers only 'V' keeps a payload byte, as a plain character and not as hex,
            // for example "<V:T".
            if (command == 'V' && e.bytes.size() > 4) token += ":" + std::string(1, static_cast<char>(e.bytes[3]));
        }
        tokens_.push_back({token, ms});
    }
}

int Road::Count(const std::string& pattern) const {
    int n = 0;
    for (const Token& t : tokens_) n += Matches(t.text, pattern) ? 1 : 0;
    return n;
}

// The stop is tested first, so a token that matches both patterns is not counted. If the stop
// never comes, the whole log is counted.
int Road::CountBefore(const std::string& pattern, const std::string& stop) const {
    int n = 0;
    for (const Token& t : tokens_) {
        if (Matches(t.text, stop)) break;
        n += Matches(t.text, pattern) ? 1 : 0;
    }
    return n;
}

// The patterns must appear in this order, but other tokens may lie between them. One token uses up
// at most one pattern, and an empty list is always contained.
bool Road::Contains(const std::vector<std::string>& patterns) const {
    size_t next = 0;
    for (const Token& t : tokens_) {
        if (next == patterns.size()) break;
        if (Matches(t.text, patterns[next])) ++next;
    }
    return next == patterns.size();
}

// Looks strictly after `after_ms`, so passing the time of one event finds the next one. Returns -1
// when nothing matches.
double Road::TimeOf(const std::string& pattern, double after_ms) const {
    for (const Token& t : tokens_)
        if (t.ms > after_ms && Matches(t.text, pattern)) return t.ms;
    return -1;
}

double Road::LastTimeOf(const std::string& pattern) const {
    double last = -1;
    for (const Token& t : tokens_)
        if (Matches(t.text, pattern)) last = t.ms;
    return last;
}

// Requires 40 ms from supply off to on, and 80 ms from on to the first bare "V" after it; later
// polls are not measured. Off at 100, on at 150 and "V" at 240 pass with gaps of 50 and 90.
bool Road::PowerCycleGapsHold() const {
    double off = -1, on = -1;
    bool asked_since_on = true;
    for (const Token& t : tokens_) {
        if (Matches(t.text, "3:00")) {
            off = t.ms;
        } else if (Matches(t.text, "3:01")) {
            // `off` is still -1 before the first "3:00", so a switch-on at the start of the log
            // has no gap to check.
            if (off >= 0 && t.ms - off < 40.0) return false;
            on = t.ms;
            asked_since_on = false;
        } else if (t.text == "V" && !asked_since_on) {
            if (t.ms - on < 80.0) return false;
            asked_since_on = true;
        }
    }
    return true;
}

std::string Road::Describe() const {
    std::ostringstream out;
    out << "frames:";
    int n = 0;
    for (const Token& t : tokens_) {
        if (n++ % 12 == 0) out << "\n ";
        out << " " << t.text << "@" << static_cast<long>(t.ms);
        // Keeps a failure message bounded: the 401st token is the last one printed.
        if (n > 400) {
            out << " ...";
            break;
        }
    }
    return out.str();
}

// ---------------------------------------------------------------------- the fixture

void UnitWindowTest::TearDown() {
    // The window goes first, while the simulator its worker talks to still exists.
    CloseWindow();
    sim.reset();
}

void UnitWindowTest::StartSimulator(DeviceKind kind, const std::function<void(DeviceState&)>& setup) {
    CloseWindow();
    sim.reset();
    static int line = 0;
    // The counter gives each start its own link path, so a restart within one process does not
    // reuse the path of the simulator before it.
    link_ = guitest::TestRoot() + "/karvo-line-" + std::to_string(++line);
    karvosim::SimulatorOptions options;
    options.kind = kind;
    options.link_path = link_;
    sim.reset(new karvosim::Simulator(options));
    ASSERT_TRUE(sim->Start());
    sim->Edit([&](karvosim::AdapterState&, DeviceState& d) {
        d.serial = Text("KV00012345");
        d.pcb = Text("PCB-KARVO-REV-C1");
        d.boot_window_ms = 300;
        d.eeprom[0x02] = 1;     // sensitivity: position 2
        d.eeprom[0x0E] = 1;     // equalizer
        d.eeprom[0x0F] = 0;     // AUG mode off
        d.eeprom[0x10] = 1;     // AUG 1: position 2
        d.eeprom[0x11] = 2;     // AUG 2: position 3
        d.eeprom[0x12] = 1;     // cycle detection on
        d.eeprom[0x1D] = 0xAC;  // programmed before
        d.eeprom[0x4B] = 0;     // gear: no tooth
        d.eeprom[0x4C] = 0x10;  // selector SAFE
        d.eeprom[0x4D] = 0x00;  // trigger released
        d.eeprom[0x4E] = 0x3F;  // trigger sense idle
        d.trigger_sense2 = 0x3F;
        // Runs after the defaults, so a test can override any of them.
        if (setup) setup(d);
    });
    setenv("VOKA_SERIAL_PORTS", link_.c_str(), 1);
    setenv("VOKA_AUDIO_DEVICE", "null", 1);
    // A host that is already set is kept, which lets a test name its own server before it calls
    // StartSimulator.
    if (std::getenv("VOKA_UPDATE_HOST") == nullptr) setenv("VOKA_UPDATE_HOST", "127.0.0.1", 1);
}

void UnitWindowTest::OpenWindow() {
    {
        std::lock_guard<std::mutex> lock(clicks_mutex_);
        clicks_.clear();
    }
    frame = new DVM_OSX_MainFrame("VOKA Control Dororav", wxPoint(0, 0), wxSize(920, 680),
                                  wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    {
        // Installed before any unit can connect (the adapter search starts after 500 ms).
        std::lock_guard<std::mutex> lock(frame->worker.ClickPlayerMutex);
        frame->worker.clickPlayer.reset(new voka::ClickPlayer(
            [this](voka::ClickSound sound, const voka::PcmClip&, std::string&) {
                std::lock_guard<std::mutex> lock(clicks_mutex_);
                clicks_.push_back(sound);
                return true;
            }));
        frame->worker.clickPlayer->Load(VOKA_SOURCE_DIR "/resources");
    }
    frame->Show(true);
    guitest::Pump(50);
    guitest::WaitRequestEnd(frame);
}

void UnitWindowTest::CloseWindow() {
    if (frame == nullptr) return;
    frame->Close(true);
    frame = nullptr;
    // Gives the event loop time to finish the close, as wxWidgets deletes a closed frame from
    // there and not inside the call.
    guitest::Pump(100);
}

std::string UnitWindowTest::Label(wxStaticText* text) {
    return text == nullptr ? std::string("<none>") : std::string(text->GetLabelText().utf8_str());
}

bool UnitWindowTest::WaitLabel(wxStaticText* text, const std::string& label, int ms) {
    return guitest::PumpUntil([&] { return Label(text) == label; }, ms);
}

bool UnitWindowTest::WaitColour(wxStaticText* text, const wxColour& colour, int ms) {
    return guitest::PumpUntil([&] { return text->GetForegroundColour() == colour; }, ms);
}

bool UnitWindowTest::WaitFrames(const std::vector<std::string>& patterns, int ms) {
    return guitest::PumpUntil([&] { return Road(*sim).Contains(patterns); }, ms);
}

bool UnitWindowTest::WaitConnected(int ms) {
    const bool done = guitest::PumpUntil(
        [&] {
            const Road road(*sim);
            // The "r:46" read must be later than the last switch-on. With "r:46" at 700 and "3:01"
            // at 900 the read belongs to the connection before the power cycle and does not count.
            const double errors = road.LastTimeOf("r:46");
            return errors >= 0 && errors > road.LastTimeOf("3:01") && frame->DeviceConnectionState.load() == 0 &&
                   Label(frame->StaticText69) == "KARVO";
        },
        ms);
    guitest::Pump(150);  // the announcement and the connected look
    // The label is read again, so a connection lost during the extra 150 ms is reported as a
    // failure.
    return done && Label(frame->StaticText69) == "KARVO";
}

void UnitWindowTest::ForceReconnect() {
    // Counted before the fault is added, so the power cycle it causes cannot slip in unnoticed.
    const int cycles = Road(*sim).Count("3:01");
    // The live state command has five tries; five silent replies fail one poll.
    karvosim::Fault fault;
    fault.kind = karvosim::FaultKind::Silence;
    fault.command = 'A';
    fault.count = 5;
    sim->AddFault(fault);
    EXPECT_TRUE(guitest::PumpUntil([&] { return Road(*sim).Count("3:01") > cycles; }, 5000));
}

void UnitWindowTest::SetLive(uint8_t address, uint8_t value) {
    sim->Edit([&](karvosim::AdapterState&, DeviceState& d) { d.eeprom[address] = value; });
}

std::vector<voka::ClickSound> UnitWindowTest::Clicks() {
    std::lock_guard<std::mutex> lock(clicks_mutex_);
    return clicks_;
}

bool UnitWindowTest::WaitClicks(size_t count, int ms) {
    return guitest::PumpUntil([&] { return Clicks().size() >= count; }, ms);
}

}  // namespace unittest
