#include "settings.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#ifndef VOKA_DEFAULT_UPDATE_HOST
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
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        std::string item = list.substr(start, colon - start);
        if (!item.empty()) out.push_back(item);
        start = colon + 1;
    }
    return out;
}

bool HasSerialPorts() { return !Get("VOKA_SERIAL_PORTS").empty(); }

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ImageSecret(std::vector<unsigned char>& out) {
    out.clear();
    const char* v = std::getenv("VOKA_IMAGE_SECRET");
    if (v == nullptr) return false;
    size_t n = std::strlen(v);
    if (n % 2 != 0 || n < 32) return false;
    out.reserve(n / 2);
    for (size_t i = 0; i < n; i += 2) {
        int hi = HexDigit(v[i]), lo = HexDigit(v[i + 1]);
        if (hi < 0 || lo < 0) {
            if (!out.empty()) OPENSSL_cleanse(out.data(), out.size());
            out.clear();
            return false;
        }
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

std::string ResourcesDir() { return Get("VOKA_RESOURCES_DIR"); }
std::string UpdateHost() { return Get("VOKA_UPDATE_HOST", VOKA_DEFAULT_UPDATE_HOST); }
std::string ManualsUrl() { return Get("VOKA_MANUALS_URL", VOKA_DEFAULT_MANUALS_URL); }
bool KeepTraces() { return Get("VOKA_TRACE") == "1"; }
std::string AboutText() { return Get("VOKA_ABOUT_TEXT", VOKA_DEFAULT_ABOUT_TEXT); }
std::string TestPage() { return Get("VOKA_TEST_PAGE"); }
std::string TestWindow() { return Get("VOKA_TEST_WINDOW"); }

}  // namespace settings
}  // namespace voka
