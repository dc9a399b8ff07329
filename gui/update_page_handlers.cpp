// The Update page's handlers: the unit's or card's and the adapter's "Check update",
// "Update", "Abort", version choice, file choice and source notebooks, and the
// application's own update check. All run on the GUI thread. A request to the update
// server runs on a thread of its own while the window goes on handling its events; the
// page is held meanwhile (gui/page_hold.h), and the handler goes on with the result in
// its "on result" part, on the GUI thread. Uploads run on the worker thread: a handler
// here fills the image stream and the upload record and posts the start command.
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <wx/utils.h>

#include "app/app_constants.h"
#include "gui/colours.h"
#include "gui/main_frame.h"
#include "update/update_check.h"
#include "update/update_server.h"

namespace upd = voka::update;

namespace {

// PCB revisions of the unit whose firmware is not offered from the server.
const char* const kRefusedPcbRevisions[] = {"2016_08_03_P_1.0", "2016_07_13_P_1.0"};

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

wxColour ToColour(const upd::StatusColour& c) {
    if (c == upd::kBlack) return *wxBLACK;
    return wxColour(c.r, c.g, c.b);
}

void SetMessage(wxStaticText* line, const wxColour& colour, const char* text) {
    if (line == nullptr) return;
    line->SetForegroundColour(colour);
    line->SetLabelText(wxString::FromUTF8(text));
}

void SetStatus(wxStaticText* status, const wxColour& colour, const std::string& text) {
    if (status == nullptr) return;
    status->SetForegroundColour(colour);
    status->SetLabelText(wxString::FromUTF8(text.c_str()));
}

// Shows "Checking..." as a request starts.
void ShowCheckingNow(wxStaticText* status) {
    if (status == nullptr) return;
    SetStatus(status, *wxBLACK, upd::kCheckingText);
    status->Update();
    status->Refresh();
}

// Enables or disables `w` unless it already is so.
void EnableTo(wxWindow* w, bool enable) {
    if (w != nullptr && w->IsEnabled() != enable) w->Enable(enable);
}

// Reads the chosen image file into `image` and locks the file box; shows the reason on
// the message line when there is no file or it cannot be read.
bool ReadChosenImage(wxStaticText* message, const std::string& path, std::stringstream& image,
                     wxTextCtrl* file_box) {
    if (path.empty()) {
        SetMessage(message, *wxBLACK, "First select *.bin file.");
        return false;
    }
    std::string error;
    if (!upd::ReadFirmwareFile(path, image, error)) {
        SetMessage(message, *wxRED, error.c_str());
        return false;
    }
    EnableTo(file_box, false);
    return true;
}

// An upload owns the line from the moment its Update click is accepted, its download
// included: the page is held (`UpgradeRunning` set, the listed controls and the close
// button off), so that neither Update button, no check, no calibration and no report
// starts meanwhile. Unless the upload is begun, the hold gives everything back as it was
// when it goes.
std::unique_ptr<PageHold> UploadClaim(DVM_OSX_MainFrame& f, std::initializer_list<wxWindow*> locked) {
    return std::make_unique<PageHold>(f, locked, true);
}

// A check's hold: every Check update button and everything either upload claim locks;
// the close button stays (a close ends the request).
std::unique_ptr<PageHold> CheckHold(DVM_OSX_MainFrame& f) {
    return std::make_unique<PageHold>(
        f,
        std::initializer_list<wxWindow*>{f.Button1, f.Button14, f.Button11, f.Button8, f.Button15, f.Button2,
                                         f.Button17, f.ComboBox1, f.ComboBox2},
        false);
}

// The upload starts: the log emptied, the unit connection paused, Abort offered, the
// gauge at zero, "Uploading..."; from here its end event releases the page.
void BeginUpload(DVM_OSX_MainFrame& f, PageHold& claim, wxWindow* abort, wxGauge* gauge) {
    claim.Begin();
    if (f.TextCtrl2 != nullptr) f.TextCtrl2->Clear();
    f.TimerDeviceConnection.Stop();
    EnableTo(abort, true);
    if (gauge != nullptr) gauge->SetValue(0);
    SetMessage(f.StaticText70, *wxBLACK, "Uploading...");
}

// What a unit or adapter check changes on its page.
struct CheckControls {
    wxStaticText* status;
    wxComboBox* versions;
    wxButton* update;
    std::string& selected_version;
};

template <class Flag>
void ApplyCheckOutcome(const upd::CheckOutcome& o, CheckControls c, Flag& list_loaded) {
    SetStatus(c.status, ToColour(o.status_colour), o.status_text);
    if (o.combo_changed && c.versions != nullptr) {
        // One call fills the box: appending entry by entry costs a redraw each.
        wxArrayString items;
        items.reserve(o.combo_items.size());
        for (const std::string& item : o.combo_items) items.push_back(wxString::FromUTF8(item.c_str()));
        c.versions->Set(items);
        c.versions->Enable(o.combo_enabled);
        if (o.combo_selection >= 0 && static_cast<unsigned>(o.combo_selection) < c.versions->GetCount())
            c.versions->SetSelection(o.combo_selection);
    }
    if (o.selected_version_changed) c.selected_version = o.selected_version;
    list_loaded = o.list_loaded;
    if (o.update_button == upd::ButtonChange::Enable) EnableTo(c.update, true);
    if (o.update_button == upd::ButtonChange::Disable) EnableTo(c.update, false);
}

// The version text of the selected entry of a versions combo box; empty when none is
// selected or the entry is not a version.
std::string PickedEntry(wxComboBox* combo) {
    if (combo == nullptr) return std::string();
    const int index = combo->GetSelection();
    if (index < 0 || static_cast<unsigned>(index) >= combo->GetCount()) return std::string();
    return upd::PickedVersion(Utf8(combo->GetString(static_cast<unsigned>(index))));
}

// The name of a file without its folder.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// GTK has switched the page already when it asks whether it may: put the old page back
// once the switch is done.
void VetoPageChange(wxBookCtrlEvent& event, wxNotebook* book) {
    event.Veto();
    const int old_page = event.GetOldSelection();
    if (book == nullptr || old_page < 0) return;
    book->CallAfter([book, old_page] {
        if (book->GetSelection() != old_page && static_cast<size_t>(old_page) < book->GetPageCount())
            book->ChangeSelection(static_cast<size_t>(old_page));
    });
}

}  // namespace

