// The simulated unit's EEPROM as a text file a person can watch while trying the window by
// hand: sixteen lines of "AA: " and sixteen bytes, upper-case hexadecimal, "\n" line ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace karvosim {

std::string EepromDump(const std::array<uint8_t, 256>& eeprom);

// Writes the dump beside `path` and renames it into place, so a reader never sees half a
// file. False when the file cannot be written.
bool WriteEepromFile(const std::string& path, const std::array<uint8_t, 256>& eeprom);

}  // namespace karvosim
