// The application's main window. Besides its pages it owns everything the GUI thread
// and the worker thread share: the device object, the three command queues with their
// pre-built slots, the four event timers, the mutex-guarded flags and the dialogs.
//
// Members are defined in the folder of their subsystem: window construction and layout
// in gui/, the worker loop and its posters in worker/, the update and report handlers in
// update/. Keep the sections below in that spirit when adding members.
#pragma once

#include <atomic>
#include <map>
#include <vector>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include <wx/wx.h>
#include <wx/notebook.h>
#include <wx/gauge.h>
#include <wx/statline.h>
#include <wx/msgdlg.h>
#include <wx/filedlg.h>
#include <wx/thread.h>

#include "device/evttimer.h"
#include "device/karvo.h"
#include "gui/main_frame_ids.h"
#include "worker/commands.h"
#include "worker/events.h"
#include "worker/click_player.h"
#include "worker/live_view.h"
#include "worker/worker_rules.h"

class SelConf;
class Dlg_Error_Read_Karvo_Config;
class Dlg_Error_Read_Karvo_Statistics;
class Dlg_Error_Reset_Karvo_Statistics;
class Dlg_Restore_Default_Karvo_Config;
class Dlg_Error_Clear_Karvo_Errors;
class Dlg_Error_Save_Karvo_Config;
class License;
class Report_UserData;
class Manuals;

class DVM_OSX_MainFrame : public wxFrame, public wxThreadHelper {
public:
    DVM_OSX_MainFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    virtual ~DVM_OSX_MainFrame();

    // ------------------------------------------------------------------ identifiers
#define VOKA_DECLARE_ID(name) static const long name;
    VOKA_MAIN_FRAME_IDS(VOKA_DECLARE_ID)
#undef VOKA_DECLARE_ID

    // ------------------------------------------------------------------ control look-ups
    // Radio box of a configuration Parameter number 0..10, null otherwise.
    wxRadioBox* GetRadioBoxConfig(unsigned int parameter);
    // Indicator panel of trouble code 0..29, null otherwise.
    wxPanel* GetPanelError(unsigned int index);

    // ------------------------------------------------------------------ worker thread
    // Thread body (worker/).
    virtual void* Entry() wxOVERRIDE;

    // ------------------------------------------------------------------ shared state
    // Written under their own mutexes by both threads.
    bool ExitRequestFlag = false;
    wxMutex ExitRequestMutex{wxMUTEX_RECURSIVE};

    EvtTimer TimerProgrammerConnection;  // adapter discovery steps
    EvtTimer TimerUpgradeProgrammer;     // adapter upload steps
    EvtTimer TimerDeviceConnection;      // unit connection steps
    EvtTimer TimerUpgradeDevice;         // unit or card upload steps

    double OwnVersionNumber = 0.0;         // the application version as a number
    bool UpgradeRunning = false;           // a firmware upload runs
    bool AppUpdateAvailable = false;       // a newer application was found

    std::unique_ptr<Karvo> karvo;          // the device object, created by the constructor

    bool ProgrammerFirmwareListLoaded = false;    // newer adapter firmware found
    std::string SelectedProgrammerFirmwareVersion;  // newest adapter firmware version text
    std::stringstream DownloadedProgrammerImage;    // adapter image to upload

    std::atomic<int32_t> ConnectedDeviceID{0};    // DeviceID of the connected unit or card
    std::atomic<bool> FirmwareListLoaded{false};  // newer unit or card firmware found
    std::string SelectedFirmwareVersion;          // chosen unit or card version text
    std::stringstream DownloadedImage;            // unit or card image to upload
    std::atomic<bool> FirmwareBlocked{false};     // unit firmware older than 1.7
    uint8_t TriggerStatus = 0;                    // trigger state of the last unit connection

    std::string ResourcesFolder;  // UTF-8 path of the resources folder

    bool AgreementPromptFlag = false;  // the acceptance marker existed at start
    wxMutex AgreementPromptMutex{wxMUTEX_RECURSIVE};

    std::atomic<int32_t> DeviceConnectionState{13};  // next unit connection state
    int32_t ProgrammerConnectionState = 0;           // next adapter discovery state
    bool DeviceConnectedOnceFlag = false;
    bool DeviceRepliedOnceFlag = false;

    bool SafeModeFlag = false;  // cycle detection OFF on the page
    wxMutex SafeModeMutex{wxMUTEX_RECURSIVE};

