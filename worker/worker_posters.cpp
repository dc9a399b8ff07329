// The posters: each fills its payload on the worker thread and hands it to the sink.
#include "worker/posters.h"

#include "karvo.h"

// The payload belongs to this function until the sink is called and to the receiver afterwards, so
// it must not be touched after that call. The kind has to be one whose payload type is T: the
// release function is given just the kind and the pointer, so a mismatch would free the wrong
// type.
template <class T, class Fill>
void WorkerPosters::Post(int kind, Fill fill) const {
    // The parentheses matter: plain members of a type without its own constructor start at zero,
    // so fields a poster does not fill have a defined value.
    T* payload = new T();
    // Counted before the hand-over, because the receiver may be another thread that releases the
    // payload before this call returns.
    WorkerPayloadCounted(+1);
    // Runs at once on the calling thread, which is why the posters' lambdas can capture their
    // arguments by reference.
    fill(*payload);
    if (sink_) {
        sink_(kind, payload);
    } else {
        // With no sink there is no receiver, so the payload is released here instead of leaking.
        FreeWorkerPayload(kind, payload);
    }
}

// For events whose kind says everything. The receiver gets a null pointer and has nothing to
// release; without a sink the event is simply dropped.
void WorkerPosters::PostBare(int kind) const {
    if (sink_) sink_(kind, nullptr);
}

void WorkerPosters::UpdateGUI_StaticText_SetLabel(long control, const std::string& label, EvtColour colour) const {
    Post<StaticTextData>(WorkerEvt_StaticTextSetLabel, [&](StaticTextData& d) {
        d.control = control;
        d.label = label;
        d.colour = colour;
    });
}

// Shares its payload type with the label poster but fills only the visibility. The receiver must
// go by the kind, since an untouched label looks like an empty one.
void WorkerPosters::UpdateGUI_StaticText_Show(long control, bool show) const {
    Post<StaticTextData>(WorkerEvt_StaticTextShow, [&](StaticTextData& d) {
        d.control = control;
        d.show = show;
    });
}

// The text goes out as given, so line breaks and time stamps are the caller's. That allows a log
// line to be opened by one post and finished by a later one.
void WorkerPosters::UpdateGUI_TextCtrl_AppendText(long control, const std::string& text) const {
    Post<TextCtrlData>(WorkerEvt_TextCtrlAppendText, [&](TextCtrlData& d) {
        d.control = control;
        d.text = text;
    });
}

// The three gauge posters share one payload type and each fills a different number, so the kind
// decides which of range, value and delta may be read.
void WorkerPosters::UpdateGUI_Gauge_SetRange(long control, uint32_t range) const {
    Post<GaugeData>(WorkerEvt_GaugeSetRange, [&](GaugeData& d) {
        d.control = control;
        d.range = range;
    });
}

void WorkerPosters::UpdateGUI_Gauge_SetValue(long control, uint32_t value) const {
    Post<GaugeData>(WorkerEvt_GaugeSetValue, [&](GaugeData& d) {
        d.control = control;
        d.value = value;
    });
}

// A signed change, not a position, so the worker need not know where the gauge stands. Upload
// steps send 1 for each block written; a lost or doubled event would shift the gauge for the rest
// of the upload.
void WorkerPosters::UpdateGUI_Gauge_SetModifiedValue(long control, int32_t delta) const {
    Post<GaugeData>(WorkerEvt_GaugeSetModifiedValue, [&](GaugeData& d) {
        d.control = control;
        d.delta = delta;
    });
}

// Of the four upgrade results only this one carries a version; in the other three that field keeps
// its initial value and must not be read as a result.
void WorkerPosters::UpdateGUI_AfterUpgradeSuccess(bool fromWeb, double version) const {
    Post<UpgradeResultData>(WorkerEvt_AfterUpgradeSuccess, [&](UpgradeResultData& d) {
        d.fromWeb = fromWeb;
        d.version = version;
    });
}

