#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#ifndef VOKA_DEFAULT_UPDATE_HOST
// The build may define these three names beforehand; the values here apply only if it does not.
#define VOKA_DEFAULT_UPDATE_HOST "updates.example.invalid"
#endif
#ifndef VOKA_DEFAULT_MANUALS_URL
#define VOKA_DEFAULT_MANUALS_URL "https://manuals.example.invalid/voka/"
#endif
#ifndef VOKA_DEFAULT_ABOUT_TEXT
#define VOKA_DEFAULT_ABOUT_TEXT "VOKA Control Dororav"
#endif

namespace voka {
namespace settings {

// The fallback serves an unset variable only. One that is set but empty gives an empty string, so
// an empty VOKA_UPDATE_HOST leads to an invalid address, not to the default host.
std::string Get(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr) return fallback;
    return std::string(v);
}

bool IsSet(const char* name) { return std::getenv(name) != nullptr; }

std::vector<std::string> SerialPorts() {
    std::vector<std::string> out;
    std::string list = Get("VOKA_SERIAL_PORTS");
    size_t start = 0;
    // "/dev/a::/dev/b" gives two paths, as empty items are skipped. The last item has no colon
    // after it, so colon becomes the list size and start then passes it, which ends the loop.
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        std::string item = list.substr(start, colon - start);
        if (!item.empty()) out.push_back(item);
        start = colon + 1;
    }
    return out;
}

// Tests the raw text, not the parsed list: a value of ":" counts as set although SerialPorts finds
// no path in it.
bool HasSerialPorts() { return !Get("VOKA_SERIAL_PORTS").empty(); }

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Meant for use after ImageSecret has failed. It does not decode the value, so it would call a
// good one malformed too.
const char* ImageSecretFault() {
    const char* v = std::getenv("VOKA_IMAGE_SECRET");
    return v == nullptr || v[0] == '\0' ? "missing" : "malformed (hexadecimal, at least 16 bytes)";
}

