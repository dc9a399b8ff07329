// The application's main window. Besides its pages it owns everything the GUI thread
// and the worker thread share: the device object, the three command queues with their
// pre-built slots, the four event timers, the mutex-guarded flags and the dialogs.
//
// Members are defined in the folder of their subsystem: window construction and layout
// in gui/, the worker loop and its posters in worker/, the update and report handlers in
// update/. Keep the sections below in that spirit when adding members.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include <cstdint>
#include <functional>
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
#include "gui/config_page_widgets.h"
#include "gui/main_frame_ids.h"
#include "worker/commands.h"
#include "gui/events.h"
#include "gui/live_labels.h"
#include "worker/worker.h"
#include "worker/click_player.h"
#include "worker/live_view.h"
#include "worker/worker_rules.h"
#include "update/http_downloader.h"
#include "update/server_request.h"
#include "gui/page_hold.h"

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
    // The worker object: the device object, the queues and slots, the timers, the flags
    // and the connection state. The names below are the window's views of its members.
    // The transfer library's set-up: made before the worker (and its thread), released
    // after it.
    HTTPDownloader httpDownloader;
    Worker worker;

    bool& ExitRequestFlag = worker.ExitRequestFlag;
    wxMutex& ExitRequestMutex = worker.ExitRequestMutex;

    EvtTimer& TimerProgrammerConnection = worker.TimerProgrammerConnection;
    EvtTimer& TimerUpgradeProgrammer = worker.TimerUpgradeProgrammer;
    EvtTimer& TimerDeviceConnection = worker.TimerDeviceConnection;
    EvtTimer& TimerUpgradeDevice = worker.TimerUpgradeDevice;

    double OwnVersionNumber = 0.0;         // the application version as a number
    std::atomic<bool>& UpgradeRunning = worker.UpgradeRunning;  // a firmware upload runs
    bool AppUpdateAvailable = false;       // a newer application was found

    std::unique_ptr<Karvo>& karvo = worker.karvo;  // the device object

    bool ProgrammerFirmwareListLoaded = false;    // newer adapter firmware found
    std::string SelectedProgrammerFirmwareVersion;  // newest adapter firmware version text
    std::stringstream& DownloadedProgrammerImage = worker.DownloadedProgrammerImage;  // adapter image to upload

    std::atomic<int32_t>& ConnectedDeviceID = worker.ConnectedDeviceID;
    std::atomic<bool>& FirmwareListLoaded = worker.FirmwareListLoaded;
    std::string SelectedFirmwareVersion;          // chosen unit or card version text
    std::stringstream& DownloadedImage = worker.DownloadedImage;  // unit or card image to upload
    std::atomic<bool>& FirmwareBlocked = worker.FirmwareBlocked;
    uint8_t TriggerStatus = 0;                    // trigger state of the last unit connection

    std::string& ResourcesFolder = worker.ResourcesFolder;  // UTF-8 path of the resources folder

    bool& AgreementPromptFlag = worker.AgreementPromptFlag;
    wxMutex& AgreementPromptMutex = worker.AgreementPromptMutex;

    std::atomic<int32_t>& DeviceConnectionState = worker.DeviceConnectionState;

    bool& SafeModeFlag = worker.SafeModeFlag;
    wxMutex& SafeModeMutex = worker.SafeModeMutex;


    // ------------------------------------------------------------------ queues and slots
    KarvoCommandQueue& QueueKarvoCommands = worker.QueueKarvoCommands;
    ReportCommandQueue& QueueReportCommands = worker.QueueReportCommands;
    ProgrammerCommandQueue& QueueProgrammerCommands = worker.QueueProgrammerCommands;

    CommandSlot (&KarvoSlots)[KCmd_Count] = worker.KarvoSlots;
    CommandSlot& ReportSlot = worker.ReportSlot;
    CommandSlot (&ProgrammerSlots)[PCmd_Count] = worker.ProgrammerSlots;

    std::unique_ptr<SaveConfigRequest>& SaveConfigData = worker.SaveConfigData;
    std::unique_ptr<uint8_t>& ResetStatisticsData = worker.ResetStatisticsData;
    std::unique_ptr<UnitUpgradeRecord>& UnitUpgrade = worker.UnitUpgrade;
    std::unique_ptr<ReportRequest>& ReportData = worker.ReportData;
    std::unique_ptr<AdapterUpgradeRecord>& AdapterUpgrade = worker.AdapterUpgrade;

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
    // ---- Configuration and trouble-code pages (gui/config_page_handlers.cpp) ----
    void BindConfigurationEvents();
    void ApplyConfigInterlock(voka::PageAction action);
    voka::ConfigPageWidgets ConfigWidgets;  // the Configuration page's controls and item states
    // Whether the user has changed the page since it was last filled, and the unit a
    // connection last filled it from: decides whether a connecting unit fills the page.
    voka::ConfigPageFill PageFill;
    // A user's change of one of the page's controls (bound on the controls themselves).
    void OnConfigControlChangedByUser(wxCommandEvent& event);
    // The trigger sensitivity and AUG settings of a connecting unit, with the items its
    // covered sensors allow.
    void ShowConnectTriggerSettings(const KarvoConnectData& connect);
    voka::NotebookReadGate Notebook1Gate;   // whether a page change of ID_NOTEBOOK1 reads the codes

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
    // The application's own update check, or the package download once a newer version
    // was found (gui/update_page_handlers.cpp).
    void CheckNewSoftwareAppVersion();
    std::string NewestAppVersion;         // newest application version of the last check
    // Full paths of the firmware files chosen with Select file (empty: none chosen yet);
    // the file fields only show their names.
    std::string UnitFirmwareFilePath;
    std::string ProgFirmwareFilePath;
    // Shows a firmware file dialog; the full path of the chosen file, empty on Cancel.
    // Tests replace it (the native dialog cannot be answered without showing it).
    std::function<std::string(wxFileDialog&)> ChooseFirmwareFile;
    void BindUpdatePageEvents();
    // An upload accepted by its Update click, with its image in place: the record, the
    // page left to the upload, the start command posted.
    void StartUnitUpload(PageHold& claim, bool from_web);
    void StartAdapterUpload(PageHold& claim, bool from_web);
    // The image of an accepted Update click downloaded into `image` off the GUI thread,
    // then `start`ed as from the server; a failed download ends with its red text.
    void DownloadThenUpload(const std::string& resource, std::unique_ptr<PageHold> claim, std::stringstream& image,
                            void (DVM_OSX_MainFrame::*start)(PageHold&, bool));

    // ---- update-server requests (gui/update_page_handlers.cpp) ----
    // One at a time, on a thread of its own (voka::update::ServerRequest) while the window
    // keeps handling its events; the page is held (`hold`) until the result is back. The
    // result is handed to `on_result` on the GUI thread, with the hold, where the handler
    // that started the request goes on; the hold ends when `on_result` returns.
    using ServerResultHandler =
        std::function<void(PageHold& hold, voka::update::FetchResult result, const std::string& body)>;
    void StartServerRequest(const std::string& resource, size_t max_body, std::unique_ptr<PageHold> hold,
                            ServerResultHandler on_result);
    void FinishServerRequest(unsigned serial, voka::update::FetchResult result, const std::string& body);
    // The window closes: a running request is cancelled at once and its thread joined; its
    // result, even if already queued, is never applied, and the page is given back.
    void EndServerRequest();
    bool ServerRequestRunning() const { return ServerRequestInFlight != nullptr; }
    // The resource the running request asked for (empty: none runs).
    std::string ServerRequestResource() const {
        return ServerRequestInFlight ? ServerRequestInFlight->resource() : std::string();
    }
    // True when a hold keeps `w` disabled; the change to `enable` is then made when the
    // hold ends (the receivers of the worker's enable events ask this first).
    bool HeldControlKeeps(wxWindow* w, bool enable) {
        return ServerRequestHold != nullptr && ServerRequestHold->Keeps(w, enable);
    }
    std::unique_ptr<voka::update::ServerRequest> ServerRequestInFlight;
    std::unique_ptr<PageHold> ServerRequestHold;
    ServerResultHandler ServerRequestResult;
    unsigned ServerRequestSerial = 0;  // the running request's number; a result of another is dropped

    // ------------------------------------------------------------------ diagnostic report
    // (gui/report_handlers.cpp) The Send and Save handlers fill `ReportData` under the
    // report slot's mutex and post report code 0; the worker runs the job.
    // The account password of a report send (the worker reads it for each send).
    const char* Prepare_Report_Data(std::string& password) const { return worker.Prepare_Report_Data(password); }
    // The report file dialog's answer: confirmed or not, and the chosen path as UTF-8.
    struct ReportFileAnswer {
        bool confirmed = false;
        std::string path;
    };
    // Asks for the report file: the report file dialog proposing "report.txt", or
    // `ReportFileChooser` when a test has set it.
    ReportFileAnswer AskReportFile();
    std::function<ReportFileAnswer()> ReportFileChooser;
    // The request's user data, note and host facts, read on the GUI thread.
    void FillReportRequest(ReportRequest& request);

    // ------------------------------------------------------------------ worker-side members
    // The worker loop, its 44 event types, the static event table, the posters and the
    // receivers are declared here by the worker subsystem.
    // ---- the worker (worker/Worker) and the window's side of it ----
    // The constructor's last acts: the worker's sink set, the adapter discovery timer
    // started at 500 ms, the worker thread started.
    void StartWorker();
    void ThreadHelperStart();

    // Short members that call into the worker.
    void WorkerPass() { worker.WorkerPass(); }
    void LeaveWorkerOnExit() { worker.LeaveWorkerOnExit(); }
    uint32_t UpgradeDevice(QueueKCmd& command) { return worker.UpgradeDevice(command); }
    uint32_t UpgradeProgrammer(QueuePCmd& command) { return worker.UpgradeProgrammer(command); }
    void ProgrammerConnectionProcedure() { worker.ProgrammerConnectionProcedure(); }
    void DeviceConnectionProcedure() { worker.DeviceConnectionProcedure(); }
    void DeviceDisconnected() { worker.DeviceDisconnected(); }
    void SetControlsColor(bool connected) { worker.SetControlsColor(connected); }
    void SetControlsProgrammerColor(bool connected) { worker.SetControlsProgrammerColor(connected); }
    void LiveViewPoll() { worker.LiveViewPoll(); }
    void ReconfigureTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1, uint8_t& augConfig2) {
        worker.ReconfigureTriggerConfig(sensitivity, augMode, augConfig1, augConfig2);
    }
    void RestoreDefaultTriggerConfig(uint8_t& sensitivity, uint8_t& augMode, uint8_t& augConfig1,
                                     uint8_t& augConfig2) {
        worker.RestoreDefaultTriggerConfig(sensitivity, augMode, augConfig1, augConfig2);
    }

    // The sink the worker's posters hand their payloads to: queues the event of the kind
    // on this window (any thread).
    void QueueWorkerPayload(int kind, void* payload);

    // The widget of a control identifier the worker names (the window's or the wizard's),
    // looked up once and remembered; null for none.
    wxWindow* ControlById(long id);
    template <class W>
    W* ControlAs(long id) {
        return wxDynamicCast(ControlById(id), W);
    }
    std::map<long, wxWindow*> WorkerControls;
    // The live view's labels: writes merged while queued, set only when they differ,
    // kept aside while hidden (gui/live_labels.h, gui/live_label_link.cpp).
    LiveLabelMerge LiveLabelMerges;
    LiveLabelWriter LiveLabelWrites;
    std::set<wxStaticText*> LiveLabelWidgets;
    void SetUpLiveLabels();
    void WriteWorkerLabel(wxStaticText* label, const StaticTextData* payload);
    void SetUpIdleEvents();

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
    void BindWindowEvents();      // the window's own handlers
    void BuildSelectorWizard();   // with the wizard's relays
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
