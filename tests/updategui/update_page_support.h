// Support of the Update page tests: the real main window with its worker, the local
// update server serving a temporary /DVM/ tree, and the simulated adapter with a unit or
// programming card behind it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/wx.h>

#include "simulator.h"
#include "update_test_support.h"

class DVM_OSX_MainFrame;

namespace updategui {

// The file the recording `xdg-open` appends its arguments to, one call a line.
std::string BrowserLog();
std::vector<std::string> BrowserCalls();

bool PumpUntil(const std::function<bool()>& done, int ms);
void Pump(int ms);

std::string Label(wxWindow* w);  // label of a static text or button (mnemonics dropped)
bool HasColour(wxWindow* w, unsigned char r, unsigned char g, unsigned char b);
std::vector<std::string> Items(wxComboBox* combo);
// The width the toolkit has given `w` on the screen, and the width of its label's text.
int ShownWidth(wxWindow* w);
int TextWidth(wxWindow* w);
// Whether the toolkit draws `w` as usable (not greyed out).
bool LooksEnabled(wxWindow* w);

// Saves what the display shows of `window` as a PNG file (ImageMagick's import).
bool SaveWindowPicture(wxWindow* window, const std::string& path);

// Switches `book` to `page` in the native widget, as a click on its tab does (the
// toolkit learns of it afterwards, as from the user).
void SwitchPageNatively(wxNotebook* book, int page);

// Asks the display to close the top-level `window`, as a window manager's close button
// does: the request reaches the window through the display's event queue.
void RequestCloseNatively(wxWindow* window);

// A click on `button` as the toolkit sends it for the user's click; returns when the
// handler has returned, while a request it started may still run.
void Press(wxWindow* button);
// Runs the event loop until the main window of `window` has no update-server request
// running (false after `ms`).
bool WaitRequestEnd(wxWindow* window, int ms = 30000);
// Press(), then the event loop until the request the click started (if any) has ended
// and its result is shown, as a user who waits sees it.
void Click(wxWindow* button);
// The user picks entry `index` of `combo`.
void Pick(wxComboBox* combo, int index);

class UpdatePageTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Writes `content` as the server's /DVM/ + `resource`.
    void Serve(const std::string& resource, const std::string& content);
    // Starts the server (with command-line faults) and points VOKA_UPDATE_HOST at it.
    void StartServer(const std::vector<std::string>& faults = {});
    // The simulated adapter with `kind` behind it (None: the adapter alone), listed as
    // the only serial port.
    void StartSimulator(karvosim::DeviceKind kind,
                        const std::function<void(karvosim::DeviceState&)>& setup = nullptr);
    // The main window as the application builds it, shown.
    void OpenWindow();
    void CloseWindow();
    // The worker has announced the device (1 unit, 2 card) and finished connecting it.
    bool WaitDevice(int device, int ms = 15000);
    bool WaitAdapter(int ms = 8000);
    // Ends the worker thread as the close handler does, so that what the handlers post
    // stays in the queues for the test to read.
    void StopWorker();
    // The request paths the server logged, and those after the first `skip`.
    std::vector<std::string> Requests() const;

    update_test::TempDir served;  // holds DVM/...
    std::unique_ptr<update_test::TestHttpServer> server;
    std::unique_ptr<update_test::ScopedEnv> host;
    std::unique_ptr<karvosim::Simulator> sim;
    DVM_OSX_MainFrame* frame = nullptr;
};

}  // namespace updategui
