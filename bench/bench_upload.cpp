// Firmware upload speed against the simulator at the line's real pace (57600 baud,
// 10 bits a byte): the block phase in program bytes per second beside what the frames
// and the worker's 10 ms pass allow, and the whole upload beside the floor of its fixed
// step delays plus the wire time of every frame. Prints the figures; asserts nothing.
//   bench_upload [--blocks N] [--runs N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "upload_rig.h"

using namespace upload_test;

namespace {

constexpr int kBaud = 57600;
constexpr double kBytesPerSecond = kBaud / 10.0;  // 5760
constexpr double kPassMs = 10.0;
constexpr double kBlockFrameBytes = 133 + 5;  // block write and its echo

struct Figures {
    bool ok = false;
    double block_rate = 0;   // program bytes per second, first block write to last echo
    double total_ms = 0;     // start to the result event
    double floor_ms = 0;     // fixed delays plus wire time
};

double WireMs(size_t bytes) { return double(bytes) * 1000.0 / kBytesPerSecond; }

Figures RunOnce(bool adapter, int blocks, bool timers_first) {
    Figures f;
    RigOptions o;
    o.paced_baud = kBaud;
    o.poll_timers_first = timers_first;
    UploadRig rig(o);
    rig.sim->Edit([](karvosim::AdapterState& a, karvosim::DeviceState& d) {
        a.next_program_version = "p1.4";
        a.program_start_delay_ms = 0;
        d.program_version = "T2.0";
        d.boot_window_ms = 1500;
    });
    if (!rig.Start()) return f;
    const voka_test::Bytes program = voka_test::GenerateProgram(size_t(blocks) * 128, 5);
    Fill(adapter ? rig.DownloadedProgrammerImage : rig.DownloadedImage,
         Image(adapter ? "USBDROMO" : "KARVO", program));
    rig.sim->ClearLog();

    const auto start = std::chrono::steady_clock::now();
    int64_t end_ns = 0;
    rig.sink.OnEvent([&](const RecordedEvent& e) {
        if (e.kind >= WorkerEvt_AfterUpgradeSuccess && e.kind <= WorkerEvt_AfterUpgradeProgFailure)
            end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                         .count();
    });
    if (!rig.RunUpload(adapter, false, 300000)) return f;
    rig.sink.OnEvent(nullptr);
    if ((adapter ? rig.sink.OfKind(WorkerEvt_AfterUpgradeProgSuccess) : rig.sink.OfKind(WorkerEvt_AfterUpgradeSuccess))
            .size() != 1)
        return f;

    int64_t first_write = -1, last_echo = -1;
    size_t wire_bytes = 0;
    for (const karvosim::LogEntry& e : rig.sim->Log()) {
        if (e.bytes.size() < 3) continue;  // banners are not frames
        if (e.bytes[0] != 0xAB && e.bytes[0] != 0xAC) continue;
        wire_bytes += e.bytes.size();
        if (e.bytes[2] != 'D') continue;
        if (e.direction == karvosim::Direction::ToDevice && first_write < 0) first_write = e.time_ns;
        if (e.direction == karvosim::Direction::FromDevice) last_echo = e.time_ns;
    }
    // The paced simulator logs each frame at the time its last byte is on the line: the
    // first write began its own wire time earlier.
    const double block_ms = double(last_echo - first_write) / 1e6 + WireMs(133);
    f.block_rate = double(blocks) * 128.0 / (block_ms / 1000.0);
    f.total_ms = double(end_ns) / 1e6;
    // Unit: 200 + 200 after the power cycle, 150 after a clean table, 380 after the run
    // command. Adapter: 100 after the reset, 300 after a clean table.
    const double delays = adapter ? 100 + 300 : 200 + 200 + 150 + 380;
    f.floor_ms = delays + WireMs(wire_bytes);
    f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int blocks = 100, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--blocks") == 0) blocks = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    if (blocks < 1 || blocks > 251 || runs < 1) {
        std::fprintf(stderr, "usage: bench_upload [--blocks 1..251] [--runs N]\n");
        return 2;
    }
    const double ceiling_rate = 128.0 / ((kBlockFrameBytes * 1000.0 / kBytesPerSecond + kPassMs) / 1000.0);
    std::printf("line %d baud = %.0f bytes/s; block frames %g bytes + one %g ms pass: ceiling %.0f bytes/s (%.1f%%)\n",
                kBaud, kBytesPerSecond, kBlockFrameBytes, kPassMs, ceiling_rate, 100.0 * ceiling_rate / kBytesPerSecond);
    int failures = 0;
    for (bool timers_first : {false, true}) {
    std::printf(timers_first ? "-- what-if: upload timers polled before the queues (a posted step served in the same pass)\n"
                             : "-- the worker's order: queues, then timers\n");
    for (bool adapter : {false, true}) {
        for (int r = 0; r < runs; ++r) {
            Figures f = RunOnce(adapter, blocks, timers_first);
            if (!f.ok) {
                std::printf("%-7s run %d: upload failed\n", adapter ? "adapter" : "unit", r + 1);
                ++failures;
                continue;
            }
            std::printf("%-7s run %d: %d blocks; block phase %.0f bytes/s = %.1f%% of the line (target 60%%, "
                        "ceiling %.1f%%); whole upload %.0f ms, floor %.0f ms, ratio %.2f\n",
                        adapter ? "adapter" : "unit", r + 1, blocks, f.block_rate,
                        100.0 * f.block_rate / kBytesPerSecond, 100.0 * ceiling_rate / kBytesPerSecond, f.total_ms,
                        f.floor_ms, f.total_ms / f.floor_ms);
        }
    }
    }
    return failures == 0 ? 0 : 1;
}
