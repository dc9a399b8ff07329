// Helpers of the window tests: event pumping with a bound, modal dialog driving, and
// access to the native message boxes.
#pragma once

#include <functional>
#include <string>

#include <wx/wx.h>

#include "wx_test_support.h"

namespace guitest {

// The window tests nap 5 ms between rounds of event pumping.
constexpr int kPumpNapMs = 5;

// Processes pending events for `ms` milliseconds.
inline void Pump(int ms) { voka_test::Pump(ms, kPumpNapMs); }

// Pumps until `done` holds or `ms` milliseconds passed; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
    return voka_test::PumpUntil(done, ms, kPumpNapMs);
}

// Runs `act` from inside the modal loop that `show` starts (after `delay_ms`), and
// returns what `show` returns. If the loop is still running after `timeout_ms`, the
// test fails and every open modal dialog is ended.
int RunModal(const std::function<int()>& show, const std::function<void()>& act, int delay_ms = 150,
             int timeout_ms = 5000);

// Sends a button click to `button` as the toolkit does for a user's click.
// A click handed to the button's handler; when it starts an update-server request, the
// event loop runs until the request has ended and its result is shown.
void Click(wxWindow* button);
// Runs the event loop until the main window of `window` has no update-server request
// running (the start-up check among them); false after `ms`.
bool WaitRequestEnd(wxWindow* window, int ms = 30000);

// The text and title of the native message box that is open, answering it with OK.
struct MessageBoxSeen {
    bool found = false;
    std::string text;
    std::string title;
};
MessageBoxSeen AnswerMessageBox();

// A control of `parent`'s window tree by its window name, cast to T (null if absent or
// of another kind).
template <class T>
T* Find(wxWindow* parent, const char* name) {
    return dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
}

// Temporary folders of this test run.
using voka_test::TestRoot;
std::string MarkerDir();

}  // namespace guitest

class DVM_OSX_MainFrame;
namespace guitest {
// One main window shown for all tests that only look at it (built on first use,
// destroyed at the end of the run).
DVM_OSX_MainFrame* SharedFrame();
// A new main window as the application object makes it (not shown).
DVM_OSX_MainFrame* NewFrame();
}  // namespace guitest
