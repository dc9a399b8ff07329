// Settings of the implementation: environment variables over built-in defaults.
// Every name starts with VOKA_. Secrets have no default and are never traced.
#pragma once

#include <string>
#include <vector>

namespace voka {
namespace settings {

// The value of the environment variable `name`, or `fallback` when it is unset.
std::string Get(const char* name, const std::string& fallback = std::string());
bool IsSet(const char* name);

// VOKA_SERIAL_PORTS: explicit colon-separated list of serial port paths (empty: use sysfs).
std::vector<std::string> SerialPorts();
bool HasSerialPorts();

// VOKA_IMAGE_SECRET: the firmware image secret as bytes, decoded from hex (at least 16
// bytes). False when missing or malformed.
bool ImageSecret(std::vector<unsigned char>& out);
// Why ImageSecret gives false, for a line that names the setting and never its value:
// "missing" (unset or empty) or "malformed (hexadecimal, at least 16 bytes)".
const char* ImageSecretFault();

// VOKA_RESOURCES_DIR
std::string ResourcesDir();
// VOKA_UPDATE_HOST: the update server as "host" or "host:port" (default set at build
// time, port 80 when none is given).
std::string UpdateHost();

// A parsed VOKA_UPDATE_HOST value.
struct UpdateServerAddress {
    bool valid = false;
    std::string host;          // the host name or dotted IPv4 address
    unsigned short port = 80;  // 80 when the value names none
    std::string authority;     // the value as written: host or host:port
};
// "host" or "host:port": a host is dot-separated labels of letters, digits and '-'
// (no label empty, longer than 63 or starting or ending with '-'; 253 characters at
// most); a port is 1 to 65535 in decimal digits. Anything else (a scheme, a path,
// blanks, an empty value, an IPv6 literal) is not valid. No name is looked up here.
UpdateServerAddress ParseUpdateHost(const std::string& value);
// ParseUpdateHost(UpdateHost()).
UpdateServerAddress UpdateServer();
// The base path of every update-server request: "/DVM/".
std::string UpdateBasePath();
// VOKA_MANUALS_URL
std::string ManualsUrl();
// VOKA_TRACE=1: the application keeps its traces on standard output.
bool KeepTraces();
// VOKA_ABOUT_TEXT
std::string AboutText();
// VOKA_TEST_PAGE: notebook page (0..2) to select right after start-up, for screenshots.
std::string TestPage();
// VOKA_TEST_WINDOW: secondary window to open right after start-up, for screenshots
// (selconf, selconf-step, manuals, userdata, license, commerror).
std::string TestWindow();

// The report mail. Each is read afresh at every send; the callers check the values.
// VOKA_SMTP_HOST: the mail server's host name or address (no default).
std::string SmtpHost();
// VOKA_SMTP_PORT: its submission port, default 587.
std::string SmtpPort();
// VOKA_REPORT_FROM: the sender address of reports (no default).
std::string ReportFrom();
// VOKA_REPORT_TO: the mailbox reports go to (no default).
std::string ReportTo();
// VOKA_SMTP_USER: the account name, default the sender address.
std::string SmtpUser();
// VOKA_SMTP_CA_FILE: PEM certificates trusted besides the system's (empty: none).
std::string SmtpCaFile();
// The account password: the content of VOKA_SMTP_PASSWORD_FILE less one final line end
// (the file must be a regular file of the user's, with no group or other permission
// bits), else VOKA_SMTP_PASSWORD. Gives the name of the setting at fault (missing,
// unreadable, not private, empty, holding a NUL) and leaves `out` empty, or nullptr on
// success; a file refused as such puts why in `reason` (its mode, not its content or
// path). Never traced.
const char* SmtpPassword(std::string& out, std::string* reason = nullptr);

}  // namespace settings
}  // namespace voka
