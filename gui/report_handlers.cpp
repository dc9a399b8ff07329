// The report box of the Update page: Send and Save turn the note, the user data and the
// host facts into one report job for the worker. Texts cross to 8-bit as UTF-8.
#include <wx/settings.h>
#include <wx/utils.h>

#include "dialogs/report_userdata.h"
#include "gui/main_frame.h"

namespace {

void SetMessageLine(wxStaticText* line, const wxColour& colour, const char* text) {
    if (line == nullptr) return;
    line->SetForegroundColour(colour);
    line->SetLabelText(wxString::FromUTF8(text));
}

std::string UserData(Report_UserData* form, UserData_t field) {
    return form != nullptr ? form->GetUserData(field) : std::string();
}

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

void DVM_OSX_MainFrame::FillReportRequest(ReportRequest& request) {
    request.user_note = TextCtrl1 != nullptr ? Utf8(TextCtrl1->GetValue()) : std::string();
    request.email = UserData(DialogUserData, UserData_EMAIL);
    request.first_name = UserData(DialogUserData, UserData_FIRST_NAME);
    request.last_name = UserData(DialogUserData, UserData_LAST_NAME);
    request.country = UserData(DialogUserData, UserData_COUNTRY);
    // The worker calls no display function: the host facts travel in the request.
    request.screen_size.width = wxSystemSettings::GetMetric(wxSYS_SCREEN_X, this);
    request.screen_size.height = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y, this);
    request.os_description = Utf8(wxGetOsDescription());
}

void DVM_OSX_MainFrame::OnBtnUpgradeSendReportClick(wxCommandEvent&) {
    // An upload holds the line: no report meanwhile.
    if (UpgradeRunning) return;
    if (UserData(DialogUserData, UserData_EMAIL).empty() || UserData(DialogUserData, UserData_COUNTRY).empty()) {
        SetMessageLine(StaticText70, *wxRED, "Fill User Data before sending report.");
        return;
    }
    if (TextCtrl1 == nullptr || TextCtrl1->GetValue().empty()) {
        SetMessageLine(StaticText70, *wxRED, "User note can not be empty.");
        return;
    }
    SetMessageLine(StaticText70, *wxBLACK, "");

    wxMutexLocker lock(ReportSlot.mutex);
    if (ReportSlot.pending) return;  // a job runs: this press does nothing
    ReportSlot.pending = true;
    FillReportRequest(*ReportData);
    ReportData->send = true;  // the file path stays as the last Save left it
    ReportSlot.Post(QueueReportCommands);
}

DVM_OSX_MainFrame::ReportFileAnswer DVM_OSX_MainFrame::AskReportFile() {
    if (ReportFileChooser) return ReportFileChooser();
    ReportFileAnswer answer;
    if (!FileDialogReport) return answer;
    FileDialogReport->SetFilename("report.txt");
    answer.confirmed = FileDialogReport->ShowModal() == wxID_OK;
    if (answer.confirmed) answer.path = Utf8(FileDialogReport->GetPath());
    return answer;
}

void DVM_OSX_MainFrame::OnBtnUpgradeSaveReportClick(wxCommandEvent&) {
    if (UpgradeRunning) return;
    if (ReportSlot.IsPending()) return;  // not even the dialog while a job runs

    const ReportFileAnswer answer = AskReportFile();
    if (!answer.confirmed) return;

    wxMutexLocker lock(ReportSlot.mutex);
    if (ReportSlot.pending) return;  // a job was posted while the dialog was open
    ReportSlot.pending = true;
    FillReportRequest(*ReportData);
    ReportData->send = false;
    ReportData->file_path = answer.path;
    ReportSlot.Post(QueueReportCommands);
}