// ---------------------------------------------------------------------- bindings

void DVM_OSX_MainFrame::BindUpdatePageEvents() {
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeUploadClick, this, ID_BUTTON8);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeAbortClick, this, ID_BUTTON9);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeNotebookCheckForUpgradesClick, this, ID_BUTTON1);
    Bind(wxEVT_COMBOBOX, &DVM_OSX_MainFrame::OnCbSoftwareVersionsSelected, this, ID_COMBOBOX1);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeNotebookSelectFileClick, this, ID_BUTTON2);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &DVM_OSX_MainFrame::OnNotebook2PageChanged, this, ID_NOTEBOOK2);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &DVM_OSX_MainFrame::OnNotebook2PageChanging, this, ID_NOTEBOOK2);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnButton1Click, this, ID_BUTTON11);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeProgUploadClick, this, ID_BUTTON15);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeProgAbortClick, this, ID_BUTTON16);
    Bind(wxEVT_COMBOBOX, &DVM_OSX_MainFrame::OnCbSoftwareProgVersionsSelected, this, ID_COMBOBOX2);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeProgNotebookCheckForUpgradesClick, this, ID_BUTTON14);
    Bind(wxEVT_BUTTON, &DVM_OSX_MainFrame::OnBtnUpgradeProgNotebookSelectFileClick, this, ID_BUTTON17);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &DVM_OSX_MainFrame::OnNotebook3PageChanged, this, ID_NOTEBOOK3);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &DVM_OSX_MainFrame::OnNotebook3PageChanging, this, ID_NOTEBOOK3);
}

// ---------------------------------------------------------------------- checks

void DVM_OSX_MainFrame::OnBtnUpgradeNotebookCheckForUpgradesClick(wxCommandEvent&) {
    if (ServerRequestRunning()) return;  // a request holds the page: this click does nothing
    if (UpgradeRunning) return;  // an upload, or its download, holds the page
    SetMessage(StaticText70, *wxBLACK, "");
    const int device = ConnectedDeviceID.load();
    const std::string resource = upd::UnitListResource(device);
    if (resource.empty()) return;  // no unit or card: nothing asked
    ShowCheckingNow(StaticText43);
    StartServerRequest(resource, upd::kMaxVersionListBytes, CheckHold(*this),
                       [this, device](PageHold& hold, upd::FetchResult result, const std::string& body) {
                           hold.GiveBack();
                           // The version text is read once the answer is in, as it always was.
                           const upd::CheckOutcome o = upd::UnitCheckOutcome(device, karvo->GetVersion(), result, body);
                           ApplyCheckOutcome(o, CheckControls{StaticText43, ComboBox1, Button8, SelectedFirmwareVersion},
                                             FirmwareListLoaded);
                       });
}

