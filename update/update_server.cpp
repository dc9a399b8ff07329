#include "update_server.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <iostream>

#include "settings.h"
#include "version_list.h"

namespace voka {
namespace update {

const char* const kReadFileErrorText = "Error during reading program file.";
const char* const kDownloadFailedText = "Failed to download program file.";

bool InitializeNetwork() {
    // Counted by the library: the main window's own set-up (HTTPDownloader) may come and
    // go, this one stays for the life of the process.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    // The set-up runs on the first call only; later calls return the stored result, so a failure
    // is not tried again.
    return ready;
}

long FetchTotalLimitMs(size_t max_body_bytes) {
    // Rounds up to whole seconds: if the slowest rate were 1000 bytes per second, a limit of 2500
    // bytes would add 3 seconds to the basic timeout.
    const size_t allowance_s =
        (max_body_bytes + kFetchSlowestBytesPerSecond - 1) / kFetchSlowestBytesPerSecond;
    return static_cast<long>((kFetchTimeoutSeconds + allowance_s) * 1000);
}

namespace {

bool IsSafeResourcePath(const std::string& path) {
    // The resource is appended to the base path, so it has to be relative.
    if (path.empty() || path[0] == '/') return false;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        // Spaces, control bytes and non-ASCII bytes do not belong in a URL as they are, and '?',
        // '#' and '%' would start a query, a fragment or an escape instead of naming a file.
        if (u <= 0x20 || u >= 0x7f || c == '?' || c == '#' || c == '%' || c == '\\')
            return false;
    }
    size_t start = 0;
    // The "<=" matters for a path ending in '/': start then equals the size, the last part is
    // empty and the path is refused. Without a trailing slash, start ends one past the size and
    // the loop stops.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

void EmptyStream(std::stringstream& s) {
    // str() replaces the text but leaves the state flags, and a stream once read to its end would
    // refuse new writes until clear().
    s.str(std::string());
    s.clear();
}

}  // namespace

int StatusOfLine(const std::string& line) {
    auto digit = [&line](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
    if (line.compare(0, 5, "HTTP/") != 0) return -1;
    size_t blank = 0;
    if (digit(5) && line.size() > 6 && line[6] == '.' && digit(7)) {
        blank = 8;  // HTTP/d.d
    } else if (line.size() > 6 && line[5] == '2' && line[6] == ' ') {
        blank = 6;  // HTTP/2
    } else {
        return -1;
    }
    if (blank >= line.size() || line[blank] != ' ') return -1;
    if (!digit(blank + 1) || !digit(blank + 2) || !digit(blank + 3)) return -1;
    const std::string rest = line.substr(blank + 4);
    if (!rest.empty() && rest != "\n" && rest != "\r\n" && rest[0] != ' ') return -1;
    return std::stoi(line.substr(blank + 1, 3));
}

ServerAddress ConfiguredServer() { return settings::UpdateServer(); }

namespace {

using Clock = std::chrono::steady_clock;

// One request's progress, shared with the transfer library's callbacks.
struct Transfer {
    size_t max_body = 0;
    std::string body;
    bool body_too_long = false;
    bool header_done = false;  // the blank line after a final (non-1xx) status arrived
    bool interim = false;      // the header block being read belongs to a 1xx status
    // The answer as read by us, not by the library, which takes a status line it cannot
    // read for 200 and the last of several lengths.
    bool expect_status_line = true;  // the next header line opens a header block
    bool malformed_status = false;
    int status = -1;                 // of the header block being read, or of the final one
    bool length_seen = false;
    std::string length;              // the block's Content-Length, without leading zeros
    bool lengths_disagree = false;
    bool went_silent = false;
    Clock::time_point last_piece = Clock::now();
    const FetchCancel* cancel = nullptr;  // another thread may end the transfer
    bool cancelled = false;
};

// Whether `line` is the header `name` (compared without case); `value` then holds its
// value without the blanks around it, a number without its leading zeros.
bool HeaderValue(const std::string& line, const char* name, std::string& value) {
    const size_t colon = line.find(':');
    const std::string n(name);
    if (colon != n.size()) return false;
    for (size_t i = 0; i < colon; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != n[i]) return false;
    size_t begin = colon + 1, end = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(line[begin])) ++begin;
    while (end > begin && blank(line[end - 1])) --end;
    value = line.substr(begin, end - begin);
    const bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        const size_t first = value.find_first_not_of('0');
        value = first == std::string::npos ? "0" : value.substr(first);
    }
    return true;
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.last_piece = Clock::now();
    const std::string line(data, length);
    if (t.header_done) return length;  // trailers after the body
    if (t.expect_status_line) {
        t.expect_status_line = false;
        t.status = StatusOfLine(line);
        if (t.status < 0) {
            t.malformed_status = true;
            return 0;  // ends the transfer: no byte of its body is taken
        }
        t.interim = t.status < 200;
        t.length_seen = false;
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        if (t.interim) {
            t.expect_status_line = true;  // the final status follows
        } else {
            t.header_done = true;
        }
        return length;
    }
    std::string value;
    if (!t.interim && HeaderValue(line, "content-length", value)) {
        if (t.length_seen && value != t.length) {
            t.lengths_disagree = true;
            return 0;
        }
        t.length_seen = true;
        t.length = value;
    }
    return length;
}

size_t OnBodyData(char* data, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.last_piece = Clock::now();
    // The body never grows past max_body, so this subtraction cannot wrap. With a limit of 100 and
    // 90 bytes held, a piece of 10 is taken and one of 11 is refused whole.
    if (length > t.max_body - t.body.size()) {
        t.body_too_long = true;
        return 0;  // ends the transfer
    }
    t.body.append(data, length);
    return length;
}

// Called by the library while it waits: a cancel or a silence of kFetchTimeoutSeconds
// ends the request.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Transfer& t = *static_cast<Transfer*>(user);
    if (t.cancel != nullptr && t.cancel->Requested()) {
        t.cancelled = true;
        return 1;
    }
    if (Clock::now() - t.last_piece < std::chrono::seconds(kFetchTimeoutSeconds)) return 0;
    t.went_silent = true;
    return 1;
}

// Owns the handle, so that each return in FetchResource releases it.
struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

// Runs the transfer to its end. With a cancel's multi handle the wait is one that
// FetchCancel::Cancel() interrupts, so the progress callback sees the flag at once.
CURLcode Perform(CURL* curl, const FetchCancel* cancel) {
    CURLM* multi = cancel != nullptr ? static_cast<CURLM*>(cancel->Waiter()) : nullptr;
    if (multi == nullptr || curl_multi_add_handle(multi, curl) != CURLM_OK) return curl_easy_perform(curl);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == curl) {
                result = m->data.result;
                done = true;
            }
        }
        if (done) break;
        if (running == 0) {  // ended without its message: not expected of the library
            result = CURLE_FAILED_INIT;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    return result;
}

}  // namespace

