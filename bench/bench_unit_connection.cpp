// Unit connection and live view, measured against the simulated adapter in its own process.
//
// The main window runs in-process with its worker, as the application builds it. The
// simulator program (with converter noise) is started only once the window searches for
// ports; the time runs from the search that first opens the port to the unit shown
// connected ("KARVO" on the status bar), and is set next to the floor that the connection
// steps' own delays impose on that road. The bootloader road (the bootloader answers for
// 300 ms after power-on) and the direct road (it never answers) alternate run by run.
// Then the live view runs for a while: polls per second and the CPU of this process, and
// the delay from each poll to its last label (the hidden SAFE-side voltage, which the
// noise changes at every poll) in the widget, with the toolkit's own event loop running.
//
// Usage: bench_unit_connection [--sim PATH] [--runs N] [--live-seconds S]
//                              [--roads both|bootloader|direct]
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/eventfilter.h>
#include <wx/wx.h>

#include "gui/look.h"
#include "gui/main_frame.h"
#include "gui/events.h"

namespace {

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void Pump(int ms) {
    const double end = NowMs() + ms;
    do {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    } while (NowMs() < end);
}

std::string Label(wxStaticText* t) { return std::string(t->GetLabelText().utf8_str()); }

bool PumpUntil(const std::function<bool()>& done, int ms) {
    const double end = NowMs() + ms;
    while (!done()) {
        if (NowMs() > end) return false;
        Pump(2);
    }
    return true;
}

pid_t StartSimulator(const std::string& program, const std::string& link, int bootWindow) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string window = std::to_string(bootWindow);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        // BENCH_SIM_MOTION and BENCH_SIM_MOTION_ARG (e.g. "--animate" and "250"): another
        // motion of the live state than the converter noise.
        const char* motion = std::getenv("BENCH_SIM_MOTION");
        const char* motionArg = std::getenv("BENCH_SIM_MOTION_ARG");
        if (motion != nullptr && *motion != '\0' && motionArg != nullptr && *motionArg != '\0')
            execl(program.c_str(), program.c_str(), "--link", link.c_str(), "--boot-window", window.c_str(), motion,
                  motionArg, static_cast<char*>(nullptr));
        execl(program.c_str(), program.c_str(), "--link", link.c_str(), "--boot-window", window.c_str(), "--noise",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void StopSimulator(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The floor of the road from the adapter's first answer to the unit shown connected:
// the step delays of the adapter discovery (200 ms to the version step, 50 ms to the
// serial step) and of the unit connection (80 ms after power-on; on the bootloader road
// another 50 ms off and 400 ms after power-on), plus one worker pass of 10 ms for every
// step that follows without a delay.
double FloorMs(bool bootloaderRoad);

// Watches, on its own thread, for the first descriptor of this process that refers to the
// line behind `link` (the adapter search opening the port) and notes the time.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& link) : link_(link), thread_([this] { Run(); }) {}
    ~OpenWatch() {
        stop_ = true;
        thread_.join();
    }
    double OpenedAtMs() const { return opened_.load(); }  // negative until seen

private:
    void Run() {
        std::string target;
        while (!stop_ && opened_.load() < 0) {
            if (target.empty()) {
                char buffer[PATH_MAX];
                if (realpath(link_.c_str(), buffer) != nullptr) target = buffer;
            } else if (DIR* d = opendir("/proc/self/fd")) {
                while (dirent* e = readdir(d)) {
                    char path[PATH_MAX];
                    const std::string fd = std::string("/proc/self/fd/") + e->d_name;
                    const ssize_t n = readlink(fd.c_str(), path, sizeof path - 1);
                    if (n > 0 && target == std::string(path, static_cast<size_t>(n))) {
                        opened_ = NowMs();
                        break;
                    }
                }
                closedir(d);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
    }
    std::string link_;
    std::atomic<bool> stop_{false};
    std::atomic<double> opened_{-1};
    std::thread thread_;
};

// Times each live-view poll (the worker counts it right after posting its labels) and each
// change of a label in its widget (seen before the next event is handled).
class PollDelayWatch : public wxEventFilter {
public:
    PollDelayWatch(DVM_OSX_MainFrame* frame, wxStaticText* label)
        : frame_(frame), label_(label), last_(label->GetLabel()), base_(frame->worker.LiveViewPolls.load()),
          thread_([this] { Run(); }) {
        wxEvtHandler::AddFilter(this);
    }
    ~PollDelayWatch() override {
        wxEvtHandler::RemoveFilter(this);
        Stop();
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int FilterEvent(wxEvent&) override {
        if (label_->GetLabel() != last_) {
            last_ = label_->GetLabel();
            changes_.push_back(NowMs());
        }
        return Event_Skip;
    }
    // The delays from each poll to its label. At the start the label may still lag behind
    // the count or already show the next poll, so of the pairings of the k-th change with
    // the (k+s)-th poll that give no negative delay, the one with the shortest delays is taken.
    std::vector<double> Delays() {
        Stop();
        std::vector<double> best;
        double bestMedian = 1e9;
        for (int shift = -2; shift <= 2; ++shift) {
            std::vector<double> d;
            for (int k = 0; k < static_cast<int>(changes_.size()); ++k) {
                const int j = k + shift;
                if (j >= 0 && j < static_cast<int>(polls_.size())) d.push_back(changes_[k] - polls_[j]);
            }
            if (d.empty() || d.size() < changes_.size() / 2 || *std::min_element(d.begin(), d.end()) <= -1.0) continue;
            std::vector<double> sorted = d;
            std::sort(sorted.begin(), sorted.end());
            if (sorted[sorted.size() / 2] < bestMedian) bestMedian = sorted[sorted.size() / 2], best = d;
        }
        return best;
    }

private:
    void Run() {
        uint64_t seen = base_;
        while (!stop_) {
            const uint64_t now = frame_->worker.LiveViewPolls.load();
            const double t = NowMs();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (; seen < now; ++seen) polls_.push_back(t);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    DVM_OSX_MainFrame* frame_;
    wxStaticText* label_;
    wxString last_;
    uint64_t base_;
    std::vector<double> changes_;
    std::mutex mutex_;
    std::vector<double> polls_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The area a draw covers: its clip's extents, in square pixels.
double ClipArea(cairo_t* cr) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return (x2 - x1) * (y2 - y1);
}

// Counts the redraws of the frame's top-level window and the area each one covers.
struct DrawCount {
    int draws = 0;
    double area = 0;  // summed clip areas, square pixels
    gulong handler = 0;
    GtkWidget* widget = nullptr;
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* d = static_cast<DrawCount*>(self);
        ++d->draws;
        d->area += ClipArea(cr);
        return FALSE;
    }
    void Start(wxWindow* top) {
        widget = top->GetHandle();
        handler = g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), this);
    }
    void Stop() {
        if (handler) g_signal_handler_disconnect(widget, handler);
        handler = 0;
    }
};

// With BENCH_DRAW_DETAIL set: what each widget of the frame (GTK's inner widgets too) is
// drawn and allocated during the live view, to see what a live-view change makes the
// toolkit lay out and paint again.
struct WidgetDraws {
    struct Entry {
        std::string name;
        int draws = 0;
        double area = 0;  // summed clip areas, square pixels
        int allocations = 0;
        int changed = 0;  // allocations other than the one before
        GtkAllocation last{};
    };
    std::vector<Entry> entries;  // reserved up front: the handlers keep pointers into it
    std::vector<std::pair<GtkWidget*, std::vector<gulong>>> handlers;

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* e = static_cast<Entry*>(data);
        ++e->draws;
        e->area += ClipArea(cr);
        return FALSE;
    }
    static void OnAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
        auto* e = static_cast<Entry*>(data);
        if (e->allocations++ > 0 && (a->x != e->last.x || a->y != e->last.y || a->width != e->last.width ||
                                     a->height != e->last.height))
            ++e->changed;
        e->last = *a;
    }
    static void Visit(GtkWidget* w, gpointer self) { static_cast<WidgetDraws*>(self)->Add(w); }

    std::map<GtkWidget*, std::string> wxNames;
    void Add(GtkWidget* w) {
        if (entries.size() == entries.capacity()) return;
        std::string name = G_OBJECT_TYPE_NAME(w);
        auto known = wxNames.find(w);
        if (known != wxNames.end()) name = known->second + " " + name;
        if (GTK_IS_LABEL(w)) name += std::string(" \"") + gtk_label_get_text(GTK_LABEL(w)) + "\"";
        entries.push_back(Entry{name});
        Entry* e = &entries.back();
        handlers.emplace_back(w, std::vector<gulong>{g_signal_connect(w, "draw", G_CALLBACK(OnDraw), e),
                                                     g_signal_connect(w, "size-allocate", G_CALLBACK(OnAllocate), e)});
        if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), &WidgetDraws::Visit, this);
    }
    void Start(wxWindow* top) {
        entries.reserve(8192);
        std::vector<wxWindow*> todo{top};
        while (!todo.empty()) {
            wxWindow* win = todo.back();
            todo.pop_back();
            for (wxWindow* c : win->GetChildren()) todo.push_back(c);
            if (win->GetHandle() == nullptr) continue;
            wxNames[win->GetHandle()] = std::string(win->GetName().utf8_str());
        }
        Add(top->GetHandle());
    }
    void Stop() {
        for (auto& h : handlers)
            for (gulong id : h.second) g_signal_handler_disconnect(h.first, id);
        handlers.clear();
    }
    void Print(double seconds) const {
        std::vector<Entry> e = entries;
        std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.area > b.area; });
        int drawn = 0;
        for (const Entry& x : e) drawn += x.draws > 0;
        std::fprintf(stderr, "  %d of %zu widgets drawn; the most by area:\n", drawn, e.size());
        for (size_t i = 0; i < e.size() && i < 30 && e[i].draws > 0; ++i)
            std::fprintf(stderr, "    %6.1f draws/s %9.0f px2/s  %s\n", e[i].draws / seconds, e[i].area / seconds,
                         e[i].name.c_str());
        std::fprintf(stderr, "  widgets allocated:\n");
        for (const Entry& x : e)
            if (x.allocations > 0)
                std::fprintf(stderr, "    %6.1f/s (%d of another size or place)  %s\n", x.allocations / seconds,
                             x.changed, x.name.c_str());
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double FloorMs(bool bootloaderRoad) {
    const double discovery = 200 + 50 + 10 /* PCB step */;
    const double reset = 80;  // supply on, then the version request
    const double bootloader = bootloaderRoad ? 50 + 400 : 0;
    const int zeroSteps = 9;  // serial, PCB, config, temp coeff, ADC, trigger, first flag, errors, first poll
    return discovery + reset + bootloader + zeroSteps * 10.0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string simulator = VOKA_SIM_EXE;
    int runs = 5, liveSeconds = 5;
    std::vector<int> roads = {300, 0};  // bootloader window of each road, in turn
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--sim") simulator = next();
        else if (a == "--runs") runs = std::atoi(next());
        else if (a == "--live-seconds") liveSeconds = std::atoi(next());
        else if (a == "--roads") {
            const std::string r = next();
            if (r == "bootloader") roads = {300};
            else if (r == "direct") roads = {0};
        }
    }

    char tmpl[] = "/tmp/voka-bench-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (root == nullptr) return 2;
    const std::string home = std::string(root) + "/home";
    mkdir(home.c_str(), 0700);
    const std::string marker = std::string(root) + "/data/voka-control-dororav";
    mkdir((std::string(root) + "/data").c_str(), 0700);
    mkdir(marker.c_str(), 0700);
    if (FILE* f = fopen((marker + "/settings.ini").c_str(), "w")) fclose(f);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(root) + "/data").c_str(), 1);
    setenv("VOKA_RESOURCES_DIR", VOKA_SOURCE_DIR "/resources", 1);
    setenv("VOKA_AUDIO_DEVICE", "null", 1);
    setenv("VOKA_UPDATE_HOST", "127.0.0.1:9", 1);  // refused at once, no name looked up
    const std::string link = std::string(root) + "/karvo-line";
    setenv("VOKA_SERIAL_PORTS", link.c_str(), 1);

    wxApp::SetInstance(new BenchApp());
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    voka::ApplyCompactStyle();

    // The traces of the worker go to standard output; the figures go to standard error.
    if (!freopen("/dev/null", "w", stdout)) return 2;

    struct Road {
        int bootWindow;
        std::vector<double> fromOpen, fromAppearing;
    };
    std::vector<Road> results;
    for (int w : roads) results.push_back(Road{w, {}, {}});
    double polls = 0, pollSeconds = 0, cpuPercent = 0;
    std::vector<double> delays;
    DrawCount drawCount;
    WidgetDraws widgetDraws;
    const bool drawDetail = std::getenv("BENCH_DRAW_DETAIL") != nullptr;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        for (Road& road : results) {
            auto* frame = new DVM_OSX_MainFrame("VOKA Control Dororav", wxPoint(0, 0), wxSize(920, 680),
                                                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
            frame->Notebook1->ChangeSelection(1);  // the Configuration page, with the sensor labels
            frame->Show(true);
            Pump(700);  // the adapter search runs and finds no port

            const double start = NowMs();
            pid_t sim = 0;
            bool ok = false;
            double opened = -1;
            {
                OpenWatch watch(link);
                sim = StartSimulator(simulator, link, road.bootWindow);
                ok = PumpUntil([&] { return Label(frame->StaticText69) == "KARVO"; }, 20000);
                opened = watch.OpenedAtMs();
            }
            const double end = NowMs();
            if (!ok || opened < 0) {
                std::fprintf(stderr, "run %d: the unit was not shown connected%s\n", run,
                             ok ? " (the port's opening was not seen)" : "");
                ++failures;
            } else {
                road.fromOpen.push_back(end - opened);
                road.fromAppearing.push_back(end - start);
                if (run == runs - 1 && &road == &results.front() && liveSeconds > 0) {
                    Pump(300);
                    const uint64_t p0 = frame->worker.LiveViewPolls.load();
                    const double c0 = CpuMs(), t0 = NowMs();
                    drawCount.Start(frame);
                    if (drawDetail) widgetDraws.Start(frame);
                    Pump(liveSeconds * 1000);
                    drawCount.Stop();
                    widgetDraws.Stop();
                    const double t1 = NowMs();
                    polls = static_cast<double>(frame->worker.LiveViewPolls.load() - p0);
                    pollSeconds = (t1 - t0) / 1000.0;
                    cpuPercent = 100.0 * (CpuMs() - c0) / (t1 - t0);

                    // The delays, with the toolkit's own loop as the application runs it.
                    // A hidden read-out is not set until it is shown: the delay is taken
                    // on the read-out shown, as a person would see it.
                    frame->StaticText123->Show();
                    PollDelayWatch watch(frame, frame->StaticText123);
                    wxTimer stopper;
                    stopper.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
                    stopper.StartOnce(liveSeconds * 1000);
                    loop.Run();
                    delays = watch.Delays();
                    frame->StaticText123->Hide();
                }
            }
            frame->Close(true);
            Pump(200);
            StopSimulator(sim);
            unlink(link.c_str());
        }
    }

    for (const Road& road : results) {
        const bool bootloaderRoad = road.bootWindow > 80;
        const double floor = FloorMs(bootloaderRoad);
        std::fprintf(stderr, "unit connection, %s road, %zu of %d runs\n", bootloaderRoad ? "bootloader" : "direct",
                     road.fromOpen.size(), runs);
        if (road.fromOpen.empty()) continue;
        const double median = Median(road.fromOpen);
        std::fprintf(stderr,
                     "  port first opened to unit shown connected: median %.0f ms (best %.0f, worst %.0f)\n"
                     "  floor of the step delays: %.0f ms, ratio %.2f (target at most 1.15) -> %s\n"
                     "  (from the adapter appearing: median %.0f ms; the search runs every 200 ms)\n",
                     median, *std::min_element(road.fromOpen.begin(), road.fromOpen.end()),
                     *std::max_element(road.fromOpen.begin(), road.fromOpen.end()), floor, median / floor,
                     median / floor <= 1.15 ? "reached" : "not reached", Median(road.fromAppearing));
    }
    if (pollSeconds > 0) {
        std::fprintf(stderr, "live view with converter noise: %.1f polls/s, this process's CPU %.1f %% of one core\n",
                     polls / pollSeconds, cpuPercent);
    }
    if (pollSeconds > 0 && drawCount.draws > 0) {
        std::fprintf(stderr, "  the window redrawn %.1f times a second, %.0f square pixels each on average (the frame: %d)\n",
                     drawCount.draws / pollSeconds, drawCount.area / drawCount.draws, 920 * 680);
    }
    if (pollSeconds > 0 && drawDetail) widgetDraws.Print(pollSeconds);
    if (!delays.empty()) {
        std::fprintf(stderr,
                     "  poll to its last label in the widget, over %zu polls: median %.2f ms, worst %.2f ms\n",
                     delays.size(), Median(delays), *std::max_element(delays.begin(), delays.end()));
    } else if (pollSeconds > 0) {
        std::fprintf(stderr, "  poll to its label: the label changes could not be paired with the polls\n");
    }

    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::string cleanup = std::string("rm -rf '") + root + "'";
    if (system(cleanup.c_str()) != 0) return 1;
    return failures == 0 ? 0 : 1;
}
