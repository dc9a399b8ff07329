// Single instance: refused in-process with its message, and the real executable started
// twice by the same user under this test's display.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <wx/wx.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "app/app.h"
#include "app_process.h"
#include "gui_support.h"
#include "x11_windows.h"

// Tests the single-instance lock and the muting of standard output, partly in this process and
// partly with the real executable. The in-process tests call RefuseSecondInstance directly, once
// while a forked child holds the lock and once while it is free. The others start
// guitest::AppProcess instances on a prepared home directory, find their windows by process id and
// title through XSession, ask them to close and judge the exit status. Each start depends on the
// state the one before left behind, so the order of starting, closing and waiting matters.
extern char** environ;

// The login is appended to a fixed prefix, so two users on one machine get different lock names
// and do not block each other.
TEST(ProcessSingleInstance, LockNameCarriesTheLogin) {
    EXPECT_EQ(InstanceLockName("alice"), "VOKA_Control_Dororav-alice");
}

// Another process of this user holds the lock until the pipe closes.
static pid_t HoldLockInChild(int& release_fd) {
    // The child reports over the ready pipe with one byte, '1' or '0'. The release pipe carries no
    // data: closing its write end is the signal to let go of the lock.
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // Without this the child would hold a write end of the pipe it reads from, and its read
        // would not see end of file when the parent closes its own.
        close(release[1]);
        wxSingleInstanceChecker holder;
        const char ok = holder.Create(InstanceLockName(wxGetUserId())) ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char c;
        while (read(release[0], &c, 1) > 0) {
        }
        // Ends the child without running the exit handlers and static destructors it inherited
        // from the test process by fork.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting makes the read below
    // return 0 instead of blocking.
    close(ready[1]);
    close(release[0]);
    char ok = '0';
    if (read(ready[0], &ok, 1) != 1 || ok != '1') {
        // Lets a child that did start but failed to get the lock fall out of its read loop, so the
        // waitpid that follows returns.
        close(release[1]);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    close(ready[0]);
    release_fd = release[1];
    return pid;
}

TEST(ProcessSingleInstance, SecondInstanceIsRefusedInProcess) {
    int release_fd = -1;
    const pid_t holder = HoldLockInChild(release_fd);
    ASSERT_GT(holder, 0) << "the other process could not take the lock";
    wxSingleInstanceChecker* checker = nullptr;
    guitest::MessageBoxSeen seen;
    bool refused = false;
    // The refusal shows a message box and waits in it, so the call under test and the code that
    // answers the box are handed over as two separate callables.
    guitest::RunModal(
        [&] {
            refused = RefuseSecondInstance(checker);
            return 0;
        },
        [&seen] { seen = guitest::AnswerMessageBox(); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(checker, nullptr);
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.text, "Another program instance is already running, aborting...");
    EXPECT_EQ(seen.title, "VOKA Control Dororav");
    // Has to come before waitpid: the child stays in its read loop until this end of the pipe is
    // closed.
    close(release_fd);
    waitpid(holder, nullptr, 0);
}

TEST(ProcessSingleInstance, FirstInstanceTakesTheLock) {
    wxSingleInstanceChecker* checker = nullptr;
    // When the lock is free the checker is created and handed to the caller, who owns it. Deleting
    // it below releases the lock for later tests.
    EXPECT_FALSE(RefuseSecondInstance(checker));
    ASSERT_NE(checker, nullptr);
    delete checker;
}

namespace {

using guitest::XSession;

using Instance = guitest::AppProcess;

// The first window of `pid` whose title equals `title` (or contains it, if `part`).
unsigned long WaitForWindow(XSession& x, pid_t pid, const std::string& title, bool part, int ms) {
    // Looks once even when `ms` is 0. With 500 it looks 11 times, at 0, 50 and so on up to 500.
    for (int waited = 0; waited <= ms; waited += 50) {
        for (const guitest::XWin& w : x.WindowsOf(pid))
            if (part ? w.title.find(title) != std::string::npos : w.title == title) return w.id;
        usleep(50000);
    }
    return 0;
}

}  // namespace

TEST(ProcessSingleInstance, SecondStartIsRefusedAndAStartAfterTheFirstEndsSucceeds) {
    XSession x;
    ASSERT_TRUE(x.ok()) << "needs a display";
    const std::string home = guitest::TestRoot() + "/process-home";
    mkdir(home.c_str(), 0700);
    mkdir((home + "/data").c_str(), 0700);
    mkdir((home + "/data/voka-control-dororav").c_str(), 0700);
    // Leaves an empty settings file, truncating one from an earlier run, so the application starts
    // from the same settings each time.
    std::ofstream(home + "/data/voka-control-dororav/settings.ini").close();

    Instance first(home);
    ASSERT_GT(first.pid(), 0);
    unsigned long main1 = WaitForWindow(x, first.pid(), "VOKA Control Dororav BETA v1.1", false, 20000);
    ASSERT_NE(main1, 0u) << "the first instance did not open its window";

    Instance second(home);
    ASSERT_GT(second.pid(), 0);
    // The box carries the plain program name. The exact match keeps it apart from a main window,
    // whose longer title contains the same words.
    unsigned long box = WaitForWindow(x, second.pid(), "VOKA Control Dororav", false, 20000);
    ASSERT_NE(box, 0u) << "the second instance showed no message box";
    EXPECT_EQ(WaitForWindow(x, second.pid(), "BETA", true, 500), 0u) << "the second instance opened a window";
    x.RequestClose(box);
    const int status = second.WaitExit(10000);
    EXPECT_NE(status, -1) << "the second instance did not end";
    EXPECT_NE(status, 0);
    // A wait of 0 ms is just a look: -1 means the first process is still running after the second
    // was refused.
    EXPECT_EQ(first.WaitExit(0), -1) << "the first instance ended too";

    x.RequestClose(main1);
    // The third start below needs the lock back, so the first process must be gone before it is
    // launched.
    EXPECT_EQ(first.WaitExit(10000), 0) << "the first instance did not end normally";

    Instance third(home);
    unsigned long main3 = WaitForWindow(x, third.pid(), "VOKA Control Dororav BETA v1.1", false, 20000);
    EXPECT_NE(main3, 0u) << "a start after the first had ended failed";
    if (main3 != 0) {
        x.RequestClose(main3);
        EXPECT_EQ(third.WaitExit(10000), 0);
    }
}

// The running application writes nothing to standard output, whichever way its code traces
// (iostreams or C stdio); VOKA_TRACE=1 keeps the traces.
TEST(ProcessStandardOutput, MutedUnlessTracesAreAskedFor) {
    XSession x;
    ASSERT_TRUE(x.ok()) << "needs a display";
    const std::string home = guitest::TestRoot() + "/stdout-home";
    mkdir(home.c_str(), 0700);
    mkdir((home + "/data").c_str(), 0700);
    mkdir((home + "/data/voka-control-dororav").c_str(), 0700);
    std::ofstream(home + "/data/voka-control-dororav/settings.ini").close();

    struct Case {
        const char* trace;
        bool expect_output;
    } cases[] = {{"VOKA_TRACE=0", false}, {"VOKA_TRACE=1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const std::string out = home + "/stdout.txt";
        // A port that does not exist keeps the adapter search tracing without a device.
        Instance app(home, {c.trace, "VOKA_SERIAL_PORTS=" + home + "/no-such-port"}, out);
        ASSERT_GT(app.pid(), 0);
        unsigned long main = WaitForWindow(x, app.pid(), "VOKA Control Dororav BETA v1.1", false, 20000);
        ASSERT_NE(main, 0u);
        usleep(1500 * 1000);  // a few adapter-search steps
        x.RequestClose(main);
        EXPECT_EQ(app.WaitExit(10000), 0);
        // Read after the process has ended, so output that stdio held back until exit is in the
        // file too.
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.expect_output)
            EXPECT_FALSE(text.empty());
        else
            EXPECT_EQ(text, "");
    }
}
