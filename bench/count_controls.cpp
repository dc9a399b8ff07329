// Counts the toolkit windows that the main window's constructor creates, by kind: for the
// main frame page by page, and for every secondary window. The floor program creates the
// same numbers; run this after a change of the layout and compare.
//
// Usage: count_controls   (needs a display; run it under xvfb-run)
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <map>
#include <string>

#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/wx.h>

#include "gui/look.h"
#include "gui/main_frame.h"

namespace {

// OnInit creates nothing: main builds the frame itself and pumps the events by hand, so the normal
// main loop is not entered.
class CountApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The tally of one window tree. The map keeps the class names sorted, so two printouts can be
// compared line by line.
struct Counts {
    std::map<std::string, int> kinds;
    int radioItems = 0;
    int comboItems = 0;
    std::string radioBoxes;  // the items of each radio box, in creation order
};

// Counts w itself and then, depth first, its descendants into the same c. The key is the toolkit's
// runtime class name, so a class without its own class info is counted under its base.
void Walk(wxWindow* w, Counts& c) {
    ++c.kinds[std::string(wxString(w->GetClassInfo()->GetClassName()).utf8_str())];
    if (auto* r = dynamic_cast<wxRadioBox*>(w)) {
        c.radioItems += static_cast<int>(r->GetCount());
        // The separator goes in only after a first entry: boxes of 3, 6 and 2 items give "3 6 2".
        c.radioBoxes += (c.radioBoxes.empty() ? "" : " ") + std::to_string(r->GetCount());
    }
    if (auto* b = dynamic_cast<wxComboBox*>(w)) c.comboItems += static_cast<int>(b->GetCount());
    for (wxWindow* child : w->GetChildren()) {
        // A dialog or frame is also a child of its parent window. Main prints those from
        // wxTopLevelWindows, so following them here would count them twice.
        if (child->IsTopLevel()) continue;  // listed on its own
        Walk(child, c);
    }
}

void Print(const std::string& title, const Counts& c) {
    std::printf("%s\n", title.c_str());
    int total = 0;
    for (const auto& k : c.kinds) {
        std::printf("  %-22s %4d\n", k.first.c_str(), k.second);
        total += k.second;
    }
    std::printf("  %-22s %4d\n", "(windows)", total);
    if (c.radioItems) std::printf("  %-22s %4d  (%s)\n", "(radio items)", c.radioItems, c.radioBoxes.c_str());
    if (c.comboItems) std::printf("  %-22s %4d\n", "(combo items)", c.comboItems);
}

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp writes the final name into this array, so it must be writable, and root points into
    // it until the removal at the end.
    char tmpl[] = "/tmp/voka-count-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (root == nullptr) return 2;
    const std::string data = std::string(root) + "/data";
    mkdir(data.c_str(), 0700);
    mkdir((data + "/voka-control-dororav").c_str(), 0700);
    if (FILE* f = std::fopen((data + "/voka-control-dororav/settings.ini").c_str(), "w")) std::fclose(f);
    // The environment has to be set before the toolkit starts and the frame exists, or their first
    // reads would see the user's own values.
    setenv("HOME", root, 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("VOKA_SERIAL_PORTS", (std::string(root) + "/no-adapter").c_str(), 1);
    setenv("VOKA_AUDIO_DEVICE", "null", 1);
    setenv("VOKA_UPDATE_HOST", "127.0.0.1:9", 1);  // refused at once, no name looked up

    // wxEntryStart uses an application object that is already set and otherwise looks for a
    // registered creator, which this program does not have.
    wxApp::SetInstance(new CountApp());
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxEventLoop loop;
    // Without a running main loop none is active, so code that asks for the active loop would get
    // null. The loop lives on main's stack and is deactivated before the clean-up.
    wxEventLoopBase::SetActive(&loop);
    voka::ApplyCompactStyle();
    std::fflush(stdout);
    // The duplicate keeps the real output reachable while stdout points to /dev/null.
    const int saved = dup(1);
    if (!std::freopen("/dev/null", "w", stdout)) return 2;  // the worker's traces

    const auto started = std::chrono::steady_clock::now();
    auto* frame = new DVM_OSX_MainFrame("VOKA Control Dororav", wxPoint(0, 0), wxSize(920, 680),
                                        wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    frame->Centre(wxBOTH);
    frame->Show(true);
    // Taken before the pending events are handled, so it covers the constructor, Centre and Show
    // but not the drawing that follows.
    const double tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);

    // Buffered traces must go to /dev/null before descriptor 1 is switched back, or they would
    // appear in the report.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::printf("the main window created and shown in %.1f ms (the floor program: bench_floor_window --timing)\n", tookMs);

    // The main frame: the notebook's pages one by one, then the rest of the frame.
    Counts rest;
    // Used as a set: a window found here was already counted as a page.
    std::map<wxWindow*, bool> pages;
    for (size_t p = 0; p < frame->Notebook1->GetPageCount(); ++p) {
        Counts c;
        wxWindow* page = frame->Notebook1->GetPage(p);
        pages[page] = true;
        Walk(page, c);
        Print("main frame, page " + std::to_string(p) + " \"" +
                  std::string(frame->Notebook1->GetPageText(p).Strip(wxString::both).utf8_str()) + "\"",
              c);
    }
    // A std::function, because the lambda has to call itself. It tallies kinds only, without radio
    // or combo items.
    std::function<void(wxWindow*)> walkRest = [&](wxWindow* w) {
        ++rest.kinds[std::string(wxString(w->GetClassInfo()->GetClassName()).utf8_str())];
        for (wxWindow* child : w->GetChildren()) {
            if (child->IsTopLevel() || pages.count(child)) continue;
            walkRest(child);
        }
    };
    walkRest(frame);
    Print("main frame outside the pages (the frame itself included)", rest);
    int menuItems = 0;
    for (size_t m = 0; m < frame->GetMenuBar()->GetMenuCount(); ++m)
        menuItems += static_cast<int>(frame->GetMenuBar()->GetMenu(m)->GetMenuItemCount());
    std::printf("  %-22s %4zu\n  %-22s %4d\n", "(menus)", frame->GetMenuBar()->GetMenuCount(), "(menu items)",
                menuItems);

    // This list also holds hidden windows, so they needn't be shown to be counted.
    for (wxWindow* top : wxTopLevelWindows) {
        if (top == frame) continue;
        Counts c;
        Walk(top, c);
        Print("secondary window \"" + std::string(top->GetName().utf8_str()) + "\" (" +
                  std::to_string(top->GetSize().x) + " x " + std::to_string(top->GetSize().y) + ") title \"" +
                  std::string(top->GetLabel().utf8_str()) + "\"",
              c);
    }
    std::fflush(stdout);

    if (!std::freopen("/dev/null", "w", stdout)) return 2;
    frame->Close(true);
    // Close destroys a frame in a deferred way, so idle processing has to run afterwards. Fifty
    // rounds with 2 ms sleeps give it at least 100 ms.
    for (int i = 0; i < 50; ++i) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    }
    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::string cleanup = std::string("rm -rf '") + root + "'";
    // Status 0 also needs the temporary directory to be removed; a failed removal gives 1 and a
    // failed set-up 2.
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
