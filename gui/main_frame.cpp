/*
 * Builds the main window piece by piece and connects it to the worker that talks to the device.
 * The constructor runs the build steps in a fixed order: frame and pages, menus and dialogs, event
 * bindings, shared state, command slots, and then the worker thread. Worker output comes back
 * through the sink set here, which queues it as events on this window. Much of the state set below
 * lives in the worker object and is reached through reference members, so a write here is a write
 * to the worker. The later steps use controls and dialogs that earlier steps created.
 */
#include "gui/main_frame.h"

#include <string>

#include "app/app_constants.h"
#include "device/helpers.h"
#include "dialogs/comm_error_dialogs.h"
#include "dialogs/license.h"
#include "dialogs/manuals.h"
#include "dialogs/report_userdata.h"
#include "dialogs/selconf.h"
#include "gui/acceptance_marker.h"
#include "gui/colours.h"
#include "gui/controls.h"
#include "gui/look.h"
#include "gui/resources.h"
#include "update/update_server.h"
#include "worker/frame_ids.h"

// The header declares the identifiers from the same VOKA_MAIN_FRAME_IDS list, so a name added to
// that list gets both its declaration and its definition. Each name needs a matching kFrame_
// constant for FrameIdAt.
#define VOKA_DEFINE_ID(name) const long DVM_OSX_MainFrame::name = FrameIdAt(kFrame_##name);
VOKA_MAIN_FRAME_IDS(VOKA_DEFINE_ID)
#undef VOKA_DEFINE_ID

using voka::Tr;

// The frame is made in two steps: the default wxFrame constructor, then Create in the body. The
// thread helper is joinable, so its thread has to be waited for before the helper goes away.
DVM_OSX_MainFrame::DVM_OSX_MainFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
                                     long style)
    : wxFrame(), wxThreadHelper(wxTHREAD_JOINABLE) {
    // 1. the frame window
    Create(nullptr, wxID_ANY, title, pos, size, style, "frame");
    // 3. client size, font, controls
    BuildFrame();
    // The page builders run between BuildFrame, which creates Panel2 to Panel4, and
    // BuildStatusPanels, which adds those panels to Notebook1.
    BuildUpdatePage();
    BuildConfigurationPage();
    BuildTroubleCodePage();
    BuildStatusPanels();
    // 4. menus and the standard dialogs
    BuildMenuBar();
    // Comes after the main controls and the menu bar; the dialogs take this window as their
    // parent, so the frame must already be created.
    BuildStandardDialogs();
    // 5. window events
    BindWindowEvents();
    // 6. fixed size
    FixWindowSize();
    // 7. resources folder
    ResourcesFolder = voka::ResourcesDir();
    // 8., 9. title, status fonts, version number, centring
    ApplyTitleAndFonts();
    // 10. the device object: the worker's, created with it; its posters reach this
    // window through the sink.
    worker.SetSink([this](int kind, void* payload) { QueueWorkerPayload(kind, payload); });
    // 11. trouble-code labels
    InitTroubleCodeLabels();
    // 12. state members
    InitStateMembers();
    // 13. the calibration wizard
    BuildSelectorWizard();
    // 14. command slots
    BuildCommandSlots();
    // 15. Configuration page state, secondary windows
    InitConfigurationPage();
    BuildSecondaryWindows();
    // 16. exit flag and acceptance marker
    CheckAcceptanceMarker();
    // 17.-19. (adapter discovery timer, worker thread, application update check) are
    // started by the worker and update subsystems.

    Bind(wxEVT_IDLE, &DVM_OSX_MainFrame::OnIdlePlaceCaptions, this);
    // Live view labels and idle events: only what changes is drawn, only windows that
    // handle idle events get them.
    SetUpLiveLabels();
    SetUpIdleEvents();
    // Must stay behind the sink, the command slots and SetUpLiveLabels: the merge's control sets
    // are filled without a lock, which holds only while no worker thread runs.
    StartWorker();  // 17., 18.: adapter discovery timer and worker thread
    // 19. the application's update check (blocks until the server answered or timed out)
    voka::update::InitializeNetwork();
    CheckNewSoftwareAppVersion();
}

