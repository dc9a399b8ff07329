// Starts a program and times it from exec to the MapNotify of its first top-level window
// whose title contains a given text; optionally reads its resident memory some time after
// the map. Then ends the program (SIGTERM, SIGKILL after 5 s). Every wait is bounded.
//
// Usage: bench_map_watch --title TEXT [--timeout MS] [--rss-after MS] -- PROGRAM [ARGS...]
// Prints one line: "map_ms=<ms> rss_kib=<KiB or -1>"; exit status 1 when no window mapped.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The steady clock does not jump when the system time is changed. Only differences between two
// readings mean anything.
double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Tries the UTF-8 title first and falls back to the older WM_NAME property. A window with neither
// gives an empty string, which can't match because main refuses an empty search text.
std::string Title(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is counted in 32-bit units, so at most 4096 bytes of the title are read.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Takes the number after the "VmRSS:" label; atol skips the blanks and stops before the unit.
// Returns -1 when the file can't be opened or has no such line.
long RssKib(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
    }
    std::fclose(f);
    return kib;
}

// The pid must be a child that has not been waited for yet. 500 polls 10 ms apart make the 5
// seconds of grace, and each poll also collects the child if it has ended.
void End(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Xlib's default handler would end this program on such an error; returning lets the property
// request simply fail.
int ErrorHandler(Display*, XErrorEvent*) { return 0; }  // a window gone before we look at it

}  // namespace

int main(int argc, char** argv) {
    std::string title;
    int timeoutMs = 20000, rssAfterMs = -1, first = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            first = i + 1;
            break;
        }
        // Each option takes a value, so a last argument without one stops the parsing; first then
        // stays -1 and the usage text follows.
        if (i + 1 >= argc) break;
        if (a == "--title") title = argv[++i];
        else if (a == "--timeout") timeoutMs = std::atoi(argv[++i]);
        else if (a == "--rss-after") rssAfterMs = std::atoi(argv[++i]);
    }
    if (first < 0 || first >= argc || title.empty()) {
        std::fprintf(stderr, "usage: bench_map_watch --title TEXT [--timeout MS] [--rss-after MS] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "bench_map_watch: no display\n");
        return 2;
    }
    XSetErrorHandler(ErrorHandler);
    // Asks for the map events of the root window's direct children.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // Waits until the server has handled the selection, so a window that maps very early can't be
    // missed.
    XSync(d, False);

    const double start = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child drops its copy of the connection, which belongs to the parent.
        close(ConnectionNumber(d));
        execvp(argv[first], argv + first);
        // Leaves without running the exit handlers or flushing the buffers copied from the parent.
        _exit(127);
    }

    double mapped = -1;
    while (mapped < 0) {
        const double left = start + timeoutMs - NowMs();
        if (left <= 0) break;
        // XPending also counts events that Xlib has already read from the socket, which poll alone
        // would not report.
        if (XPending(d) == 0) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            // At most 50 ms per wait, so the program's early end is noticed soon.
            poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                std::fprintf(stderr, "bench_map_watch: the program ended before its window mapped\n");
                // The child has already been collected here, so End must not signal its pid any
                // more.
                return 1;
            }
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        // The clock is read after Title's round trips to the server, so the result includes them.
        if (e.type == MapNotify && Title(d, e.xmap.window).find(title) != std::string::npos) mapped = NowMs() - start;
    }
    long rss = -1;
    if (mapped >= 0 && rssAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rssAfterMs));
        rss = RssKib(pid);
    }
    End(pid);
    XCloseDisplay(d);
    if (mapped < 0) {
        std::fprintf(stderr, "bench_map_watch: no window titled \"%s\" mapped within %d ms\n", title.c_str(), timeoutMs);
        return 1;
    }
    std::printf("map_ms=%.1f rss_kib=%ld\n", mapped, rss);
    return 0;
}
