// The 44 worker-to-window event types, created in this order during static
// initialisation, and the table that knows each type's payload.
#include "events.h"

#include <algorithm>
#include <atomic>

// One definition per type, in order: the toolkit numbers them as they are created.
const wxEventType MY_EVT_STATIC_TEXT_SET_LABEL = wxNewEventType();
// wxNewEventType hands out the next free number at each call, so the values depend on what was
// created before. Code should identify a type by its position, found with WorkerEventIndex, and
// not by a fixed number.
const wxEventType MY_EVT_STATIC_TEXT_SHOW = wxNewEventType();
const wxEventType MY_EVT_TEXT_CTRL_APPEND_TEXT = wxNewEventType();
const wxEventType MY_EVT_GAUGE_SET_RANGE = wxNewEventType();
const wxEventType MY_EVT_GAUGE_SET_VALUE = wxNewEventType();
const wxEventType MY_EVT_GAUGE_SET_MODIFIED_VALUE = wxNewEventType();
const wxEventType MY_EVT_AFTER_UPGRADE_SUCCESS = wxNewEventType();
const wxEventType MY_EVT_AFTER_UPGRADE_FAILURE = wxNewEventType();
const wxEventType MY_EVT_AFTER_UPGRADE_PROG_SUCCESS = wxNewEventType();
const wxEventType MY_EVT_AFTER_UPGRADE_PROG_FAILURE = wxNewEventType();
const wxEventType MY_EVT_AFTER_KARVO_CONFIG_READ = wxNewEventType();
const wxEventType MY_EVT_AFTER_KARVO_RESTORE_DEFAULT_SETTINGS = wxNewEventType();
const wxEventType MY_EVT_AFTER_KARVO_STATISTICS_READ = wxNewEventType();
const wxEventType MY_EVT_STATIC_BOX_SET_FOREGROUND_COLOUR = wxNewEventType();
const wxEventType MY_EVT_STATIC_BOX_SHOW = wxNewEventType();
const wxEventType MY_EVT_RADIO_BOX_SET_ENABLE = wxNewEventType();
const wxEventType MY_EVT_RADIO_BOX_SHOW = wxNewEventType();
const wxEventType MY_EVT_RADIO_BOX_BUTTON_SET_ENABLE = wxNewEventType();
const wxEventType MY_EVT_RADIO_BUTTON_SET_ENABLE = wxNewEventType();
const wxEventType MY_EVT_BUTTON_SET_ENABLE = wxNewEventType();
const wxEventType MY_EVT_BUTTON_SET_LABEL = wxNewEventType();
const wxEventType MY_EVT_BUTTON_SET_FOCUS = wxNewEventType();
const wxEventType MY_EVT_AFTER_KARVO_ERRORS_READ = wxNewEventType();
const wxEventType MY_EVT_AFTER_KARVO_CONNECT = wxNewEventType();
const wxEventType MY_EVT_AFTER_PROGRAMMING_CARD_CONNECT = wxNewEventType();
const wxEventType MY_EVT_AFTER_USB_DROMO_CONNECT = wxNewEventType();
const wxEventType MY_EVT_PANEL_SET_COLOR = wxNewEventType();
const wxEventType MY_EVT_STATIC_BITMAP_SHOW = wxNewEventType();
const wxEventType MY_EVT_COMBO_BOX_SET_ENABLE = wxNewEventType();
const wxEventType MY_EVT_COMBO_BOX_CLEAR = wxNewEventType();
// From here to position 41 the types come in pairs, START at the even position and STOP at the odd
// one after it, as 30 and 31 for saving.
const wxEventType MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_START = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_STOP = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_READ_CONFIG_START = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_READ_CONFIG_STOP = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_READ_STATISTICS_START = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_READ_STATISTICS_STOP = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_START = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_STOP = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_START = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_STOP = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_START = wxNewEventType();
const wxEventType MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_STOP = wxNewEventType();
const wxEventType MY_EVT_CLOSE_APP = wxNewEventType();
// Position 43, the last. A type added after it also needs a declaration in the header, a row in
// kWorkerEvents and a higher kWorkerEventTypeCount.
const wxEventType MY_EVT_LOAD_DEFAULT_SETTINGS = wxNewEventType();