void DVM_OSX_MainFrame::OnBtnUpgradeProgNotebookCheckForUpgradesClick(wxCommandEvent&) {
    if (ServerRequestRunning()) return;
    if (UpgradeRunning) return;
    SetMessage(StaticText70, *wxBLACK, "");
    ShowCheckingNow(StaticText79);
    StartServerRequest(upd::AdapterListResource(), upd::kMaxVersionListBytes, CheckHold(*this),
                       [this](PageHold& hold, upd::FetchResult result, const std::string& body) {
                           hold.GiveBack();
                           const upd::CheckOutcome o = upd::AdapterCheckOutcome(karvo->GetProgrammerVersion(), result, body);
                           ApplyCheckOutcome(o,
                                             CheckControls{StaticText79, ComboBox2, Button15, SelectedProgrammerFirmwareVersion},
                                             ProgrammerFirmwareListLoaded);
                       });
}

void DVM_OSX_MainFrame::OnButton1Click(wxCommandEvent&) {
    if (UpgradeRunning) return;
    CheckNewSoftwareAppVersion();
}

void DVM_OSX_MainFrame::CheckNewSoftwareAppVersion() {
    if (ServerRequestRunning()) return;  // a second call while one runs does nothing
    if (AppUpdateAvailable) {
        // The address is written with its scheme, so the launcher never takes it for a
        // local file or folder.
        const std::string url = upd::AppPackageUrl(NewestAppVersion);
        if (!url.empty()) wxLaunchDefaultBrowser(wxString::FromUTF8(url.c_str()), wxBROWSER_NOBUSYCURSOR);
        return;
    }
    ShowCheckingNow(StaticText59);
    StartServerRequest(upd::AppListResource(), upd::kMaxVersionListBytes, CheckHold(*this),
                       [this](PageHold& hold, upd::FetchResult result, const std::string& body) {
                           hold.GiveBack();
                           const upd::AppCheckOutcome o = upd::AppCheckOutcomeFor(kAppVersion, result, body);
                           SetStatus(StaticText59, ToColour(o.status_colour), o.status_text);
                           AppUpdateAvailable = o.update_available;
                           if (o.newest_changed) NewestAppVersion = o.newest_version;
                           if (o.set_button_label && Button11 != nullptr)
                               Button11->SetLabel(wxString::FromUTF8(upd::kDownloadLabel));
                       });
}

// ---------------------------------------------------------------------- requests

void DVM_OSX_MainFrame::StartServerRequest(const std::string& resource, size_t max_body,
                                           std::unique_ptr<PageHold> hold, ServerResultHandler on_result) {
    const unsigned serial = ++ServerRequestSerial;
    ServerRequestHold = std::move(hold);
    ServerRequestResult = std::move(on_result);
    ServerRequestInFlight = std::make_unique<upd::ServerRequest>(
        resource, max_body, [this, serial](upd::FetchResult result, std::string body) {
            // On the request's thread: only the window's event queue is touched. The window
            // joins this thread before it goes.
            CallAfter([this, serial, result, body = std::move(body)] { FinishServerRequest(serial, result, body); });
        });
}

void DVM_OSX_MainFrame::FinishServerRequest(unsigned serial, upd::FetchResult result, const std::string& body) {
    if (serial != ServerRequestSerial || !ServerRequestInFlight) return;  // ended by a close
    ServerRequestInFlight->Join();  // its thread ends with the hand-over
    ServerRequestInFlight.reset();
    std::unique_ptr<PageHold> hold = std::move(ServerRequestHold);
    ServerResultHandler on_result = std::move(ServerRequestResult);
    ServerRequestResult = nullptr;
    if (hold == nullptr) return;
    if (on_result) on_result(*hold, result, body);
    // The hold goes here: the page given back unless an upload began, then the changes the
    // worker asked for meanwhile.
}

void DVM_OSX_MainFrame::EndServerRequest() {
    if (!ServerRequestInFlight) return;
    std::printf("Update server: the window closes, the request to %s ends\n",
                ServerRequestInFlight->resource().c_str());
    ServerRequestInFlight->Cancel();
    ServerRequestInFlight.reset();  // joins the thread, which ends at once
    ++ServerRequestSerial;          // a result already queued is dropped
    ServerRequestResult = nullptr;
    ServerRequestHold.reset();
}

