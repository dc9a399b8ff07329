/*
 * Gives the Update page tests their hands and eyes: it reads widgets as the user sees them,
 * presses controls, and runs the page's surroundings. A fixture serves files from a temporary
 * folder, points the application at the local server and a simulated serial line through
 * environment variables, and only then opens the real main window. Waiting is done by pumping
 * events, because the window under test lives on the calling thread.
 */
#include "update_page_support.h"

#include <cstdlib>
#include <fstream>

#include "gui/main_frame.h"
#include "wx_test_support.h"

// Last: the X headers define short macros.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace updategui {

std::string BrowserLog() { return voka_test::TestRoot() + "/browser.log"; }

std::vector<std::string> BrowserCalls() {
    std::vector<std::string> out;
    std::ifstream in(BrowserLog());
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool PumpUntil(const std::function<bool()>& done, int ms) { return voka_test::PumpUntil(done, ms, 5); }
void Pump(int ms) { voka_test::Pump(ms, 5); }

// Mnemonic marks are stripped, so a label set as "&Check" reads "Check".
std::string Label(wxWindow* w) {
    if (w == nullptr) return "<none>";
    return std::string(wxControl::RemoveMnemonics(w->GetLabel()).utf8_str());
}

bool HasColour(wxWindow* w, unsigned char r, unsigned char g, unsigned char b) {
    if (w == nullptr) return false;
    const wxColour c = w->GetForegroundColour();
    return c.Red() == r && c.Green() == g && c.Blue() == b;
}

std::vector<std::string> Items(wxComboBox* combo) {
    std::vector<std::string> out;
    for (unsigned i = 0; combo != nullptr && i < combo->GetCount(); ++i)
        out.push_back(std::string(combo->GetString(i).utf8_str()));
    return out;
}

// The width GTK gave the widget on screen; text is cut when this is less than TextWidth().
int ShownWidth(wxWindow* w) { return w == nullptr ? 0 : gtk_widget_get_allocated_width(w->GetHandle()); }

int TextWidth(wxWindow* w) { return w == nullptr ? 0 : w->GetTextExtent(w->GetLabel()).GetWidth(); }

// Asks GTK rather than wx; a widget inside an insensitive parent counts as disabled too.
bool LooksEnabled(wxWindow* w) { return w != nullptr && gtk_widget_is_sensitive(w->GetHandle()); }

// Needs X11 and ImageMagick's `import`, whose error output is discarded, so false is the only sign
// that it is absent or failed.
bool SaveWindowPicture(wxWindow* window, const std::string& path) {
    GdkWindow* native = gtk_widget_get_window(window->GetHandle());
    if (native == nullptr) return false;
    const std::string command =
        "import -window " + std::to_string(GDK_WINDOW_XID(native)) + " '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

void SwitchPageNatively(wxNotebook* book, int page) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(book->GetHandle()), page);
}

// Sends the message a window manager sends when the user closes a window. It travels through the X
// server, so the close handler runs only once the event loop picks it up, unlike with Close().
void RequestCloseNatively(wxWindow* window) {
    GdkWindow* native = gtk_widget_get_window(window->GetHandle());
    if (native == nullptr) return;
    Display* d = gdk_x11_display_get_xdisplay(gdk_window_get_display(native));
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = GDK_WINDOW_XID(native);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, GDK_WINDOW_XID(native), False, NoEventMask, &ev);
    // XSendEvent only buffers the request; without the flush it could stay in the client.
    XFlush(d);
}

// Runs the handlers before returning and bypasses GTK, which would drop a click on a disabled
// button. A server request started here may still be waiting on return; Click() also waits for its
// end.
void Press(wxWindow* button) {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
}

bool WaitRequestEnd(wxWindow* window, int ms) {
    // The toolkit's own cast knows only the frame's toolkit class.
    auto* frame = dynamic_cast<DVM_OSX_MainFrame*>(wxGetTopLevelParent(window));
    // A window outside the main frame has no request to wait for, which counts as ended.
    if (frame == nullptr) return true;
    return PumpUntil([frame] { return !frame->ServerRequestRunning(); }, ms);
}

void Click(wxWindow* button) {
    Press(button);
    EXPECT_TRUE(WaitRequestEnd(button)) << "the request did not end";
}

