// Test main of the Update page tests: a private home and data folder (with the licence
// marker), no desktop entries (so the toolkit hands web addresses to `xdg-open`), a
// recording `xdg-open` first on PATH, no serial port of the machine, the toolkit started
// in-process with its asserts turned into test failures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <wx/wx.h>

#include "update_page_support.h"
#include "wx_test_support.h"

namespace {

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
}

void PrepareRun(const std::string& root) {
    const std::string home = root + "/home";
    const std::string data = root + "/data";
    const std::string dirs = root + "/data-dirs";
    const std::string bin = root + "/bin";
    for (const std::string& d : {home, data, data + "/voka-control-dororav", dirs, bin}) mkdir(d.c_str(), 0700);
    WriteFile(data + "/voka-control-dororav/settings.ini", "", 0600);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The system's data folders without their desktop entries: no application is
    // registered for web addresses.
    for (const char* sub : {"mime", "icons", "themes", "glib-2.0", "fonts"}) {
        const std::string from = std::string("/usr/share/") + sub;
        if (symlink(from.c_str(), (dirs + "/" + sub).c_str()) != 0) { /* missing on this system */ }
    }
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    // The browser launcher's last resort, recording what it is asked to open.
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + updategui::BrowserLog() + "'\n", 0700);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("VOKA_RESOURCES_DIR", VOKA_SOURCE_DIR "/resources", 1);
    setenv("VOKA_AUDIO_DEVICE", "null", 1);
    setenv("VOKA_SERIAL_PORTS", (root + "/no-such-tty").c_str(), 1);
    unsetenv("VOKA_TEST_PAGE");
    unsetenv("VOKA_TEST_WINDOW");
    std::cout.setstate(std::ios::badbit);  // trace lines muted as in the application
}

void CloseWindows() {
    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        if (n->GetData()->GetParent() == nullptr) n->GetData()->Close(true);
}

}  // namespace

int main(int argc, char** argv) {
    return voka_test::RunToolkitTests(argc, argv, {"voka-update-gui-tests", PrepareRun, CloseWindows, 5});
}