namespace {


// A row's position is the kind used by QueueWorkerKind and FreeWorkerPayload, so the rows must
// keep the order of the definitions above. Rows hold the address of each type, and the number is
// read at lookup, after it has been assigned. The array has a fixed size: a surplus row does not
// compile, but a forgotten one leaves a null `type` that WorkerEventIndex would dereference.
const WorkerEventInfo kWorkerEvents[kWorkerEventTypeCount] = {
    {&MY_EVT_STATIC_TEXT_SET_LABEL, "MY_EVT_STATIC_TEXT_SET_LABEL"},
    {&MY_EVT_STATIC_TEXT_SHOW, "MY_EVT_STATIC_TEXT_SHOW"},
    {&MY_EVT_TEXT_CTRL_APPEND_TEXT, "MY_EVT_TEXT_CTRL_APPEND_TEXT"},
    {&MY_EVT_GAUGE_SET_RANGE, "MY_EVT_GAUGE_SET_RANGE"},
    {&MY_EVT_GAUGE_SET_VALUE, "MY_EVT_GAUGE_SET_VALUE"},
    {&MY_EVT_GAUGE_SET_MODIFIED_VALUE, "MY_EVT_GAUGE_SET_MODIFIED_VALUE"},
    {&MY_EVT_AFTER_UPGRADE_SUCCESS, "MY_EVT_AFTER_UPGRADE_SUCCESS"},
    {&MY_EVT_AFTER_UPGRADE_FAILURE, "MY_EVT_AFTER_UPGRADE_FAILURE"},
    {&MY_EVT_AFTER_UPGRADE_PROG_SUCCESS, "MY_EVT_AFTER_UPGRADE_PROG_SUCCESS"},
    {&MY_EVT_AFTER_UPGRADE_PROG_FAILURE, "MY_EVT_AFTER_UPGRADE_PROG_FAILURE"},
    {&MY_EVT_AFTER_KARVO_CONFIG_READ, "MY_EVT_AFTER_KARVO_CONFIG_READ"},
    {&MY_EVT_AFTER_KARVO_RESTORE_DEFAULT_SETTINGS, "MY_EVT_AFTER_KARVO_RESTORE_DEFAULT_SETTINGS"},
    {&MY_EVT_AFTER_KARVO_STATISTICS_READ, "MY_EVT_AFTER_KARVO_STATISTICS_READ"},
    {&MY_EVT_STATIC_BOX_SET_FOREGROUND_COLOUR, "MY_EVT_STATIC_BOX_SET_FOREGROUND_COLOUR"},
    {&MY_EVT_STATIC_BOX_SHOW, "MY_EVT_STATIC_BOX_SHOW"},
    {&MY_EVT_RADIO_BOX_SET_ENABLE, "MY_EVT_RADIO_BOX_SET_ENABLE"},
    {&MY_EVT_RADIO_BOX_SHOW, "MY_EVT_RADIO_BOX_SHOW"},
    {&MY_EVT_RADIO_BOX_BUTTON_SET_ENABLE, "MY_EVT_RADIO_BOX_BUTTON_SET_ENABLE"},
    {&MY_EVT_RADIO_BUTTON_SET_ENABLE, "MY_EVT_RADIO_BUTTON_SET_ENABLE"},
    {&MY_EVT_BUTTON_SET_ENABLE, "MY_EVT_BUTTON_SET_ENABLE"},
    {&MY_EVT_BUTTON_SET_LABEL, "MY_EVT_BUTTON_SET_LABEL"},
    {&MY_EVT_BUTTON_SET_FOCUS, "MY_EVT_BUTTON_SET_FOCUS"},
    {&MY_EVT_AFTER_KARVO_ERRORS_READ, "MY_EVT_AFTER_KARVO_ERRORS_READ"},
    {&MY_EVT_AFTER_KARVO_CONNECT, "MY_EVT_AFTER_KARVO_CONNECT"},
    {&MY_EVT_AFTER_PROGRAMMING_CARD_CONNECT, "MY_EVT_AFTER_PROGRAMMING_CARD_CONNECT"},
    {&MY_EVT_AFTER_USB_DROMO_CONNECT, "MY_EVT_AFTER_USB_DROMO_CONNECT"},
    {&MY_EVT_PANEL_SET_COLOR, "MY_EVT_PANEL_SET_COLOR"},
    {&MY_EVT_STATIC_BITMAP_SHOW, "MY_EVT_STATIC_BITMAP_SHOW"},
    {&MY_EVT_COMBO_BOX_SET_ENABLE, "MY_EVT_COMBO_BOX_SET_ENABLE"},
    {&MY_EVT_COMBO_BOX_CLEAR, "MY_EVT_COMBO_BOX_CLEAR"},
    {&MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_START, "MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_START"},
    {&MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_STOP, "MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_STOP"},
    {&MY_EVT_MESSAGE_ERROR_READ_CONFIG_START, "MY_EVT_MESSAGE_ERROR_READ_CONFIG_START"},
    {&MY_EVT_MESSAGE_ERROR_READ_CONFIG_STOP, "MY_EVT_MESSAGE_ERROR_READ_CONFIG_STOP"},
    {&MY_EVT_MESSAGE_ERROR_READ_STATISTICS_START, "MY_EVT_MESSAGE_ERROR_READ_STATISTICS_START"},
    {&MY_EVT_MESSAGE_ERROR_READ_STATISTICS_STOP, "MY_EVT_MESSAGE_ERROR_READ_STATISTICS_STOP"},
    {&MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_START, "MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_START"},
    {&MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_STOP, "MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_STOP"},
    {&MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_START, "MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_START"},
    {&MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_STOP, "MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_STOP"},
    {&MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_START, "MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_START"},
    {&MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_STOP, "MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_STOP"},
    {&MY_EVT_CLOSE_APP, "MY_EVT_CLOSE_APP"},
    {&MY_EVT_LOAD_DEFAULT_SETTINGS, "MY_EVT_LOAD_DEFAULT_SETTINGS"},
};

}  // namespace



