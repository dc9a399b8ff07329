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

// Reads a dump as EepromDump writes it: sixteen lines "R0:" (R the row, 0 to F, in order)
// and sixteen blank-led bytes of two hexadecimal digits (either case); "\n" or "\r\n"
// line ends, the last one may be missing. False with the reason in `why` for anything
// else (nothing is then written to `eeprom`).
bool ParseEepromDump(const std::string& text, std::array<uint8_t, 256>& eeprom, std::string& why);
// The file at `path` through ParseEepromDump; a file that cannot be read, or is longer
// than a dump can be, is refused.
bool ReadEepromFile(const std::string& path, std::array<uint8_t, 256>& eeprom, std::string& why);

}  // namespace karvosim
