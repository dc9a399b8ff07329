// The worker thread: its start, its loop over the three command queues and the four
// timers, and its end. It owns the serial line through the device object and changes
// the window only through the posters.
#include "gui/main_frame.h"

#include <cstdio>

#include "dialogs/selconf.h"
#include "events.h"
#include "gui/look_tables.h"

// ---- start (GUI thread) ----

void DVM_OSX_MainFrame::ResolveWorkerControls() {
    // Looks up the controls of both the connected and the disconnected look ahead of time, so that
    // the worker later needs only the map and no window search. StartWorker calls this before the
    // thread exists, so the map is filled without a lock.
    std::vector<LookStep> all;
    auto no_name = [](unsigned) { return std::string(); };
    for (bool connected : {true, false}) {
        for (const LookStep& s : UnitLookSteps(connected, true, no_name)) all.push_back(s);
        for (const LookStep& s : ProgrammerLookSteps(connected)) all.push_back(s);
    }
    // The pages' controls live on the main panel; the secondary windows reuse names.
    wxWindow* root = Panel1 != nullptr ? static_cast<wxWindow*>(Panel1) : static_cast<wxWindow*>(this);
    for (const LookStep& s : all) {
        // Several steps can name the same control; the first lookup stands. A name that is not
        // found is stored as null and is not searched for again.
        if (WorkerControls.count(s.control)) continue;
        WorkerControls[s.control] = wxWindow::FindWindowByName(wxString::FromUTF8(s.control), root);
    }
}

wxWindow* DVM_OSX_MainFrame::WorkerControl(const std::string& name) const {
    // Uses find, not operator[], which would insert missing names and change the map while the
    // worker runs. Callers get null both for an unknown name and for a control that was not found.
    auto it = WorkerControls.find(name);
    return it == WorkerControls.end() ? nullptr : it->second;
}

void DVM_OSX_MainFrame::StartWorker() {
    // The controls, the event bindings and the first search timer are all set up before
    // ThreadHelperStart, because the worker may use them from its first pass.
    ResolveWorkerControls();

    Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &DVM_OSX_MainFrame::OnNotebook1PageChanging, this, ID_NOTEBOOK1);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnReportUserDataClick, this, ID_BUTTON27);
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnQuit, this, idMenuQuit);
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnMenuItem3Selected, this, ID_MENUITEM2);
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnMenuItem2Selected, this, ID_MENUITEM1);
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnMenuItem4Selected, this, ID_MENUITEM3);
    Bind(wxEVT_CLOSE_WINDOW, &DVM_OSX_MainFrame::OnClose, this);

    struct Relay {
        const wxEventType* type;
        void (DVM_OSX_MainFrame::*handler)(wxCommandEvent&);
    };
    static const Relay relays[] = {
        {&MY_EVT_CONF_SEL_START, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorStart},
        {&MY_EVT_CONF_SEL_START2, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorStart2},
        {&MY_EVT_CONF_SEL_SAFE, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSafe},
        {&MY_EVT_CONF_SEL_SEMI, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSemi},
        {&MY_EVT_CONF_SEL_AUTO, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorAuto},
        {&MY_EVT_CONF_SEL_SAFE_SEMI, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSafeSemi},
        {&MY_EVT_CONF_SEL_SEMI_AUTO, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSemiAuto},
        {&MY_EVT_CONF_SEL_UPDATE, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorUpdate},
        {&MY_EVT_CONF_SEL_UPDATE2, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorUpdate2},
        {&MY_EVT_CONF_SEL_ABORT, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorAbort},
    };
    for (const Relay& r : relays)
        Bind(wxEventTypeTag<wxCommandEvent>(*r.type), r.handler, this, ID_DIALOG_CONFIGURE_SELECTOR);

    TimerProgrammerConnection.Start(500);  // first adapter search in half a second
    ThreadHelperStart();
}

void DVM_OSX_MainFrame::ThreadHelperStart() {
    // CreateThread only prepares the thread; Entry starts with Run. A joinable thread is not freed
    // when it ends, so it still has to be waited for.
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR) {
        wxMessageBox("ERROR [CODE: 1]", "Error", wxOK | wxICON_ERROR, nullptr);
        return;
    }
    wxThread* worker = GetThread();
    if (worker == nullptr || worker->Run() != wxTHREAD_NO_ERROR)
        wxMessageBox("ERROR [CODE: 2]", "Error", wxOK | wxICON_ERROR, nullptr);
}

// ---- the thread body ----

void* DVM_OSX_MainFrame::Entry() {
    {
        // The flag is tested and set under one lock, so the request goes out once. The inner block
        // releases the mutex before the endless loop begins.
        wxMutexLocker lock(AgreementPromptMutex);
        if (!AgreementPromptFlag) {
            AgreementPromptFlag = true;
            UpdateGUI_Close_App();  // the window asks for the licence agreement
        }
    }
    for (;;) {
        wxThread* self = GetThread();
        if (self != nullptr && self->TestDestroy()) return nullptr;  // supply and LED as they are

        WorkerPass();
        // Keeps the loop from spinning. As a pass takes at most one record from each queue, five
        // waiting records in one queue need five passes, at least 50 ms.
        wxThread::Sleep(10);

        // Held until the exit commands have been issued, so a thread that waits for this mutex
        // continues only after LeaveWorkerOnExit is done. Both paths must unlock by hand.
        ExitRequestMutex.Lock();
        if (ExitRequestFlag) {
            LeaveWorkerOnExit();
            ExitRequestMutex.Unlock();
            return nullptr;
        }
        ExitRequestMutex.Unlock();
    }
}

