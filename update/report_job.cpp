/*
 * Carries out one report request from start to finish. RunReportJob takes a single snapshot of the
 * device, builds subject and text from it, then either mails or saves them. The mail path first
 * lets ReadReportMailSettings check every setting, and SendReportMail runs only if that succeeds.
 * Failures come back as false, and RunReportJob turns the result into the final status text and a
 * line on standard output.
 */
#include "report_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "email.h"
#include "helpers.h"
#include "karvo.h"
#include "report_text.h"
#include "settings.h"

namespace {

// Gets the name alone, so a setting's value cannot end up in the output.
void BadSetting(const char* name) {
    std::fprintf(stderr, "Report mail: setting %s is missing or malformed\n", name);
}

// A host name or IPv4 address: letters, digits, '.' and '-', not starting with either.
bool IsPlainHost(const std::string& host) {
    if (host.empty() || host.size() > 253 || host[0] == '.' || host[0] == '-') return false;
    for (char c : host) {
        // With ':', '/' and '@' excluded, the host cannot change the structure of the URL it is
        // put into. IPv6 addresses are refused for the same reason.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsPort(const std::string& port) {
    // Five digits at most keep v below 100000, so the sum cannot overflow. "65535" passes; "0" and
    // "65536" do not.
    if (port.empty() || port.size() > 5) return false;
    unsigned long v = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    return v >= 1 && v <= 65535;
}

}  // namespace

ReportMailSettings::~ReportMailSettings() {
    // A plain memset before the string is freed could be optimised away; OPENSSL_cleanse is not.
    if (!password.empty()) OPENSSL_cleanse(&password[0], password.size());
}

// Stops at the first fault, which may leave `out` partly filled; use it only after true. The
// password comes last, so it is not fetched when an earlier setting is bad.
bool ReadReportMailSettings(ReportMailSettings& out, const ReportPasswordSource& password) {
    namespace s = voka::settings;
    const std::string host = s::SmtpHost();
    if (!IsPlainHost(host)) return BadSetting("VOKA_SMTP_HOST"), false;
    const std::string port = s::SmtpPort();
    if (!IsPort(port)) return BadSetting("VOKA_SMTP_PORT"), false;
    out.from = s::ReportFrom();
    if (!IsPlainEmailAddress(out.from)) return BadSetting("VOKA_REPORT_FROM"), false;
    out.to = s::ReportTo();
    if (!IsPlainEmailAddress(out.to)) return BadSetting("VOKA_REPORT_TO"), false;
    out.user = s::SmtpUser();
    // A name that sanitizing would alter holds control characters and is refused, not silently
    // changed.
    if (out.user.empty() || SanitizeHeaderValue(out.user) != out.user)
        return BadSetting("VOKA_SMTP_USER"), false;
    const std::string ca = s::SmtpCaFile();
    // An unset variable is fine, but one that is set must name a readable file; set to an empty
    // text, it counts as a fault.
    if (s::IsSet("VOKA_SMTP_CA_FILE") && (ca.empty() || ::access(ca.c_str(), R_OK) != 0))
        return BadSetting("VOKA_SMTP_CA_FILE"), false;
    std::string why;
    // `why` is filled only by the settings' own reader. A fault from a passed-in source therefore
    // gets the general line below.
    const char* bad = password ? password(out.password) : s::SmtpPassword(out.password, &why);
    if (bad != nullptr && !why.empty()) {
        std::fprintf(stderr, "Report mail: setting %s refused: %s\n", bad, why.c_str());
        return false;
    }
    if (bad != nullptr) return BadSetting(bad), false;
    out.url = "smtp://" + host + ":" + port;
    return true;
}

bool SendReportMail(const ReportMailSettings& settings, const ReportRequest& request,
                    const std::string& subject, const std::string& text) {
    // Checked before the constructor below adds angle brackets, which a plain address must not
    // have.
    if (const char* fault = EmailAddressFault(request.email)) {
        std::fprintf(stderr, "Report mail: the user's e-mail address %s; nothing sent\n", fault);
        return false;
    }
    EmailAddress sender(settings.from, kReportProductLine);
    // Filled by field, not through the constructor, so the address stays bare.
    EmailAddress recipient;
    recipient.address = settings.to;
    EmailAddress copy(request.email, request.first_name + " " + request.last_name);
    Email email(sender, recipient, subject, text, copy);
    return email.send(settings.url, settings.user, settings.password) == 0;
}

bool SaveReportFile(const std::string& path, const std::string& text) {
    // An existing file is emptied here, before the first byte is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        // write may accept only part of the data, so the loop goes on from `done`. An interrupted
        // call is repeated; a result of 0 ends the loop, which would otherwise spin.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Some file systems report a write error only at close, so its result counts too. An empty
    // text succeeds and leaves an empty file.
    const bool closed = ::close(fd) == 0;
    return closed && done == text.size();
}

bool RunReportJob(Karvo& karvo, const ReportRequest& request, const ReportUnitHistory& history,
                  const ReportSetStatus& set_status, const ReportSleep& sleep,
                  const ReportPasswordSource& password) {
    const bool send = request.send;
    set_status(send ? "Send -> In progress..." : "Save -> In progress...", ReportStatusColour::Black);

    // Subject and text share this snapshot, so they cannot disagree about the device's state.
    const ReportSnapshot snapshot = TakeReportSnapshot(karvo, request, history.connected_once,
                                                       history.replied_once, CurrentDateTimeWithoutMilli());
    const std::string subject = BuildReportSubject(snapshot);
    const std::string text = BuildReportText(snapshot);

    bool ok;
    if (send) {
        ReportMailSettings settings;
        ok = ReadReportMailSettings(settings, password) && SendReportMail(settings, request, subject, text);
        set_status(ok ? "Send -> OK" : "Send -> FAIL", ok ? ReportStatusColour::Green : ReportStatusColour::Red);
        std::printf("Report: send %s\n", ok ? "OK" : "FAIL");
        // Output to a pipe or file is buffered; flushing makes the line appear before the long
        // pause.
        std::fflush(stdout);
        // Delays the return as well, so the caller's slot stays pending for these 10 s. Saving has
        // no pause.
        sleep(kReportSendPauseMs);
    } else {
        ok = SaveReportFile(request.file_path, text);
        set_status(ok ? "Save -> OK" : "Save -> FAIL", ok ? ReportStatusColour::Green : ReportStatusColour::Red);
        std::printf("Report: save %s\n", ok ? "OK" : "FAIL");
        std::fflush(stdout);
    }
    return ok;
}
