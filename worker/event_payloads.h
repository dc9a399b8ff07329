// What the worker hands the window: the kinds of the 44 worker-to-window events, in the
// order the toolkit creates their types, and the payload record of each kind.
//
// Nothing here knows a widget: a control is named by its identifier (worker/frame_ids.h)
// and texts are 8-bit strings (UTF-8, or a device's raw bytes, which the window shows
// byte for byte). Colours are plain values.
#pragma once

#include <cstdint>
#include <string>

#include "karvo.h"

// ---- the 44 kinds, numbered 0 to 43 ----
enum WorkerEvent : int {
    WorkerEvt_StaticTextSetLabel = 0,
    WorkerEvt_StaticTextShow = 1,
    WorkerEvt_TextCtrlAppendText = 2,
    WorkerEvt_GaugeSetRange = 3,
    WorkerEvt_GaugeSetValue = 4,
    WorkerEvt_GaugeSetModifiedValue = 5,
    WorkerEvt_AfterUpgradeSuccess = 6,
    WorkerEvt_AfterUpgradeFailure = 7,
    WorkerEvt_AfterUpgradeProgSuccess = 8,
    WorkerEvt_AfterUpgradeProgFailure = 9,
    WorkerEvt_AfterKarvoConfigRead = 10,
    WorkerEvt_AfterKarvoRestoreDefaultSettings = 11,
    WorkerEvt_AfterKarvoStatisticsRead = 12,
    WorkerEvt_StaticBoxSetForegroundColour = 13,
    WorkerEvt_StaticBoxShow = 14,
    WorkerEvt_RadioBoxSetEnable = 15,
    WorkerEvt_RadioBoxShow = 16,
    WorkerEvt_RadioBoxButtonSetEnable = 17,
    WorkerEvt_RadioButtonSetEnable = 18,
    WorkerEvt_ButtonSetEnable = 19,
    WorkerEvt_ButtonSetLabel = 20,
    WorkerEvt_ButtonSetFocus = 21,
    WorkerEvt_AfterKarvoErrorsRead = 22,
    WorkerEvt_AfterKarvoConnect = 23,
    WorkerEvt_AfterProgrammingCardConnect = 24,
    WorkerEvt_AfterUsbDromoConnect = 25,
    WorkerEvt_PanelSetColor = 26,
    WorkerEvt_StaticBitmapShow = 27,
    WorkerEvt_ComboBoxSetEnable = 28,
    WorkerEvt_ComboBoxClear = 29,
    WorkerEvt_MessageErrorSaveConfigStart = 30,
    WorkerEvt_MessageErrorSaveConfigStop = 31,
    WorkerEvt_MessageErrorReadConfigStart = 32,
    WorkerEvt_MessageErrorReadConfigStop = 33,
    WorkerEvt_MessageErrorReadStatisticsStart = 34,
    WorkerEvt_MessageErrorReadStatisticsStop = 35,
    WorkerEvt_MessageErrorResetStatisticsStart = 36,
    WorkerEvt_MessageErrorResetStatisticsStop = 37,
    WorkerEvt_MessageErrorRestoreDefaultConfigStart = 38,
    WorkerEvt_MessageErrorRestoreDefaultConfigStop = 39,
    WorkerEvt_MessageErrorClearErrorsStart = 40,
    WorkerEvt_MessageErrorClearErrorsStop = 41,
    WorkerEvt_CloseApp = 42,
    WorkerEvt_LoadDefaultSettings = 43,
    WorkerEvt_Count = 44,
};

// The toolkit name of kind k ("MY_EVT_STATIC_TEXT_SET_LABEL" ...), null outside 0..43.
const char* WorkerEventName(int kind);

// ---- plain colour values ----
struct EvtColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr EvtColour() = default;
    constexpr EvtColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}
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
constexpr EvtColour LightRed{255, 130, 130};
constexpr EvtColour Yellow{255, 230, 90};
constexpr EvtColour LightBlue{140, 215, 240};
}  // namespace evtcolour

