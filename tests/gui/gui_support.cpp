/*
 * Drives the toolkit's event loop from inside a test. Timers act while a modal loop blocks the
 * test's own code, and a click is a synthetic event followed by pumping until the main window's
 * server request has ended. The native message box is read and answered through GTK. The shared
 * frame is handed out on first use only after the same wait for requests.
 */
#include "gui_support.h"

#include <gtk/gtk.h>

#include <wx/evtloop.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

namespace guitest {

std::string MarkerDir() { return TestRoot() + "/data/voka-control-dororav"; }

namespace {

class OneShot : public wxTimer {
public:
    explicit OneShot(std::function<void()> f) : f_(std::move(f)) {}
    void Notify() override { f_(); }

private:
    std::function<void()> f_;
};

}  // namespace

// Both timers are armed before `show` blocks, as nothing after it runs until the modal loop ends.
// With the defaults `act` fires at 150 ms and the watchdog at 5000 ms.
int RunModal(const std::function<int()>& show, const std::function<void()>& act, int delay_ms, int timeout_ms) {
    OneShot action(act);
    bool timed_out = false;
    OneShot watchdog([&timed_out]() {
        timed_out = true;
        for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext()) {
            wxDialog* d = dynamic_cast<wxDialog*>(n->GetData());
            if (d != nullptr && d->IsModal()) d->EndModal(-1);
        }
        AnswerMessageBox();
    });
    action.StartOnce(delay_ms);
    watchdog.StartOnce(timeout_ms);
    int result = show();
    // If `show` returned before `delay_ms`, `act` never runs.
    action.Stop();
    watchdog.Stop();
    EXPECT_FALSE(timed_out) << "the modal loop did not end";
    return result;
}

void Click(wxWindow* button) {
    if (button == nullptr) {
        ADD_FAILURE() << "no button to click";
        return;
    }
    wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
    // The button must outlive its handler, since it leads to the frame here.
    WaitRequestEnd(button);
}

MessageBoxSeen AnswerMessageBox() {
    MessageBoxSeen seen;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next) {
        if (!GTK_IS_MESSAGE_DIALOG(l->data)) continue;
        GtkWidget* w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(w)) continue;
        gchar* text = nullptr;
        // GTK returns a copy of this text, which is freed below; the title stays owned by the
        // window.
        g_object_get(G_OBJECT(w), "text", &text, NULL);
        seen.found = true;
        seen.text = text ? text : "";
        g_free(text);
        const gchar* title = gtk_window_get_title(GTK_WINDOW(w));
        seen.title = title ? title : "";
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        break;
    }
    g_list_free(windows);
    return seen;
}

}  // namespace guitest

#include "gui/main_frame.h"

namespace guitest {

bool WaitRequestEnd(wxWindow* window, int ms) {
    // The toolkit's own cast knows only the frame's toolkit class.
    auto* frame = dynamic_cast<DVM_OSX_MainFrame*>(wxGetTopLevelParent(window));
    // A button in a dialog has that dialog as its top-level parent, so this returns true at once.
    if (frame == nullptr || !frame->ServerRequestRunning()) return true;
    const bool ended = PumpUntil([frame] { return !frame->ServerRequestRunning(); }, ms);
    EXPECT_TRUE(ended) << "the update-server request did not end";
    return ended;
}

DVM_OSX_MainFrame* NewFrame() {
    return new DVM_OSX_MainFrame("VOKA Control Dororav", wxPoint(0, 0), wxSize(920, 680),
                                 wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
}

DVM_OSX_MainFrame* SharedFrame() {
    // Never reset, so a test must not close this frame.
    static DVM_OSX_MainFrame* frame = nullptr;
    if (frame == nullptr) {
        frame = NewFrame();
        frame->Centre(wxBOTH);
        frame->Show(true);
        PumpUntil([] { return frame->IsShownOnScreen(); }, 3000);
        // Gives a start-up request time to begin; otherwise the wait below could find none and
        // return immediately.
        Pump(200);
        WaitRequestEnd(frame);
    }
    return frame;
}

}  // namespace guitest