    std::string UnitRememberedSerial = "unread";
    std::string UnitRememberedVersion = "unread";
    std::string UnitRememberedPCBData = "unread";

    // ------------------------------------------------------------------ queues and slots
    KarvoCommandQueue QueueKarvoCommands;            // device queue
    ReportCommandQueue QueueReportCommands;          // report queue
    ProgrammerCommandQueue QueueProgrammerCommands;  // adapter queue

    CommandSlot KarvoSlots[KCmd_Count];          // device codes 0..19, indexed by code
    CommandSlot ReportSlot;                      // report code 0
    CommandSlot ProgrammerSlots[PCmd_Count];     // adapter codes 0..2, indexed by code

    // Data blocks the slots point to, owned here for the whole run.
    std::unique_ptr<SaveConfigRequest> SaveConfigData;   // device code 6
    std::unique_ptr<uint8_t> ResetStatisticsData;        // device code 3
    std::unique_ptr<UnitUpgradeRecord> UnitUpgrade;      // device codes 8, 9, 10
    std::unique_ptr<ReportRequest> ReportData;           // report code 0
    std::unique_ptr<AdapterUpgradeRecord> AdapterUpgrade;  // adapter codes 0, 1, 2

    // ------------------------------------------------------------------ dialogs
    SelConf* DialogSelConf = nullptr;
    Dlg_Error_Read_Karvo_Config* DialogErrorReadConfig = nullptr;
    Dlg_Error_Read_Karvo_Statistics* DialogErrorReadStatistics = nullptr;
    Dlg_Error_Reset_Karvo_Statistics* DialogErrorResetStatistics = nullptr;
    Dlg_Restore_Default_Karvo_Config* DialogErrorRestoreDefault = nullptr;
    Dlg_Error_Clear_Karvo_Errors* DialogErrorClearErrors = nullptr;
    Dlg_Error_Save_Karvo_Config* DialogErrorSaveConfig = nullptr;
    License* DialogLicense = nullptr;
    Report_UserData* DialogUserData = nullptr;
    Manuals* DialogManuals = nullptr;

    std::unique_ptr<wxMessageDialog> MessageDialogRestoreFactory;  // "Do you want to restore factory settings?"
    std::unique_ptr<wxMessageDialog> MessageDialogClearErrors;     // "Do you want to clear all DTC?"
    std::unique_ptr<wxMessageDialog> MessageDialogAbortUpgrade;    // unit upload abort question
    std::unique_ptr<wxMessageDialog> MessageDialogAbortProgUpgrade;  // adapter upload abort question
    std::unique_ptr<wxFileDialog> FileDialogFirmware;      // unit or card firmware (*.bin)
    std::unique_ptr<wxFileDialog> FileDialogReport;        // report file (report.txt)
    std::unique_ptr<wxFileDialog> FileDialogProgFirmware;  // adapter firmware (*.bin)

    // ------------------------------------------------------------------ frame controls
    wxPanel* Panel1 = nullptr;
    wxNotebook* Notebook1 = nullptr;
    wxPanel* Panel2 = nullptr;  // Update page
    wxPanel* Panel3 = nullptr;  // Configuration page
    wxPanel* Panel4 = nullptr;  // Diagnostic Trouble Codes page
    wxPanel* Panel37 = nullptr;  // connection status panel
    wxStaticText* StaticText66 = nullptr;  // "USB-Dromo:"
    wxStaticText* StaticText67 = nullptr;  // "Device:"
    wxStaticText* StaticText68 = nullptr;  // adapter status
    wxStaticText* StaticText69 = nullptr;  // unit or card status
    wxPanel* Panel38 = nullptr;  // message panel
    wxStaticText* StaticText70 = nullptr;  // message line
    wxMenuBar* MenuBar1 = nullptr;
    wxMenuItem* MenuItemQuit = nullptr;
    wxMenuItem* MenuItem1 = nullptr;  // About
    wxMenuItem* MenuItem2 = nullptr;  // Selector calibration
    wxMenuItem* MenuItem3 = nullptr;  // Manuals

