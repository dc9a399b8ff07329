// The real application, started as a process under the virtual display against a
// simulated adapter: it finds the adapter, and when its window is closed it switches
// the unit's supply off and the adapter LED to idle, then ends normally.
#include <gtest/gtest.h>

// The toolkit first: the X headers define macros such as None and Status.
#include "worker_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

using namespace wtest;

namespace {

// The top-level window of process `pid` titled `title`, or 0.
Window FindWindowOf(Display* d, pid_t pid, const std::string& title) {
    // With only-if-exists set to True, the atom is None when no client has created it yet, and the
    // title alone then decides the match.
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    // Only direct children of the root are searched, so a window that a window manager has put
    // inside a frame is not found.
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name != nullptr) {
            bool match = title == name;
            XFree(name);
            if (!match) continue;
            if (pid_atom != None) {
                Atom type;
                int format;
                unsigned long items, after;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                       &after, &data) == Success && data != nullptr) {
                    // Xlib hands back format 32 data as an array of longs, even where a long has
                    // 64 bits, hence the cast. A window without the property leaves `data` null
                    // and is accepted by its title.
                    bool same = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
                    XFree(data);
                    if (!same) continue;
                }
            }
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

// Sends the message a window manager sends for its close button, so the program runs its own
// closing code; a kill would skip it.
void RequestClose(Display* d, Window w) {
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    // The event may still sit in Xlib's output buffer, and the wait that follows makes no X call
    // that would send it.
    XFlush(d);
}

// Exit status of `pid` within `ms`, or -1 (the process is then killed).
int WaitExit(pid_t pid, int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
        int status = 0;
        // Death by a signal gives 128, which stays distinct from both a normal 0 and the -1 of a
        // timeout.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

TEST(AppProcess, FindsTheAdapterAndSwitchesItOffWhenClosed) {
    SimAdapter a("app-adapter");
    a.sim->Edit([](karvosim::AdapterState& s, karvosim::DeviceState&) { s.version = "p1.3"; });
    const std::string home = TestRoot() + "/app-home";
    mkdir(home.c_str(), 0700);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("VOKA_SERIAL_PORTS", a.link.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        execl(VOKA_APP_EXE, VOKA_APP_EXE, static_cast<char*>(nullptr));
        // `_exit` keeps a failed exec from running the test program's exit handlers in the child;
        // the parent then sees status 127.
        _exit(127);
    }
    // Opened after the fork, so the child does not inherit this connection.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window w = 0;
    for (int i = 0; i < 500 && w == 0; ++i) {
        w = FindWindowOf(d, pid, "VOKA Control Dororav BETA v1.1");
        if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Not an ASSERT: the test must go on to `WaitExit`, which reaps the child, or kills it after
    // ten seconds.
    EXPECT_NE(w, 0u) << "no main window";
    bool found = false;
    for (int i = 0; i < 400 && !found; ++i) {
        found = a.Requests().compare(0, 3, "v45") == 0;
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(found) << "the application did not read the adapter: " << a.Requests();

    // Drops the start-up requests, so the checks below see only later traffic.
    a.sim->ClearLog();
    if (w != 0) RequestClose(d, w);
    EXPECT_EQ(WaitExit(pid, 10000), 0) << "the application did not end normally";
    XCloseDisplay(d);

    std::vector<karvosim::Bytes> requests;
    for (const karvosim::LogEntry& e : a.sim->Log())
        if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() >= 5) requests.push_back(e.bytes);
    // Guards the `size() - 2` index, which would wrap round with fewer than two requests.
    ASSERT_GE(requests.size(), 2u);
    // Only the last two requests count, in this order: supply, then LED.
    const karvosim::Bytes& supply = requests[requests.size() - 2];
    const karvosim::Bytes& led = requests.back();
    EXPECT_EQ(supply[2], '3');
    EXPECT_EQ(supply[3], 0);
    EXPECT_EQ(led[2], '2');
    EXPECT_EQ(led[3], 2) << "LED idle";
}

// The master side of a pseudo-terminal takes every request and never answers, and its
// reads ignore the line's time-out. Listed first, it is asked and passed over like any
// silent port: the adapter after it is found, the unit behind it connects and is polled,
// and closing the window still ends the program at once, supply off and LED idle.
TEST(AppProcess, APortThatNeverAnswersIsPassedOverAndClosingStillEnds) {
    SimAdapter a("app-adapter-after-ptmx", karvosim::DeviceKind::Unit);
    const std::string home = TestRoot() + "/app-home-ptmx";
    mkdir(home.c_str(), 0700);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("VOKA_SERIAL_PORTS", ("/dev/ptmx:" + a.link).c_str(), 1);
        setenv("VOKA_AUDIO_DEVICE", "null", 1);
        setenv("HOME", home.c_str(), 1);
        execl(VOKA_APP_EXE, VOKA_APP_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window w = 0;
    for (int i = 0; i < 500 && w == 0; ++i) {
        w = FindWindowOf(d, pid, "VOKA Control Dororav BETA v1.1");
        if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(w, 0u) << "no main window";
    // Connected: the unit's identity read, then the live view's polls.
    EXPECT_TRUE(a.sim->WaitForRequests('P', 1, 15000)) << "the unit was not recognised: " << a.Requests();
    const int polls = a.sim->RequestCount('A');
    EXPECT_TRUE(a.sim->WaitForRequests('A', polls + 10, 10000)) << "the unit is not polled: " << a.Requests();
    EXPECT_TRUE(a.sim->Adapter().supply_on);

    a.sim->ClearLog();
    const auto asked = std::chrono::steady_clock::now();
    if (w != 0) RequestClose(d, w);
    EXPECT_EQ(WaitExit(pid, 10000), 0) << "the application did not end normally";
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_LT(took, 5000) << "closing took " << took << " ms";
    XCloseDisplay(d);

    std::vector<karvosim::Bytes> requests;
    for (const karvosim::LogEntry& e : a.sim->Log())
        if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() >= 5) requests.push_back(e.bytes);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2][2], '3');
    EXPECT_EQ(requests[requests.size() - 2][3], 0) << "supply off";
    EXPECT_EQ(requests.back()[2], '2');
    EXPECT_EQ(requests.back()[3], 2) << "LED idle";
}
