/*
 * Filters list text down to well-formed versions and derives the newest version, comparisons and
 * file name parts from them. VersionPrefixLength holds the grammar: IsVersionText needs its match
 * to cover the whole text, while DeviceVersionNumber accepts a match followed by other characters.
 * The functions keep no state between calls.
 */
#include "version_list.h"

#include "helpers.h"

#include <sstream>

namespace voka {
namespace update {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of `text` from `pos` that is a version, 0 when none.
size_t VersionPrefixLength(const std::string& text, size_t pos) {
    // end moves only past complete digit groups, so a trailing point is left out: "1.9." gives 3,
    // which differs from the size 4 and makes IsVersionText refuse it.
    size_t end = pos;
    size_t i = pos;
    while (i < text.size()) {
        size_t start = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == start) break;  // a point not followed by a digit ends the version
        end = i;
        if (i < text.size() && text[i] == '.') {
            ++i;
        } else {
            break;
        }
    }
    return end - pos;
}

}  // namespace

bool IsVersionText(const std::string& text) {
    return !text.empty() && VersionPrefixLength(text, 0) == text.size();
}

std::vector<std::string> ReadVersionList(std::istream& in) {
    std::vector<std::string> versions;
    std::string line;
    while (std::getline(in, line)) {
        // Just one CR is dropped; "1.9" followed by two keeps one and is refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (IsVersionText(line)) versions.push_back(line);
    }
    return versions;
}

std::vector<std::string> ParseVersionList(const std::string& body) {
    std::istringstream in(body);
    return ReadVersionList(in);
}

std::string NewestVersion(const std::vector<std::string>& versions) {
    // Position decides, not CompareVersions: a list of 1.9 then 1.8 gives 1.8.
    return versions.empty() ? std::string() : versions.back();
}

int CompareVersions(const std::string& a, const std::string& b) {
    // Versions are decimal numbers: 1.81 lies between 1.8 and 1.9, and 1.10 is 1.1.
    const double x = StdStringToDouble(a);
    const double y = StdStringToDouble(b);
    return x > y ? 1 : (x < y ? -1 : 0);
}

std::string DeviceVersionNumber(const std::string& device_version_text) {
    if (device_version_text.size() < 2) return "0";
    // The first character is skipped untested, then blanks: "T 1.9" starts at 2 and gives "1.9".
    size_t pos = 1;
    while (pos < device_version_text.size() &&
           (device_version_text[pos] == ' ' || device_version_text[pos] == '\t'))
        ++pos;
    size_t len = VersionPrefixLength(device_version_text, pos);
    if (len == 0) return "0";
    return device_version_text.substr(pos, len);
}

std::string VersionFileToken(const std::string& version) {
    if (!IsVersionText(version)) return std::string();
    std::string token = version;
    for (char& c : token)
        if (c == '.') c = '_';
    return token;
}

}  // namespace update
}  // namespace voka
