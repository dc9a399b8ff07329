// Value names of the eleven configuration parameters and the 30 trouble-code names.
#pragma once

#include <string>
#include <vector>

// Indexed by Parameter number (0..10); entry v names the stored value v.
extern const std::vector<std::vector<std::string>> ConfigValueNames;
// Entry k names trouble code k (0..29).
extern const std::vector<std::string> KarvoErrorNames;
// The thirty short texts "F_1" to "F_30" kept beside the trouble-code names.
extern const std::vector<std::string> KarvoErrorShortNames;

// Safe lookup: the value name, or a placeholder like "? (7)" for a value beyond
// the list (and the parameter's own placeholder outside 0..10).
std::string ConfigValueName(unsigned parameter, unsigned value);
// Trouble-code name, empty for an index outside 0..29.
std::string KarvoErrorName(unsigned index);
