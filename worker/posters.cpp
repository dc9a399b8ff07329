// The worker's posters: each packs one change of the window into a heap payload and
// queues it on the main window. They run on the worker thread and never wait.
#include "gui/main_frame.h"

#include "events.h"

namespace {

// A payload of type T posted as `type`; `fill` sets its fields.
template <class T, class Fill>
void Post(DVM_OSX_MainFrame* frame, wxEventType type, Fill fill) {
    // fill runs to its end before the event is queued, which is why the posters' lambdas may
    // capture their arguments by reference. After the queue call the payload must not be touched
    // here, since the window's thread may already be using it.
    T* payload = NewWorkerPayload<T>();
    fill(*payload);
    QueueWorkerEvent(frame->GetEventHandler(), type, payload);
}

// For messages that consist of the event type alone. Their receivers get a null payload and must
// not read fields from it.
void PostBare(DVM_OSX_MainFrame* frame, wxEventType type) {
    QueueWorkerEvent(frame->GetEventHandler(), type, nullptr);
}

}  // namespace

// The control pointer is stored and not followed, because wxWidgets controls may be used on the
// main thread only. The same holds for the control pointers in the posters below.
void DVM_OSX_MainFrame::UpdateGUI_StaticText_SetLabel(wxStaticText* control, const wxString& label,
                                                      EvtColour colour) {
    // The label is copied into the payload before the event leaves this thread.
    Post<StaticTextData>(this, MY_EVT_STATIC_TEXT_SET_LABEL, [&](StaticTextData& d) {
        d.control = control;
        // Building the string from its wide characters makes a fresh buffer. A plain wxString copy
        // may share storage with the caller's string, depending on how the library is built, and
        // two threads would then use the same buffer. Text after an embedded null character is
        // dropped.
        d.label = wxString(label.wc_str());
        d.colour = colour;
    });
}

