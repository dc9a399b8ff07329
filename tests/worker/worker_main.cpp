// Test main: a private home and data folder for the run, the toolkit initialised
// in-process, a toolkit assert turned into a test failure, no real serial port probed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <wx/evtloop.h>
#include <wx/wx.h>

#include <gtest/gtest.h>

#include "gui/look.h"
#include "worker_support.h"

namespace wtest {
void SetTestRoot(const std::string& root);
}

static void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
    ADD_FAILURE() << "toolkit assert at " << file.utf8_str() << ":" << line << " in " << func.utf8_str() << ": "
                  << cond.utf8_str() << " " << msg.utf8_str();
}

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    char tmpl[] = "/tmp/voka-worker-tests-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (root == nullptr) return 2;
    wtest::SetTestRoot(root);
    const std::string home = std::string(root) + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("VOKA_RESOURCES_DIR", VOKA_SOURCE_DIR "/resources", 1);
    wtest::UseDataHome(true);
    wtest::UsePorts({std::string(root) + "/no-such-port"});

    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new TestApp());
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    wxInitAllImageHandlers();
    voka::ApplyCompactStyle();

    const int rc = RUN_ALL_TESTS();

    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        n->GetData()->Destroy();
    wtest::Pump(50);
    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::string cleanup = "rm -rf '" + std::string(root) + "'";
    if (system(cleanup.c_str()) != 0) return rc == 0 ? 1 : rc;
    return rc;
}
