/*
 * Turns a 256-byte EEPROM image into sixteen lines of hex text and back, and moves that text to
 * and from a file. Writing formats the whole dump in memory first, fills a temporary file and
 * renames it over the target. Reading collects the text up to a size limit and leaves the
 * judgement of its format to ParseEepromDump. The functions share no state; both reading functions
 * fill the caller's array only after complete success and otherwise give the reason in `why`.
 */
#include "eeprom_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace karvosim {

std::string EepromDump(const std::array<uint8_t, 256>& eeprom) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A row is 3 characters of label, 16 times 3 for the bytes and 1 line end, 52 in all, so the
    // 832 characters need no further allocation.
    out.reserve(16 * 52);
    for (size_t row = 0; row < 16; ++row) {
        out += kHex[row];
        out += '0';
        out += ':';
        for (size_t i = 0; i < 16; ++i) {
            const uint8_t b = eeprom[row * 16 + i];
            out += ' ';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
        out += '\n';
    }
    return out;
}

bool WriteEepromFile(const std::string& path, const std::array<uint8_t, 256>& eeprom) {
    const std::string tmp = path + ".new";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return false;
    const std::string text = EepromDump(eeprom);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close comes first in the condition so that it happens even after a short write; its
    // result counts because buffered bytes may reach the disk, and fail, only then.
    if (std::fclose(f) != 0 || !written) {
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool ParseEepromDump(const std::string& text, std::array<uint8_t, 256>& eeprom, std::string& why) {
    static const char kRows[] = "0123456789ABCDEF";
    // Rows are gathered here, so an error in a late row leaves `eeprom` as it was.
    std::array<uint8_t, 256> bytes{};
    size_t pos = 0;
    for (size_t row = 0; row < 16; ++row) {
        const std::string where = "line " + std::to_string(row + 1);
        if (pos >= text.size()) {
            why = where + " is missing (a dump has 16 lines)";
            return false;
        }
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Without a final line end `pos` stays at the end of the text, and a further row is
        // reported as missing.
        pos = end == text.size() ? end : end + 1;
        const std::string label = std::string(1, kRows[row]) + "0:";
        const bool labelled = line.size() >= 3 && HexDigit(line[0]) == static_cast<int>(row) && line[1] == '0' &&
                              line[2] == ':';
        if (line.size() != 3 + 16 * 3 || !labelled) {
            why = where + " is not \"" + label + "\" and 16 bytes of two hexadecimal digits";
            return false;
        }
        for (size_t i = 0; i < 16; ++i) {
            // Byte 0 has its blank at 3 and its digits at 4 and 5; byte 15 ends at 50, the last
            // index of a 51-character line.
            const size_t at = 3 + i * 3;
            const int hi = HexDigit(line[at + 1]), lo = HexDigit(line[at + 2]);
            if (line[at] != ' ' || hi < 0 || lo < 0) {
                why = where + ", byte " + std::to_string(i + 1) + " is not a blank and two hexadecimal digits";
                return false;
            }
            bytes[row * 16 + i] = static_cast<uint8_t>(hi << 4 | lo);
        }
    }
    if (text.find_first_not_of("\r\n", pos) != std::string::npos) {
        why = "text after the 16th line";
        return false;
    }
    eeprom = bytes;
    return true;
}

bool ReadEepromFile(const std::string& path, std::array<uint8_t, 256>& eeprom, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 4096) text.append(buffer, n);
    // The stream's error flag has to be read before fclose ends the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        why = "it cannot be read";
        return false;
    }
    if (text.size() >= 4096) {
        why = "it is longer than a dump of 16 lines";
        return false;
    }
    return ParseEepromDump(text, eeprom, why);
}

}  // namespace karvosim
