/*
 * Runs wxWidgets inside a test process and drives its events by hand. RunToolkitTests makes the
 * temporary folder, fills g_root and the environment, and only then starts the toolkit, because
 * the windows read their settings from there. While the tests run, they call Pump or PumpUntil to
 * let windows react; PumpUntil is a chain of short Pump calls with a check between them.
 */
#include "wx_test_support.h"

#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <wx/evtloop.h>

#include <gtest/gtest.h>

#include "gui/look.h"

namespace voka_test {

namespace {

std::string g_root;

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

void Pump(int ms, int nap_ms) {
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    // The body runs before the clock is checked, so even an `ms` of 0 gives one full round.
    do {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(nap_ms);
    } while (wxGetLocalTimeMillis() < end);
}

bool PumpUntil(const std::function<bool()>& done, int ms, int nap_ms) {
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (!done()) {
        // The condition is asked once more at the deadline, in case it turned true since the loop
        // test.
        if (wxGetLocalTimeMillis() >= end) return done();
        Pump(10, nap_ms);
    }
    return true;
}

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE() << "toolkit assert at " << file.utf8_str() << ":" << line << " in " << func.utf8_str()
                  << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

std::string TestRoot() { return g_root; }

namespace {

// A loopback port bound for the whole run but never listening: a request to it is
// refused at once. Every window the tests build asks the update server at start; it
// asks this port unless a test names its own server.
void PointUpdateHostAtClosedPort() {
    // Stays open until the process ends: closing it would free the port for another program, which
    // might then answer.
    static int fd = -1;
    if (fd >= 0) return;
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // No loopback port to spare: a name that is refused before any look-up.
        setenv("VOKA_UPDATE_HOST", "not a host", 1);
        return;
    }
    setenv("VOKA_UPDATE_HOST", ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
}

}  // namespace

int RunToolkitTests(int argc, char** argv, const ToolkitRun& run) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing returns before a folder is made or the toolkit starts, so it needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    std::string tmpl = "/tmp/" + run.root_prefix + "-XXXXXX";
    const char* root = mkdtemp(&tmpl[0]);
    if (root == nullptr) return 2;
    g_root = root;
    PointUpdateHostAtClosedPort();
    // Runs after the update host is set, so a suite can replace that value.
    if (run.prepare) run.prepare(g_root);

    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new TestApp());
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    wxInitAllImageHandlers();
    voka::ApplyCompactStyle();

    const int rc = RUN_ALL_TESTS();

    if (run.close_windows) run.close_windows();
    // Closed windows are destroyed while events are processed, so this round must come before the
    // loop is deactivated.
    Pump(50, run.pump_nap_ms);
    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::string cleanup = "rm -rf '" + g_root + "'";
    // A folder that can't be removed fails a passing run, but a failing run keeps its own code.
    if (system(cleanup.c_str()) != 0) return rc == 0 ? 1 : rc;
    return rc;
}

}  // namespace voka_test
