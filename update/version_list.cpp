#include "version_list.h"

#include <sstream>

namespace voka {
namespace update {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of `text` from `pos` that is a version, 0 when none.
size_t VersionPrefixLength(const std::string& text, size_t pos) {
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

std::vector<std::string> SplitParts(const std::string& version) {
    std::vector<std::string> parts;
    if (!IsVersionText(version)) {
        parts.push_back("0");
        return parts;
    }
    size_t start = 0;
    while (true) {
        size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos
                                                                           : dot - start);
        size_t nz = part.find_first_not_of('0');
        parts.push_back(nz == std::string::npos ? std::string("0") : part.substr(nz));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Compares two digit strings without leading zeros as whole numbers of any length.
int CompareNumberTexts(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool IsVersionText(const std::string& text) {
    return !text.empty() && VersionPrefixLength(text, 0) == text.size();
}

std::vector<std::string> ReadVersionList(std::istream& in) {
    std::vector<std::string> versions;
    std::string line;
    while (std::getline(in, line)) {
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
    return versions.empty() ? std::string() : versions.back();
}

int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<std::string> pa = SplitParts(a), pb = SplitParts(b);
    size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& x = i < pa.size() ? pa[i] : std::string("0");
        const std::string& y = i < pb.size() ? pb[i] : std::string("0");
        int c = CompareNumberTexts(x, y);
        if (c != 0) return c;
    }
    return 0;
}

std::string DeviceVersionNumber(const std::string& device_version_text) {
    if (device_version_text.size() < 2) return "0";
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