void DVM_OSX_MainFrame::WorkerPass() {
    // A timeout of 0 makes each receive return at once, so an empty queue does not hold up the
    // others or the timers. Queues come before timers: an upload start served here has its timer
    // polled in the same pass, and a step record posted then is served in a later pass.
    QueueKCmd k;
    if (QueueKarvoCommands.ReceiveTimeout(0, k) == wxMSGQUEUE_NO_ERROR) ServeKarvoCommand(k);
    QueueRCmd r;
    if (QueueReportCommands.ReceiveTimeout(0, r) == wxMSGQUEUE_NO_ERROR) ServeReportCommand(r);
    QueuePCmd p;
    if (QueueProgrammerCommands.ReceiveTimeout(0, p) == wxMSGQUEUE_NO_ERROR) ServeProgrammerCommand(p);

    DeviceUpgradeGate.Poll(TimerUpgradeDevice, [this] { KarvoSlots[KCmd_UpgradeStep].Post(QueueKarvoCommands); });
    // The connection procedures run inside the pass, so the time they take delays the queues and
    // the upload steps too.
    if (TimerDeviceConnection.IsRunning()) {
        TimerDeviceConnection.Update();
        if (TimerDeviceConnection.IsEvent()) DeviceConnectionProcedure();
    }
    if (TimerProgrammerConnection.IsRunning()) {
        TimerProgrammerConnection.Update();
        if (TimerProgrammerConnection.IsEvent()) ProgrammerConnectionProcedure();
    }
    ProgrammerUpgradeGate.Poll(TimerUpgradeProgrammer,
                               [this] { ProgrammerSlots[PCmd_UpgradeStep].Post(QueueProgrammerCommands); });
}

void DVM_OSX_MainFrame::ServeKarvoCommand(const QueueKCmd& command) {
    // The cast turns a negative code into a large number, -1 into 4294967295, so the single upper
    // bound also rejects it before the code is used as an index into KarvoSlots.
    const uint32_t code = static_cast<uint32_t>(command.code);
    if (code >= KCmd_Count) return;  // not a device command
    switch (code) {
    case KCmd_UpgradeStep:
        // No post callback is given, so even after a step with zero delay the next record comes
        // from the Poll in WorkerPass.
        DeviceUpgradeGate.Serve(TimerUpgradeDevice, [this] { return UpgradeDevice(KarvoSlots[KCmd_UpgradeStep].record); });
        return;
    case KCmd_UpgradeStart:
        UnitUpgrade->UnitUpgradeState = 3;  // BootDevice_Start
        // Keeps DeviceConnectionProcedure from running between the upload steps. The period of 0
        // asks for the first step without delay.
        TimerDeviceConnection.Stop();
        TimerUpgradeDevice.Start(0);
        return;
    case KCmd_UpgradeAbort:
        UnitUpgrade->UnitUpgradeState = 2;  // BootDevice_Abort
        // Only the state changes. The timer is left alone, so while the upload is running the
        // abort is left to a following step.
        return;
    default:
        // Configuration, trouble-code and calibration commands are served by their own
        // work; until then the operation ends at once.
        KarvoSlots[code].SetPending(false);
        return;
    }
}

void DVM_OSX_MainFrame::ServeReportCommand(const QueueRCmd& command) {
    if (command.code != RCmd_Report) return;
    ReportSlot.SetPending(false);  // the report job is served by the report work
}

void DVM_OSX_MainFrame::ServeProgrammerCommand(const QueuePCmd& command) {
    switch (command.code) {
    case PCmd_UpgradeStart:
        AdapterUpgrade->AdapterUpgradeState = 3;  // BootProgrammer_Start
        TimerDeviceConnection.Stop();
        TimerUpgradeProgrammer.Start(0);
        return;
    case PCmd_UpgradeAbort:
        AdapterUpgrade->AdapterUpgradeState = 2;  // BootProgrammer_Abort
        return;
    case PCmd_UpgradeStep:
        // This machine has its own gate and timer, so a queued step of the unit upload does not
        // hold back a step of the adapter upload.
        ProgrammerUpgradeGate.Serve(TimerUpgradeProgrammer,
                                    [this] { return UpgradeProgrammer(ProgrammerSlots[PCmd_UpgradeStep].record); });
        return;
    default:
        return;
    }
}

void DVM_OSX_MainFrame::LeaveWorkerOnExit() {
    // Needed only as an argument of the connection test; its content is not used afterwards.
    // Without an adapter there is nothing to switch off, and the worker ends directly.
    std::string path;
    if (!karvo->IsProgrammerConnected(path)) return;
    // Runs on the worker thread as its last act, after the pass has finished, so no queue or timer
    // work can follow and change the supply or the LED again. Each value is set before the command
    // that goes with it.
    karvo->Set_Ster_Line(0);  // the unit's supply off
    karvo->Command(K_Command_Set_Ster_Line);
    karvo->Set_Led_Color(A_Led_Idle);
    karvo->Command(K_Command_Set_Led_Color);
}
