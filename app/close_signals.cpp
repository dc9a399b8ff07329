#include "app/close_signals.h"

#include <signal.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/dialog.h>

namespace {

const int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

CloseOnSignals* CloseOnSignals::active_ = nullptr;

CloseOnSignals::CloseOnSignals(wxTopLevelWindow& window) : window_(&window) {
    active_ = this;
    Register();
    installed_ = wxTheApp != nullptr;
    for (int s : kCloseSignals) {
        if (!installed_ || !wxTheApp->SetSignalHandler(s, &CloseOnSignals::OnSignal)) {
            installed_ = false;
            continue;
        }
        // A signal may arrive on the worker's thread while it waits on the serial line:
        // the interrupted call goes on instead of failing.
        struct sigaction action;
        if (sigaction(s, nullptr, &action) == 0 && (action.sa_flags & SA_RESTART) == 0) {
            action.sa_flags |= SA_RESTART;
            sigaction(s, &action, nullptr);
        }
    }
}

CloseOnSignals::~CloseOnSignals() {
    if (wxTheApp != nullptr)
        for (int s : kCloseSignals) wxTheApp->SetSignalHandler(s, SIG_DFL);
    Unregister();
    if (active_ == this) active_ = nullptr;
}

void CloseOnSignals::OnSignal(int signal) {
    // Called from the event loop, not in the signal's context.
    std::printf("close requested by signal %d\n", signal);
    std::fflush(stdout);
    if (active_ != nullptr) active_->Request();
}

void CloseOnSignals::Request() {
    requested_ = true;
    CloseWhenFree();
}

void CloseOnSignals::CloseWhenFree() {
    if (!requested_ || open_dialogs_ > 0) return;
    wxTopLevelWindow* window = window_.get();
    if (window == nullptr || window->IsBeingDeleted()) return;
    requested_ = false;
    window->Close(false);
}

int CloseOnSignals::Enter(wxDialog*) {
    ++open_dialogs_;
    return wxID_NONE;  // shown as usual
}

void CloseOnSignals::Exit(wxDialog*) {
    if (open_dialogs_ > 0) --open_dialogs_;
    if (open_dialogs_ > 0 || !requested_) return;
    // Closed once the dialog's modal loop has returned to its caller.
    wxTopLevelWindow* window = window_.get();
    if (window != nullptr) window->CallAfter([this] { CloseWhenFree(); });
}
