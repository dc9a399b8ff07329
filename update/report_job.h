// The report job that the worker runs for report code 0: status texts, the report text,
// then the mail or the file.
//
// Interface for the worker (it calls the job on its own thread, within one pass):
//
//   RunReportJob(*karvo, *request, history, set_status, sleep);
//
// - `karvo`: the device object; the job reads its getters and, for a unit running its
//   program, makes nine EEPROM reads through Karvo::Command.
// - `request`: the report slot's ReportRequest (read only; the slot stays pending while
//   the job runs, so the window does not write it meanwhile).
// - `history`: DeviceConnectedOnceFlag and DeviceRepliedOnceFlag of the window.
// - `set_status(text, colour)`: writes the report status label (ID_STATICTEXT44)
//   through a queued event. Texts: "Send -> In progress..." or "Save -> In progress..."
//   (black), then "Send -> OK" / "Save -> OK" (green) or "Send -> FAIL" /
//   "Save -> FAIL" (red).
// - `sleep(ms)`: the pause after every send, success or failure (10 000 ms); the worker
//   passes wxThread::Sleep, tests a fake.
//
// The job does not touch the slot: the caller clears the pending flag under the slot's
// mutex when it returns. Returns true for "OK", false for "FAIL".
//
// Sending reads the mail settings afresh (VOKA_SMTP_HOST, VOKA_SMTP_PORT, VOKA_SMTP_USER,
// VOKA_REPORT_FROM, VOKA_REPORT_TO, VOKA_SMTP_PASSWORD_FILE or VOKA_SMTP_PASSWORD,
// VOKA_SMTP_CA_FILE); a missing or malformed one fails the send with one line on standard
// error naming it, never its value; a password file refused for what it is (its mode,
// its owner, its kind) is named with the reason.
#pragma once

#include <functional>
#include <string>

#include "worker/commands.h"

class Karvo;

enum class ReportStatusColour { Black, Green, Red };

typedef std::function<void(const std::string& text, ReportStatusColour colour)> ReportSetStatus;
typedef std::function<void(unsigned milliseconds)> ReportSleep;
// Where a send takes the account password from: fills `out` and returns nullptr, or
// returns the name of the setting at fault and leaves `out` empty. Empty: the settings
// (voka::settings::SmtpPassword).
typedef std::function<const char*(std::string& out)> ReportPasswordSource;

// What the window knows of the unit's history in this run.
struct ReportUnitHistory {
    bool connected_once = false;  // DeviceConnectedOnceFlag
    bool replied_once = false;    // DeviceRepliedOnceFlag
};

// The pause after a send.
constexpr unsigned kReportSendPauseMs = 10000;

bool RunReportJob(Karvo& karvo, const ReportRequest& request, const ReportUnitHistory& history,
                  const ReportSetStatus& set_status, const ReportSleep& sleep,
                  const ReportPasswordSource& password = nullptr);

// The job's steps, for tests.

// Writes the text to the file (created or replaced, mode 0666 less the umask); false
// when it cannot be opened, receives fewer bytes than the text, or fails to close.
bool SaveReportFile(const std::string& path, const std::string& text);

// The checked mail settings of one send.
struct ReportMailSettings {
    std::string url;  // "smtp://" + host + ":" + port
    std::string user;
    std::string password;
    std::string from;
    std::string to;
    ~ReportMailSettings();  // wipes the password
};

// Reads and checks the settings; on a fault writes one line naming the setting on
// standard error and returns false.
bool ReadReportMailSettings(ReportMailSettings& out, const ReportPasswordSource& password = nullptr);

// Mails the report: the sender pair (from, product line), the recipient pair (bare
// address, empty name), the copy pair (the user's address, first + " " + last name).
// False when the copy address is not one plain address (nothing sent) or the send fails.
bool SendReportMail(const ReportMailSettings& settings, const ReportRequest& request,
                    const std::string& subject, const std::string& text);
