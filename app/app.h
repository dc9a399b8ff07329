// The application object: single-instance lock, image handlers, main window.
#pragma once

#include <string>

#include <wx/wx.h>
#include <wx/snglinst.h>

class DVM_OSX_MainFrame;

// The single-instance lock name for a login name.
wxString InstanceLockName(const wxString& user);

class DVM_OSX_App : public wxApp {
public:
    virtual bool OnInit() wxOVERRIDE;
    virtual int OnExit() wxOVERRIDE;
    virtual ~DVM_OSX_App();

    // Whether another instance of this user holds the lock; creates the checker. A lock
    // that cannot be set up counts as no other instance.
    bool AnotherInstanceRunning();

    wxSingleInstanceChecker* m_checker = nullptr;
    DVM_OSX_MainFrame* m_frame = nullptr;

private:
    void ApplyTestHooks();
};

wxDECLARE_APP(DVM_OSX_App);
