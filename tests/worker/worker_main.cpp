// Test main: a private home and data folder for the run, the toolkit initialised
// in-process, a toolkit assert turned into a test failure, no real serial port probed.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <wx/wx.h>

#include "worker_support.h"
#include "wx_test_support.h"

namespace {

void PrepareRun(const std::string& root) {
    const std::string home = root + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("VOKA_RESOURCES_DIR", VOKA_SOURCE_DIR "/resources", 1);
    wtest::UseDataHome(true);
    wtest::UsePorts({root + "/no-such-port"});
}

void DestroyWindows() {
    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        n->GetData()->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
    return voka_test::RunToolkitTests(argc, argv, {"voka-worker-tests", PrepareRun, DestroyWindows});
}
