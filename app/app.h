// The application object: single-instance lock, image handlers, main window.
#pragma once

#include <memory>
#include <string>

#include <wx/wx.h>
#include <wx/snglinst.h>

#include "app/close_signals.h"

class DVM_OSX_MainFrame;

// The single-instance lock name for a login name.
wxString InstanceLockName(const wxString& user);

// Takes the single-instance lock of this user into `checker`. When another instance
// holds it, shows the refusal, deletes the checker (null again) and returns true. A
// lock that cannot be set up counts as no other instance.
bool RefuseSecondInstance(wxSingleInstanceChecker*& checker);

class DVM_OSX_App : public wxApp {
public:
    virtual bool OnInit() wxOVERRIDE;
    virtual int OnExit() wxOVERRIDE;
    virtual ~DVM_OSX_App();

    wxSingleInstanceChecker* m_checker = nullptr;
    DVM_OSX_MainFrame* m_frame = nullptr;

private:
    void ApplyTestHooks();

    // SIGTERM, SIGINT and SIGHUP close the main window as its close button does.
    std::unique_ptr<CloseOnSignals> close_on_signals_;
};

wxDECLARE_APP(DVM_OSX_App);