    // ------------------------------------------------------------------ Update page
    wxStaticBox* StaticBox4 = nullptr;
    wxStaticBox* StaticBox5 = nullptr;
    wxStaticBox* StaticBox6 = nullptr;
    wxStaticBox* StaticBox7 = nullptr;
    wxStaticBox* StaticBox8 = nullptr;
    wxStaticBox* StaticBox12 = nullptr;
    wxTextCtrl* TextCtrl1 = nullptr;  // user note
    wxTextCtrl* TextCtrl2 = nullptr;  // upgrade log (never shown)
    wxTextCtrl* TextCtrl3 = nullptr;  // unit firmware file
    wxTextCtrl* TextCtrl4 = nullptr;  // adapter firmware file
    wxTextCtrl* TextCtrl5 = nullptr;  // e-mail hint (never shown)
    wxButton* Button1 = nullptr;   // unit "Check update"
    wxButton* Button2 = nullptr;   // unit "Select file"
    wxButton* Button8 = nullptr;   // unit "Update"
    wxButton* Button9 = nullptr;   // unit "Abort"
    wxButton* Button10 = nullptr;  // report "Send"
    wxButton* Button11 = nullptr;  // application "Check update"
    wxButton* Button13 = nullptr;  // report "Save"
    wxButton* Button14 = nullptr;  // adapter "Check update"
    wxButton* Button15 = nullptr;  // adapter "Update"
    wxButton* Button16 = nullptr;  // adapter "Abort"
    wxButton* Button17 = nullptr;  // adapter "Select file"
    wxButton* Button27 = nullptr;  // "User Data"
    wxGauge* Gauge1 = nullptr;
    wxGauge* Gauge2 = nullptr;
    wxNotebook* Notebook2 = nullptr;
    wxNotebook* Notebook3 = nullptr;
    wxPanel* Panel35 = nullptr;  // Notebook2 "Web"
    wxPanel* Panel36 = nullptr;  // Notebook2 "Manual"
    wxPanel* Panel39 = nullptr;  // Notebook3 "Web"
    wxPanel* Panel40 = nullptr;  // Notebook3 "Manual"
    wxComboBox* ComboBox1 = nullptr;  // unit versions
    wxComboBox* ComboBox2 = nullptr;  // adapter versions
    wxStaticText* StaticText39 = nullptr;
    wxStaticText* StaticText40 = nullptr;
    wxStaticText* StaticText41 = nullptr;
    wxStaticText* StaticText42 = nullptr;  // unit PCB data
    wxStaticText* StaticText43 = nullptr;  // unit update check result
    wxStaticText* StaticText44 = nullptr;  // report status
    wxStaticText* StaticText45 = nullptr;  // unit software version
    wxStaticText* StaticText46 = nullptr;  // unit serial number
    wxStaticText* StaticText47 = nullptr;
    wxStaticText* StaticText48 = nullptr;
    wxStaticText* StaticText49 = nullptr;
    wxStaticText* StaticText50 = nullptr;  // unit status
    wxStaticText* StaticText55 = nullptr;
    wxStaticText* StaticText56 = nullptr;
    wxStaticText* StaticText57 = nullptr;
    wxStaticText* StaticText58 = nullptr;
    wxStaticText* StaticText59 = nullptr;  // application update check result
    wxStaticText* StaticText65 = nullptr;
    wxStaticText* StaticText71 = nullptr;
    wxStaticText* StaticText72 = nullptr;
    wxStaticText* StaticText73 = nullptr;
    wxStaticText* StaticText74 = nullptr;  // adapter status
    wxStaticText* StaticText75 = nullptr;  // adapter software version
    wxStaticText* StaticText76 = nullptr;  // adapter serial number
    wxStaticText* StaticText77 = nullptr;  // adapter PCB data
    wxStaticText* StaticText78 = nullptr;
    wxStaticText* StaticText79 = nullptr;  // adapter update check result
    wxStaticText* StaticText80 = nullptr;
    wxStaticText* StaticText81 = nullptr;