// The body runs while the members, the worker among them, still exist. Dialogs held as plain
// pointers are not deleted here: they are children of this window, and wxWidgets destroys them
// with it.
DVM_OSX_MainFrame::~DVM_OSX_MainFrame() {
    EndServerRequest();  // its thread must not queue its result on a window that goes
    // The children, the notebooks among them, are destroyed after this body.
    for (wxWindow* book : {static_cast<wxWindow*>(Notebook2), static_cast<wxWindow*>(Notebook3),
                           static_cast<wxWindow*>(Notebook1)})
        voka::ForgetTabsBeforeTeardown(book);
}

// ---------------------------------------------------------------------- look-ups

wxRadioBox* DVM_OSX_MainFrame::GetRadioBoxConfig(unsigned int parameter) {
    // The position is the parameter number and does not follow the box numbers: parameter 2 gives
    // RadioBox18, while parameter 3 gives RadioBox4. RadioBox3 is not reachable through this
    // look-up.
    wxRadioBox* const boxes[11] = {RadioBox1, RadioBox2, RadioBox18, RadioBox4, RadioBox5, RadioBox6,
                                   RadioBox7, RadioBox8, RadioBox9, RadioBox10, RadioBox11};
    // The argument is unsigned, so a negative number passed in becomes a very large one and also
    // gives null.
    return parameter < 11 ? boxes[parameter] : nullptr;
}

wxPanel* DVM_OSX_MainFrame::GetPanelError(unsigned int index) {
    return index < 30 ? PanelError[index] : nullptr;
}

wxStaticText* DVM_OSX_MainFrame::FireSelectorCaption(unsigned item) {
    // Ordered by selector item, not by control number: item 0 gives StaticText32 and item 4 gives
    // StaticText31.
    wxStaticText* const captions[6] = {StaticText32, StaticText33, StaticText34,
                                       StaticText35, StaticText31, StaticText36};
    return item < 6 ? captions[item] : nullptr;
}

// ---------------------------------------------------------------------- frame

void DVM_OSX_MainFrame::BuildFrame() {
    SetClientSize(wxSize(920, 680));
    // Set before any child is made, because wxWidgets hands a parent's font on to its children
    // when they are created.
    SetFont(voka::UiWindowFont());
    // The one panel directly on the frame; wxWidgets stretches a frame's only child over the
    // client area. The notebook and both status panels sit on it.
    Panel1 = voka::MakePanel(this, VOKA_ID(ID_PANEL1));
    Notebook1 = new wxNotebook(Panel1, ID_NOTEBOOK1, wxPoint(0, 5), wxSize(920, 600), 0, "ID_NOTEBOOK1");
    Panel2 = voka::MakePanel(Notebook1, VOKA_ID(ID_PANEL2));
    Panel3 = voka::MakePanel(Notebook1, VOKA_ID(ID_PANEL3));
    Panel4 = voka::MakePanel(Notebook1, VOKA_ID(ID_PANEL4));
    for (wxWindow* page : {Panel2, Panel3, Panel4}) voka::ContainResizes(page);
}

void DVM_OSX_MainFrame::BuildStatusPanels() {
    // The order of these calls fixes the page indices: 0 Update, 1 Configuration, 2 trouble codes.
    // BindWindowEvents runs later, so the handlers it binds do not see the page changes that
    // adding pages can cause.
    Notebook1->AddPage(Panel2, Tr("               Update               "), false);
    Notebook1->AddPage(Panel3, Tr("        Configuration        "), false);
    Notebook1->AddPage(Panel4, Tr("Diagnostic Trouble Codes"), false);

    // The positions are fixed and fit together: the notebook ends at 5 + 600 = 605, both panels
    // start at 607 and end at 665 of the 680 pixels. Across, Panel38 ends at 7 + 606 = 613 and
    // this one runs from 620 to 912 of 920. Changing one size means checking the others.
    Panel37 = voka::MakePanel(Panel1, VOKA_ID(ID_PANEL37), wxPoint(620, 607), wxSize(292, 58));
    Panel37->SetBackgroundColour(wxColour(252, 252, 252));
    StaticText66 = voka::MakeText(Panel37, VOKA_ID(ID_STATICTEXT66), "USB-Dromo:", wxPoint(14, 7));
    StaticText67 = voka::MakeText(Panel37, VOKA_ID(ID_STATICTEXT67), "Device:", wxPoint(14, 31));
    StaticText68 = voka::MakeText(Panel37, VOKA_ID(ID_STATICTEXT68), "Disconnected", wxPoint(92, 7));
    StaticText68->SetForegroundColour(wxColour(255, 0, 0));
    StaticText69 = voka::MakeText(Panel37, VOKA_ID(ID_STATICTEXT69), "Disconnected", wxPoint(92, 31));
    StaticText69->SetForegroundColour(wxColour(255, 0, 0));

    Panel38 = voka::MakePanel(Panel1, VOKA_ID(ID_PANEL38), wxPoint(7, 607), wxSize(606, 58));
    Panel38->SetBackgroundColour(wxColour(220, 220, 220));
    StaticText70 = voka::MakeText(Panel38, VOKA_ID(ID_STATICTEXT70), "", wxPoint(20, 30));
}

