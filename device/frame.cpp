// Request and reply frames on the adapter's line.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "helpers.h"
#include "karvo.h"

namespace {

const unsigned char kReplyStart = 0xAC;
const char kUnitBanner[] = "KARVO START";
const char kBootBanner[] = "PROG START";

// Match positions of the two start banners. They live for the whole run so that a
// banner split over several reads is still recognised; reads never overlap.
struct BannerMatcher {
    const char* text;
    size_t length;
    size_t position = 0;

    // True when `byte` completes the banner.
    bool Feed(unsigned char byte) {
        if (byte == static_cast<unsigned char>(text[position])) {
            if (++position == length) {
                position = 0;
                return true;
            }
            return false;
        }
        position = (byte == static_cast<unsigned char>(text[0])) ? 1 : 0;
        return false;
    }
};

BannerMatcher unit_banner{kUnitBanner, sizeof kUnitBanner - 1};
BannerMatcher boot_banner{kBootBanner, sizeof kBootBanner - 1};

// A read of the line waits up to 0.1 s for data; a hung-up line returns at once.
const int kReadSliceMs = 100;
const uint64_t kReadSliceNanos = static_cast<uint64_t>(kReadSliceMs) * 1000000ull;

// A write waits for room on the line at most the time its bytes take at 57600 baud,
// 10 bits a byte, plus this margin.
const uint64_t kWriteMarginMs = 100;

uint64_t WriteBoundNanos(int length) {
    const uint64_t line_nanos = static_cast<uint64_t>(length) * 10ull * 1000000000ull / 57600ull;
    return line_nanos + kWriteMarginMs * 1000000ull;
}

// Waits at most `timeout_ms` until the line has `events`. The line is non-blocking: this
// wait is the only one a read or a write makes. 1: ready; 0: not within the time;
// -1: the line hung up or failed.
int WaitForLine(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int ready = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    if (p.revents & events) return 1;
    return -1;
}

}  // namespace

unsigned char Karvo::WriteData(const unsigned char* frame, int length) {
    ssize_t written = -1;
    bool timed_out = false;
    if (fd_ >= 0 && frame != nullptr && length > 0) {
        // A line that stops taking data (a full output queue) must not hold the worker:
        // what is not written within the bound is a failed write.
        const uint64_t start = monotonicTimeNanos();
        const uint64_t bound = WriteBoundNanos(length);
        for (;;) {
            const size_t offset = written > 0 ? static_cast<size_t>(written) : 0;
            ssize_t n = write(fd_, frame + offset, static_cast<size_t>(length) - offset);
            if (n > 0) {
                written = static_cast<ssize_t>(offset) + n;
                if (written == length) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // hung up, gone
            if (written < 0) written = 0;
            const uint64_t elapsed = monotonicTimeNanos() - start;
            if (elapsed >= bound) {
                timed_out = true;
                break;
            }
            const int wait_ms = static_cast<int>((bound - elapsed + 999999ull) / 1000000ull);
            const int ready = WaitForLine(fd_, POLLOUT, wait_ms);
            if (ready < 0) break;
            if (ready == 0 && monotonicTimeNanos() - start >= bound) {
                timed_out = true;
                break;
            }
        }
    }
    if (written == length) {
        std::cout << "WriteData - " << ByteArrayToHexStdString(frame, length) << std::endl;
        return K_OK;
    }
    std::cout << "WriteData - ERROR (wlen = " << written << ")"
              << (timed_out ? " <Line takes no data [" + std::to_string(WriteBoundNanos(length) / 1000000ull) + "ms]<"
                            : std::string())
              << std::endl;
    return K_WRITE_ERROR;
}

int Karvo::DiscardInput() {
    if (fd_ < 0) return 0;
    std::string trace;
    int count = 0;
    bool unit = false, boot = false;
    // Bounded: a line that never stops talking is read for one round of 16 reads at most.
    for (int round = 0; round < 16; ++round) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
        unsigned char input[256];
        const ssize_t n = read(fd_, input, sizeof input);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            // Banners keep their match positions across the discard, as across reads.
            if (unit_banner.Feed(input[i])) unit = true;
            if (boot_banner.Feed(input[i])) boot = true;
            trace += ByteToHexStdString(input[i]) + " ";
        }
        count += static_cast<int>(n);
    }
    if (count > 0)
        std::cout << "DiscardData - " << trace << "<" << count << " bytes<"
                  << (unit ? " <KARVO START DETECTED<" : "") << (boot ? " <PROG START DETECTED<" : "") << std::endl;
    return count;
}

