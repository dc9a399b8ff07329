// Small pieces both firmware upload machines share.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "worker/upload_context.h"

namespace upload_common {

// The kind letter of a version text ("T" of "T1.9"); empty for an empty text, which
// then matches no letter.
inline std::string KindLetter(const std::string& version) {
    return version.empty() ? std::string() : version.substr(0, 1);
}

// Whether `version`'s kind letter is `letter`. An empty text or an empty letter (no
// device kind known) never matches.
inline bool HasLetter(const std::string& version, const std::string& letter) {
    return !letter.empty() && KindLetter(version) == letter;
}

// The version without its kind letter; empty for an empty text.
inline std::string NumberText(const std::string& version) {
    return version.empty() ? std::string() : version.substr(1);
}

// What the version request after a restart found: the new program runs, the device is
// still in its bootloader, the answer names neither, or there was no answer.
enum class RestartAnswer { Running, InBootloader, Unrecognized, NoAnswer };

inline RestartAnswer ClassifyRestart(const std::string& version, const std::string& application_letter,
                                     const std::string& bootloader_letter) {
    if (HasLetter(version, application_letter)) return RestartAnswer::Running;
    if (HasLetter(version, bootloader_letter)) return RestartAnswer::InBootloader;
    return RestartAnswer::Unrecognized;
}

// The text that closes the restart check's log line.
inline const char* RestartAnswerText(RestartAnswer answer) {
    switch (answer) {
    case RestartAnswer::Running:
        return "SUCCESS\n";
    case RestartAnswer::InBootloader:
        return "FAIL (still in bootloader)\n";
    case RestartAnswer::Unrecognized:
        return "FAIL (unrecognized state)\n";
    case RestartAnswer::NoAnswer:
        break;
    }
    return "FAIL (no answer)\n";
}

// Milliseconds of the UTC clock (the remaining-time estimate).
inline int64_t UtcMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline void Trace(const UploadContext& c, const std::string& line) {
    if (c.Trace) {
        c.Trace(line);
    } else {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace upload_common
