// karvo-sim: a simulated USB-Dromo adapter with a KARVO unit or a programming card behind
// it, on a pseudo-terminal. Prints the line's path and runs until interrupted.
#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot_store.h"
#include "eeprom_file.h"
#include "names.h"
#include "simulator.h"

namespace {

const char kUsage[] =
    "usage: karvo-sim [options]\n"
    "  --device unit|card|none   device behind the adapter (default unit)\n"
    "  --link PATH               keep a symlink to the line at PATH; PATH must not exist, or be a\n"
    "                            link an earlier run left (to a /dev/pts/ line that is gone);\n"
    "                            at exit the link is removed if it is still the one made\n"
    "  --adapter-version TEXT    adapter version, 4 characters (default p1.3)\n"
    "  --adapter-serial TEXT     adapter serial number (1 to 10 characters)\n"
    "  --version TEXT            device program version, 4 characters (default T1.9 / k1.2)\n"
    "  --boot-version TEXT       device bootloader version, 4 characters (default B1.0 / K1.0)\n"
    "  --serial TEXT             device serial number (1 to 10 characters)\n"
    "  --boot-window MS          bootloader answers this long after power-on (default 300)\n"
    "  --no-program              the device has no program (stays in its bootloader)\n"
    "  --supply-on               the supply line is on at start\n"
    "  --trace                   print every frame on standard error\n"
    "  --animate MS              move trigger, selector, gear and sense every MS milliseconds\n"
    "  --noise                   selector samples move by one count at each ADC reply, up and down\n"
    "  --adc T,A,S               the ADC reply's temperature, selector-auto and selector-safe words\n"
    "                            (default 300,200,600; 65535,65535,65535: a selector without its sensor)\n"
    "  --eeprom-file PATH        write the unit's EEPROM to PATH (hex text) at start and after every write\n"
    "  --eeprom-in PATH          start with the unit's EEPROM read from PATH, in the sixteen-line\n"
    "                            format --eeprom-file writes (\"00: 00 01 02 ...\", rows 00 to F0);\n"
    "                            the live-state bytes 4B to 4E come from the file too\n"
    "  --errors LIST             start with these trouble codes active: a comma-separated list of\n"
    "                            code numbers 0 to 29 or names as the DTC page shows them\n"
    "                            (UVP1 UVP2 OCP1 OCP2 OTP MOTR_DISC E01..E15 NT1 NT2 NT3, any case;\n"
    "                            \"MOTR DISC\" also with its blank). Code k is bit 5 - k mod 6 of\n"
    "                            EEPROM byte 46 + k div 6: 0 to 5 are the first row of the page\n"
    "                            (no names), 6 = UVP1 ... 11 = MOTR DISC, 12 = E01 ... 26 = E15,\n"
    "                            27 = NT1 ... 29 = NT3; added to those of --eeprom-in\n"
    "  --paced                   send and take frames at 57600 baud, 10 bits a byte\n"
    "  --reset-to-bootloader     the adapter's reset starts its bootloader (version P1.0)\n"
    "  --short-reply C:K         every reply to the command letter C goes out K bytes short\n"
    "                            (length and checksum still right; for example A:1); repeatable\n"
    "Serial numbers shorter than their field are sent padded with zero bytes in front.\n"
    "A value that does not fit its field is refused.\n";

// The longest wait an MS option takes: ten minutes.
const long kMaxMs = 600000;

// Ends the program for an option it cannot take.
[[noreturn]] void Refuse(const std::string& message) {
    // Status 2 marks a wrong option, apart from the 1 that main returns when something fails at
    // start. Since this never returns, callers need no value to give back after it.
    std::fprintf(stderr, "karvo-sim: %s (see karvo-sim --help)\n", message.c_str());
    std::exit(2);
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// A text of at most `width` bytes and at least one.
std::string FieldText(const std::string& option, const std::string& value, size_t width) {
    // The length is counted in bytes, so a character of several bytes takes up several places. An
    // empty value has to be refused because main reads an empty string as "option not given".
    if (value.empty() || value.size() > width)
        Refuse(option + " takes 1 to " + std::to_string(width) + " characters, " + Quoted(value) + " has " +
               std::to_string(value.size()));
    return value;
}

// A version text: exactly four bytes, its kind letter first.
std::string VersionText(const std::string& option, const std::string& value) {
    if (value.size() != 4)
        Refuse(option + " takes exactly 4 characters, " + Quoted(value) + " has " + std::to_string(value.size()));
    return value;
}

// Whole milliseconds from 0 to kMaxMs, digits only.
int Milliseconds(const std::string& option, const std::string& value) {
    // Six digits are enough for 600000 and keep strtol far from overflow. Signs, blanks and
    // fractions fail the digit test and become -1; "600001" passes it and is stopped by the range
    // check. Zero is allowed.
    const bool digits = !value.empty() && value.size() <= 6 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    const long ms = digits ? std::strtol(value.c_str(), nullptr, 10) : -1;
    if (ms < 0 || ms > kMaxMs)
        Refuse(option + " takes whole milliseconds from 0 to " + std::to_string(kMaxMs) + ", not " + Quoted(value));
    return static_cast<int>(ms);
}

karvosim::Bytes Text(const std::string& s) { return karvosim::Bytes(s.begin(), s.end()); }

// A command letter and a byte count from 1 to 251, as in "A:1".
karvosim::Fault ShortReplyFault(const std::string& option, const std::string& value) {
    // The length is tested first because substr(2) throws on a text shorter than two characters.
    // For "A:1" this leaves "1".
    const std::string count = value.size() > 2 ? value.substr(2) : std::string();
    const bool digits = !count.empty() && count.size() <= 3 && count.find_first_not_of("0123456789") == std::string::npos;
    const long k = digits ? std::strtol(count.c_str(), nullptr, 10) : 0;
    // The size test stands first so that value[1] is read only when it exists. A count that is not
    // a number has become 0 and fails the lower limit.
    if (value.size() < 3 || value[1] != ':' || k < 1 || k > 251)
        Refuse(option + " takes a command letter, a colon and 1 to 251 bytes (A:1), not " + Quoted(value));
    karvosim::Fault f;
    f.kind = karvosim::FaultKind::ShortReply;
    f.command = static_cast<uint8_t>(value[0]);
    // No limit on how often it applies: the option promises a short reply every time, not just
    // once.
    f.count = -1;
    f.short_by = static_cast<int>(k);
    return f;
}

std::string Upper(std::string s) {
    // Only the ASCII letters change, whatever the locale; digits, blanks and other bytes stay as
    // they are.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The trouble code an item of --errors names: a number 0 to 29 or a code's name.
int TroubleCode(const std::string& item) {
    // One or two digits are tried as a number first, so "5" and "05" both give 5. A number from 30
    // to 99 falls through to the names and is refused at the end unless a name matches it.
    if (!item.empty() && item.size() <= 2 && item.find_first_not_of("0123456789") == std::string::npos) {
        const int k = std::atoi(item.c_str());
        if (k <= 29) return k;
    }
    const std::string wanted = Upper(item);
    for (size_t k = 0; k < KarvoErrorNames.size(); ++k) {
        const std::string name = Upper(KarvoErrorNames[k]);
        // Codes without a name can be given only by number. Without this skip an empty item, as in
        // "E01,,E02", would match the first nameless code instead of being refused.
        if (name.empty()) continue;
        // The form with underscores spares the user the shell quotes that a blank in a name needs.
        std::string underscored = name;
        for (char& c : underscored)
            if (c == ' ') c = '_';
        if (wanted == name || wanted == underscored) return static_cast<int>(k);
    }
    Refuse("--errors takes code numbers 0 to 29 or code names separated by commas, not " + Quoted(item));
}

// The trouble codes of a --errors list, as bits of the five EEPROM bytes from 0x46.
std::array<uint8_t, 5> TroubleCodeBits(const std::string& list) {
    // Six codes to a byte: the highest code, 29, gives index 4, so the five bytes cover whatever
    // TroubleCode returns.
    std::array<uint8_t, 5> bits{};
    size_t pos = 0;
    for (;;) {
        const size_t comma = list.find(',', pos);
        const std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        const int k = TroubleCode(item);
        // For E01, code 12, the index is 2 and the bit 5 - 0 = 5, so 0x20 goes into the byte for
        // address 0x48. NT3, code 29, gives index 4 and bit 0. The OR lets codes share a byte and
        // makes a repeated code harmless.
        bits[k / 6] = static_cast<uint8_t>(bits[k / 6] | (1u << (5 - k % 6)));
        // The check comes after the item is handled, so a list ending in a comma yields one more,
        // empty item, which TroubleCode refuses.
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return bits;
}

}  // namespace

// Works in a fixed order: parse and check the options, set up the simulator while it is not
// running, write the first EEPROM file, start the line, print its path, then wait for a signal.
// Returns 0 after a signal or --help and 1 when a step of the start fails; wrong options end in
// Refuse.
int main(int argc, char** argv) {
    karvosim::SimulatorOptions options;
    std::string adapter_version, adapter_serial, version, boot_version, serial;
    int boot_window = 300;
    int animate_ms = 0;
    bool no_program = false, trace = false, noise = false, reset_to_bootloader = false;
    unsigned adc[3] = {300, 200, 600};
    std::string eeprom_file, eeprom_in;
    bool has_eeprom_in = false, has_errors = false;
    std::array<uint8_t, 256> eeprom_start{};
    std::array<uint8_t, 5> error_bits{};
    std::vector<karvosim::Fault> short_replies;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances `i` past the value, so the loop does not take it for an option. The next
        // argument is accepted whatever it looks like, even with leading dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Refuse(a + " needs a value");
            return argv[++i];
        };
        if (a == "--device") {
            const std::string d = value();
            if (d == "unit") options.kind = karvosim::DeviceKind::Unit;
            else if (d == "card") options.kind = karvosim::DeviceKind::Card;
            else if (d == "none") options.kind = karvosim::DeviceKind::None;
            else Refuse("--device takes unit, card or none, not " + Quoted(d));
        } else if (a == "--link") options.link_path = value();
        else if (a == "--adapter-version") adapter_version = VersionText(a, value());
        else if (a == "--adapter-serial") adapter_serial = FieldText(a, value(), 10);
        else if (a == "--version") version = VersionText(a, value());
        else if (a == "--boot-version") boot_version = VersionText(a, value());
        else if (a == "--serial") serial = FieldText(a, value(), 10);
        else if (a == "--boot-window") boot_window = Milliseconds(a, value());
        else if (a == "--no-program") no_program = true;
        else if (a == "--supply-on") options.supply_on_at_start = true;
        else if (a == "--trace") trace = true;
        else if (a == "--animate") animate_ms = Milliseconds(a, value());
        else if (a == "--noise") noise = true;
        else if (a == "--adc") {
            const std::string v = value();
            // Catches anything after the third number: "300,200,600" converts three items and
            // passes, "300,200,600x" converts four and is refused, as is "300,200" with two.
            char end = 0;
            if (std::sscanf(v.c_str(), "%u,%u,%u%c", &adc[0], &adc[1], &adc[2], &end) != 3 || adc[0] > 0xFFFF ||
                adc[1] > 0xFFFF || adc[2] > 0xFFFF)
                Refuse(a + " takes three words from 0 to 65535 separated by commas, not " + Quoted(v));
        }
        else if (a == "--eeprom-file") eeprom_file = value();
        else if (a == "--eeprom-in") {
            // The dump is read during parsing, so a bad file ends the program before a line is
            // opened. Its bytes wait in eeprom_start until the device state is set up.
            eeprom_in = value();
            std::string why;
            if (!karvosim::ReadEepromFile(eeprom_in, eeprom_start, why))
                Refuse("--eeprom-in " + Quoted(eeprom_in) + " is not an EEPROM dump: " + why);
            has_eeprom_in = true;
        } else if (a == "--errors") {
            // A second --errors replaces the first list, whereas repeated --short-reply options
            // add up.
            error_bits = TroubleCodeBits(value());
            has_errors = true;
        }
        else if (a == "--paced") options.baud = 57600;
        else if (a == "--reset-to-bootloader") reset_to_bootloader = true;
        else if (a == "--short-reply") short_replies.push_back(ShortReplyFault(a, value()));
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else Refuse("unknown option " + Quoted(a));
    }
    // Asked before anything is created, so that an occupied path is refused with its reason.
    // Whether the link was really made is known only after Start.
    if (!options.link_path.empty()) {
        std::string why;
        if (!karvosim::LinkPathFree(options.link_path, why)) Refuse("--link " + Quoted(options.link_path) + " " + why);
    }
    if (trace) {
        // The callbacks have to be in `options` before the simulator is constructed from it. Times
        // are printed in milliseconds: 1500000 ns appears as 1.500. "<-" marks what goes to the
        // device, "->" everything else.
        options.on_frame = [](const karvosim::LogEntry& e) {
            std::fprintf(stderr, "%10.3f %s", e.time_ns / 1e6, e.direction == karvosim::Direction::ToDevice ? "<-" : "->");
            for (auto b : e.bytes) std::fprintf(stderr, " %02X", b);
            std::fprintf(stderr, "%s\n", e.valid ? "" : " (raw)");
        };
    }

    if (!eeprom_file.empty()) {
        // The path is captured by value, so the callback holds its own copy. A failed write while
        // running is only reported and the simulation goes on; the first write, before Start, ends
        // the program instead.
        options.on_eeprom_change = [eeprom_file](const std::array<uint8_t, 256>& eeprom) {
            if (!karvosim::WriteEepromFile(eeprom_file, eeprom))
                std::fprintf(stderr, "karvo-sim: cannot write %s\n", eeprom_file.c_str());
        };
    }

    // Threads inherit the mask of the thread that creates them, so blocking here holds for the
    // later ones too. A blocked signal stays pending until the sigwait at the end takes it;
    // otherwise its default action would kill the process before Stop could run.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the simulator thread starts

    karvosim::Simulator sim(options);
    // The bootloaders keep the blocks they are sent, in the device's flash and in the
    // adapter's, and give their checksum table from what is there.
    sim.SetBlockStore(std::make_shared<karvosim::FlashBlockStore>());
    sim.SetAdapterBlockStore(std::make_shared<karvosim::FlashBlockStore>());
    sim.Edit([&](karvosim::AdapterState& adapter, karvosim::DeviceState& device) {
        // An empty text means the option was not given, and the simulator's own default stays.
        if (!adapter_version.empty()) adapter.version = adapter_version;
        if (!adapter_serial.empty()) adapter.serial = Text(adapter_serial);
        if (!version.empty()) device.program_version = version;
        if (!boot_version.empty()) device.bootloader_version = boot_version;
        if (!serial.empty()) device.serial = Text(serial);
        device.boot_window_ms = boot_window;
        // A unit at rest: selector on SAFE, trigger released, trigger sense idle, the
        // selector channels at plausible voltages.
        device.eeprom[0x4B] = 0x00;
        device.eeprom[0x4C] = 0x10;
        device.eeprom[0x4D] = 0x00;
        device.eeprom[0x4E] = 0x3F;
        // Kept equal to EEPROM byte 0x4E here, after a loaded dump and in each step of the
        // animation.
        device.trigger_sense2 = 0x3F;
        device.adc_temp = static_cast<uint16_t>(adc[0]);
        device.adc_sel_auto = static_cast<uint16_t>(adc[1]);
        device.adc_sel_safe = static_cast<uint16_t>(adc[2]);
        if (no_program) {
            device.program_present = false;
            // Powered at start, a device without a program runs its bootloader.
            if (device.mode == karvosim::DeviceMode::Program) device.mode = karvosim::DeviceMode::Bootloader;
        }
        device.adc_noise = noise;
        adapter.reset_enters_bootloader = reset_to_bootloader;
        // The order matters: the dump replaces all 256 bytes, the rest values above included, and
        // only then are the codes added. With 0x20 in the dump at 0x48, E02 (code 13, bit 4) makes
        // it 0x30.
        if (has_eeprom_in) device.eeprom = eeprom_start;
        if (has_errors)
            for (size_t b = 0; b < error_bits.size(); ++b)
                device.eeprom[0x46 + b] = static_cast<uint8_t>(device.eeprom[0x46 + b] | error_bits[b]);
        // A dump may bring its own 0x4E, so the second copy of the trigger sense is taken again
        // from the final EEPROM.
        if (has_eeprom_in || has_errors) device.trigger_sense2 = device.eeprom[0x4E];
    });
    // Added before Start, so that even the first matching reply is shortened.
    for (const karvosim::Fault& f : short_replies) sim.AddFault(f);
    // Written after all edits and before the line opens, so whoever reads the printed path already
    // finds the file with the starting contents.
    if (!eeprom_file.empty() && !karvosim::WriteEepromFile(eeprom_file, sim.Device().eeprom)) {
        std::fprintf(stderr, "karvo-sim: cannot write %s: %s\n", eeprom_file.c_str(), std::strerror(errno));
        return 1;
    }
    if (!sim.Start()) {
        std::fprintf(stderr, "karvo-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // Can be asked only once Start has run. The simulator is running by now, so it is stopped
    // before leaving.
    if (!options.link_path.empty() && !sim.LinkMade()) {
        std::fprintf(stderr, "karvo-sim: cannot make the link %s\n", options.link_path.c_str());
        sim.Stop();
        return 1;
    }
    // The line's path is the first output line and the link, if wanted, the second. The flush is
    // needed because output to a pipe is buffered and the program then waits in sigwait: a script
    // reading the path would otherwise wait with it.
    std::printf("%s\n", sim.SlavePath().c_str());
    if (!options.link_path.empty()) std::printf("%s\n", options.link_path.c_str());
    std::fflush(stdout);

    // A hand moving the controls: the trigger is pulled through its five sensors and released,
    // the selector goes SAFE, SEMI, AUTO, the gear tooth and the trigger sense toggle.
    std::atomic<bool> stop_animation{false};
    std::thread animation;
    if (animate_ms > 0) {
        // The thread uses main's variables by reference, which holds because main joins it before
        // they go out of scope.
        animation = std::thread([&] {
            static const uint8_t kTrigger[] = {0x00, 0x10, 0x18, 0x1C, 0x1E, 0x1F, 0x1E, 0x1C, 0x18, 0x10};
            static const uint8_t kSelector[] = {0x10, 0x08, 0x04};
            for (unsigned step = 0; !stop_animation; ++step) {
                // All values of a step are changed within one Edit call.
                sim.Edit([&](karvosim::AdapterState&, karvosim::DeviceState& device) {
                    const uint8_t trigger = kTrigger[step % sizeof kTrigger];
                    // The tooth changes every third step: 0 for steps 0 to 2, 1 for steps 3 to 5,
                    // then 0 again.
                    device.eeprom[0x4B] = static_cast<uint8_t>((step / 3) % 2);               // gear tooth
                    // The selector moves on after a full trigger cycle of ten steps: 0x10 for
                    // steps 0 to 9, 0x08 for 10 to 19, 0x04 for 20 to 29, then from the start.
                    // sizeof gives the number of entries because each is one byte.
                    device.eeprom[0x4C] = kSelector[(step / sizeof kTrigger) % sizeof kSelector];
                    device.eeprom[0x4D] = trigger;
                    // The pulled value appears in one step of ten, the sixth, where all five
                    // sensor bits are set.
                    device.eeprom[0x4E] = trigger == 0x1F ? 0x85 : 0x3F;                     // trigger sense
                    device.trigger_sense2 = device.eeprom[0x4E];
                    // From the first step on, the animation's own ADC words take the place of
                    // those from --adc.
                    device.adc_temp = 300;
                    // The two selector channels run against each other and jump back after ten
                    // steps: 200 and 600 at step 0, 560 and 240 at step 9, with a sum of 800
                    // throughout.
                    device.adc_sel_auto = static_cast<uint16_t>(200 + 40 * (step % 10));
                    device.adc_sel_safe = static_cast<uint16_t>(600 - 40 * (step % 10));
                });
                // Waiting in slices of 10 ms lets a long interval end soon after the stop flag is
                // set. The interval is rounded up to whole slices: 25 ms takes three.
                for (int waited = 0; waited < animate_ms && !stop_animation; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    int received = 0;
    // Main sleeps here until one of the three blocked signals arrives; each of them ends the
    // program in the same way.
    sigwait(&signals, &received);
    // The order matters: the flag ends the loop, the join waits for its last Edit, and only then
    // is the simulator stopped. Destroying a thread that is still joinable would terminate the
    // program; without --animate there is nothing to join.
    stop_animation = true;
    if (animation.joinable()) animation.join();
    sim.Stop();
    return 0;
}
