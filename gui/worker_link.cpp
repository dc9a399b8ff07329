// The window's side of the worker: the thread that runs it, the sink its posters hand
// their changes to, and the look-up from control identifiers to widgets.
#include "gui/main_frame.h"

#include "events.h"

void DVM_OSX_MainFrame::StartWorker() {
    TimerProgrammerConnection.Start(500);  // first adapter search in half a second
    ThreadHelperStart();
}

void DVM_OSX_MainFrame::ThreadHelperStart() {
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR) {
        wxMessageBox("ERROR [CODE: 1]", "Error", wxOK | wxICON_ERROR, nullptr);
        return;
    }
    wxThread* thread = GetThread();
    if (thread == nullptr || thread->Run() != wxTHREAD_NO_ERROR)
        wxMessageBox("ERROR [CODE: 2]", "Error", wxOK | wxICON_ERROR, nullptr);
}

void* DVM_OSX_MainFrame::Entry() {
    worker.Entry([this] {
        wxThread* self = GetThread();
        return self != nullptr && self->TestDestroy();
    });
    return nullptr;
}

void DVM_OSX_MainFrame::QueueWorkerPayload(int kind, void* payload) {
    // The live view's labels may be merged or parked; everything else is queued as it is.
    LiveLabelMerges.Offer(kind, payload, [this](int k, void* p) { QueueWorkerKind(this, k, p); });
}

wxWindow* DVM_OSX_MainFrame::ControlById(long id) {
    if (id == 0) return nullptr;
    auto it = WorkerControls.find(id);
    if (it != WorkerControls.end()) return it->second;
    wxWindow* w = wxWindow::FindWindowById(id, this);
    if (w != nullptr) WorkerControls[id] = w;
    return w;
}
