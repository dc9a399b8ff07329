// Test main: a private home for the run, the toolkit initialised in-process, and a
// toolkit assert turned into a test failure instead of a modal dialog.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/wx.h>

#include "gui_support.h"
#include "wx_test_support.h"

namespace {

void PrepareRun(const std::string& root) {
    const std::string home = root + "/home";
    const std::string data = root + "/data";
    const std::string empty = root + "/empty";
    mkdir(home.c_str(), 0700);
    mkdir(data.c_str(), 0700);
    mkdir(empty.c_str(), 0700);
    mkdir(guitest::MarkerDir().c_str(), 0700);
    const std::string marker = guitest::MarkerDir() + "/settings.ini";
    FILE* f = fopen(marker.c_str(), "w");
    if (f) fclose(f);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // The system's data folders without their desktop entries: the toolkit keeps its
    // MIME database, icons and themes, and no PDF viewer is registered.
    for (const char* sub : {"mime", "icons", "themes", "glib-2.0", "fonts"}) {
        const std::string from = std::string("/usr/share/") + sub;
        if (symlink(from.c_str(), (empty + "/" + sub).c_str()) != 0) { /* missing on this system */ }
    }
    setenv("XDG_DATA_DIRS", empty.c_str(), 1);
    setenv("VOKA_RESOURCES_DIR", VOKA_SOURCE_DIR "/resources", 1);
    setenv("VOKA_MANUALS_URL", "https://manuals.example.invalid/test/", 1);
    // No serial port of this machine is touched.
    setenv("VOKA_SERIAL_PORTS", (root + "/no-such-tty").c_str(), 1);
    unsetenv("VOKA_TEST_PAGE");
    unsetenv("VOKA_TEST_WINDOW");

    // Trace lines are muted as in the application.
    std::cout.setstate(std::ios::badbit);
}

// Closing the main windows stops their workers before they go.
void CloseWindows() {
    std::vector<wxWindow*> windows;
    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        if (n->GetData()->GetParent() == nullptr) windows.push_back(n->GetData());
    for (wxWindow* w : windows) w->Close(true);
}

}  // namespace

int main(int argc, char** argv) {
    return voka_test::RunToolkitTests(argc, argv, {"voka-gui-tests", PrepareRun, CloseWindows, guitest::kPumpNapMs});
}
