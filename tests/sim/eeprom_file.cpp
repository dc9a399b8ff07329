/*
 * Formats the EEPROM as fixed-width text and replaces the target file by way of a temporary one,
 * which is removed if writing or renaming fails.
 */
#include "eeprom_file.h"

#include <cstdio>

namespace karvosim {

std::string EepromDump(const std::array<uint8_t, 256>& eeprom) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A row is 3 characters of address, 16 times 3 for the bytes and a newline: 52.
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
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors from flushing buffered text.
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

}  // namespace karvosim
