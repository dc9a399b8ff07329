// Fonts and the compact widget style of the application.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/font.h>
#include <wx/window.h>
#include <wx/string.h>

namespace voka {

// The first of `candidates` that `exists` accepts; empty (the toolkit's sans-serif)
// when none does.
std::string PickFaceName(const std::vector<std::string>& candidates,
                         const std::function<bool(const std::string&)>& exists);

// "Segoe UI" where installed, else "Liberation Sans", else empty. `wanted` may name a
// variant such as "Segoe UI Semibold", which is tried first.
wxString UiFaceName(const wxString& wanted = wxString("Segoe UI"));

// A Swiss-family font of the UI face. The windows were laid out on a 72-dpi desktop,
// where a point is a pixel: `points` is therefore taken as the font's pixel size, so
// that texts keep the room the layout gives them on a 96-dpi desktop.
wxFont UiFont(int points, wxFontWeight weight = wxFONTWEIGHT_NORMAL,
              const wxString& wanted = wxString("Segoe UI"));

// Gives a static text a font and fits its size to the text again.
void SetFontAndFit(wxWindow* text, const wxFont& font);

// The window font: 9 points, then 12 pixels high.
wxFont UiWindowFont();

// Makes buttons, text fields, combo boxes, notebook tabs and radio items as small as
// their text, so that they keep readable at the fixed sizes the windows give them.
// Call once after the toolkit is initialised.
void ApplyCompactStyle();

// Ends a child's size request at `page` (a notebook page): the page lays out its own
// children again, and the notebook around it is neither allocated nor drawn again. GTK's
// notebook redraws itself whole at every allocation, and a label whose text or colour
// changes asks for one; the pages place their controls at fixed positions and sizes, so
// nothing inside a page changes the size of the notebook.
void ContainResizes(wxWindow* page);

// Call on each notebook as its window goes away, before its pages are removed. Once an
// assistive technology has read the window, GTK's accessible of a notebook page asks the
// notebook for the page's tab label while the page is being removed, after the notebook
// has let go of it, and each removal writes a critical warning. Without shown tabs that
// accessible asks for no tab label.
void ForgetTabsBeforeTeardown(wxWindow* notebook);

}  // namespace voka
