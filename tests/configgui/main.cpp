// Test main: the toolkit started in-process, a toolkit assert turned into a test failure.
#include <cstdlib>
#include <string>

#include <wx/wx.h>

#include "wx_test_support.h"

namespace {

void PrepareRun(const std::string& root) {
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
}

void DestroyWindows() {
    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        n->GetData()->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
    return voka_test::RunToolkitTests(argc, argv, {"voka-config-gui-tests", PrepareRun, DestroyWindows});
}