void DVM_OSX_MainFrame::BuildMenuBar() {
    MenuBar1 = new wxMenuBar();
    wxMenu* file = new wxMenu();
    // The part after the tab is the keyboard shortcut, not shown text. Once appended, the item
    // belongs to its menu, the menu to the bar and the bar to the frame, so the member pointers
    // own nothing.
    MenuItemQuit = new wxMenuItem(file, idMenuQuit, Tr("Quit\tAlt-F4"), Tr("Quit the application"), wxITEM_NORMAL);
    file->Append(MenuItemQuit);
    MenuBar1->Append(file, Tr("&File"));
    wxMenu* advanced = new wxMenu();
    MenuItem2 = new wxMenuItem(advanced, ID_MENUITEM2, Tr("Selector calibration"), wxEmptyString, wxITEM_NORMAL);
    advanced->Append(MenuItem2);
    MenuBar1->Append(advanced, Tr("Advanced"));
    wxMenu* help = new wxMenu();
    MenuItem3 = new wxMenuItem(help, ID_MENUITEM3, Tr("Manuals"), wxEmptyString, wxITEM_NORMAL);
    help->Append(MenuItem3);
    MenuItem1 = new wxMenuItem(help, ID_MENUITEM1, Tr("About"), wxEmptyString, wxITEM_NORMAL);
    help->Append(MenuItem1);
    MenuBar1->Append(help, Tr("Help"));
    SetMenuBar(MenuBar1);
    // GTK puts the menu bar inside the window and takes its height from the client
    // area: give the client area its size again below the menu bar.
    SetClientSize(wxSize(920, 680));
}