void WorkerPosters::UpdateGUI_AfterUpgradeFailure(bool fromWeb, bool imageRefused) const {
    Post<UpgradeResultData>(WorkerEvt_AfterUpgradeFailure, [&](UpgradeResultData& d) {
        d.fromWeb = fromWeb;
        d.imageRefused = imageRefused;
    });
}

void WorkerPosters::UpdateGUI_AfterUpgradeProgSuccess(bool fromWeb) const {
    Post<UpgradeResultData>(WorkerEvt_AfterUpgradeProgSuccess, [&](UpgradeResultData& d) { d.fromWeb = fromWeb; });
}

void WorkerPosters::UpdateGUI_AfterUpgradeProgFailure(bool fromWeb, bool imageRefused) const {
    Post<UpgradeResultData>(WorkerEvt_AfterUpgradeProgFailure, [&](UpgradeResultData& d) {
        d.fromWeb = fromWeb;
        d.imageRefused = imageRefused;
    });
}

void WorkerPosters::UpdateGUI_AfterKarvoConfigRead() const { PostConfig(false); }

void WorkerPosters::UpdateGUI_AfterKarvoConnectConfigRead() const { PostConfig(true); }

void WorkerPosters::PostConfig(bool atConnection) const {
    Post<KarvoConfigData>(WorkerEvt_AfterKarvoConfigRead, [&](KarvoConfigData& d) {
        d.at_connection = atConnection;
        if (karvo_ == nullptr) return;
        if (atConnection) {
            d.serial = karvo_->GetSerial();
            d.pcb_data = karvo_->GetPCBData();
        }
        for (unsigned p = 0; p < 11; ++p) d.parameters[p] = karvo_->GetConfigParameter(static_cast<Parameter>(p));
        d.cycle_detection = karvo_->IsCycleDetectionActivated() ? 1 : 0;
        d.block_shot = karvo_->IsBlockShotActivated() ? 1 : 0;
        d.rifle_type = karvo_->GetRifleType();
        d.sniper_delay = karvo_->GetSniperDelay();
        d.aug_mode = karvo_->GetAugMode();
        d.aug_config1 = karvo_->GetAugModeConfig();
        d.aug_config2 = karvo_->GetAugModeConfig2();
        d.trigger_equalizer = karvo_->GetTriggerEqualizer();
    });
}

void WorkerPosters::UpdateGUI_AfterKarvoRestoreDefaultSettings() const {
    Post<TriggerStateData>(WorkerEvt_AfterKarvoRestoreDefaultSettings, [&](TriggerStateData& d) {
        // As with the configuration, a missing device object leaves the initial value and the
        // event is posted all the same.
        if (karvo_ != nullptr) d.trigger_state = karvo_->GetTriggerState();
    });
}

void WorkerPosters::UpdateGUI_AfterKarvoStatisticsRead() const {
    Post<StatisticKarvoData>(WorkerEvt_AfterKarvoStatisticsRead, [&](StatisticKarvoData& d) {
        // Takes over the whole statistics record in one assignment, so a field added to it needs
        // no change here.
        if (karvo_ != nullptr) d = karvo_->GetStatisticKarvoData();
    });
}

void WorkerPosters::UpdateGUI_StaticBox_SetForegroundColour(long control, EvtColour colour) const {
    Post<StaticBoxData>(WorkerEvt_StaticBoxSetForegroundColour, [&](StaticBoxData& d) {
        d.control = control;
        d.colour = colour;
    });
}

void WorkerPosters::UpdateGUI_StaticBox_Show(long control, bool show) const {
    Post<StaticBoxData>(WorkerEvt_StaticBoxShow, [&](StaticBoxData& d) {
        d.control = control;
        d.show = show;
    });
}

void WorkerPosters::UpdateGUI_RadioBox_Set_Enable(long control, bool enable) const {
    Post<RadioBoxData>(WorkerEvt_RadioBoxSetEnable, [&](RadioBoxData& d) {
        d.control = control;
        d.enable = enable;
    });
}

void WorkerPosters::UpdateGUI_RadioBox_Show(long control, bool show) const {
    Post<RadioBoxData>(WorkerEvt_RadioBoxShow, [&](RadioBoxData& d) {
        d.control = control;
        d.show = show;
    });
}