// ---- payload records (value-initialised: zero before their fields are set) ----

// Kinds 0 and 1.
struct StaticTextData {
    long control = 0;
    std::string label;
    EvtColour colour;
    bool show = false;
};

// Kind 2.
struct TextCtrlData {
    long control = 0;
    std::string text;
};

// Kinds 3, 4 and 5.
struct GaugeData {
    long control = 0;
    int32_t delta = 0;
    uint32_t range = 0;
    uint32_t value = 0;
};

// Kinds 6 to 9. `fromWeb`: the image came from the update server. Kind 6 also carries
// the new version number. `imageRefused` (kinds 7 and 9): the image check refused the
// image before anything was sent, so the device is as it was and its connection goes on.
struct UpgradeResultData {
    bool fromWeb = false;
    double version = 0.0;
    bool imageRefused = false;
};

// Kind 10: the 19 configuration bytes at the moment of posting. The configuration a
// unit's connection posts is marked as such and names the unit it came from.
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
    bool at_connection = false;
    std::string serial;    // at a connection: the unit's serial number text
    std::string pcb_data;  // and its PCB data text
};

// Kind 11: the live trigger-sensor bits.
struct TriggerStateData {
    uint8_t trigger_state = 0;
};

// Kind 12 carries a copy of StatisticKarvoData (karvo.h).

// Kinds 13 and 14.
struct StaticBoxData {
    long control = 0;
    bool show = false;
    EvtColour colour;
};

// Kinds 15, 16 and 17.
struct RadioBoxData {
    long control = 0;
    bool enable = false;
    bool show = false;
    uint8_t item = 0;
};

// Kind 18.
struct RadioButtonData {
    long control = 0;
    bool enable = false;
};

// Kinds 19, 20 and 21. The label is UTF-8.
struct ButtonData {
    long control = 0;
    bool enable = false;
    std::string label;
};

// Kind 22: one flag per trouble code 0..29.
struct KarvoErrorsData {
    uint8_t active[30] = {};
};

// Kinds 23 and 24 (the card fills only the first four fields).
struct KarvoConnectData {
    int32_t device = DeviceID_None;
    bool software_ok = false;
    std::string serial;
    std::string pcb_data;  // the unit's (the card's event leaves it empty)
    std::string version_number;
    bool blocking = false;
    uint8_t trigger_state = 0;
    uint8_t sensitivity = 0;
    uint8_t aug_mode = 0;
    uint8_t aug_config1 = 0;
    uint8_t aug_config2 = 0;
    uint32_t generation = 0;  // the unit connection it belongs to (Worker::ConnectionGeneration)
};

// Kind 25.
struct UsbDromoConnectData {
    bool application_running = false;
};

// Kind 26.
struct PanelColourData {
    long control = 0;
    EvtColour colour;
};

// Kind 27.
struct StaticBitmapData {
    long control = 0;
    bool show = false;
};

// Kinds 28 and 29.
struct ComboBoxData {
    long control = 0;
    bool enable = false;
};

// Kinds 30, 32, 34, 36, 38 and 40: the text of the communication-error dialog (UTF-8).
struct ErrorDialogTextData {
    std::string text;
};

// Kind 43.
struct DefaultTriggerData {
    uint8_t sensitivity = 0;
    uint8_t aug_mode = 0;
    uint8_t aug_config1 = 0;
    uint8_t aug_config2 = 0;
};

// Deletes a payload of `kind` (nothing for the kinds without payload, and for a kind
// outside 0..43) and counts the deletion.
void FreeWorkerPayload(int kind, void* payload);

// Payloads allocated by the posters and not yet freed (for tests and traces).
long WorkerPayloadsOutstanding();
// Payloads allocated so far, freed or not: what the posters have posted.
long WorkerPayloadsMade();
// Counts allocations (+1) and deletions (-1) of payloads.
void WorkerPayloadCounted(int delta);

// Allocates a zeroed payload and counts it.
template <class T>
T* NewWorkerPayload() {
    WorkerPayloadCounted(+1);
    return new T();
}
