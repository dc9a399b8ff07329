// Unit connection and live view, measured against the simulated adapter in its own process.
//
// The main window runs in-process with its worker, as the application builds it. The
// simulator program is started only once the window searches for ports, so the time runs
// from the adapter appearing to the unit shown connected ("KARVO" on the status bar).
// It is set next to the floor that the connection steps' own delays impose on that road. Then
// the live view runs for a while: polls per second and the CPU the window's process uses.
//
// Usage: bench_unit_connection [--sim PATH] [--runs N] [--live-seconds S] [--boot-window MS]
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/wx.h>

#include "gui/look.h"
#include "gui/main_frame.h"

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
        execl(program.c_str(), program.c_str(), "--link", link.c_str(), "--boot-window", window.c_str(),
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
    int runs = 5, liveSeconds = 5, bootWindow = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--sim") simulator = next();
        else if (a == "--runs") runs = std::atoi(next());
        else if (a == "--live-seconds") liveSeconds = std::atoi(next());
        else if (a == "--boot-window") bootWindow = std::atoi(next());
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
    if (getenv("VOKA_UPDATE_HOST") == nullptr) setenv("VOKA_UPDATE_HOST", "127.0.0.1", 1);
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

    std::vector<double> connect;
    double polls = 0, pollSeconds = 0, cpuPercent = 0;
    for (int run = 0; run < runs; ++run) {
        auto* frame = new DVM_OSX_MainFrame("VOKA Control Dororav", wxPoint(0, 0), wxSize(920, 680),
                                            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        frame->Show(true);
        Pump(700);  // the adapter search runs and finds no port

        const double start = NowMs();
        const pid_t sim = StartSimulator(simulator, link, bootWindow);
        const bool ok = PumpUntil([&] { return Label(frame->StaticText69) == "KARVO"; }, 20000);
        const double took = NowMs() - start;
        if (!ok) {
            std::fprintf(stderr, "run %d: the unit was not shown connected\n", run);
        } else {
            connect.push_back(took);
            if (run == runs - 1 && liveSeconds > 0) {
                Pump(300);
                const uint64_t p0 = frame->worker.LiveViewPolls.load();
                const double c0 = CpuMs(), t0 = NowMs();
                Pump(liveSeconds * 1000);
                const double t1 = NowMs();
                polls = static_cast<double>(frame->worker.LiveViewPolls.load() - p0);
                pollSeconds = (t1 - t0) / 1000.0;
                cpuPercent = 100.0 * (CpuMs() - c0) / (t1 - t0);
            }
        }
        frame->Close(true);
        Pump(200);
        StopSimulator(sim);
        unlink(link.c_str());
    }

    double sum = 0, best = 1e9, worst = 0;
    for (double v : connect) {
        sum += v;
        best = std::min(best, v);
        worst = std::max(worst, v);
    }
    const bool bootloaderRoad = bootWindow > 80;
    const double floor = FloorMs(bootloaderRoad);
    std::fprintf(stderr, "unit connection, %s road, %zu of %d runs\n",
                 bootloaderRoad ? "bootloader" : "direct", connect.size(), runs);
    if (!connect.empty()) {
        const double mean = sum / connect.size();
        std::fprintf(stderr, "  adapter appearing to unit shown connected: mean %.0f ms (best %.0f, worst %.0f)\n",
                     mean, best, worst);
        std::fprintf(stderr, "  floor of the step delays: %.0f ms, ratio %.2f\n", floor, mean / floor);
        std::fprintf(stderr, "  (the adapter search runs every 200 ms; up to 200 ms of that wait lie before the floor)\n");
    }
    if (pollSeconds > 0) {
        std::fprintf(stderr, "live view: %.1f polls/s, window process CPU %.1f %% of one core\n", polls / pollSeconds,
                     cpuPercent);
    }

    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::string cleanup = std::string("rm -rf '") + root + "'";
    if (system(cleanup.c_str()) != 0) return 1;
    return connect.size() == static_cast<size_t>(runs) ? 0 : 1;
}
