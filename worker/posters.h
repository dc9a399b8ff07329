// The worker's posters: one per worker-to-window event. Each packs its change into a
// heap payload (worker/event_payloads.h) and hands it, with its kind, to the sink the
// window set. They run on the worker thread and never wait for the window.
//
// The window's sink queues the matching toolkit event on the main window, whose
// receiver applies the payload and frees it; a test's sink records and frees it. With
// no sink set, a poster frees its payload at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "worker/event_payloads.h"

class Karvo;

// Takes a payload of `kind` (null for the kinds without one); the payload is the sink's
// from then on: it frees it with FreeWorkerPayload when it does not pass it on.
using WorkerEventSink = std::function<void(int kind, void* payload)>;

class WorkerPosters {
public:
    WorkerPosters() = default;

    // Both set on the GUI thread before the worker starts, never changed afterwards.
    void SetSink(WorkerEventSink sink) { sink_ = std::move(sink); }
    // The device object that the configuration, trouble-code, statistics and
    // trigger-state posters read.
    void SetDevice(const Karvo* karvo) { karvo_ = karvo; }
    // The unit connection's generation, copied into the two connect events (none: 0).
    void SetGeneration(const std::atomic<uint32_t>* generation) { generation_ = generation; }

    void UpdateGUI_StaticText_SetLabel(long control, const std::string& label, EvtColour colour) const;
    void UpdateGUI_StaticText_Show(long control, bool show) const;
    void UpdateGUI_TextCtrl_AppendText(long control, const std::string& text) const;
    void UpdateGUI_Gauge_SetRange(long control, uint32_t range) const;
    void UpdateGUI_Gauge_SetValue(long control, uint32_t value) const;
    void UpdateGUI_Gauge_SetModifiedValue(long control, int32_t delta) const;
    void UpdateGUI_AfterUpgradeSuccess(bool fromWeb, double version) const;
    void UpdateGUI_AfterUpgradeFailure(bool fromWeb, bool imageRefused = false) const;
    void UpdateGUI_AfterUpgradeProgSuccess(bool fromWeb) const;
    void UpdateGUI_AfterUpgradeProgFailure(bool fromWeb, bool imageRefused = false) const;
    void UpdateGUI_AfterKarvoConfigRead() const;             // reads the device object
    // The same event for a unit's connection: marked as the connection's, with the
    // unit's serial number and PCB data (from the device object).
    void UpdateGUI_AfterKarvoConnectConfigRead() const;
    void UpdateGUI_AfterKarvoRestoreDefaultSettings() const;  // reads the trigger state
    void UpdateGUI_AfterKarvoStatisticsRead() const;          // reads the statistics
    void UpdateGUI_StaticBox_SetForegroundColour(long control, EvtColour colour) const;
    void UpdateGUI_StaticBox_Show(long control, bool show) const;
    void UpdateGUI_RadioBox_Set_Enable(long control, bool enable) const;
    void UpdateGUI_RadioBox_Show(long control, bool show) const;
    void UpdateGUI_RadioBox_Button_Set_Enable(long control, uint8_t item, bool enable) const;
    void UpdateGUI_RadioButton_Set_Enable(long control, bool enable) const;
    void UpdateGUI_Button_Set_Enable(long control, bool enable) const;
    void UpdateGUI_Button_Set_Label(long control, const std::string& label) const;
    void UpdateGUI_Button_Set_Focus(long control) const;
    void UpdateGUI_AfterKarvoErrorsRead() const;  // reads the trouble codes
    void UpdateGUI_AfterKarvoConnect(int32_t device, bool software_ok, const std::string& serial,
                                     const std::string& version_number, bool blocking, uint8_t trigger_state,
                                     uint8_t sensitivity, uint8_t aug_mode, uint8_t aug_config1,
                                     uint8_t aug_config2, const std::string& pcb_data = std::string()) const;
    void UpdateGUI_AfterProgrammingCardConnect(int32_t device, bool software_ok, const std::string& serial,
                                               const std::string& version_number) const;
    void UpdateGUI_AfterUsbDromoConnect(bool application_running) const;
    void UpdateGUI_Panel_SetColor(long control, EvtColour colour) const;
    void UpdateGUI_StaticBitmap_Show(long control, bool show) const;
    void UpdateGUI_ComboBox_Set_Enable(long control, bool enable) const;
    void UpdateGUI_ComboBox_Clear(long control) const;
    void UpdateGUI_Message_Error_Save_Config_Start(const std::string& text) const;
    void UpdateGUI_Message_Error_Save_Config_Stop() const;
    void UpdateGUI_Message_Error_Read_Config_Start(const std::string& text) const;
    void UpdateGUI_Message_Error_Read_Config_Stop() const;
    void UpdateGUI_Message_Error_Read_Statistics_Start(const std::string& text) const;
    void UpdateGUI_Message_Error_Read_Statistics_Stop() const;
    void UpdateGUI_Message_Error_Reset_Statistics_Start(const std::string& text) const;
    void UpdateGUI_Message_Error_Reset_Statistics_Stop() const;
    void UpdateGUI_Message_Error_Restore_Default_Config_Start(const std::string& text) const;
    void UpdateGUI_Message_Error_Restore_Default_Config_Stop() const;
    void UpdateGUI_Message_Error_Clear_Errors_Start(const std::string& text) const;
    void UpdateGUI_Message_Error_Clear_Errors_Stop() const;
    void UpdateGUI_Close_App() const;
    void UpdateGUI_LoadDefaultSettings(uint8_t sensitivity, uint8_t aug_mode, uint8_t aug_config1,
                                       uint8_t aug_config2) const;

private:
    template <class T, class Fill>
    void Post(int kind, Fill fill) const;
    void PostBare(int kind) const;
    void PostConfig(bool atConnection) const;

    uint32_t CurrentGeneration() const;

    WorkerEventSink sink_;
    const std::atomic<uint32_t>* generation_ = nullptr;
    const Karvo* karvo_ = nullptr;
};
