/*
 * Sets the stage for tests that run the real main window: environment variables choose the data
 * folder and serial ports, and pseudo-terminals or a simulator stand behind those ports.
 * UseDataHome and UsePorts change only the environment, so call them before the code that reads
 * it. NewFrame and CloseFrame pump events while they wait, which lets handlers run inside them.
 */
#include "worker_support.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace wtest {

std::string DataHome() { return TestRoot() + "/data"; }

void UseDataHome(bool with_marker) {
    const std::string data = with_marker ? TestRoot() + "/data" : TestRoot() + "/data-empty";
    mkdir(data.c_str(), 0700);
    if (with_marker) {
        const std::string dir = data + "/voka-control-dororav";
        mkdir(dir.c_str(), 0700);
        // Append mode creates the marker when missing and keeps the content of an existing one.
        FILE* f = fopen((dir + "/settings.ini").c_str(), "a");
        if (f) fclose(f);
    }
    setenv("XDG_DATA_HOME", data.c_str(), 1);
}

DVM_OSX_MainFrame* NewFrame() {
    auto* f = new DVM_OSX_MainFrame(wxString::FromUTF8("VOKA Control Dororav"), wxPoint(0, 0), wxSize(920, 680),
                                    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
    f->Show();
    Pump(50);
    // The start-up check ends before the test goes on, as when it held the constructor.
    PumpUntil([f] { return !f->ServerRequestRunning(); }, 30000);
    return f;
}

void StopWorker(DVM_OSX_MainFrame* frame) {
    {
        // The flag is set before the wake, and the lock is released first so the woken loop
        // needn't wait for it.
        wxMutexLocker lock(frame->ExitRequestMutex);
        frame->ExitRequestFlag = true;
    }
    frame->worker.LoopWake.Notify();
    wxThread* t = frame->GetThread();
    if (t != nullptr && t->IsRunning()) t->Wait(wxTHREAD_WAIT_BLOCK);
    Pump(20);
}

void CloseFrame(DVM_OSX_MainFrame* frame) {
    if (frame == nullptr) return;
    // Taken before closing: the frame may be deleted while events are pumped, so the wait looks up
    // the id and never touches the pointer.
    wxWindowID id = frame->GetId();
    frame->Close(false);
    PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 3000);
}

SimAdapter::SimAdapter(const std::string& name, karvosim::DeviceKind kind) {
    link = TestRoot() + "/" + name;
    karvosim::SimulatorOptions o;
    o.kind = kind;
    o.link_path = link;
    sim.reset(new karvosim::Simulator(o));
    EXPECT_TRUE(sim->Start());
}

std::string SimAdapter::Requests() const {
    std::string out;
    // The letter is the third byte; shorter frames are skipped. Requests 'v', '4', '5' give "v45".
    for (const karvosim::LogEntry& e : sim->Log())
        if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() > 2) out.push_back(static_cast<char>(e.bytes[2]));
    return out;
}

SilentPort::SilentPort(const std::string& name) {
    link = TestRoot() + "/" + name;
    char path[128];
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return;
    }
    // A leftover link of this name would make symlink fail.
    unlink(link.c_str());
    EXPECT_EQ(symlink(path, link.c_str()), 0);
}

SilentPort::~SilentPort() {
    unlink(link.c_str());
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
}

void UsePorts(const std::vector<std::string>& paths) {
    std::string v;
    // {"a", "b"} becomes "a:b"; an empty list sets the variable to an empty string.
    for (const std::string& p : paths) v += (v.empty() ? "" : ":") + p;
    setenv("VOKA_SERIAL_PORTS", v.c_str(), 1);
}

std::string Label(wxStaticText* t) { return t == nullptr ? std::string("<null>") : std::string(t->GetLabelText().utf8_str()); }

bool HasColour(wxWindow* w, unsigned char r, unsigned char g, unsigned char b) {
    if (w == nullptr) return false;
    wxColour c = w->GetForegroundColour();
    return c.Red() == r && c.Green() == g && c.Blue() == b;
}

}  // namespace wtest