// Positions 0 to 43 give a row of the static table, which callers must not free; -1 and 44 give
// null. Callers can therefore pass on the result of WorkerEventIndex unchecked and test only the
// pointer.
const WorkerEventInfo* WorkerEventAt(int k) {
    if (k < 0 || k >= kWorkerEventTypeCount) return nullptr;
    return &kWorkerEvents[k];
}

// Compares the numbers behind the table's pointers one by one. Event types that are not in the
// table, such as the toolkit's own, give -1.
int WorkerEventIndex(wxEventType type) {
    for (int k = 0; k < kWorkerEventTypeCount; ++k)
        if (*kWorkerEvents[k].type == type) return k;
    return -1;
}

// The handler must not be null here; QueueWorkerKind is the entry that checks for it. From this
// call on the payload belongs to the event's receiver.
void QueueWorkerEvent(wxEvtHandler* handler, wxEventType type, void* payload) {
    // On the heap because QueueEvent takes ownership and the toolkit deletes the event once it is
    // handled. That deletion does not free the client data, so the receiver has to take it out
    // with TakeWorkerPayload.
    wxCommandEvent* event = new wxCommandEvent(type, 0);
    event->SetClientData(payload);
    // QueueEvent may be called from another thread and returns at once. The event must not be
    // touched afterwards, as the GUI thread may already have handled and deleted it.
    handler->QueueEvent(event);
}

// Takes over the payload whatever happens: it is either queued with the event or freed, so the
// caller must not use it after the call.
void QueueWorkerKind(wxEvtHandler* handler, int kind, void* payload) {
    const WorkerEventInfo* info = WorkerEventAt(kind);
    // Without a row there is no event type to send, and without a handler nobody would receive the
    // payload, so it is released here instead of leaking.
    if (info == nullptr || handler == nullptr) {
        FreeWorkerPayload(kind, payload);
        return;
    }
    QueueWorkerEvent(handler, *info->type, payload);
}

// Frees only what the events carry. The list and the events in it remain with their owner. The
// worker must have ended, because an event queued during the walk could change the list or be
// missed.
void FreePendingWorkerPayloads(wxList* pending) {
    if (pending == nullptr) return;
    for (wxList::compatibility_iterator node = pending->GetFirst(); node; node = node->GetNext()) {
        wxEvent* event = static_cast<wxEvent*>(node->GetData());
        // For an event that is not one of the 44 the index is -1 and the row is null, so the check
        // below passes over it and leaves its client data alone.
        const WorkerEventInfo* info = WorkerEventAt(WorkerEventIndex(event->GetEventType()));
        wxCommandEvent* command = dynamic_cast<wxCommandEvent*>(event);
        if (info == nullptr || command == nullptr) continue;
        // Client data is an untyped pointer; the position found for the event type is the kind
        // that tells FreeWorkerPayload what it is freeing.
        FreeWorkerPayload(WorkerEventIndex(event->GetEventType()), command->GetClientData());
        // The event itself lives on in the list, so clearing the pointer keeps anything that
        // handles it later from reaching freed memory.
        command->SetClientData(nullptr);
    }
}

// Works on a copy in three steps: drop the zero bytes, try UTF-8, then fall back to one character
// per byte.
wxString LabelText(const std::string& raw) {
    std::string text = raw;
    // Removes zero bytes wherever they stand, not just at the end: the bytes A, B, 0, C, 0, 0
    // become ABC.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    // With empty text out of the way, an empty result from FromUTF8 below can only mean that the
    // bytes were not valid UTF-8.
    if (text.empty()) return wxString();
    wxString s = wxString::FromUTF8(text.data(), text.size());
    // The fallback covers the whole text, not just the bad bytes. C3 A9 alone is valid and shows
    // as one character, but C3 A9 FF fails as UTF-8 and shows as three.
    if (s.empty()) s = wxString::From8BitData(text.data(), text.size());
    return s;
}
