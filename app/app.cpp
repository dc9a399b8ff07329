#include "app/app.h"

#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include <wx/image.h>

#include "app/app_constants.h"
#include "app/close_signals.h"
#include "device/settings.h"
#include "dialogs/comm_error_dialogs.h"
#include "dialogs/license.h"
#include "dialogs/manuals.h"
#include "dialogs/report_userdata.h"
#include "dialogs/selconf.h"
#include "gui/look.h"
#include "gui/main_frame.h"
#include "update/update_server.h"

wxString InstanceLockName(const wxString& user) {
    return wxString::Format(wxString::FromUTF8(kInstanceLockFormat), user);
}

DVM_OSX_App::~DVM_OSX_App() = default;

bool RefuseSecondInstance(wxSingleInstanceChecker*& checker) {
    checker = new wxSingleInstanceChecker();
    bool another = false;
    {
        wxLogNull quiet;
        another = checker->Create(InstanceLockName(wxGetUserId()), wxEmptyString) && checker->IsAnotherRunning();
    }
    if (!another) return false;
    wxMessageBox(_("Another program instance is already running, aborting..."), wxString::FromUTF8(kProductName),
                 wxICON_ERROR);
    delete checker;
    checker = nullptr;
    return true;
}

// Traces go to standard output; the running application discards them (VOKA_TRACE=1 keeps
// them for debugging). The device and worker code trace through both iostreams and C stdio,
// so the descriptor itself is pointed at /dev/null as well. Standard error keeps working.
static void MuteStandardOutput() {
    if (voka::settings::KeepTraces()) return;
    std::cout.setstate(std::ios::badbit);
    std::fflush(stdout);
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
        ::dup2(devnull, STDOUT_FILENO);
        ::close(devnull);
    }
}

bool DVM_OSX_App::OnInit() {
    MuteStandardOutput();

    if (RefuseSecondInstance(m_checker)) return false;

    wxInitAllImageHandlers();
    voka::update::InitializeNetwork();  // the transfer library is set up on this thread, before any request
    voka::ApplyCompactStyle();

    m_frame = new DVM_OSX_MainFrame(wxString::FromUTF8(kProductName), wxPoint(0, 0), wxSize(920, 680),
                                    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    close_on_signals_.reset(new CloseOnSignals(*m_frame));
    m_frame->Centre(wxBOTH);
    m_frame->Show(true);
    SetTopWindow(m_frame);
    ApplyTestHooks();
    return true;
}

int DVM_OSX_App::OnExit() {
    close_on_signals_.reset();
    delete m_checker;
    m_checker = nullptr;
    return wxApp::OnExit();
}

// Hidden switches for the screenshot script: a page to select and a window to open.
void DVM_OSX_App::ApplyTestHooks() {
    const std::string page = voka::settings::TestPage();
    const std::string window = voka::settings::TestWindow();
    if (page.empty() && window.empty()) return;
    DVM_OSX_MainFrame* frame = m_frame;
    CallAfter([frame, page, window]() {
        if (page == "0" || page == "1" || page == "2") frame->Notebook1->ChangeSelection(page[0] - '0');
        if (window == "selconf") {
            frame->DialogSelConf->Show(true);
        } else if (window == "selconf-step") {
            // The first step of the two-position procedure, as the worker leaves it.
            // Written while hidden, as when the worker answers after the wizard was closed.
            SelConf* w = frame->DialogSelConf;
            w->StaticBitmap1->Show();
            w->StaticText4->SetLabel(selconf_text::kSafeSemi);
            w->ButtonNextStep->SetLabel("Next");
            w->Show(true);
        } else if (window == "selconf-end") {
            // The longest end text the worker writes, as it leaves the wizard.
            SelConf* w = frame->DialogSelConf;
            w->StaticText4->SetForegroundColour(wxColour(255, 0, 0));
            w->StaticText4->SetLabel(
                "Current KARVO firmware does not support selector\ncalibration.\n\nVersion 1.9 or higher is required.");
            w->ButtonNextStep->SetLabel("Close");
            w->ButtonAbort->Disable();
            w->Show(true);
        } else if (window == "manuals") {
            frame->DialogManuals->Show(true);
        } else if (window == "userdata") {
            frame->DialogUserData->Show(true);
        } else if (window == "license") {
            frame->DialogLicense->ShowModal();
        } else if (window == "commerror") {
            frame->DialogErrorSaveConfig->SetErrorLabel("      KARVO is not connected.");
            frame->DialogErrorSaveConfig->ShowModal();
        }
    });
}