void DVM_OSX_MainFrame::BuildStandardDialogs() {
    // These dialogs are owned by unique_ptr although the frame is their parent. The members are
    // destroyed before the wxFrame base, and a window leaves its parent's child list as it is
    // destroyed, so none is deleted twice.
    MessageDialogRestoreFactory.reset(new wxMessageDialog(this, Tr("Do you want to restore factory settings?"),
                                                          Tr("Configuration"), wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION));
    MessageDialogClearErrors.reset(new wxMessageDialog(this, Tr("Do you want to clear all DTC?"), Tr("Errors"),
                                                       wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION));
    MessageDialogAbortUpgrade.reset(new wxMessageDialog(this, Tr("Do you want to abort current upgrade? "), Tr("Abort"),
                                                        wxYES_NO));
    MessageDialogAbortProgUpgrade.reset(new wxMessageDialog(this, Tr("Do you want to abort current upgrade?"),
                                                            Tr("Abort"), wxYES_NO));
    FileDialogFirmware.reset(new wxFileDialog(this, Tr("Select file"), wxEmptyString, wxEmptyString,
                                              "Bin files (*.bin)|*.bin", wxFD_OPEN));
    // Proposes report.txt, and the dialog itself asks before an existing file is chosen for
    // overwriting.
    FileDialogReport.reset(new wxFileDialog(this, Tr("Select file"), wxEmptyString, "report.txt",
                                            "Txt files (*.txt)|*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT));
    FileDialogProgFirmware.reset(new wxFileDialog(this, Tr("Select file"), wxEmptyString, wxEmptyString,
                                                  "Bin files (*.bin)|*.bin", wxFD_OPEN));
}

void DVM_OSX_MainFrame::FixWindowSize() {
    // Equal minimum and maximum sizes stop the user from resizing the window. The size has to be
    // final here, so this runs after BuildMenuBar has restored the client area.
    SetMinSize(GetSize());
    SetMaxSize(GetSize());
}

void DVM_OSX_MainFrame::ApplyTitleAndFonts() {
    SetTitle(wxString::FromUTF8((std::string(kProductName) + kBetaMarker + kAppVersion).c_str()));
    // Taken once, before the loop changes StaticText66: read inside the loop, its font would
    // already be enlarged and would be scaled again, 10 to 12 to 14.4. For the same reason this
    // method must run just once per window.
    const wxFont status_font = StaticText66->GetFont().Scaled(1.2f).Bold();
    for (wxStaticText* t : {StaticText66, StaticText67, StaticText68, StaticText69}) voka::SetFontAndFit(t, status_font);
    voka::SetFontAndFit(StaticText70, StaticText70->GetFont().Scaled(1.2f).Bold());
    OwnVersionNumber = StdStringToDouble(kAppVersion);
    Centre(wxBOTH);
}

void DVM_OSX_MainFrame::InitTroubleCodeLabels() {
    for (unsigned i = 0; i < 30; ++i) StaticTextError[i]->SetForegroundColour(voka::colours::Grey());
    // The index i is the trouble-code number, shared by the label and the name. SetLabelText shows
    // an ampersand in a name as it is, where SetLabel would take it as a mnemonic mark.
    for (unsigned i = 0; i < 30; ++i) StaticTextError[i]->SetLabelText(wxString::FromUTF8(karvo->GetErrorName(i)));
}

void DVM_OSX_MainFrame::InitStateMembers() {
    // The worker thread does not run yet, so flags such as SafeModeFlag, which has its own mutex,
    // are set without locking. Called later, these writes would race with the worker.
    DeviceConnectionState = 13;
    worker.ProgrammerConnectionState = 0;
    UpgradeRunning = false;
    AppUpdateAvailable = false;
    worker.DeviceConnectedOnceFlag = false;
    worker.DeviceRepliedOnceFlag = false;
    SafeModeFlag = false;
    ConnectedDeviceID = 0;
    FirmwareListLoaded = false;
    FirmwareBlocked = false;
    ProgrammerFirmwareListLoaded = false;
    TriggerStatus = 0;
}

void DVM_OSX_MainFrame::BuildSelectorWizard() {
    DialogSelConf = new SelConf(this, ID_DIALOG_CONFIGURE_SELECTOR, wxPoint(0, 0), wxSize(460, 340));
    // The wizard's step events are relayed to the device queue by the wizard relays.
    struct Relay {
        // Holds the address of the event type, since wxWidgets assigns the numbers of custom event
        // types at run time; the value is read when the relay is bound.
        const wxEventType* type;
        void (DVM_OSX_MainFrame::*handler)(wxCommandEvent&);
    };
    static const Relay relays[] = {
        {&MY_EVT_CONF_SEL_START, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorStart},
        {&MY_EVT_CONF_SEL_START2, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorStart2},
        {&MY_EVT_CONF_SEL_SAFE, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSafe},
        {&MY_EVT_CONF_SEL_SEMI, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSemi},
        {&MY_EVT_CONF_SEL_AUTO, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorAuto},
        {&MY_EVT_CONF_SEL_SAFE_SEMI, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSafeSemi},
        {&MY_EVT_CONF_SEL_SEMI_AUTO, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorSemiAuto},
        {&MY_EVT_CONF_SEL_UPDATE, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorUpdate},
        {&MY_EVT_CONF_SEL_UPDATE2, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorUpdate2},
        {&MY_EVT_CONF_SEL_ABORT, &DVM_OSX_MainFrame::OnMyEvtDialogConfigureSelectorAbort},
    };
    // The dialog's identifier is part of each binding: an event of one of these types that carries
    // another identifier does not reach the relay. A new wizard step needs a row in the table.
    for (const Relay& r : relays)
        Bind(wxEventTypeTag<wxCommandEvent>(*r.type), r.handler, this, ID_DIALOG_CONFIGURE_SELECTOR);
}

void DVM_OSX_MainFrame::BindWindowEvents() {
    // The identifier matters because notebook events travel up through the parent windows: without
    // it, page changes of notebooks nested inside the pages would arrive here too.
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &DVM_OSX_MainFrame::OnNotebook1PageChanging, this, ID_NOTEBOOK1);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnReportUserDataClick, this, ID_BUTTON27);
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnQuit, this, idMenuQuit);
    // The handler numbers do not match the item numbers: ID_MENUITEM2 (calibration) goes to
    // OnMenuItem3Selected, ID_MENUITEM1 (About) to OnMenuItem2Selected, and ID_MENUITEM3 (Manuals)
    // to OnMenuItem4Selected.
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnMenuItem3Selected, this, ID_MENUITEM2);
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnMenuItem2Selected, this, ID_MENUITEM1);
    Bind(wxEVT_MENU, &DVM_OSX_MainFrame::OnMenuItem4Selected, this, ID_MENUITEM3);
    Bind(wxEVT_CLOSE_WINDOW, &DVM_OSX_MainFrame::OnClose, this);
    // Update page: firmware checks, uploads and the application's update check.
    BindUpdatePageEvents();
    // Diagnostic report: Send and Save.
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeSendReportClick, this, ID_BUTTON10);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeSaveReportClick, this, ID_BUTTON13);
    // Configuration and trouble-code pages: their buttons, the radio boxes, the gear type
    // and the main notebook's page changed.
    BindConfigurationEvents();
}

