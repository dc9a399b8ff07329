// Version lists of the update server and version texts.
//
// A list is 8-bit text, one version per line, lines ended by LF (one CR before the LF,
// or at the very end, is dropped). Only lines made of decimal numbers joined by single
// points ("1", "1.9", "2.10.3") are versions; every other line counts as empty and is
// dropped before it can reach a combo box, a request path or a browser address. The
// newest version is the last accepted line.
//
// Versions compare as decimal numbers, the way the devices number their firmware (1.81
// lies between 1.8 and 1.9): 1.10 equals 1.1 and is older than 1.9, 2 is newer than 1.99.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace voka {
namespace update {

// True when `text` is a version: ^[0-9]+(\.[0-9]+)*$.
bool IsVersionText(const std::string& text);

// The accepted versions of a list, in list order. Reads `in` to its end.
std::vector<std::string> ReadVersionList(std::istream& in);
std::vector<std::string> ParseVersionList(const std::string& body);

// The newest version of a list (its last accepted line), empty when there is none.
std::string NewestVersion(const std::vector<std::string>& versions);

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`, read as decimal numbers
// (the longest leading number; a text without one is 0).
int CompareVersions(const std::string& a, const std::string& b);

// The number part of a device's version text: the text after its kind letter ("T1.9"
// gives "1.9"). A text shorter than two characters, or one whose number part does not
// start with a version, gives "0". Trailing characters after a leading version are
// ignored ("B1.2 " gives "1.2").
std::string DeviceVersionNumber(const std::string& device_version_text);

// The version as it appears in file names: every point turned into an underscore
// ("1.9" gives "1_9"). Empty when `version` is not a version text.
std::string VersionFileToken(const std::string& version);

}  // namespace update
}  // namespace voka
