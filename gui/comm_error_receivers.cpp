// Receivers that show modal dialogs on the worker's request: the six communication-error
// dialogs (opened by their start event, closed by their stop event, Abort sets the
// operation's abort byte) and the licence agreement prompt.
#include "gui/main_frame.h"

#include <wx/log.h>

#include "dialogs/comm_error_dialogs.h"
#include "dialogs/license.h"
#include "events.h"
#include "gui/acceptance_marker.h"

template <class Dialog>
void DVM_OSX_MainFrame::RunCommErrorDialog(wxCommandEvent& event, Dialog* dialog, CommandSlot& slot) {
    auto d = TakeWorkerPayload<ErrorDialogTextData>(event);
    if (!d || dialog == nullptr) return;
    dialog->SetErrorLabel(d->text);
    // Queued events, the stop event among them, are delivered inside the modal loop.
    int result = dialog->ShowModal();
    if (result == wxCANCEL) slot.SetAbort();  // Abort or the close box
}

void DVM_OSX_MainFrame::EndCommErrorDialog(wxDialog* dialog) {
    if (dialog != nullptr && dialog->IsModal()) dialog->EndModal(1);
}

#define VOKA_COMM_ERROR_RECEIVERS(Op, DIALOG, CODE)                                         \
    void DVM_OSX_MainFrame::OnMyEvtMessageError##Op##Start(wxCommandEvent& event) {         \
        RunCommErrorDialog(event, DIALOG, KarvoSlots[CODE]);                                \
    }                                                                                       \
    void DVM_OSX_MainFrame::OnMyEvtMessageError##Op##Stop(wxCommandEvent&) { EndCommErrorDialog(DIALOG); }

VOKA_COMM_ERROR_RECEIVERS(SaveConfig, DialogErrorSaveConfig, KCmd_SaveConfig)
VOKA_COMM_ERROR_RECEIVERS(ReadConfig, DialogErrorReadConfig, KCmd_ReadConfig)
VOKA_COMM_ERROR_RECEIVERS(ReadStatistics, DialogErrorReadStatistics, KCmd_ReadStatistics)
VOKA_COMM_ERROR_RECEIVERS(ResetStatistics, DialogErrorResetStatistics, KCmd_ResetStatistics)
VOKA_COMM_ERROR_RECEIVERS(RestoreDefaultConfig, DialogErrorRestoreDefault, KCmd_RestoreFactorySettings)
VOKA_COMM_ERROR_RECEIVERS(ClearErrors, DialogErrorClearErrors, KCmd_ClearErrors)
#undef VOKA_COMM_ERROR_RECEIVERS

void DVM_OSX_MainFrame::OnMyEvtCloseApp(wxCommandEvent&) {
    static bool prompted = false;  // at most one prompt per run
    if (prompted) return;
    prompted = true;
    if (DialogLicense == nullptr) return;
    if (DialogLicense->ShowModal() == wxID_OK) {
        wxLogNull quiet;  // a marker that cannot be made is not reported
        voka::CreateAcceptanceMarker();
        return;
    }
    Close(false);
}
