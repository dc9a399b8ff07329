#include "app/close_signals.h"

#include <glib-unix.h>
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
    // The main loop's own signal sources: the signal only marks the source and wakes the
    // loop (with the interrupted calls of other threads restarted), and the loop calls
    // back at once, whatever else it is doing or not doing.
    installed_ = true;
    for (int s : kCloseSignals) {
        const guint id = g_unix_signal_add(s, &CloseOnSignals::OnSignal, GINT_TO_POINTER(s));
        if (id == 0) installed_ = false;
        else sources_.push_back(id);
    }
}

CloseOnSignals::~CloseOnSignals() {
    for (guint id : sources_) g_source_remove(id);  // the default action again
    Unregister();
    if (active_ == this) active_ = nullptr;
}

gboolean CloseOnSignals::OnSignal(gpointer signal) {
    // Called from the event loop, not in the signal's context.
    std::printf("close requested by signal %d\n", GPOINTER_TO_INT(signal));
    std::fflush(stdout);
    if (active_ != nullptr) active_->Request();
    return G_SOURCE_CONTINUE;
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
    // The window deletes itself when the loop next idles: a signal, unlike the desktop's
    // close request, brings no window event that would make it idle.
    if (wxTheApp != nullptr) wxTheApp->WakeUpIdle();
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