// ---------------------------------------------------------------------- version and file choice

void DVM_OSX_MainFrame::OnCbSoftwareVersionsSelected(wxCommandEvent&) {
    SelectedFirmwareVersion = PickedEntry(ComboBox1);
}

void DVM_OSX_MainFrame::OnCbSoftwareProgVersionsSelected(wxCommandEvent&) {
    // The picked adapter version is the one downloaded, as on the unit's page.
    SelectedProgrammerFirmwareVersion = PickedEntry(ComboBox2);
}

namespace {

std::string ShowFileDialog(wxFileDialog& dialog) {
    return dialog.ShowModal() == wxID_OK ? Utf8(dialog.GetPath()) : std::string();
}

// Select file: the dialog's full path is kept for Update, the field shows its name.
void ChooseFile(const std::function<std::string(wxFileDialog&)>& choose, wxFileDialog* dialog,
                std::string& chosen_path, wxTextCtrl* field) {
    if (dialog == nullptr) return;
    const std::string path = choose ? choose(*dialog) : ShowFileDialog(*dialog);
    if (path.empty()) return;  // Cancel changes nothing
    chosen_path = path;
    if (field != nullptr) field->SetValue(wxString::FromUTF8(BaseName(path).c_str()));
}

}  // namespace

void DVM_OSX_MainFrame::OnBtnUpgradeNotebookSelectFileClick(wxCommandEvent&) {
    ChooseFile(ChooseFirmwareFile, FileDialogFirmware.get(), UnitFirmwareFilePath, TextCtrl3);
}

void DVM_OSX_MainFrame::OnBtnUpgradeProgNotebookSelectFileClick(wxCommandEvent&) {
    ChooseFile(ChooseFirmwareFile, FileDialogProgFirmware.get(), ProgFirmwareFilePath, TextCtrl4);
}

// ---------------------------------------------------------------------- source notebooks

void DVM_OSX_MainFrame::OnNotebook2PageChanged(wxBookCtrlEvent& event) {
    if (UpgradeRunning) return;  // a vetoed change being undone
    const int page = event.GetSelection();
    if (page == 0) EnableTo(Button8, FirmwareListLoaded.load());
    if (page == 1) EnableTo(Button8, true);
}

void DVM_OSX_MainFrame::OnNotebook2PageChanging(wxBookCtrlEvent& event) {
    if (UpgradeRunning) VetoPageChange(event, Notebook2);
}

void DVM_OSX_MainFrame::OnNotebook3PageChanged(wxBookCtrlEvent& event) {
    if (UpgradeRunning) return;
    const int page = event.GetSelection();
    if (page == 0) EnableTo(Button15, ProgrammerFirmwareListLoaded);
    if (page == 1) EnableTo(Button15, true);
}

void DVM_OSX_MainFrame::OnNotebook3PageChanging(wxBookCtrlEvent& event) {
    if (UpgradeRunning) VetoPageChange(event, Notebook3);
}

// ---------------------------------------------------------------------- uploads

void DVM_OSX_MainFrame::OnBtnUpgradeUploadClick(wxCommandEvent&) {
    if (ServerRequestRunning()) return;  // a request holds the page: this click does nothing
    if (UpgradeRunning) return;  // one upload at a time, its download included
    const int device = ConnectedDeviceID.load();
    if (device != DeviceID_Karvo && device != DeviceID_ProgrammingCard) {
        SetMessage(StaticText70, *wxBLACK, "Device not connected.");
        return;
    }
    const int page = Notebook2 != nullptr ? Notebook2->GetSelection() : wxNOT_FOUND;
    if (page != 0 && page != 1) {
        SetMessage(StaticText70, *wxRED, "Error [U1].");
        return;
    }
    std::string resource;
    if (page == 0) {
        if (!FirmwareListLoaded.load()) {
            EnableTo(Button1, true);
            SetMessage(StaticText70, *wxBLACK, "Check for updates once again.");
            return;
        }
        resource = upd::UnitImageResource(device, SelectedFirmwareVersion);
        if (device == DeviceID_Karvo && StaticText42 != nullptr) {
            const std::string pcb = Utf8(StaticText42->GetLabelText());
            for (const char* refused : kRefusedPcbRevisions) {
                if (pcb == refused) {
                    SetMessage(StaticText70, *wxRED,
                               "Unsupported KARVO version - contact with VOKA to get more information.");
                    return;
                }
            }
        }
    } else {
        UnitUpgrade->UnitUpgradeFromWeb = false;
    }

    std::unique_ptr<PageHold> claim = UploadClaim(*this, {Button8, Button1, Button14, Button2, Button11, ComboBox1});
    if (page == 0) {
        SetMessage(StaticText70, *wxBLACK, "Downloading...");
        StaticText70->Update();
        DownloadThenUpload(resource, std::move(claim), DownloadedImage, &DVM_OSX_MainFrame::StartUnitUpload);
        return;
    }
    if (!ReadChosenImage(StaticText70, UnitFirmwareFilePath, DownloadedImage, TextCtrl3)) return;
    StartUnitUpload(*claim, false);
}

