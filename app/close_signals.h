// The desktop's requests to end the program (SIGTERM at log-out, SIGINT, SIGHUP) close
// the main window as its close button does: the worker switches the unit's supply off and
// sets the adapter's LED idle on its way out, and the program ends with status 0.
//
// The signal itself only marks the request and wakes the event loop (the main loop's
// signal sources); the window is closed from the event loop. While a modal dialog is open the
// close waits until the last one has gone, as the close button does, whose requests the
// desktop does not deliver to a window under a modal dialog.
#pragma once

#include <glib.h>

#include <vector>

#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

class CloseOnSignals : private wxModalDialogHook {
public:
    // Handles the three signals for `window` from now on; one object at a time.
    explicit CloseOnSignals(wxTopLevelWindow& window);
    // The signals' default action again.
    ~CloseOnSignals() override;
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;

    // What a signal does, on the GUI thread: closes the window, at once or once no modal
    // dialog is open. A window already closing is left to its close.
    void Request();

    bool Installed() const { return installed_; }

private:
    int Enter(wxDialog*) override;
    void Exit(wxDialog*) override;
    void CloseWhenFree();
    static gboolean OnSignal(gpointer signal);

    wxWeakRef<wxTopLevelWindow> window_;
    int open_dialogs_ = 0;
    bool requested_ = false;
    bool installed_ = false;
    std::vector<guint> sources_;
    static CloseOnSignals* active_;
};
