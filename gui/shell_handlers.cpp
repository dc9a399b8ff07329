// The page guard of the main notebook, the User Data button, the menu commands, the
// window's close handler and the relays of the selector calibration wizard.
#include "gui/main_frame.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "dialogs/manuals.h"
#include "dialogs/report_userdata.h"
#include "dialogs/selconf.h"
#include "events.h"
#include "settings.h"

namespace {

// How long closing the window waits for the worker to end.
constexpr int kWorkerEndWaitMs = 5000;

void SetMessageLine(wxStaticText* line, const wxColour& colour, const char* text) {
    if (line == nullptr) return;
    line->SetForegroundColour(colour);
    line->SetLabelText(wxString::FromUTF8(text));
}

}  // namespace

void DVM_OSX_MainFrame::OnNotebook1PageChanging(wxBookCtrlEvent& event) {
    const bool card = ConnectedDeviceID.load() == DeviceID_ProgrammingCard;
    const bool blocked = FirmwareBlocked.load();
    if (card) SetMessageLine(StaticText70, *wxBLACK, "Other tabs are currently not available.");
    if (blocked)
        SetMessageLine(StaticText70, *wxRED,
                       "Unsupported KARVO firmware - contact with VOKA to get more information.");
    const bool veto = UpgradeRunning || card || blocked;
    Notebook1Gate.Changing(veto);
    if (veto) {
        event.Veto();
        // GTK switches the page before it reports the change, and a veto does not undo
        // that: put the old page back once the switch is done.
        const int old_page = event.GetOldSelection();
        wxNotebook* book = Notebook1;
        if (book != nullptr && old_page >= 0)
            book->CallAfter([book, old_page] {
                if (book->GetSelection() != old_page && static_cast<size_t>(old_page) < book->GetPageCount())
                    book->ChangeSelection(old_page);
            });
        return;
    }
    SetMessageLine(StaticText70, *wxBLACK, "");
}

void DVM_OSX_MainFrame::OnBtnReportUserDataClick(wxCommandEvent&) {
    if (DialogUserData != nullptr) DialogUserData->Show();
    SetMessageLine(StaticText70, *wxBLACK, "");
}

void DVM_OSX_MainFrame::OnQuit(wxCommandEvent&) {
    // An upload (its download included) refuses; the window's close button still closes.
    // A check closes as the close button does.
    const bool check_only = ServerRequestHold != nullptr && !ServerRequestHold->ForUpload();
    if (UpgradeRunning && !check_only) return;
    Close(false);
}

void DVM_OSX_MainFrame::OnMenuItem3Selected(wxCommandEvent&) {
    if (DialogSelConf != nullptr) DialogSelConf->Show();
}

void DVM_OSX_MainFrame::OnMenuItem4Selected(wxCommandEvent&) {
    if (DialogManuals != nullptr) DialogManuals->Show();
}

void DVM_OSX_MainFrame::OnMenuItem2Selected(wxCommandEvent&) {
    std::string text = std::string("VOKA Control Dororav") + " BETA v" + "1.1" + "\n\n" + voka::settings::AboutText();
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8("About VOKA Control Dororav"), wxOK, nullptr);
}

void DVM_OSX_MainFrame::OnClose(wxCloseEvent&) {
    std::printf("start MyMainAppFrame::OnClose\n");
    // A request to the update server ends at once; the window closes as on any close.
    EndServerRequest();
    {
        wxMutexLocker lock(ExitRequestMutex);
        ExitRequestFlag = true;
    }
    worker.LoopWake.Notify();  // the worker may be asleep until its next timer
    std::printf("czekam na zamkniecie watku dodatkowego\n");
    wxThread* worker = GetThread();  // read under the helper's critical section
    if (worker != nullptr && worker->IsRunning()) {
        // The worker ends after the pass in progress and the shut-down frames; every wait
        // on the line has its bound, yet a pass may run long (a report's pause, a slow
        // bootloader command). The window waits that long at most: the worker and the
        // window share their state, so without the worker's end the program ends at once.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerEndWaitMs);
        while (worker->IsRunning() && std::chrono::steady_clock::now() < give_up) wxMilliSleep(10);
        if (worker->IsRunning()) {
            std::printf("the worker did not end within %d ms: the program ends without it\n", kWorkerEndWaitMs);
            std::fflush(stdout);
            std::_Exit(0);
        }
        worker->Wait(wxTHREAD_WAIT_BLOCK);
    }
    std::printf("zamknieto watek dodatkowy, Destroy()\n");
    std::fflush(stdout);
    // The worker has ended: nothing is queued any more; events still waiting go with
    // the window, their payloads are freed here.
    FreeQueuedWorkerEvents();
    Destroy();  // never vetoed
}

// ---- wizard relays: one device command per press while none is pending ----

#define VOKA_WIZARD_RELAY(Handler, CODE) \
    void DVM_OSX_MainFrame::Handler(wxCommandEvent&) { KarvoSlots[CODE].PostIfIdle(QueueKarvoCommands, true); }

VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorStart, KCmd_SelStart)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorStart2, KCmd_SelStart2)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorSafe, KCmd_SelSafe)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorSemi, KCmd_SelSemi)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorAuto, KCmd_SelAuto)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorSafeSemi, KCmd_SelSafeSemi)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorSemiAuto, KCmd_SelSemiAuto)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorUpdate, KCmd_SelUpdate)
VOKA_WIZARD_RELAY(OnMyEvtDialogConfigureSelectorUpdate2, KCmd_SelUpdate2)
#undef VOKA_WIZARD_RELAY

void DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorAbort(wxCommandEvent&) {}

// Clears the e-mail field's hint on a click and gives it the focus (not bound: a click
// on the field changes nothing).
void DVM_OSX_MainFrame::OnTcUpdateEmailClick(wxMouseEvent&) {
    if (TextCtrl5 == nullptr) return;
    if (TextCtrl5->GetValue() == wxString::FromUTF8("Enter your email here")) TextCtrl5->SetValue(wxString());
    TextCtrl5->SetFocus();
}