void DVM_OSX_MainFrame::DownloadThenUpload(const std::string& resource, std::unique_ptr<PageHold> claim,
                                           std::stringstream& image,
                                           void (DVM_OSX_MainFrame::*start)(PageHold&, bool)) {
    StartServerRequest(resource, upd::kMaxImageBytes, std::move(claim),
                       [this, &image, start](PageHold& claim, upd::FetchResult result, const std::string& body) {
                           if (!upd::StoreDownloadedImage(result, body, image)) {
                               SetMessage(StaticText70, *wxRED, upd::kDownloadFailedText);
                               return;
                           }
                           (this->*start)(claim, true);
                       });
}

void DVM_OSX_MainFrame::StartUnitUpload(PageHold& claim, bool from_web) {
    UnitUpgrade->UnitUpgradeFromWeb = from_web;
    BeginUpload(*this, claim, Button9, Gauge1);
    KarvoSlots[KCmd_UpgradeStart].Post(QueueKarvoCommands);
}

void DVM_OSX_MainFrame::OnBtnUpgradeProgUploadClick(wxCommandEvent&) {
    if (ServerRequestRunning()) return;
    if (UpgradeRunning) return;  // one upload at a time, its download included
    std::string port;
    if (!karvo->IsProgrammerConnected(port)) {
        SetMessage(StaticText70, *wxBLACK, "USB-Dromo not connected.");
        return;
    }
    const int page = Notebook3 != nullptr ? Notebook3->GetSelection() : wxNOT_FOUND;
    if (page != 0 && page != 1) {
        SetMessage(StaticText70, *wxRED, "Error [U1].");
        return;
    }
    if (page == 0) {
        SetMessage(StaticText70, *wxBLACK, "Downloading...");
        if (!ProgrammerFirmwareListLoaded) {
            EnableTo(Button14, true);
            SetMessage(StaticText70, *wxBLACK, "Check for updates once again.");
            return;
        }
    }

    std::unique_ptr<PageHold> claim = UploadClaim(*this, {Button15, Button14, Button1, Button11, Button17, ComboBox2});
    if (page == 0) {
        StaticText70->Update();
        const std::string resource = upd::AdapterImageResource(SelectedProgrammerFirmwareVersion);
        DownloadThenUpload(resource, std::move(claim), DownloadedProgrammerImage,
                           &DVM_OSX_MainFrame::StartAdapterUpload);
        return;
    }
    if (!ReadChosenImage(StaticText70, ProgFirmwareFilePath, DownloadedProgrammerImage, TextCtrl4)) return;
    StartAdapterUpload(*claim, false);
}

void DVM_OSX_MainFrame::StartAdapterUpload(PageHold& claim, bool from_web) {
    AdapterUpgrade->AdapterUpgradeFromWeb = from_web;
    BeginUpload(*this, claim, Button16, Gauge2);
    ProgrammerSlots[PCmd_UpgradeStart].Post(QueueProgrammerCommands);
}

void DVM_OSX_MainFrame::OnBtnUpgradeAbortClick(wxCommandEvent&) {
    if (MessageDialogAbortUpgrade && MessageDialogAbortUpgrade->ShowModal() == wxID_YES)
        KarvoSlots[KCmd_UpgradeAbort].Post(QueueKarvoCommands);
}

void DVM_OSX_MainFrame::OnBtnUpgradeProgAbortClick(wxCommandEvent&) {
    if (MessageDialogAbortProgUpgrade && MessageDialogAbortProgUpgrade->ShowModal() == wxID_YES)
        ProgrammerSlots[PCmd_UpgradeAbort].Post(QueueProgrammerCommands);
}
