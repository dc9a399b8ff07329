/*
 * Turns stored setting values and trouble codes into display text by position in constant tables,
 * so the order of the entries is itself the mapping. Both lookups compare the index with the table
 * size before reading, and a miss gives a text, not an error.
 */
#include "names.h"

// Indexed by Parameter number.
const std::vector<std::vector<std::string>> ConfigValueNames = {
    {"OFF", "SMART", "AUTO"},                                     // 0 pre-cocking mode
    {"2", "3", "4", "5", "8", "10"},                              // 1 burst
    {"1", "2", "3", "4", "5"},                                    // 2 trigger sensitivity
    {"OFF", "LIPO", "LIFE"},                                      // 3 battery protection
    {"OFF", "3.2V", "3.4V"},                                      // 4 low-battery warning
    {"SAFE-SEMI-AUTO", "SAFE-SEMI-SEMI", "SAFE-SEMI-BURST", "SAFE-BURST-AUTO",
     "SAFE-SEMI-BST/AUTO", "SEMI-BURST-AUTO"},                    // 5 fire selector mode
    {"LOW", "MID", "HIGH"},                                       // 6 pre-cocking boost
    {"FULL", "TRIG"},                                             // 7 burst mode
    {"50%", "60%", "70%", "80%", "90%", "100%"},                  // 8 rate-of-fire control
    {"AUTO", "2", "3", "4"},                                      // 9 battery cells
    {"OFF", "ON"},                                                // 10 rate-of-fire stabilisation
};

// Codes 0 to 5 have no text, so an empty result can mean a nameless code as well as an index past
// the end. The first named code is 6, "UVP1".
const std::vector<std::string> KarvoErrorNames = {
    "",    "",    "",    "",    "",    "",    "UVP1", "UVP2", "OCP1", "OCP2",
    "OTP", "MOTR DISC", "E01", "E02", "E03", "E04", "E05", "E06", "E07", "E08",
    "E09", "E10", "E11", "E12", "E13", "E14", "E15", "NT1", "NT2", "NT3",
};

// The number in the text is the index plus one: index 6 holds "F_7".
const std::vector<std::string> KarvoErrorShortNames = {
    "F_1",  "F_2",  "F_3",  "F_4",  "F_5",  "F_6",  "F_7",  "F_8",  "F_9",  "F_10",
    "F_11", "F_12", "F_13", "F_14", "F_15", "F_16", "F_17", "F_18", "F_19", "F_20",
    "F_21", "F_22", "F_23", "F_24", "F_25", "F_26", "F_27", "F_28", "F_29", "F_30",
};

// Parameter 1 with value 4 gives "8"; value 6 is past its six entries and gives "? (6)".
std::string ConfigValueName(unsigned parameter, unsigned value) {
    if (parameter < ConfigValueNames.size()) {
        const auto& names = ConfigValueNames[parameter];
        if (value < names.size()) return names[value];
    }
    return "? (" + std::to_string(value) + ")";
}

std::string KarvoErrorName(unsigned index) {
    if (index < KarvoErrorNames.size()) return KarvoErrorNames[index];
    return std::string();
}
