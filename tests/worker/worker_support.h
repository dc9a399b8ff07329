// Helpers of the worker tests: bounded event pumping, the main window with or without
// its worker, modal dialogs answered by a hook, and the simulated adapter.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/wx.h>

#include "gui/main_frame.h"
#include "simulator.h"
#include "wx_test_support.h"

namespace wtest {

// Processes events for `ms` milliseconds; pumps until `done` holds or `ms` passed.
using voka_test::Pump;
using voka_test::PumpUntil;

// Temporary folder of this process, and the data folder that holds the acceptance marker.
using voka_test::TestRoot;
std::string DataHome();
// Points XDG_DATA_HOME at a folder with (true) or without (false) the marker.
void UseDataHome(bool with_marker);

// The main window as the application builds it (its worker thread running).
DVM_OSX_MainFrame* NewFrame();
// Ends the worker thread as the close handler does, without closing the window, so
// that a test is alone in posting events.
void StopWorker(DVM_OSX_MainFrame* frame);
// Closes the window through its close handler and waits until it is gone.
void CloseFrame(DVM_OSX_MainFrame* frame);

// Answers modal dialogs while it lives: `answer` is asked for every dialog about to be
// shown and returns the result to give instead (wxID_NONE shows it normally).
class ModalAnswerer : public wxModalDialogHook {
public:
    explicit ModalAnswerer(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) { Register(); }
    ~ModalAnswerer() override { Unregister(); }
    std::vector<wxDialog*> seen;

protected:
    int Enter(wxDialog* dialog) override {
        seen.push_back(dialog);
        return answer_(dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> answer_;
};

// A simulated adapter whose line is reachable through a link in the test folder.
struct SimAdapter {
    explicit SimAdapter(const std::string& name, karvosim::DeviceKind kind = karvosim::DeviceKind::None);
    std::string link;
    std::unique_ptr<karvosim::Simulator> sim;
    // Command letters of the requests the adapter received, in order.
    std::string Requests() const;
};

// A port that never answers.
struct SilentPort {
    explicit SilentPort(const std::string& name);
    ~SilentPort();
    std::string link;
    int master = -1, slave = -1;
};

// Sets VOKA_SERIAL_PORTS to these paths.
void UsePorts(const std::vector<std::string>& paths);

// Label text and colour of a static text.
std::string Label(wxStaticText* t);
bool HasColour(wxWindow* w, unsigned char r, unsigned char g, unsigned char b);

}  // namespace wtest