// The only radio box poster that fills the item, which picks one button inside the box. The two
// above act on the box as a whole, and their item of 0 does not mean the first button.
void WorkerPosters::UpdateGUI_RadioBox_Button_Set_Enable(long control, uint8_t item, bool enable) const {
    Post<RadioBoxData>(WorkerEvt_RadioBoxButtonSetEnable, [&](RadioBoxData& d) {
        d.control = control;
        d.item = item;
        d.enable = enable;
    });
}

void WorkerPosters::UpdateGUI_RadioButton_Set_Enable(long control, bool enable) const {
    Post<RadioButtonData>(WorkerEvt_RadioButtonSetEnable, [&](RadioButtonData& d) {
        d.control = control;
        d.enable = enable;
    });
}

void WorkerPosters::UpdateGUI_Button_Set_Enable(long control, bool enable) const {
    Post<ButtonData>(WorkerEvt_ButtonSetEnable, [&](ButtonData& d) {
        d.control = control;
        d.enable = enable;
    });
}

void WorkerPosters::UpdateGUI_Button_Set_Label(long control, const std::string& label) const {
    Post<ButtonData>(WorkerEvt_ButtonSetLabel, [&](ButtonData& d) {
        d.control = control;
        d.label = label;
    });
}

// Needs just the control; label and enable state in the shared button payload stay unset and say
// nothing about the button.
void WorkerPosters::UpdateGUI_Button_Set_Focus(long control) const {
    Post<ButtonData>(WorkerEvt_ButtonSetFocus, [&](ButtonData& d) { d.control = control; });
}

// Sends the state of all 30 error codes, 0 to 29, as 1 or 0, so the receiver can redraw the full
// list and needs no memory of the previous one.
void WorkerPosters::UpdateGUI_AfterKarvoErrorsRead() const {
    Post<KarvoErrorsData>(WorkerEvt_AfterKarvoErrorsRead, [&](KarvoErrorsData& d) {
        if (karvo_ == nullptr) return;
        for (unsigned i = 0; i < 30; ++i) d.active[i] = karvo_->GetErrorStatus(i) ? 1 : 0;
    });
}

void WorkerPosters::UpdateGUI_AfterKarvoConnect(int32_t device, bool software_ok, const std::string& serial,
                                                const std::string& version_number, bool blocking,
                                                uint8_t trigger_state, uint8_t sensitivity, uint8_t aug_mode,
                                                uint8_t aug_config1, uint8_t aug_config2,
                                                const std::string& pcb_data) const {
    Post<KarvoConnectData>(WorkerEvt_AfterKarvoConnect, [&](KarvoConnectData& d) {
        d.device = device;
        d.software_ok = software_ok;
        d.serial = serial;
        d.pcb_data = pcb_data;
        d.version_number = version_number;
        d.blocking = blocking;
        d.trigger_state = trigger_state;
        d.sensitivity = sensitivity;
        d.aug_mode = aug_mode;
        d.aug_config1 = aug_config1;
        d.aug_config2 = aug_config2;
        d.generation = CurrentGeneration();
    });
}

// Uses the unit's payload type without its blocking flag and trigger fields, which keep their
// initial values. The generation is still needed, as a card can be pulled out before the window
// handles the event.
void WorkerPosters::UpdateGUI_AfterProgrammingCardConnect(int32_t device, bool software_ok,
                                                          const std::string& serial,
                                                          const std::string& version_number) const {
    Post<KarvoConnectData>(WorkerEvt_AfterProgrammingCardConnect, [&](KarvoConnectData& d) {
        d.device = device;
        d.software_ok = software_ok;
        d.serial = serial;
        d.version_number = version_number;
        d.generation = CurrentGeneration();
    });
}

void WorkerPosters::UpdateGUI_AfterUsbDromoConnect(bool application_running) const {
    Post<UsbDromoConnectData>(WorkerEvt_AfterUsbDromoConnect,
                              [&](UsbDromoConnectData& d) { d.application_running = application_running; });
}

