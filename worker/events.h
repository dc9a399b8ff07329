// The events through which the worker thread changes the window.
//
// Each change is a heap payload carried as the client data of a wxCommandEvent that is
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

#include "karvo.h"

class wxStaticText;
class wxTextCtrl;
class wxGauge;
class wxStaticBox;
class wxRadioBox;
class wxRadioButton;
class wxButton;
class wxPanel;
class wxStaticBitmap;
class wxComboBox;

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

// ---- plain colour values ----
struct EvtColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr EvtColour() = default;
    constexpr EvtColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}
    // Reads the components of a toolkit colour (GUI thread only).
    static EvtColour From(const wxColour& c) { return EvtColour(c.Red(), c.Green(), c.Blue(), c.Alpha()); }
    wxColour ToColour() const { return wxColour(r, g, b, a); }
    bool operator==(const EvtColour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const EvtColour& o) const { return !(*this == o); }
};

namespace evtcolour {
constexpr EvtColour Black{0, 0, 0};
constexpr EvtColour White{255, 255, 255};
constexpr EvtColour Red{255, 0, 0};
constexpr EvtColour Green{0, 160, 0};
constexpr EvtColour Grey{171, 171, 171};
constexpr EvtColour Orange{255, 102, 0};
}  // namespace evtcolour

// ---- payload records (value-initialised: zero before their fields are set) ----

// Types 0 and 1.
struct StaticTextData {
    wxStaticText* control = nullptr;
    wxString label;
    EvtColour colour;
    bool show = false;
};

// Type 2.
struct TextCtrlData {
    wxTextCtrl* control = nullptr;
    wxString text;
};

// Types 3, 4 and 5.
struct GaugeData {
    wxGauge* gauge = nullptr;
    int32_t delta = 0;
    uint32_t range = 0;
    uint32_t value = 0;
};

// Types 6 to 9. `fromWeb`: the image came from the update server (the receivers then
// leave the Update button disabled until a new check). Type 6 also carries the new
// version number.
struct UpgradeResultData {
    bool fromWeb = false;
    double version = 0.0;
};

// Type 10: the 19 configuration bytes at the moment of posting.
struct KarvoConfigData {
    uint8_t parameters[11] = {};  // Parameter 0..10
    uint8_t cycle_detection = 0;
    uint8_t block_shot = 0;
    uint8_t rifle_type = 0;
    uint8_t sniper_delay = 0;  // bit 7: VIB
    uint8_t aug_mode = 0;
    uint8_t aug_config1 = 0;
    uint8_t aug_config2 = 0;
    uint8_t trigger_equalizer = 0;
};

// Type 11: the live trigger-sensor bits.
struct TriggerStateData {
    uint8_t trigger_state = 0;
};

// Type 12 carries a copy of StatisticKarvoData (karvo.h).

// Types 13 and 14.
struct StaticBoxData {
    wxStaticBox* box = nullptr;
    bool show = false;
    EvtColour colour;
};

// Types 15, 16 and 17.
struct RadioBoxData {
    wxRadioBox* box = nullptr;
    bool enable = false;
    bool show = false;
    uint8_t item = 0;
};

// Type 18.
struct RadioButtonData {
    wxRadioButton* button = nullptr;
    bool enable = false;
};

// Types 19, 20 and 21. The label is UTF-8.
struct ButtonData {
    wxButton* button = nullptr;
    bool enable = false;
    std::string label;
};

// Type 22: one flag per trouble code 0..29.
struct KarvoErrorsData {
    uint8_t active[30] = {};
};

// Types 23 and 24 (the card fills only the first four fields).
struct KarvoConnectData {
    int32_t device = DeviceID_None;
    bool software_ok = false;
    std::string serial;
    std::string version_number;
    bool blocking = false;
    uint8_t trigger_state = 0;
    uint8_t sensitivity = 0;
    uint8_t aug_mode = 0;
    uint8_t aug_config1 = 0;
    uint8_t aug_config2 = 0;
};

// Type 25.
struct UsbDromoConnectData {
    bool application_running = false;
};

// Type 26.
struct PanelColourData {
    wxPanel* panel = nullptr;
    EvtColour colour;
};

// Type 27.
struct StaticBitmapData {
    wxStaticBitmap* bitmap = nullptr;
    bool show = false;
};

// Types 28 and 29.
struct ComboBoxData {
    wxComboBox* combo = nullptr;
    bool enable = false;
};

// Types 30, 32, 34, 36, 38 and 40: the text of the communication-error dialog (UTF-8).
struct ErrorDialogTextData {
    std::string text;
};

// Type 43.
struct DefaultTriggerData {
    uint8_t sensitivity = 0;
    uint8_t aug_mode = 0;
    uint8_t aug_config1 = 0;
    uint8_t aug_config2 = 0;
};

// ---- the table of the 44 types ----
struct WorkerEventInfo {
    const wxEventType* type;
    const char* name;
    // Deletes a payload of this type (no-op for the types without payload).
    void (*free_payload)(void*);
};

// Entry k describes type k; null outside 0..43.
const WorkerEventInfo* WorkerEventAt(int k);
// Position of an event type among the 44, or -1.
int WorkerEventIndex(wxEventType type);

// Number of payloads allocated by the posters and not yet freed (for tests and traces).
long WorkerPayloadsOutstanding();

// Counts allocations (+1) and deletions (-1) of payloads.
void WorkerPayloadCounted(int delta);

// Allocates a zeroed payload and counts it; every payload comes from here.
template <class T>
T* NewWorkerPayload() {
    WorkerPayloadCounted(+1);
    return new T();
}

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

// Creates the command event of `type` (window id 0) carrying `payload` and queues it on
// `handler`, which takes the event. Never waits for the GUI thread.
void QueueWorkerEvent(wxEvtHandler* handler, wxEventType type, void* payload);

// Frees the payloads of worker events still waiting in `pending` (events dropped with
// the window) and clears their client data. Called once the worker has ended.
void FreePendingWorkerPayloads(wxList* pending);

// An 8-bit text for a label: read as UTF-8; bytes that are not UTF-8 (a device's raw
// text) are shown one character per byte instead of vanishing.
wxString LabelText(const std::string& text);