void DVM_OSX_MainFrame::BuildCommandSlots() {
    DialogErrorReadConfig = new Dlg_Error_Read_Karvo_Config(this, wxID_ANY, wxPoint(0, 0), wxSize(325, 125));
    DialogErrorReadStatistics = new Dlg_Error_Read_Karvo_Statistics(this, wxID_ANY, wxPoint(0, 0), wxSize(325, 125));
    DialogErrorResetStatistics = new Dlg_Error_Reset_Karvo_Statistics(this, wxID_ANY, wxPoint(0, 0), wxSize(325, 125));
    DialogErrorRestoreDefault = new Dlg_Restore_Default_Karvo_Config(this, wxID_ANY, wxPoint(0, 0), wxSize(325, 125));
    DialogErrorClearErrors = new Dlg_Error_Clear_Karvo_Errors(this, wxID_ANY, wxPoint(0, 0), wxSize(325, 125));
    DialogErrorSaveConfig = new Dlg_Error_Save_Karvo_Config(this, wxID_ANY, wxPoint(0, 0), wxSize(325, 125));

    // Goes before the loop below, so that the dialog pointers are written into slots that are
    // already built.
    worker.BuildSlots();
    const std::pair<int, wxDialog*> dialogs[] = {
        {KCmd_ReadConfig, DialogErrorReadConfig},
        {KCmd_ReadStatistics, DialogErrorReadStatistics},
        {KCmd_ResetStatistics, DialogErrorResetStatistics},
        {KCmd_RestoreFactorySettings, DialogErrorRestoreDefault},
        {KCmd_ClearErrors, DialogErrorClearErrors},
        {KCmd_SaveConfig, DialogErrorSaveConfig},
    };
    // KarvoSlots refers to the worker's own array, indexed by command code, so the slot of
    // KCmd_SaveConfig now points to DialogErrorSaveConfig. The slot is given a plain pointer; the
    // dialog stays owned by this window.
    for (const auto& d : dialogs) KarvoSlots[d.first].errorDialog = d.second;
}

void DVM_OSX_MainFrame::BuildSecondaryWindows() {
    DialogLicense = new License(this, wxID_ANY, wxPoint(0, 0), wxSize(480, 500));
    DialogUserData = new Report_UserData(this, wxID_ANY, wxPoint(0, 0), wxSize(400, 260));
    DialogManuals = new Manuals(this, wxID_ANY, wxPoint(0, 0), wxSize(386, 224));
}

void DVM_OSX_MainFrame::CheckAcceptanceMarker() {
    {
        // The inner block releases this mutex before the next one is taken, so the two are never
        // held together here and no lock order arises between them.
        wxMutexLocker lock(ExitRequestMutex);
        ExitRequestFlag = false;
    }
    wxMutexLocker lock(AgreementPromptMutex);
    // The flag becomes true when the marker exists and false when it does not, which is easy to
    // misread from its name.
    AgreementPromptFlag = voka::AcceptanceMarkerExists();
}
