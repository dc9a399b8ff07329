// Request and reply frames on the adapter's line.
#include <poll.h>
#include <unistd.h>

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
const uint64_t kReadSliceNanos = 100ull * 1000000ull;

}  // namespace

unsigned char Karvo::WriteData(const unsigned char* frame, int length) {
    ssize_t written = -1;
    if (fd_ >= 0 && frame != nullptr && length > 0) written = write(fd_, frame, static_cast<size_t>(length));
    if (written == length) {
        std::cout << "WriteData - " << ByteArrayToHexStdString(frame, length) << std::endl;
        return K_OK;
    }
    std::cout << "WriteData - ERROR (wlen = " << written << ")" << std::endl;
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
        ssize_t n = fd_ >= 0 ? read(fd_, input, sizeof input) : -1;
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
