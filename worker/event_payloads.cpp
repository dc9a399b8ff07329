/*
 * Maps each worker event kind to its toolkit name and to the function that deletes its payload.
 * Payloads travel as untyped pointers, so the kind number is the only record of their real type,
 * and one table indexed by that number restores it. Both public functions check the range before
 * they index the table. Deletions are reported to the same counter that NewWorkerPayload raises,
 * which keeps the number of outstanding payloads correct.
 */
#include "worker/event_payloads.h"

namespace {

// T must be the type the payload was allocated with: deleting through another type is undefined
// behaviour, and string members would not be released properly. Null returns before the counter is
// touched, so only real deletions are counted.
template <class T>
void Free(void* p) {
    if (p == nullptr) return;
    WorkerPayloadCounted(-1);
    delete static_cast<T*>(p);
}

// For kinds that carry no payload; it ignores its argument and counts nothing, so a pointer
// attached to such a kind would leak.
void FreeNothing(void*) {}

struct KindInfo {
    const char* name;
    void (*free_payload)(void*);
};

// Entries are matched to WorkerEvent by position alone, so both must change together. Kind 10
// selects Free<KarvoConfigData>, while kind 31 selects FreeNothing. A missing entry would still
// compile and leave null pointers at the end of the table.
const KindInfo kKinds[WorkerEvt_Count] = {
    {"MY_EVT_STATIC_TEXT_SET_LABEL", &Free<StaticTextData>},
    {"MY_EVT_STATIC_TEXT_SHOW", &Free<StaticTextData>},
    {"MY_EVT_TEXT_CTRL_APPEND_TEXT", &Free<TextCtrlData>},
    {"MY_EVT_GAUGE_SET_RANGE", &Free<GaugeData>},
    {"MY_EVT_GAUGE_SET_VALUE", &Free<GaugeData>},
    {"MY_EVT_GAUGE_SET_MODIFIED_VALUE", &Free<GaugeData>},
    {"MY_EVT_AFTER_UPGRADE_SUCCESS", &Free<UpgradeResultData>},
    {"MY_EVT_AFTER_UPGRADE_FAILURE", &Free<UpgradeResultData>},
    {"MY_EVT_AFTER_UPGRADE_PROG_SUCCESS", &Free<UpgradeResultData>},
    {"MY_EVT_AFTER_UPGRADE_PROG_FAILURE", &Free<UpgradeResultData>},
    {"MY_EVT_AFTER_KARVO_CONFIG_READ", &Free<KarvoConfigData>},
    {"MY_EVT_AFTER_KARVO_RESTORE_DEFAULT_SETTINGS", &Free<TriggerStateData>},
    {"MY_EVT_AFTER_KARVO_STATISTICS_READ", &Free<StatisticKarvoData>},
    {"MY_EVT_STATIC_BOX_SET_FOREGROUND_COLOUR", &Free<StaticBoxData>},
    {"MY_EVT_STATIC_BOX_SHOW", &Free<StaticBoxData>},
    {"MY_EVT_RADIO_BOX_SET_ENABLE", &Free<RadioBoxData>},
    {"MY_EVT_RADIO_BOX_SHOW", &Free<RadioBoxData>},
    {"MY_EVT_RADIO_BOX_BUTTON_SET_ENABLE", &Free<RadioBoxData>},
    {"MY_EVT_RADIO_BUTTON_SET_ENABLE", &Free<RadioButtonData>},
    {"MY_EVT_BUTTON_SET_ENABLE", &Free<ButtonData>},
    {"MY_EVT_BUTTON_SET_LABEL", &Free<ButtonData>},
    {"MY_EVT_BUTTON_SET_FOCUS", &Free<ButtonData>},
    {"MY_EVT_AFTER_KARVO_ERRORS_READ", &Free<KarvoErrorsData>},
    {"MY_EVT_AFTER_KARVO_CONNECT", &Free<KarvoConnectData>},
    {"MY_EVT_AFTER_PROGRAMMING_CARD_CONNECT", &Free<KarvoConnectData>},
    {"MY_EVT_AFTER_USB_DROMO_CONNECT", &Free<UsbDromoConnectData>},
    {"MY_EVT_PANEL_SET_COLOR", &Free<PanelColourData>},
    {"MY_EVT_STATIC_BITMAP_SHOW", &Free<StaticBitmapData>},
    {"MY_EVT_COMBO_BOX_SET_ENABLE", &Free<ComboBoxData>},
    {"MY_EVT_COMBO_BOX_CLEAR", &Free<ComboBoxData>},
    {"MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_START", &Free<ErrorDialogTextData>},
    {"MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_STOP", &FreeNothing},
    {"MY_EVT_MESSAGE_ERROR_READ_CONFIG_START", &Free<ErrorDialogTextData>},
    {"MY_EVT_MESSAGE_ERROR_READ_CONFIG_STOP", &FreeNothing},
    {"MY_EVT_MESSAGE_ERROR_READ_STATISTICS_START", &Free<ErrorDialogTextData>},
    {"MY_EVT_MESSAGE_ERROR_READ_STATISTICS_STOP", &FreeNothing},
    {"MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_START", &Free<ErrorDialogTextData>},
    {"MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_STOP", &FreeNothing},
    {"MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_START", &Free<ErrorDialogTextData>},
    {"MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_STOP", &FreeNothing},
    {"MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_START", &Free<ErrorDialogTextData>},
    {"MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_STOP", &FreeNothing},
    {"MY_EVT_CLOSE_APP", &FreeNothing},
    {"MY_EVT_LOAD_DEFAULT_SETTINGS", &Free<DefaultTriggerData>},
};

}  // namespace

// Returns a string literal that the caller must not free; -1 and 44 both give null.
const char* WorkerEventName(int kind) {
    return (kind >= 0 && kind < WorkerEvt_Count) ? kKinds[kind].name : nullptr;
}

// The payload must not be used after this call. For a kind outside the table nothing is deleted or
// counted, because its type is unknown, and the pointer remains the caller's.
void FreeWorkerPayload(int kind, void* payload) {
    if (kind < 0 || kind >= WorkerEvt_Count) return;
    kKinds[kind].free_payload(payload);
}