void Pick(wxComboBox* combo, int index) {
    ASSERT_GE(index, 0);
    ASSERT_LT(static_cast<unsigned>(index), combo->GetCount());
    // SetSelection sends no event, so the one a user's choice would cause is built by hand below.
    combo->SetSelection(index);
    wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
    e.SetEventObject(combo);
    e.SetInt(index);
    e.SetString(combo->GetString(static_cast<unsigned>(index)));
    combo->GetEventHandler()->ProcessEvent(e);
}

// The window goes first, while the simulator and server it talks to still exist; the host variable
// is restored last.
void UpdatePageTest::TearDown() {
    CloseWindow();
    sim.reset();
    server.reset();
    host.reset();
}

void UpdatePageTest::Serve(const std::string& resource, const std::string& content) {
    served.Write("DVM/" + resource, content);
}

void UpdatePageTest::StartServer(const std::vector<std::string>& faults) {
    server.reset(new update_test::TestHttpServer(served.path(), faults));
    ASSERT_TRUE(server->running());
    // The port is known only once the server runs, so the address is set after the start.
    host.reset(new update_test::ScopedEnv("VOKA_UPDATE_HOST", server->authority()));
}

void UpdatePageTest::StartSimulator(karvosim::DeviceKind kind,
                                    const std::function<void(karvosim::DeviceState&)>& setup) {
    // Numbers the links across the whole run, so each simulator gets its own path: adapter-line-1,
    // then adapter-line-2.
    static int line = 0;
    const std::string link = voka_test::TestRoot() + "/adapter-line-" + std::to_string(++line);
    karvosim::SimulatorOptions options;
    options.kind = kind;
    options.link_path = link;
    sim.reset(new karvosim::Simulator(options));
    ASSERT_TRUE(sim->Start());
    sim->Edit([&](karvosim::AdapterState&, karvosim::DeviceState& d) {
        d.boot_window_ms = 300;
        d.eeprom[0x1D] = 0xAC;  // programmed before
        // Runs after the defaults, so a test can override them.
        if (setup) setup(d);
    });
    setenv("VOKA_SERIAL_PORTS", link.c_str(), 1);
}

void UpdatePageTest::OpenWindow() {
    frame = new DVM_OSX_MainFrame("VOKA Control Dororav", wxPoint(0, 0), wxSize(920, 680),
                                  wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    frame->Show(true);
    Pump(50);
    EXPECT_TRUE(WaitRequestEnd(frame)) << "the start-up check did not end";
}

void UpdatePageTest::CloseWindow() {
    if (frame == nullptr) return;
    // Closing deletes the frame later, from the event loop, so its end is recognised by the id and
    // the pointer is not touched again.
    const wxWindowID id = frame->GetId();
    frame->Close(true);
    frame = nullptr;
    PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 5000);
}

bool UpdatePageTest::WaitDevice(int device, int ms) {
    const bool done = PumpUntil(
        [&] {
            // The label is checked along with the atomics because it changes only when the window
            // has shown the new state.
            return frame->ConnectedDeviceID.load() == device && frame->DeviceConnectionState.load() == 0 &&
                   Label(frame->StaticText69) == (device == DeviceID_Karvo ? "KARVO" : "PROGRAMMING CARD");
        },
        ms);
    Pump(300);  // the connected look arrives
    return done;
}

bool UpdatePageTest::WaitAdapter(int ms) {
    return PumpUntil(
        [&] {
            std::string port;
            return frame->karvo->IsProgrammerConnected(port) && frame->Button14->IsEnabled();
        },
        ms);
}

void UpdatePageTest::StopWorker() {
    {
        // The flag is set before the wake-up, so the woken loop finds it. Once the thread has
        // ended, commands queued by the page stay in their queues for a test to read.
        wxMutexLocker lock(frame->ExitRequestMutex);
        frame->ExitRequestFlag = true;
    }
    frame->worker.LoopWake.Notify();  // the loop may be asleep until its next timer
    wxThread* t = frame->GetThread();
    if (t != nullptr && t->IsRunning()) t->Wait(wxTHREAD_WAIT_BLOCK);
    Pump(50);
}

std::vector<std::string> UpdatePageTest::Requests() const {
    return server ? server->RequestedPaths() : std::vector<std::string>();
}

}  // namespace updategui
