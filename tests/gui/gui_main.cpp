// Test main: a private home for the run, the toolkit initialised in-process, and a
// toolkit assert turned into a test failure instead of a modal dialog.
#include <cstdlib>
#include <iostream>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/wx.h>
#include <wx/evtloop.h>

#include <gtest/gtest.h>

#include "gui/look.h"
#include "gui_support.h"

namespace guitest {

static std::string g_root;

std::string TestRoot() { return g_root; }
std::string MarkerDir() { return g_root + "/data/voka-control-dororav"; }

}  // namespace guitest

static void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
    ADD_FAILURE() << "toolkit assert at " << file.utf8_str() << ":" << line << " in " << func.utf8_str()
                  << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    char tmpl[] = "/tmp/voka-gui-tests-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (root == nullptr) return 2;
    guitest::g_root = root;
    const std::string home = guitest::g_root + "/home";
    const std::string data = guitest::g_root + "/data";
    const std::string empty = guitest::g_root + "/empty";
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
    setenv("VOKA_SERIAL_PORTS", (guitest::g_root + "/no-such-tty").c_str(), 1);
    unsetenv("VOKA_TEST_PAGE");
    unsetenv("VOKA_TEST_WINDOW");

    // Trace lines are muted as in the application.
    std::cout.setstate(std::ios::badbit);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new TestApp());
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    wxInitAllImageHandlers();
    voka::ApplyCompactStyle();

    const int rc = RUN_ALL_TESTS();

    // Closing the main windows stops their workers before they go.
    std::vector<wxWindow*> windows;
    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        if (n->GetData()->GetParent() == nullptr) windows.push_back(n->GetData());
    for (wxWindow* w : windows) w->Close(true);
    guitest::Pump(50);
    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::string cleanup = "rm -rf '" + guitest::g_root + "'";
    if (system(cleanup.c_str()) != 0) return rc == 0 ? 1 : rc;
    return rc;
}