    // ------------------------------------------------------------------ Configuration page
    wxStaticBox* StaticBox1 = nullptr;   // "Page A"
    wxStaticBox* StaticBox2 = nullptr;   // "Page B"
    wxStaticBox* StaticBox3 = nullptr;   // "SENSORS"
    wxStaticBox* StaticBox9 = nullptr;   // "Gear tooth"
    wxStaticBox* StaticBox10 = nullptr;  // "Fire selector"
    wxStaticBox* StaticBox11 = nullptr;  // "Trigger"
    wxStaticBox* StaticBox13 = nullptr;  // "Trigger Sense"
    wxStaticBox* StaticBox14 = nullptr;  // "GEAR RATIO"
    wxStaticBox* StaticBoxSniperVib = nullptr;  // frame of "VIB"
    wxStaticBox* StaticBox15 = nullptr;  // hidden placeholder
    wxStaticBox* StaticBox16 = nullptr;  // hidden placeholder
    wxStaticBox* StaticBox17 = nullptr;  // hidden placeholder
    wxStaticBox* StaticBox18 = nullptr;  // "EQUALIZER" (firmware note)
    wxRadioBox* RadioBox1 = nullptr;   // PRE-COCKING MODE
    wxRadioBox* RadioBox2 = nullptr;   // BURST
    wxRadioBox* RadioBox3 = nullptr;   // EQUALIZER
    wxRadioBox* RadioBox4 = nullptr;   // BATTERY PROTECTION
    wxRadioBox* RadioBox5 = nullptr;   // LOW BAT. WARNING
    wxRadioBox* RadioBox6 = nullptr;   // FIRE SELECTOR MODE
    wxRadioBox* RadioBox7 = nullptr;   // PRE-COCKING BOOST
    wxRadioBox* RadioBox8 = nullptr;   // BURST MODE
    wxRadioBox* RadioBox9 = nullptr;   // ROF CONTROL
    wxRadioBox* RadioBox10 = nullptr;  // BATTERY CELL
    wxRadioBox* RadioBox11 = nullptr;  // ROF STAB.
    wxRadioBox* RadioBox12 = nullptr;  // CYCLE DETECTION
    wxRadioBox* RadioBox13 = nullptr;  // 30-ROUNDS LIMIT
    wxRadioBox* RadioBox14 = nullptr;  // SNIPER DELAY
    wxRadioBox* RadioBox15 = nullptr;  // AUG MODE
    wxRadioBox* RadioBox16 = nullptr;  // AUG1 SENSITIVITY
    wxRadioBox* RadioBox17 = nullptr;  // AUG2 SENSITIVITY
    wxRadioBox* RadioBox18 = nullptr;  // TRIGGER SENSITIVITY
    wxStaticText* StaticText31 = nullptr;  // fire-selector caption of item 4
    wxStaticText* StaticText32 = nullptr;  // item 0
    wxStaticText* StaticText33 = nullptr;  // item 1
    wxStaticText* StaticText34 = nullptr;  // item 2
    wxStaticText* StaticText35 = nullptr;  // item 3
    wxStaticText* StaticText36 = nullptr;  // item 5
    wxStaticText* StaticText37 = nullptr;  // gear tooth "YES"
    wxStaticText* StaticText51 = nullptr;  // gear tooth "NO"
    wxStaticText* StaticText52 = nullptr;  // selector "SAFE"
    wxStaticText* StaticText53 = nullptr;  // selector "SEMI"
    wxStaticText* StaticText54 = nullptr;  // selector "AUTO"
    wxStaticText* StaticText123 = nullptr;  // SAFE-side voltage (hidden)
    wxStaticText* StaticText124 = nullptr;  // AUTO-side voltage (hidden)
    wxStaticText* StaticText60 = nullptr;  // trigger sensor "1"
    wxStaticText* StaticText61 = nullptr;  // "2"
    wxStaticText* StaticText62 = nullptr;  // "3"
    wxStaticText* StaticText63 = nullptr;  // "4"
    wxStaticText* StaticText64 = nullptr;  // "5"
    wxStaticText* StaticText38 = nullptr;  // trigger sense "FIRE" (AUG mode OFF)
    wxStaticText* StaticText125 = nullptr;  // left "FIRE" (AUG mode ON)
    wxStaticText* StaticText126 = nullptr;  // right "FIRE" (AUG mode ON)
    wxStaticText* StaticText128 = nullptr;  // equalizer firmware note
    wxButton* Button3 = nullptr;   // "\nRead\n"
    wxButton* Button4 = nullptr;   // "\nSave\n"
    wxButton* Button5 = nullptr;   // "Restore\nFactory\nSettings"
    wxButton* Button12 = nullptr;  // "Default\nSettings"
    wxComboBox* ComboBox3 = nullptr;  // gear type
    wxCheckBox* CheckBox1 = nullptr;  // "VIB"
    wxRadioButton* RadioButton[15] = {};  // hidden placeholders, indexed by id number (6 unused)

    // Fire-selector captions by item 0..5.
    wxStaticText* FireSelectorCaption(unsigned item);

    // ------------------------------------------------------------------ Diagnostic Trouble Codes page
    wxButton* Button7 = nullptr;                 // "\nClear\n"
    wxPanel* PanelError[30] = {};                // indicator panel by trouble-code index
    wxStaticText* StaticTextError[30] = {};      // name label by trouble-code index

