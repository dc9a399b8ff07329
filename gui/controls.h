// Small factories for controls at fixed positions. Every control gets its identifier's
// name as its window name and its text through the translation lookup.
#pragma once

#include <wx/wx.h>
#include <wx/gauge.h>

// Expands to an identifier and its name: VOKA_ID(ID_BUTTON8) -> ID_BUTTON8, "ID_BUTTON8".
#define VOKA_ID(id) id, #id

namespace voka {

// Takes UTF-8 source text. If the loaded catalogues hold no translation, wxGetTranslation returns
// the text unchanged.
inline wxString Tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)); }

// As with the other factories here, the parent window owns the new control and destroys it with
// itself, so callers keep the pointer without deleting it.
inline wxStaticText* MakeText(wxWindow* parent, long id, const char* name, const char* text,
                              const wxPoint& pos, const wxSize& size = wxDefaultSize, long style = 0) {
    return new wxStaticText(parent, id, Tr(text), pos, size, style, name);
}

inline wxStaticBox* MakeBox(wxWindow* parent, long id, const char* name, const char* text,
                            const wxPoint& pos, const wxSize& size) {
    return new wxStaticBox(parent, id, Tr(text), pos, size, 0, name);
}

inline wxButton* MakeButton(wxWindow* parent, long id, const char* name, const char* text,
                            const wxPoint& pos, const wxSize& size) {
    return new wxButton(parent, id, Tr(text), pos, size, 0, wxDefaultValidator, name);
}

// The initial content passes through the translation too, so it should be interface text and not
// data.
inline wxTextCtrl* MakeTextCtrl(wxWindow* parent, long id, const char* name, const char* text,
                                const wxPoint& pos, const wxSize& size, long style = 0) {
    return new wxTextCtrl(parent, id, Tr(text), pos, size, style, wxDefaultValidator, name);
}

// The range starts at 100, so until it is changed a value of 50 fills half the bar.
inline wxGauge* MakeGauge(wxWindow* parent, long id, const char* name, const wxPoint& pos,
                          const wxSize& size) {
    return new wxGauge(parent, id, 100, pos, size, wxGA_HORIZONTAL, wxDefaultValidator, name);
}

// Created with no choices and an empty value; items have to be appended before SafeSetSelection
// can succeed on it.
inline wxComboBox* MakeCombo(wxWindow* parent, long id, const char* name, const wxPoint& pos,
                             const wxSize& size, long style = 0) {
    return new wxComboBox(parent, id, wxEmptyString, pos, size, 0, nullptr, style, wxDefaultValidator, name);
}

// wxTAB_TRAVERSAL lets the Tab key move between the panel's children.
inline wxPanel* MakePanel(wxWindow* parent, long id, const char* name,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize) {
    return new wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL, name);
}

// Selection within range only (the toolkit asserts on an out-of-range item).
inline bool SafeSetSelection(wxRadioBox* box, int item) {
    // With 3 items, 0 to 2 are accepted. Both 3 and -1 return false and keep the old selection, so
    // this cannot be used to clear it.
    if (box == nullptr || item < 0 || static_cast<unsigned>(item) >= box->GetCount()) return false;
    box->SetSelection(item);
    return true;
}
// The same rule for combo boxes; an empty one has a count of 0 and so refuses any item.
inline bool SafeSetSelection(wxComboBox* box, int item) {
    if (box == nullptr || item < 0 || static_cast<unsigned>(item) >= box->GetCount()) return false;
    box->SetSelection(item);
    return true;
}

}  // namespace voka
