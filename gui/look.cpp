/*
 * Chooses fonts that fit the fixed layout and adjusts GTK where wxWidgets offers no setting. Font
 * requests run from UiFont through UiFaceName to PickFaceName, which tests candidates in order.
 * The GTK helpers work on the native widget behind a window and do nothing when it is missing or
 * of another kind.
 */
#include "gui/look.h"

#include <gtk/gtk.h>
#include <wx/fontenum.h>
#include <wx/window.h>

namespace voka {

std::string PickFaceName(const std::vector<std::string>& candidates,
                         const std::function<bool(const std::string&)>& exists) {
    for (const auto& face : candidates) {
        if (!face.empty() && exists(face)) return face;
    }
    return std::string();
}

wxString UiFaceName(const wxString& wanted) {
    std::vector<std::string> candidates;
    candidates.push_back(std::string(wanted.utf8_str()));
    // Avoids testing the same face twice: the default gives "Segoe UI", "Liberation Sans", while
    // "Segoe UI Semibold" gives three candidates. An empty `wanted` is skipped by PickFaceName.
    if (wanted != "Segoe UI") candidates.push_back("Segoe UI");
    candidates.push_back("Liberation Sans");
    std::string face = PickFaceName(candidates, [](const std::string& f) {
        return wxFontEnumerator::IsValidFacename(wxString::FromUTF8(f));
    });
    return wxString::FromUTF8(face);
}

wxFont UiFont(int points, wxFontWeight weight, const wxString& wanted) {
    wxFont font(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, weight, false, UiFaceName(wanted),
                wxFONTENCODING_DEFAULT);
    // Replaces the point size given to the constructor, so UiFont(9) is 9 pixels high at any
    // screen resolution.
    font.SetPixelSize(wxSize(0, points));
    return font;
}

void SetFontAndFit(wxWindow* text, const wxFont& font) {
    text->SetFont(font);
    // Drops the cached best size, so that the next line measures the text in the new font.
    text->InvalidateBestSize();
    text->SetSize(text->GetBestSize());
}

wxFont UiWindowFont() {
    wxFont font = UiFont(9);
    font.SetPixelSize(wxSize(0, 12));
    return font;
}

void ContainResizes(wxWindow* page) {
    GtkWidget* widget = page != nullptr ? page->GetHandle() : nullptr;
    if (widget == nullptr || !GTK_IS_CONTAINER(widget)) return;
    // Resize modes are deprecated in GTK 3 but still honoured: a container with its own
    // mode is where a child's resize request stops and is laid out on the next frame.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_resize_mode(GTK_CONTAINER(widget), GTK_RESIZE_QUEUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void ForgetTabsBeforeTeardown(wxWindow* notebook) {
    GtkWidget* widget = notebook != nullptr ? notebook->GetHandle() : nullptr;
    if (widget == nullptr || !GTK_IS_NOTEBOOK(widget)) return;
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(widget), FALSE);
}

void ApplyCompactStyle() {
    static bool applied = false;
    if (applied) return;
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return;
    // Set only once a screen exists, so a call made too early leaves the style to a later call.
    applied = true;
    static const char css[] =
        "button { padding: 1px 4px; min-height: 0; min-width: 0; }\n"
        "entry { padding: 0 4px; min-height: 0; }\n"
        "combobox button, combobox entry { padding-top: 0; padding-bottom: 0; min-height: 0; }\n"
        "combobox arrow { min-height: 0; min-width: 12px; }\n"
        "notebook tab { padding: 2px 6px; min-height: 0; }\n"
        "radiobutton, checkbutton { padding: 0; min-height: 0; }\n"
        "progressbar trough, progressbar progress { min-height: 6px; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to the provider; this releases the one from its creation.
    g_object_unref(provider);
}

}  // namespace voka