void WorkerPosters::UpdateGUI_Panel_SetColor(long control, EvtColour colour) const {
    Post<PanelColourData>(WorkerEvt_PanelSetColor, [&](PanelColourData& d) {
        d.control = control;
        d.colour = colour;
    });
}

void WorkerPosters::UpdateGUI_StaticBitmap_Show(long control, bool show) const {
    Post<StaticBitmapData>(WorkerEvt_StaticBitmapShow, [&](StaticBitmapData& d) {
        d.control = control;
        d.show = show;
    });
}

void WorkerPosters::UpdateGUI_ComboBox_Set_Enable(long control, bool enable) const {
    Post<ComboBoxData>(WorkerEvt_ComboBoxSetEnable, [&](ComboBoxData& d) {
        d.control = control;
        d.enable = enable;
    });
}

void WorkerPosters::UpdateGUI_ComboBox_Clear(long control) const {
    Post<ComboBoxData>(WorkerEvt_ComboBoxClear, [&](ComboBoxData& d) { d.control = control; });
}

// Op is pasted into both method names, so Save_Config yields
// UpdateGUI_Message_Error_Save_Config_Start and its _Stop partner; the class has to declare both.
// Start carries the dialog text, while Stop needs none and goes out without a payload.
#define VOKA_ERROR_DIALOG_POSTERS(Op, START, STOP)                                                  \
    void WorkerPosters::UpdateGUI_Message_Error_##Op##_Start(const std::string& text) const {      \
        Post<ErrorDialogTextData>(START, [&](ErrorDialogTextData& d) { d.text = text; });          \
    }                                                                                               \
    void WorkerPosters::UpdateGUI_Message_Error_##Op##_Stop() const { PostBare(STOP); }

// One line for each of the six operations. No semicolon follows, because every expansion ends with
// a complete function body.
VOKA_ERROR_DIALOG_POSTERS(Save_Config, WorkerEvt_MessageErrorSaveConfigStart, WorkerEvt_MessageErrorSaveConfigStop)
VOKA_ERROR_DIALOG_POSTERS(Read_Config, WorkerEvt_MessageErrorReadConfigStart, WorkerEvt_MessageErrorReadConfigStop)
VOKA_ERROR_DIALOG_POSTERS(Read_Statistics, WorkerEvt_MessageErrorReadStatisticsStart,
                          WorkerEvt_MessageErrorReadStatisticsStop)
VOKA_ERROR_DIALOG_POSTERS(Reset_Statistics, WorkerEvt_MessageErrorResetStatisticsStart,
                          WorkerEvt_MessageErrorResetStatisticsStop)
VOKA_ERROR_DIALOG_POSTERS(Restore_Default_Config, WorkerEvt_MessageErrorRestoreDefaultConfigStart,
                          WorkerEvt_MessageErrorRestoreDefaultConfigStop)
VOKA_ERROR_DIALOG_POSTERS(Clear_Errors, WorkerEvt_MessageErrorClearErrorsStart,
                          WorkerEvt_MessageErrorClearErrorsStop)
#undef VOKA_ERROR_DIALOG_POSTERS

void WorkerPosters::UpdateGUI_Close_App() const { PostBare(WorkerEvt_CloseApp); }

// The caller supplies the values, so unlike the settings poster this one works without a device
// object.
void WorkerPosters::UpdateGUI_LoadDefaultSettings(uint8_t sensitivity, uint8_t aug_mode, uint8_t aug_config1,
                                                  uint8_t aug_config2) const {
    Post<DefaultTriggerData>(WorkerEvt_LoadDefaultSettings, [&](DefaultTriggerData& d) {
        d.sensitivity = sensitivity;
        d.aug_mode = aug_mode;
        d.aug_config1 = aug_config1;
        d.aug_config2 = aug_config2;
    });
}

// Read at the moment of posting. Without a counter the result is 0, which differs from the
// worker's starting generation of 1, so such an event does not pass for a current one at the
// start.
uint32_t WorkerPosters::CurrentGeneration() const { return generation_ != nullptr ? generation_->load() : 0; }
