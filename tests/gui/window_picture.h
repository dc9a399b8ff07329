// A picture of a window as the display shows it (ImageMagick's import).
#pragma once

#include <string>

#include <wx/window.h>

namespace guitest {

// Saves what the display shows of `window` as a PNG file.
bool SaveWindowPicture(wxWindow* window, const std::string& path);

}  // namespace guitest
