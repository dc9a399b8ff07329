// Colours of the main window's texts and panels, built once.
#pragma once

#include <wx/colour.h>

namespace voka {
namespace colours {

const wxColour& LightRed();   // (255, 130, 130) active trouble code 12-17, 25-26
const wxColour& Yellow();     // (255, 230, 90)  active trouble code 6-11, 18-24
const wxColour& LightBlue();  // (140, 215, 240) active trouble code 27-29
const wxColour& White();      // inactive trouble code
const wxColour& Green();      // (0, 160, 0) good news
const wxColour& Red();        // (255, 0, 0) errors
const wxColour& Grey();       // (171, 171, 171) inactive captions
const wxColour& Orange();     // (255, 102, 0) save with a trigger warning, default-settings notice
const wxColour& Black();

}  // namespace colours
}  // namespace voka
