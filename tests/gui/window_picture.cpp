// A picture of a window as the display shows it, kept apart so that the X headers meet
// no other header.
#include "window_picture.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace guitest {

bool SaveWindowPicture(wxWindow* window, const std::string& path) {
    GdkWindow* native = gtk_widget_get_window(window->GetHandle());
    if (native == nullptr) return false;
    const std::string command =
        "import -window " + std::to_string(GDK_WINDOW_XID(native)) + " '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace guitest