// Shares its payload type with the label poster but leaves label and colour unset. The event type
// tells the receiver which fields count, a rule that also holds for the other shared payloads.
void DVM_OSX_MainFrame::UpdateGUI_StaticText_Show(wxStaticText* control, bool show) {
    Post<StaticTextData>(this, MY_EVT_STATIC_TEXT_SHOW, [&](StaticTextData& d) {
        d.control = control;
        d.show = show;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_TextCtrl_AppendText(wxTextCtrl* control, const wxString& text) {
    Post<TextCtrlData>(this, MY_EVT_TEXT_CTRL_APPEND_TEXT, [&](TextCtrlData& d) {
        d.control = control;
        // Rebuilt from its characters for the same reason as the label text above.
        d.text = wxString(text.wc_str());
    });
}

// The three gauge posters share GaugeData and fill one number each: range, value or delta.
void DVM_OSX_MainFrame::UpdateGUI_Gauge_SetRange(wxGauge* gauge, uint32_t range) {
    Post<GaugeData>(this, MY_EVT_GAUGE_SET_RANGE, [&](GaugeData& d) {
        d.gauge = gauge;
        d.range = range;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_Gauge_SetValue(wxGauge* gauge, uint32_t value) {
    Post<GaugeData>(this, MY_EVT_GAUGE_SET_VALUE, [&](GaugeData& d) {
        d.gauge = gauge;
        d.value = value;
    });
}

// Posts the signed change and not a new total, so the worker need not read the gauge's current
// value, and a negative delta can be expressed.
void DVM_OSX_MainFrame::UpdateGUI_Gauge_SetModifiedValue(wxGauge* gauge, int32_t delta) {
    Post<GaugeData>(this, MY_EVT_GAUGE_SET_MODIFIED_VALUE, [&](GaugeData& d) {
        d.gauge = gauge;
        d.delta = delta;
    });
}

// Of the four upgrade results this is the one that carries a version; the others leave that field
// as the new payload has it.
void DVM_OSX_MainFrame::UpdateGUI_AfterUpgradeSuccess(bool fromWeb, double version) {
    Post<UpgradeResultData>(this, MY_EVT_AFTER_UPGRADE_SUCCESS, [&](UpgradeResultData& d) {
        d.fromWeb = fromWeb;
        d.version = version;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_AfterUpgradeFailure(bool fromWeb) {
    Post<UpgradeResultData>(this, MY_EVT_AFTER_UPGRADE_FAILURE, [&](UpgradeResultData& d) { d.fromWeb = fromWeb; });
}

// The adapter results use the same payload as the unit results, so nothing but the event type
// tells them apart.
void DVM_OSX_MainFrame::UpdateGUI_AfterUpgradeProgSuccess(bool fromWeb) {
    Post<UpgradeResultData>(this, MY_EVT_AFTER_UPGRADE_PROG_SUCCESS, [&](UpgradeResultData& d) { d.fromWeb = fromWeb; });
}

void DVM_OSX_MainFrame::UpdateGUI_AfterUpgradeProgFailure(bool fromWeb) {
    Post<UpgradeResultData>(this, MY_EVT_AFTER_UPGRADE_PROG_FAILURE, [&](UpgradeResultData& d) { d.fromWeb = fromWeb; });
}

// Reads karvo during the call, on the calling thread, and posts the values. What the window
// receives is therefore the state at posting time, even if karvo changes before the event is
// handled.
void DVM_OSX_MainFrame::UpdateGUI_AfterKarvoConfigRead() {
    Post<KarvoConfigData>(this, MY_EVT_AFTER_KARVO_CONFIG_READ, [&](KarvoConfigData& d) {
        // Casts 0 to 10 to Parameter, so the position in the array is the parameter number. A new
        // parameter needs this bound, the payload's array and the radio box table changed
        // together.
        for (unsigned p = 0; p < 11; ++p) d.parameters[p] = karvo->GetConfigParameter(static_cast<Parameter>(p));
        d.cycle_detection = karvo->IsCycleDetectionActivated() ? 1 : 0;
        d.block_shot = karvo->IsBlockShotActivated() ? 1 : 0;
        d.rifle_type = karvo->GetRifleType();
        d.sniper_delay = karvo->GetSniperDelay();
        d.aug_mode = karvo->GetAugMode();
        d.aug_config1 = karvo->GetAugModeConfig();
        d.aug_config2 = karvo->GetAugModeConfig2();
        d.trigger_equalizer = karvo->GetTriggerEqualizer();
    });
}

// Carries the trigger state alone, read from karvo at the time of the call; the restored settings
// are not part of this message.
void DVM_OSX_MainFrame::UpdateGUI_AfterKarvoRestoreDefaultSettings() {
    Post<TriggerStateData>(this, MY_EVT_AFTER_KARVO_RESTORE_DEFAULT_SETTINGS,
                           [&](TriggerStateData& d) { d.trigger_state = karvo->GetTriggerState(); });
}

void DVM_OSX_MainFrame::UpdateGUI_AfterKarvoStatisticsRead() {
    // Assigns the whole structure, so a field added to StatisticKarvoData travels along without a
    // change here.
    Post<StatisticKarvoData>(this, MY_EVT_AFTER_KARVO_STATISTICS_READ,
                             [&](StatisticKarvoData& d) { d = karvo->GetStatisticKarvoData(); });
}

void DVM_OSX_MainFrame::UpdateGUI_StaticBox_SetForegroundColour(wxStaticBox* box, EvtColour colour) {
    Post<StaticBoxData>(this, MY_EVT_STATIC_BOX_SET_FOREGROUND_COLOUR, [&](StaticBoxData& d) {
        d.box = box;
        d.colour = colour;
    });
}

// The colour is left unset, so the receiver must not apply it when showing or hiding the box.
void DVM_OSX_MainFrame::UpdateGUI_StaticBox_Show(wxStaticBox* box, bool show) {
    Post<StaticBoxData>(this, MY_EVT_STATIC_BOX_SHOW, [&](StaticBoxData& d) {
        d.box = box;
        d.show = show;
    });
}

// Concerns the whole box and leaves item unset, unlike the button variant below, which names one
// entry.
void DVM_OSX_MainFrame::UpdateGUI_RadioBox_Set_Enable(wxRadioBox* box, bool enable) {
    Post<RadioBoxData>(this, MY_EVT_RADIO_BOX_SET_ENABLE, [&](RadioBoxData& d) {
        d.box = box;
        d.enable = enable;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_RadioBox_Show(wxRadioBox* box, bool show) {
    Post<RadioBoxData>(this, MY_EVT_RADIO_BOX_SHOW, [&](RadioBoxData& d) {
        d.box = box;
        d.show = show;
    });
}

// Needs both item and enable; the index is a byte, so it can be at most 255.
void DVM_OSX_MainFrame::UpdateGUI_RadioBox_Button_Set_Enable(wxRadioBox* box, uint8_t item, bool enable) {
    Post<RadioBoxData>(this, MY_EVT_RADIO_BOX_BUTTON_SET_ENABLE, [&](RadioBoxData& d) {
        d.box = box;
        d.item = item;
        d.enable = enable;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_RadioButton_Set_Enable(wxRadioButton* button, bool enable) {
    Post<RadioButtonData>(this, MY_EVT_RADIO_BUTTON_SET_ENABLE, [&](RadioButtonData& d) {
        d.button = button;
        d.enable = enable;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_Button_Set_Enable(wxButton* button, bool enable) {
    Post<ButtonData>(this, MY_EVT_BUTTON_SET_ENABLE, [&](ButtonData& d) {
        d.button = button;
        d.enable = enable;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_Button_Set_Label(wxButton* button, const std::string& label) {
    Post<ButtonData>(this, MY_EVT_BUTTON_SET_LABEL, [&](ButtonData& d) {
        d.button = button;
        // A std::string needs no detour through its characters, as assigning it gives the payload
        // its own text.
        d.label = label;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_Button_Set_Focus(wxButton* button) {
    Post<ButtonData>(this, MY_EVT_BUTTON_SET_FOCUS, [&](ButtonData& d) { d.button = button; });
}

void DVM_OSX_MainFrame::UpdateGUI_AfterKarvoErrorsRead() {
    Post<KarvoErrorsData>(this, MY_EVT_AFTER_KARVO_ERRORS_READ, [&](KarvoErrorsData& d) {
        // The index is the trouble code, the same 0 to 29 that orders the panel and label tables,
        // so the three must keep the same length and order. Each status is stored as 1 or 0.
        for (unsigned i = 0; i < 30; ++i) d.active[i] = karvo->GetErrorStatus(i) ? 1 : 0;
    });
}

// Takes its values from the caller and does not read karvo, unlike the configuration poster. The
// caller must therefore pass values that belong together, from one identified unit.
void DVM_OSX_MainFrame::UpdateGUI_AfterKarvoConnect(int32_t device, bool software_ok, const std::string& serial,
                                                    const std::string& version_number, bool blocking,
                                                    uint8_t trigger_state, uint8_t sensitivity, uint8_t aug_mode,
                                                    uint8_t aug_config1, uint8_t aug_config2) {
    Post<KarvoConnectData>(this, MY_EVT_AFTER_KARVO_CONNECT, [&](KarvoConnectData& d) {
        d.device = device;
        d.software_ok = software_ok;
        d.serial = serial;
        d.version_number = version_number;
        d.blocking = blocking;
        d.trigger_state = trigger_state;
        d.sensitivity = sensitivity;
        d.aug_mode = aug_mode;
        d.aug_config1 = aug_config1;
        d.aug_config2 = aug_config2;
    });
}

// Reuses the unit's payload but fills the first four fields only. A receiver of this event must
// not rely on blocking, the trigger state, the sensitivity or the AUG fields.
void DVM_OSX_MainFrame::UpdateGUI_AfterProgrammingCardConnect(int32_t device, bool software_ok,
                                                              const std::string& serial,
                                                              const std::string& version_number) {
    Post<KarvoConnectData>(this, MY_EVT_AFTER_PROGRAMMING_CARD_CONNECT, [&](KarvoConnectData& d) {
        d.device = device;
        d.software_ok = software_ok;
        d.serial = serial;
        d.version_number = version_number;
    });
}

// The flag is the entire message; no serial or version goes with it.
void DVM_OSX_MainFrame::UpdateGUI_AfterUsbDromoConnect(bool application_running) {
    Post<UsbDromoConnectData>(this, MY_EVT_AFTER_USB_DROMO_CONNECT,
                              [&](UsbDromoConnectData& d) { d.application_running = application_running; });
}

void DVM_OSX_MainFrame::UpdateGUI_Panel_SetColor(wxPanel* panel, EvtColour colour) {
    Post<PanelColourData>(this, MY_EVT_PANEL_SET_COLOR, [&](PanelColourData& d) {
        d.panel = panel;
        d.colour = colour;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_StaticBitmap_Show(wxStaticBitmap* bitmap, bool show) {
    Post<StaticBitmapData>(this, MY_EVT_STATIC_BITMAP_SHOW, [&](StaticBitmapData& d) {
        d.bitmap = bitmap;
        d.show = show;
    });
}

void DVM_OSX_MainFrame::UpdateGUI_ComboBox_Set_Enable(wxComboBox* combo, bool enable) {
    Post<ComboBoxData>(this, MY_EVT_COMBO_BOX_SET_ENABLE, [&](ComboBoxData& d) {
        d.combo = combo;
        d.enable = enable;
    });
}

// Posts the control alone, with enable left unset, so clearing does not say whether the box should
// be usable. The disconnected look therefore has a separate step for disabling.
void DVM_OSX_MainFrame::UpdateGUI_ComboBox_Clear(wxComboBox* combo) {
    Post<ComboBoxData>(this, MY_EVT_COMBO_BOX_CLEAR, [&](ComboBoxData& d) { d.combo = combo; });
}

// Each use defines a pair of methods: Start copies the text into a payload, Stop posts a bare
// event. Op is pasted into both method names, while the event types are passed in full because the
// preprocessor cannot change Save_Config to upper case.
#define VOKA_ERROR_DIALOG_POSTERS(Op, START, STOP)                                              \
    void DVM_OSX_MainFrame::UpdateGUI_Message_Error_##Op##_Start(const std::string& text) {     \
        Post<ErrorDialogTextData>(this, START, [&](ErrorDialogTextData& d) { d.text = text; }); \
    }                                                                                           \
    void DVM_OSX_MainFrame::UpdateGUI_Message_Error_##Op##_Stop() { PostBare(this, STOP); }

// Defines UpdateGUI_Message_Error_Save_Config_Start and its Stop partner. The uses take no
// semicolon, since they expand to complete function definitions.
VOKA_ERROR_DIALOG_POSTERS(Save_Config, MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_START, MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_STOP)
VOKA_ERROR_DIALOG_POSTERS(Read_Config, MY_EVT_MESSAGE_ERROR_READ_CONFIG_START, MY_EVT_MESSAGE_ERROR_READ_CONFIG_STOP)
VOKA_ERROR_DIALOG_POSTERS(Read_Statistics, MY_EVT_MESSAGE_ERROR_READ_STATISTICS_START,
                          MY_EVT_MESSAGE_ERROR_READ_STATISTICS_STOP)
VOKA_ERROR_DIALOG_POSTERS(Reset_Statistics, MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_START,
                          MY_EVT_MESSAGE_ERROR_RESET_STATISTICS_STOP)
VOKA_ERROR_DIALOG_POSTERS(Restore_Default_Config, MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_START,
                          MY_EVT_MESSAGE_ERROR_RESTORE_DEFAULT_CONFIG_STOP)
VOKA_ERROR_DIALOG_POSTERS(Clear_Errors, MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_START,
                          MY_EVT_MESSAGE_ERROR_CLEAR_ERRORS_STOP)
#undef VOKA_ERROR_DIALOG_POSTERS

void DVM_OSX_MainFrame::UpdateGUI_Close_App() { PostBare(this, MY_EVT_CLOSE_APP); }

// The four values come from the caller, not from karvo, so this poster does not depend on the
// state of the device object.
void DVM_OSX_MainFrame::UpdateGUI_LoadDefaultSettings(uint8_t sensitivity, uint8_t aug_mode, uint8_t aug_config1,
                                                      uint8_t aug_config2) {
    Post<DefaultTriggerData>(this, MY_EVT_LOAD_DEFAULT_SETTINGS, [&](DefaultTriggerData& d) {
        d.sensitivity = sensitivity;
        d.aug_mode = aug_mode;
        d.aug_config1 = aug_config1;
        d.aug_config2 = aug_config2;
    });
}