FetchCancel::FetchCancel() { multi_ = InitializeNetwork() ? curl_multi_init() : nullptr; }

FetchCancel::~FetchCancel() {
    if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void FetchCancel::Cancel() {
    requested_ = true;
    if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

FetchResult FetchResource(const std::string& resource_path, std::stringstream& target,
                          size_t max_body_bytes, FetchCancel* cancel) {
    if (cancel != nullptr && cancel->Requested()) return FetchResult::Cancelled;
    const ServerAddress server = ConfiguredServer();
    if (!server.valid) {
        std::cout << "Update server: host setting not accepted" << std::endl;
        return FetchResult::HostFailure;
    }
    if (!IsSafeResourcePath(resource_path)) {
        std::cout << "Update server: resource path refused" << std::endl;
        return FetchResult::StreamFailure;
    }
    const std::string path = settings::UpdateBasePath() + resource_path;
    const std::string url = "http://" + server.host + ":" + std::to_string(server.port) + path;
    std::cout << "Update server: GET " << path << std::endl;

    EasyHandle handle;
    CURL* curl = handle.curl;
    if (curl == nullptr) {
        std::cout << "Update server: no transfer handle" << std::endl;
        return FetchResult::StreamFailure;
    }
    Transfer t;
    t.max_body = max_body_bytes;
    t.cancel = cancel;
    char error_text[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // straight to the server, whatever the environment says
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kFetchTimeoutSeconds * 1000));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, FetchTotalLimitMs(max_body_bytes));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = Perform(curl, cancel);
    if (t.cancelled || (cancel != nullptr && cancel->Requested())) {
        std::cout << "Update server: request cancelled" << std::endl;
        return FetchResult::Cancelled;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const std::string reason = t.went_silent ? std::string("server silent")
                               : error_text[0] != '\0' ? std::string(error_text)
                                                       : std::string(curl_easy_strerror(code));

    if (code == CURLE_COULDNT_RESOLVE_HOST) {
        std::cout << "Update server: host not found" << std::endl;
        return FetchResult::HostFailure;
    }
    if (t.body_too_long || code == CURLE_FILESIZE_EXCEEDED) {
        std::cout << "Update server: body longer than " << max_body_bytes << " bytes" << std::endl;
        return FetchResult::StreamFailure;
    }
    if (t.malformed_status) {
        std::cout << "Update server: no answer (a status line not of the form HTTP/d.d ddd)" << std::endl;
        return FetchResult::StreamFailure;
    }
    if (t.lengths_disagree) {
        std::cout << "Update server: no answer (two lengths that disagree)" << std::endl;
        return FetchResult::StreamFailure;
    }
    // Only a success is the resource: a redirection's body is not (and is not followed).
    if (!t.header_done || t.status < 200 || t.status > 299) {
        std::cout << "Update server: no body (status " << (t.status < 0 ? status : t.status) << ", "
                  << reason << ")" << std::endl;
        return FetchResult::StreamFailure;
    }
    // A body that ended before its announced length, or with the server silent or the
    // whole request over its limit, is no answer: half a version list names an older
    // version as the newest. A body without a length ends with the connection (CURLE_OK).
    if (code != CURLE_OK) {
        std::cout << "Update server: body ended early after " << t.body.size() << " bytes ("
                  << reason << ")" << std::endl;
        return FetchResult::StreamFailure;
    }
    target.write(t.body.data(), static_cast<std::streamsize>(t.body.size()));
    return FetchResult::Ok;
}

std::string UnitListResource(int device_id) {
    if (device_id == 1) return "KARVO/version.txt";
    if (device_id == 2) return "PC/version.txt";
    return std::string();
}

std::string AdapterListResource() { return "USB-Dromo/version.txt"; }
std::string AppListResource() { return "app_macos/version.txt"; }

std::string UnitImageResource(int device_id, const std::string& version) {
    const std::string token = VersionFileToken(version);
    // Tested before the id, so a version without a token cannot produce a name such as
    // "KARVO_.bin".
    if (token.empty()) return std::string();
    if (device_id == 1) return "KARVO/KARVO_" + token + ".bin";
    if (device_id == 2) return "PC/PC_" + token + ".bin";
    return std::string();
}

std::string AdapterImageResource(const std::string& version) {
    const std::string token = VersionFileToken(version);
    if (token.empty()) return std::string();
    return "USB-Dromo/USB_DROMO_" + token + ".bin";
}

std::string AppPackageResource(const std::string& version) {
    const std::string token = VersionFileToken(version);
    if (token.empty()) return std::string();
    return "app_macos/bin/VOKA_Control_Dororav_" + token + "_for_macOS.zip";
}

std::string AppPackageUrl(const std::string& version) {
    const ServerAddress server = ConfiguredServer();
    const std::string resource = AppPackageResource(version);
    // An empty result tells the caller that there is nothing to open.
    if (!server.valid || resource.empty()) return std::string();
    return "http://" + server.authority + settings::UpdateBasePath() + resource;
}

FetchResult DownloadImage(const std::string& resource_path, std::stringstream& image) {
    // Done before the first return, so an earlier image cannot remain in the stream after a
    // failure.
    EmptyStream(image);
    if (resource_path.empty()) return FetchResult::StreamFailure;
    const FetchResult result = FetchResource(resource_path, image, kMaxImageBytes);
    image.clear();
    return result;
}

bool StoreDownloadedImage(FetchResult result, const std::string& body, std::stringstream& image) {
    EmptyStream(image);
    if (result != FetchResult::Ok) return false;
    image.str(body);
    image.clear();
    return true;
}

bool ReadFirmwareFile(const std::string& path, std::stringstream& image, std::string& error) {
    // Both outputs are reset first, so after a failure the image is empty and after a success the
    // error is.
    EmptyStream(image);
    error.clear();
    // O_CLOEXEC keeps the descriptor from passing to programs this process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = kReadFileErrorText;
        return false;
    }
    std::string content;
    char buffer[4096];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the read is simply
            // repeated.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        // A read may return less than the buffer holds, so only the n bytes received are added.
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // An empty file counts as a failure, and whatever was read before an error is dropped.
    if (!ok || content.empty()) {
        error = kReadFileErrorText;
        return false;
    }
    image.str(content);
    image.clear();
    return true;
}

}  // namespace update
}  // namespace voka