unsigned char Karvo::ReadData(unsigned char command, unsigned char* reply, unsigned int time_limit_ms) {
    karvo_start_detected_ = false;
    prog_start_detected_ = false;
    const uint64_t start = monotonicTimeNanos();
    const uint64_t limit_nanos = static_cast<uint64_t>(time_limit_ms) * 1000000ull;
    unsigned char result = 1;

    unsigned char frame[256];
    unsigned int position = 0;  // 0: waiting for the start byte, 1: length, >1: collecting
    unsigned int length = 0;
    std::string trace = "ReadData - ";

    auto banner_notes = [this]() {
        std::string notes;
        if (karvo_start_detected_) notes += " <KARVO START DETECTED<";
        if (prog_start_detected_) notes += " <PROG START DETECTED<";
        return notes;
    };

    for (;;) {
        unsigned char input[256];
        const uint64_t read_start = monotonicTimeNanos();
        // Each read waits at most its slice for data, whatever kind of line this is.
        ssize_t n = 0;
        if (fd_ >= 0 && WaitForLine(fd_, POLLIN, kReadSliceMs) > 0) n = read(fd_, input, sizeof input);
        if (n < 0) n = 0;

        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char byte = input[i];
            if (unit_banner.Feed(byte)) karvo_start_detected_ = true;
            if (boot_banner.Feed(byte)) prog_start_detected_ = true;

            if (position == 0) {
                if (byte == kReplyStart) {
                    frame[0] = byte;
                    position = 1;
                    trace += ">START> AC ";
                } else {
                    trace += ByteToHexStdString(byte) + " ";
                }
            } else if (position == 1) {
                trace += ByteToHexStdString(byte);
                if (byte > 3) {
                    frame[1] = byte;
                    length = byte;
                    position = 2;
                    trace += " ";
                } else {
                    trace += " <Wrong packet size< ";
                    result = 2;
                    position = 0;
                }
            } else {
                frame[position++] = byte;
                trace += ByteToHexStdString(byte) + " ";
                if (position < length) continue;
                position = 0;
                unsigned char lrc = GetLRC(frame, static_cast<int>(length) - 1);
                if (frame[length - 1] != lrc) {
                    trace += "<Wrong LRC [lrc = " + ByteToHexStdString(lrc) + "]< ";
                    result = 3;
                } else if (frame[2] != command) {
                    trace += "<Wrong command [" + ByteToHexStdString(frame[2]) + "]< ";
                    result = 4;
                } else {
                    const uint64_t elapsed = monotonicTimeNanos() - start;
                    std::cout << elapsed << std::endl;
                    trace += "<Valid packet [" +
                             UInt64ToStdString(static_cast<uint16_t>((elapsed / 1000000ull) & 0xFFFF)) +
                             "ms]<" + banner_notes();
                    std::cout << trace << std::endl;
                    if (reply != nullptr) {
                        // Positions beyond the frame read as 0, whatever was there before.
                        std::memset(reply, 0, 256);
                        std::memcpy(reply, frame, length);
                    }
                    return K_OK;
                }
            }
        }

        const uint64_t now = monotonicTimeNanos();
        if (now - start >= limit_nanos) break;
        if (n == 0) {
            // A hung-up line returns at once: wait out the rest of the read slice so the
            // loop does not spin, but never past the time limit.
            uint64_t took = now - read_start;
            if (took < kReadSliceNanos) {
                uint64_t pause = std::min(kReadSliceNanos - took, limit_nanos - (now - start));
                std::this_thread::sleep_for(std::chrono::nanoseconds(pause));
            }
            if (monotonicTimeNanos() - start >= limit_nanos) break;
        }
    }

    trace += "<Timeout [" + std::to_string(time_limit_ms) + "ms]<" + banner_notes();
    std::cout << trace << std::endl;
    return result;
}
