// The events through which the worker thread changes the window.
//
// The posters (worker/posters.h) hand each change to the window's sink, which queues it
// here. Each change is a heap payload carried as the client data of a wxCommandEvent that is
// queued on the main window; the receiver on the GUI thread applies it and deletes the
// payload. The worker never touches a widget and never shares reference-counted
// toolkit objects with the GUI thread: colours travel as plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/string.h>

#include "device/karvo.h"
#include "worker/event_payloads.h"


// ---- the 44 event types, numbered 0 to 43 in creation order ----
extern const wxEventType MY_EVT_STATIC_TEXT_SET_LABEL;                        // 0
extern const wxEventType MY_EVT_STATIC_TEXT_SHOW;                             // 1
extern const wxEventType MY_EVT_TEXT_CTRL_APPEND_TEXT;                        // 2
extern const wxEventType MY_EVT_GAUGE_SET_RANGE;                              // 3
extern const wxEventType MY_EVT_GAUGE_SET_VALUE;                              // 4
extern const wxEventType MY_EVT_GAUGE_SET_MODIFIED_VALUE;                     // 5
extern const wxEventType MY_EVT_AFTER_UPGRADE_SUCCESS;                        // 6
extern const wxEventType MY_EVT_AFTER_UPGRADE_FAILURE;                        // 7
extern const wxEventType MY_EVT_AFTER_UPGRADE_PROG_SUCCESS;                   // 8
extern const wxEventType MY_EVT_AFTER_UPGRADE_PROG_FAILURE;                   // 9
extern const wxEventType MY_EVT_AFTER_KARVO_CONFIG_READ;                      // 10
extern const wxEventType MY_EVT_AFTER_KARVO_RESTORE_DEFAULT_SETTINGS;         // 11
extern const wxEventType MY_EVT_AFTER_KARVO_STATISTICS_READ;                  // 12
extern const wxEventType MY_EVT_STATIC_BOX_SET_FOREGROUND_COLOUR;             // 13
extern const wxEventType MY_EVT_STATIC_BOX_SHOW;                              // 14
extern const wxEventType MY_EVT_RADIO_BOX_SET_ENABLE;                         // 15
extern const wxEventType MY_EVT_RADIO_BOX_SHOW;                               // 16
extern const wxEventType MY_EVT_RADIO_BOX_BUTTON_SET_ENABLE;                  // 17
extern const wxEventType MY_EVT_RADIO_BUTTON_SET_ENABLE;                      // 18
extern const wxEventType MY_EVT_BUTTON_SET_ENABLE;                            // 19
extern const wxEventType MY_EVT_BUTTON_SET_LABEL;                             // 20
extern const wxEventType MY_EVT_BUTTON_SET_FOCUS;                             // 21
extern const wxEventType MY_EVT_AFTER_KARVO_ERRORS_READ;                      // 22
extern const wxEventType MY_EVT_AFTER_KARVO_CONNECT;                          // 23
extern const wxEventType MY_EVT_AFTER_PROGRAMMING_CARD_CONNECT;               // 24
extern const wxEventType MY_EVT_AFTER_USB_DROMO_CONNECT;                      // 25
extern const wxEventType MY_EVT_PANEL_SET_COLOR;                              // 26
extern const wxEventType MY_EVT_STATIC_BITMAP_SHOW;                           // 27
extern const wxEventType MY_EVT_COMBO_BOX_SET_ENABLE;                         // 28
extern const wxEventType MY_EVT_COMBO_BOX_CLEAR;                              // 29
extern const wxEventType MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_START;              // 30
extern const wxEventType MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_STOP;               // 31
extern const wxEventType MY_EVT_MESSAGE_ERROR_READ_CONFIG_START;              // 32
extern const wxEventType MY_EVT_MESSAGE_ERROR_READ_CONFIG_STOP;               // 33
extern const wxEventType MY_EVT_MESSAGE_ERROR_READ_STATISTICS_START;          // 34
extern const wxEventType MY_EVT_MESSAGE_ERROR_READ_STATISTICS_STOP;           // 35
extern const wxEventType MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_START;         // 36
extern const wxEventType MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_STOP;          // 37
extern const wxEventType MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_START;   // 38
extern const wxEventType MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_STOP;    // 39
extern const wxEventType MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_START;             // 40
extern const wxEventType MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_STOP;              // 41
extern const wxEventType MY_EVT_CLOSE_APP;                                    // 42
extern const wxEventType MY_EVT_LOAD_DEFAULT_SETTINGS;                        // 43

constexpr int kWorkerEventTypeCount = 44;

// ---- colours between plain values and the toolkit's (GUI thread only) ----
inline EvtColour EvtColourFrom(const wxColour& c) { return EvtColour(c.Red(), c.Green(), c.Blue(), c.Alpha()); }
inline wxColour ToColour(const EvtColour& c) { return wxColour(c.r, c.g, c.b, c.a); }

// ---- the table of the 44 types ----
struct WorkerEventInfo {
    const wxEventType* type;
    const char* name;
};

// Entry k describes type k (kind k of enum WorkerEvent); null outside 0..43.
const WorkerEventInfo* WorkerEventAt(int k);
// Position of an event type among the 44, or -1.
int WorkerEventIndex(wxEventType type);

// Takes the payload out of an event: the returned owner deletes it on every path.
template <class T>
struct WorkerPayloadDeleter {
    void operator()(T* p) const {
        if (p != nullptr) WorkerPayloadCounted(-1);
        delete p;
    }
};
template <class T>
using WorkerPayload = std::unique_ptr<T, WorkerPayloadDeleter<T>>;

template <class T>
WorkerPayload<T> TakeWorkerPayload(wxCommandEvent& event) {
    T* p = static_cast<T*>(event.GetClientData());
    event.SetClientData(nullptr);
    return WorkerPayload<T>(p);
}

// The window's sink: queues the event of `kind` carrying `payload` on `handler` (a kind
// outside 0..43 frees the payload).
void QueueWorkerKind(wxEvtHandler* handler, int kind, void* payload);

// Creates the command event of `type` (window id 0) carrying `payload` and queues it on
// `handler`, which takes the event. Never waits for the GUI thread.
void QueueWorkerEvent(wxEvtHandler* handler, wxEventType type, void* payload);

// Frees the payloads of worker events still waiting in `pending` (events dropped with
// the window) and clears their client data. Called once the worker has ended.
void FreePendingWorkerPayloads(wxList* pending);

// An 8-bit text for a label: read as UTF-8; bytes that are not UTF-8 (a device's raw
// text) are shown one character per byte instead of vanishing. Zero bytes (the filling
// of a device's fixed-width texts) are left out: the toolkit takes no text with them.
wxString LabelText(const std::string& text);