bool ImageSecret(std::vector<unsigned char>& out) {
    out.clear();
    const char* v = std::getenv("VOKA_IMAGE_SECRET");
    if (v == nullptr) return false;
    size_t n = std::strlen(v);
    // Two digits make a byte, so 32 digits are the 16-byte minimum.
    if (n % 2 != 0 || n < 32) return false;
    // Reserving the full size up front means push_back never reallocates, which would leave copies
    // of the secret in freed memory.
    out.reserve(n / 2);
    for (size_t i = 0; i < n; i += 2) {
        int hi = HexDigit(v[i]), lo = HexDigit(v[i + 1]);
        if (hi < 0 || lo < 0) {
            if (!out.empty()) OPENSSL_cleanse(out.data(), out.size());
            out.clear();
            return false;
        }
        // "a7" gives 10 * 16 + 7 = 167.
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

std::string ResourcesDir() { return Get("VOKA_RESOURCES_DIR"); }
std::string UpdateHost() { return Get("VOKA_UPDATE_HOST", VOKA_DEFAULT_UPDATE_HOST); }
namespace {

bool IsHostLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-';
}

bool IsHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        size_t end = dot == std::string::npos ? host.size() : dot;
        size_t len = end - start;
        // Rejects "a..b" and a trailing dot, and must come before the next test, which reads the
        // label's first and last characters.
        if (len == 0 || len > 63) return false;
        if (host[start] == '-' || host[end - 1] == '-') return false;
        for (size_t i = start; i < end; ++i)
            if (!IsHostLabelChar(host[i])) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

bool ParsePort(const std::string& text, unsigned short& port) {
    // Five digits at most keep v at 99999 or less, so it cannot overflow before the range test.
    // Leading zeros pass: "0080" is port 80.
    if (text.empty() || text.size() > 5) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    port = static_cast<unsigned short>(v);
    return true;
}

}  // namespace

// Splits at the first colon. "host:" fails on the empty port, and "::1" fails because ":1" is not
// a number. Each failure returns a fresh object, so no half-parsed part reaches the caller.
UpdateServerAddress ParseUpdateHost(const std::string& value) {
    UpdateServerAddress out;
    std::string host = value;
    size_t colon = value.find(':');
    if (colon != std::string::npos) {
        host = value.substr(0, colon);
        if (!ParsePort(value.substr(colon + 1), out.port)) return UpdateServerAddress();
    }
    if (!IsHostName(host)) return UpdateServerAddress();
    out.valid = true;
    out.host = host;
    out.authority = value;
    return out;
}

UpdateServerAddress UpdateServer() { return ParseUpdateHost(UpdateHost()); }
std::string UpdateBasePath() { return "/DVM/"; }
std::string ManualsUrl() { return Get("VOKA_MANUALS_URL", VOKA_DEFAULT_MANUALS_URL); }
bool KeepTraces() { return Get("VOKA_TRACE") == "1"; }
std::string AboutText() { return Get("VOKA_ABOUT_TEXT", VOKA_DEFAULT_ABOUT_TEXT); }
std::string TestPage() { return Get("VOKA_TEST_PAGE"); }
std::string TestWindow() { return Get("VOKA_TEST_WINDOW"); }

std::string SmtpHost() { return Get("VOKA_SMTP_HOST"); }
std::string SmtpPort() { return Get("VOKA_SMTP_PORT", "587"); }
std::string ReportFrom() { return Get("VOKA_REPORT_FROM"); }
std::string ReportTo() { return Get("VOKA_REPORT_TO"); }
// Tests IsSet so that an account name deliberately set to empty stays empty and is not replaced by
// the sender address.
std::string SmtpUser() { return IsSet("VOKA_SMTP_USER") ? Get("VOKA_SMTP_USER") : ReportFrom(); }
std::string SmtpCaFile() { return Get("VOKA_SMTP_CA_FILE"); }

// OPENSSL_cleanse is used because the compiler may drop an ordinary overwrite of memory that is
// not read again.
static void Wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

// Reads a private file of the user's; false when it is anything else, with the reason
// in `why`.
static bool ReadPrivateFile(const std::string& path, std::string& out, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ELOOP ? "the file is a symbolic link; it must be the file itself"
                             : std::string("the file cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = "the file cannot be examined";
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ok = false;
    } else if (st.st_uid != ::geteuid()) {
        why = "the file belongs to another user; it must be yours";
        ok = false;
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = std::string("others can read or change the file (mode ") + mode +
              "); it needs mode 0600 or 0400, no group or other permission bits (chmod 600 FILE)";
        ok = false;
    } else if (st.st_size >= 4096) {
        why = "the file is 4096 bytes or longer";
        ok = false;
    }
    char buf[4096];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("the file cannot be read: ") + std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() >= sizeof buf) {
            why = "the file is 4096 bytes or longer";
            ok = false;
        }
    }
    OPENSSL_cleanse(buf, sizeof buf);
    ::close(fd);
    if (!ok) Wipe(out);
    return ok;
}

const char* SmtpPassword(std::string& out, std::string* reason) {
    Wipe(out);
    std::string why;
    const char* setting = "VOKA_SMTP_PASSWORD_FILE";
    if (IsSet(setting)) {
        if (!ReadPrivateFile(Get(setting), out, why)) {
            if (reason != nullptr) *reason = why;
            return setting;
        }
        if (!out.empty() && out.back() == '\n') {
            out.pop_back();
            if (!out.empty() && out.back() == '\r') out.pop_back();
        }
    } else {
        setting = "VOKA_SMTP_PASSWORD";
        if (!IsSet(setting)) return setting;
        out = Get(setting);
    }
    if (out.empty() || out.find('\0') != std::string::npos) {
        Wipe(out);
        return setting;
    }
    return nullptr;
}

}  // namespace settings
}  // namespace voka