    // ------------------------------------------------------------------ handlers
    // Declared here, defined and bound by the subsystems that build them.
    void OnClose(wxCloseEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnMenuItem2Selected(wxCommandEvent& event);  // About
    void OnMenuItem3Selected(wxCommandEvent& event);  // Selector calibration
    void OnMenuItem4Selected(wxCommandEvent& event);  // Manuals
    void OnNotebook1PageChanging(wxBookCtrlEvent& event);
    void OnNotebook1PageChanged(wxBookCtrlEvent& event);
    void OnBtnConfigReadClick(wxCommandEvent& event);
    void OnBtnConfigSetDefaultClick(wxCommandEvent& event);
    void OnBtnConfigShowDefaultClick(wxCommandEvent& event);
    void OnBtnConfigSaveClick(wxCommandEvent& event);
    void OnBtnErrorsClearClick(wxCommandEvent& event);
    void OnBtnReportUserDataClick(wxCommandEvent& event);
    void OnRbConfigPRECOCKINGMODESelect(wxCommandEvent& event);
    void OnRbConfigBURSTSelect(wxCommandEvent& event);
    void OnRbConfigBATTERYPROTECTIONSelect(wxCommandEvent& event);
    void OnRbConfigLOWBATWARNINGSelect(wxCommandEvent& event);
    void OnRbConfigFIRESELECTORMODESelect(wxCommandEvent& event);
    void OnRbConfigPRECOCKINGBOOSTSelect(wxCommandEvent& event);
    void OnRbConfigBURSTMODESelect(wxCommandEvent& event);
    void OnRbConfigROFCONTROLSelect(wxCommandEvent& event);
    void OnRbConfigBATTERYCELLSelect(wxCommandEvent& event);
    void OnRbConfigROFSTABSelect(wxCommandEvent& event);
    void OnRbConfigSAFEMODESelect(wxCommandEvent& event);
    void OnCbConfigRIFLETYPESelected(wxCommandEvent& event);
    void OnRbConfigAUGMODESelect(wxCommandEvent& event);
    void OnRbConfigAUGMODE_CONFIG1Select(wxCommandEvent& event);
    void OnRbConfigAUGMODE_CONFIG2Select(wxCommandEvent& event);
    void OnRbConfigTRIGGERSENSITIVITYSelect(wxCommandEvent& event);
    void OnTcUpdateEmailClick(wxMouseEvent& event);
    void OnMyEvtDialogConfigureSelectorStart(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorStart2(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorSafe(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorSemi(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorAuto(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorSafeSemi(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorSemiAuto(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorUpdate(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorUpdate2(wxCommandEvent& event);
    void OnMyEvtDialogConfigureSelectorAbort(wxCommandEvent& event);
    // Update page (update/)
    void OnBtnUpgradeUploadClick(wxCommandEvent& event);
    void OnBtnUpgradeAbortClick(wxCommandEvent& event);
    void OnBtnUpgradeNotebookCheckForUpgradesClick(wxCommandEvent& event);
    void OnCbSoftwareVersionsSelected(wxCommandEvent& event);
    void OnBtnUpgradeNotebookSelectFileClick(wxCommandEvent& event);
    void OnNotebook2PageChanged(wxBookCtrlEvent& event);
    void OnNotebook2PageChanging(wxBookCtrlEvent& event);
    void OnBtnUpgradeSendReportClick(wxCommandEvent& event);
    void OnBtnUpgradeSaveReportClick(wxCommandEvent& event);
    void OnButton1Click(wxCommandEvent& event);
    void OnBtnUpgradeProgUploadClick(wxCommandEvent& event);
    void OnBtnUpgradeProgAbortClick(wxCommandEvent& event);
    void OnCbSoftwareProgVersionsSelected(wxCommandEvent& event);
    void OnBtnUpgradeProgNotebookCheckForUpgradesClick(wxCommandEvent& event);
    void OnBtnUpgradeProgNotebookSelectFileClick(wxCommandEvent& event);
    void OnNotebook3PageChanged(wxBookCtrlEvent& event);
    void OnNotebook3PageChanging(wxBookCtrlEvent& event);

    // ------------------------------------------------------------------ worker-side members
    // The worker loop, its 44 event types, the static event table, the posters and the
    // receivers are declared here by the worker subsystem.
    // ---- worker thread, posters, discovery (worker/) ----
    // The constructor's last acts: the worker's handlers bound, the adapter discovery
    // timer started at 500 ms, the worker thread started.
    void StartWorker();
    void ThreadHelperStart();

    // One pass of the worker loop and what it serves.
    void WorkerPass();
    void ServeKarvoCommand(const QueueKCmd& command);
    void ServeReportCommand(const QueueRCmd& command);
    void ServeProgrammerCommand(const QueuePCmd& command);
    void LeaveWorkerOnExit();

    // Upload steps; each returns the milliseconds until the next step.
    uint32_t UpgradeDevice(QueueKCmd& command);
    uint32_t UpgradeProgrammer(QueuePCmd& command);
    UploadStepGate DeviceUpgradeGate;      // device code 8
    UploadStepGate ProgrammerUpgradeGate;  // adapter code 2

    // Connection state machines, disconnect handling and the looks.
    void ProgrammerConnectionProcedure();
    void DeviceConnectionProcedure();
    void DeviceDisconnected();
    void SetControlsColor(bool connected);
    void SetControlsProgrammerColor(bool connected);

    // Adapter discovery data (worker thread only).
    uint32_t ProgrammerStepDelay = 0;
    std::vector<std::string> ProgrammerPorts;
    std::string ProgrammerPath;
    size_t ProgrammerPreviousPortCount = 0;

    // Controls the looks address by window name, resolved on the GUI thread before the
    // worker starts and only read afterwards.
    std::map<std::string, wxWindow*> WorkerControls;
    void ResolveWorkerControls();
    wxWindow* WorkerControl(const std::string& name) const;

    // Posters (worker thread): one per worker-to-window event type.
    void UpdateGUI_StaticText_SetLabel(wxStaticText* control, const wxString& label, EvtColour colour);
    void UpdateGUI_StaticText_Show(wxStaticText* control, bool show);
    void UpdateGUI_TextCtrl_AppendText(wxTextCtrl* control, const wxString& text);
    void UpdateGUI_Gauge_SetRange(wxGauge* gauge, uint32_t range);
    void UpdateGUI_Gauge_SetValue(wxGauge* gauge, uint32_t value);
    void UpdateGUI_Gauge_SetModifiedValue(wxGauge* gauge, int32_t delta);
    void UpdateGUI_AfterUpgradeSuccess(bool fromWeb, double version);
    void UpdateGUI_AfterUpgradeFailure(bool fromWeb);
    void UpdateGUI_AfterUpgradeProgSuccess(bool fromWeb);
    void UpdateGUI_AfterUpgradeProgFailure(bool fromWeb);
    void UpdateGUI_AfterKarvoConfigRead();
    void UpdateGUI_AfterKarvoRestoreDefaultSettings();
    void UpdateGUI_AfterKarvoStatisticsRead();
    void UpdateGUI_StaticBox_SetForegroundColour(wxStaticBox* box, EvtColour colour);
    void UpdateGUI_StaticBox_Show(wxStaticBox* box, bool show);
    void UpdateGUI_RadioBox_Set_Enable(wxRadioBox* box, bool enable);
    void UpdateGUI_RadioBox_Show(wxRadioBox* box, bool show);
    void UpdateGUI_RadioBox_Button_Set_Enable(wxRadioBox* box, uint8_t item, bool enable);
    void UpdateGUI_RadioButton_Set_Enable(wxRadioButton* button, bool enable);
    void UpdateGUI_Button_Set_Enable(wxButton* button, bool enable);
    void UpdateGUI_Button_Set_Label(wxButton* button, const std::string& label);
    void UpdateGUI_Button_Set_Focus(wxButton* button);
    void UpdateGUI_AfterKarvoErrorsRead();
    void UpdateGUI_AfterKarvoConnect(int32_t device, bool software_ok, const std::string& serial,
                                     const std::string& version_number, bool blocking, uint8_t trigger_state,
                                     uint8_t sensitivity, uint8_t aug_mode, uint8_t aug_config1,
                                     uint8_t aug_config2);
    void UpdateGUI_AfterProgrammingCardConnect(int32_t device, bool software_ok, const std::string& serial,
                                               const std::string& version_number);
    void UpdateGUI_AfterUsbDromoConnect(bool application_running);
    void UpdateGUI_Panel_SetColor(wxPanel* panel, EvtColour colour);
    void UpdateGUI_StaticBitmap_Show(wxStaticBitmap* bitmap, bool show);
    void UpdateGUI_ComboBox_Set_Enable(wxComboBox* combo, bool enable);
    void UpdateGUI_ComboBox_Clear(wxComboBox* combo);
    void UpdateGUI_Message_Error_Save_Config_Start(const std::string& text);
    void UpdateGUI_Message_Error_Save_Config_Stop();
    void UpdateGUI_Message_Error_Read_Config_Start(const std::string& text);
    void UpdateGUI_Message_Error_Read_Config_Stop();
    void UpdateGUI_Message_Error_Read_Statistics_Start(const std::string& text);
    void UpdateGUI_Message_Error_Read_Statistics_Stop();
    void UpdateGUI_Message_Error_Reset_Statistics_Start(const std::string& text);
    void UpdateGUI_Message_Error_Reset_Statistics_Stop();
    void UpdateGUI_Message_Error_Restore_Default_Config_Start(const std::string& text);
    void UpdateGUI_Message_Error_Restore_Default_Config_Stop();
    void UpdateGUI_Message_Error_Clear_Errors_Start(const std::string& text);
    void UpdateGUI_Message_Error_Clear_Errors_Stop();
    void UpdateGUI_Close_App();
    void UpdateGUI_LoadDefaultSettings(uint8_t sensitivity, uint8_t aug_mode, uint8_t aug_config1,
                                       uint8_t aug_config2);

    // Receivers (GUI thread, gui/): one per type, bound by the static event table.
    void OnMyEvtStaticTextSetLabel(wxCommandEvent& event);
    void OnMyEvtStaticTextShow(wxCommandEvent& event);
    void OnMyEvtTextCtrlAppendText(wxCommandEvent& event);
    void OnMyEvtGaugeSetRange(wxCommandEvent& event);
    void OnMyEvtGaugeSetValue(wxCommandEvent& event);
    void OnMyEvtGaugeSetModifiedValue(wxCommandEvent& event);
    void OnMyEvtAfterUpgradeSuccess(wxCommandEvent& event);
    void OnMyEvtAfterUpgradeFailure(wxCommandEvent& event);
    void OnMyEvtAfterUpgradeProgSuccess(wxCommandEvent& event);
    void OnMyEvtAfterUpgradeProgFailure(wxCommandEvent& event);
    void OnMyEvtAfterKarvoConfigRead(wxCommandEvent& event);
    void OnMyEvtAfterKarvoRestoreDefaultSettings(wxCommandEvent& event);
    void OnMyEvtAfterKarvoStatisticsRead(wxCommandEvent& event);
    void OnMyEvtStaticBoxSetForegroundColour(wxCommandEvent& event);
    void OnMyEvtStaticBoxShow(wxCommandEvent& event);
    void OnMyEvtRadioBoxSetEnable(wxCommandEvent& event);
    void OnMyEvtRadioBoxShow(wxCommandEvent& event);
    void OnMyEvtRadioBoxButtonSetEnable(wxCommandEvent& event);
    void OnMyEvtRadioButtonSetEnable(wxCommandEvent& event);
    void OnMyEvtButtonSetEnable(wxCommandEvent& event);
    void OnMyEvtButtonSetLabel(wxCommandEvent& event);
    void OnMyEvtButtonSetFocus(wxCommandEvent& event);
    void OnMyEvtAfterKarvoErrorsRead(wxCommandEvent& event);
    void OnMyEvtAfterKarvoConnect(wxCommandEvent& event);
    void OnMyEvtAfterProgrammingCardConnect(wxCommandEvent& event);
    void OnMyEvtAfterUsbDromoConnect(wxCommandEvent& event);
    void OnMyEvtPanelSetColor(wxCommandEvent& event);
    void OnMyEvtStaticBitmapShow(wxCommandEvent& event);
    void OnMyEvtComboBoxSetEnable(wxCommandEvent& event);
    void OnMyEvtComboBoxClear(wxCommandEvent& event);
    void OnMyEvtMessageErrorSaveConfigStart(wxCommandEvent& event);
    void OnMyEvtMessageErrorSaveConfigStop(wxCommandEvent& event);
    void OnMyEvtMessageErrorReadConfigStart(wxCommandEvent& event);
    void OnMyEvtMessageErrorReadConfigStop(wxCommandEvent& event);
    void OnMyEvtMessageErrorReadStatisticsStart(wxCommandEvent& event);
    void OnMyEvtMessageErrorReadStatisticsStop(wxCommandEvent& event);
    void OnMyEvtMessageErrorResetStatisticsStart(wxCommandEvent& event);
    void OnMyEvtMessageErrorResetStatisticsStop(wxCommandEvent& event);
    void OnMyEvtMessageErrorRestoreDefaultConfigStart(wxCommandEvent& event);
    void OnMyEvtMessageErrorRestoreDefaultConfigStop(wxCommandEvent& event);
    void OnMyEvtMessageErrorClearErrorsStart(wxCommandEvent& event);
    void OnMyEvtMessageErrorClearErrorsStop(wxCommandEvent& event);
    void OnMyEvtCloseApp(wxCommandEvent& event);
    void OnMyEvtLoadDefaultSettings(wxCommandEvent& event);

    // Start receiver of a communication-error dialog: shows `dialog` modally with the
    // payload's text and sets the abort byte of `slot` when the user aborted.
    template <class Dialog>
    void RunCommErrorDialog(wxCommandEvent& event, Dialog* dialog, CommandSlot& slot);
    void EndCommErrorDialog(wxDialog* dialog);

    // Worker events still queued when the window goes: their payloads are freed.
    void FreeQueuedWorkerEvents();

    wxDECLARE_EVENT_TABLE();

public:
    // ---- end of the worker section ----

    // ---- unit connection and live view (worker/) ----
    // One step of the unit connection per firing of TimerDeviceConnection (worker thread).
    void RunDeviceConnectionState(int state);
    void NextConnectState(int state, uint32_t delayMs);
    void ConnectFailed();  // next: reset procedure at once
    void ConnectLost();    // disconnect handling, then the reset procedure
    void ConnectConnected();
    void ConnectNotConnected();
    void ConnectCheckDevice();
    void ConnectGetPCBData();
    void ConnectGetPCBDataWithoutProgram(int next);
    void ConnectGetErrors();
    void ConnectWithoutProgram();
    void ConnectGetConfig();
    void ConnectReconfigureTrigger();
    void SetSupplyLine(bool on);
    void SetLedColour(A_Led_Color colour);
    void BlinkLed();
    void ShowDisconnectedLabels();
    void ShowRecognizingLabels();
    void ShowIdentityLabels(const wxString& version, EvtColour colour);
    void ShowDeviceNameLabels();
    void MarkDeviceConnected();
    void AnnounceUnit(bool softwareOk, const std::string& versionNumber, bool blocking);
    void AnnounceCard(bool softwareOk);

    // Trigger-sensor rules over the device object's live trigger state.
    void ReconfigureTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1, uint8_t& augConfig2);
    void RestoreDefaultTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1,
                                     uint8_t& augConfig2);

    // Working values of the connection step (worker thread only).
    uint32_t DeviceConnectionDelay = 0;  // ms before the next step
    uint32_t VersionAnswerCounter = 0;   // version answers of state 1, limit 5
    uint32_t BootDetectedCounter = 0;    // "0.1" bootloader answers of state 7, limit 3
    bool LedBlinkPhase = false;

    // Live view of the connected unit (worker thread only).
    void LiveViewPoll();
    wxStaticText* LiveLabelControl(voka::LiveLabel label);
    voka::LiveView liveView;
    std::atomic<uint64_t> LiveViewPolls{0};  // polls answered since start

    // Click sounds: created and loaded from the resources folder at the first click,
    // released with the window once the worker has ended.
    void PlayClick(voka::ClickSound sound);
    std::mutex ClickPlayerMutex;
    std::unique_ptr<voka::ClickPlayer> clickPlayer;
    // ---- end of the unit connection section ----

private:
    // ------------------------------------------------------------------ construction (gui/)
    void BuildFrame();             // font, main panel, notebook
    void BuildUpdatePage();
    void BuildConfigurationPage();
    void BuildTroubleCodePage();
    void BuildStatusPanels();      // page titles, status panels, message line
    void BuildMenuBar();
    void BuildStandardDialogs();
    void FixWindowSize();
    void ApplyTitleAndFonts();
    void InitTroubleCodeLabels();
    void InitStateMembers();
    void BuildSelectorWizard();
    void BuildCommandSlots();
    void InitConfigurationPage();
    void BuildSecondaryWindows();
    void CheckAcceptanceMarker();

    // The fire-selector captions follow the columns the toolkit gives the radio items;
    // they are placed once the radio box has its real size.
    void OnIdlePlaceCaptions(wxIdleEvent& event);
    bool PlaceFireSelectorCaptions();
    bool captions_placed_ = false;
};
