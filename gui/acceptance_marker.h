// The licence acceptance marker: an empty "settings.ini" in the user's data folder.
// Only its existence counts.
#pragma once

#include <string>

namespace voka {

// <xdg_data_home>/voka-control-dororav when `xdg_data_home` is an absolute path, else
// <home>/.local/share/voka-control-dororav; empty when neither is usable.
std::string AcceptanceMarkerDir(const std::string& xdg_data_home, const std::string& home);

// The marker path of this process (from XDG_DATA_HOME and HOME); empty when unknown.
std::string AcceptanceMarkerPath();

bool AcceptanceMarkerExists();

// Creates the folder (mode 0700, parents too) and the marker without truncating an
// existing file and without following a symbolic link. True when the marker exists
// afterwards as a regular file.
bool CreateAcceptanceMarker(const std::string& path);
bool CreateAcceptanceMarker();

}  // namespace voka
