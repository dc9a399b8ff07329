// Toolkit scaffolding shared by the in-process window test suites: bounded event
// pumping, a toolkit assert turned into a test failure, and a test main that runs the
// tests with the toolkit started, in a private temporary folder.
#pragma once

#include <functional>
#include <string>

#include <wx/wx.h>

namespace voka_test {

// Processes pending events for `ms` milliseconds, napping `nap_ms` between rounds.
void Pump(int ms, int nap_ms = 2);

// Pumps until `done` holds or `ms` milliseconds passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int ms, int nap_ms = 2);

// Reports a toolkit assert as a test failure instead of showing the assert dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg);

// Temporary folder of this test run (empty until RunToolkitTests made it).
std::string TestRoot();

// What a suite brings to the shared test main.
struct ToolkitRun {
    // Name of the temporary folder without its random end: "voka-gui-tests" gives
    // /tmp/voka-gui-tests-XXXXXX.
    std::string root_prefix;
    // Prepares the process (environment, folders under `root`) before the toolkit starts.
    std::function<void(const std::string& root)> prepare;
    // Closes the windows still open after the tests, before the toolkit stops.
    std::function<void()> close_windows;
    // Nap of the event pumping after `close_windows`.
    int pump_nap_ms = 2;
};

// The test main. Parses the test flags; only lists the tests when asked to. Otherwise
// makes the temporary folder, calls `prepare`, starts the toolkit in-process (assert
// handler, application object, active event loop, image handlers, the application's
// look), runs all tests, calls `close_windows`, stops the toolkit and removes the
// folder. Returns the exit code of the process.
int RunToolkitTests(int argc, char** argv, const ToolkitRun& run);

}  // namespace voka_test
