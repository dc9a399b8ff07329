// The update-server client: plain HTTP GET of resources under "/DVM/" on the host named
// by VOKA_UPDATE_HOST ("host" or "host:port", port 80 when none is given).
//
// A fetch blocks the thread that calls it (the window runs it on a thread of its own, see
// server_request.h), and it ends within its limits:
// the server gets kFetchTimeoutSeconds to accept the connection and, after that, to send
// each next piece of its answer (a header line or a part of the body), so one silence
// anywhere ends the request; and the whole request never lasts longer than
// kFetchTimeoutSeconds plus one second per KiB of the longest body it may accept.
// Each fetch uses a transfer handle of its own. Call InitializeNetwork() once on the GUI
// thread at start, before the first fetch and before other threads use the transfer
// library.
#pragma once

#include <atomic>
#include <cstddef>
#include <sstream>
#include <string>

#include "image.h"
#include "settings.h"

namespace voka {
namespace update {

// The transfer library's process-wide set-up (curl_global_init), done once; later calls
// are harmless. False when it failed (every fetch then fails as a stream failure).
bool InitializeNetwork();

// Seconds the server may keep the client waiting: to connect, and between two pieces of
// its answer (before the status line, inside the header, inside the body).
constexpr unsigned kFetchTimeoutSeconds = 6;
// The slowest server the total limit allows for: one KiB a second.
constexpr size_t kFetchSlowestBytesPerSecond = 1024;

// The longest body a fetch accepts; a longer one is the stream failure. A version list
// holds a few hundred bytes: 4 KiB leave room for some eight hundred versions.
constexpr size_t kMaxVersionListBytes = 4096;
// An image: the longest image file the image check can accept.
constexpr size_t kMaxImageBytes = voka::image::kMaxFileLength;

// The whole request's limit in milliseconds for a body of at most `max_body_bytes`.
long FetchTotalLimitMs(size_t max_body_bytes);

// The update server named by VOKA_UPDATE_HOST (see settings::ParseUpdateHost).
using ServerAddress = settings::UpdateServerAddress;
ServerAddress ConfiguredServer();

enum class FetchResult {
    Ok,             // the whole body was appended
    HostFailure,    // the host setting is not a host name with an optional port, or
                    // its name does not resolve
    StreamFailure,  // no connection; the server closed or fell silent before its whole
                    // answer had arrived (a body shorter than its announced length among
                    // them); an answer that is not well formed (a status line not of
                    // the form "HTTP/d.d ddd" or "HTTP/2 ddd", two Content-Length
                    // headers that disagree); a status other than 2xx (a redirection's
                    // body is not the resource); a body longer than the bound; the whole
                    // request over its limit; or the resource path was refused before
                    // any request
    Cancelled,      // ended by FetchCancel::Cancel() (nothing appended)
};

// Lets another thread end a running fetch at once: Cancel() sets the flag that the
// transfer's progress callback answers by stopping the transfer, and wakes the transfer's
// wait so that the callback runs without delay. A fetch given a cancelled one asks nothing.
class FetchCancel {
public:
    FetchCancel();
    ~FetchCancel();
    FetchCancel(const FetchCancel&) = delete;
    FetchCancel& operator=(const FetchCancel&) = delete;

    void Cancel();  // any thread
    bool Requested() const { return requested_.load(); }
    // The transfer library's multi handle the fetch waits in (null when none could be
    // made: the fetch then waits in the library's own loop, and notices the flag within a
    // second).
    void* Waiter() const { return multi_; }

private:
    std::atomic<bool> requested_{false};
    void* multi_ = nullptr;
};

// GETs "/DVM/" + resource_path and appends the body to `target`; on a failure nothing is
// appended. A body that the server cuts short (closing the connection before its announced
// length, or falling silent for kFetchTimeoutSeconds) is no answer; a body without a
// length ends with the connection. Its type is not tested. A body longer than `max_body_bytes` is refused as a
// whole. `resource_path` must be relative (no leading '/'), made of printable characters
// without blanks, '?', '#', '%', '\\' and without ".." parts; otherwise nothing is
// requested (StreamFailure). No proxy is used and no redirection followed. With `cancel`,
// another thread may end the fetch (Cancelled).
FetchResult FetchResource(const std::string& resource_path, std::stringstream& target,
                          size_t max_body_bytes = kMaxVersionListBytes, FetchCancel* cancel = nullptr);

// Resource paths, relative to "/DVM/". Each returns an empty text when there is no such
// resource (device id other than 1 and 2, a version that is not a version text).
std::string UnitListResource(int device_id);         // 1 "KARVO/version.txt", 2 "PC/version.txt"
std::string AdapterListResource();                   // "USB-Dromo/version.txt"
std::string AppListResource();                       // "app_macos/version.txt"
std::string UnitImageResource(int device_id, const std::string& version);
                                                     // "KARVO/KARVO_1_9.bin", "PC/PC_1_9.bin"
std::string AdapterImageResource(const std::string& version);  // "USB-Dromo/USB_DROMO_1_0.bin"
std::string AppPackageResource(const std::string& version);
                         // "app_macos/bin/VOKA_Control_Dororav_1_2_for_macOS.zip"

// The address handed to the browser for the application package of `version`:
// "http://" + host[:port] + "/DVM/" + AppPackageResource(version). Empty when the host
// setting is not valid or `version` is not a version text.
std::string AppPackageUrl(const std::string& version);

// Firmware images. Both empty `image` and clear its state before they fill it, so a
// stream used by an earlier upload is safe to pass again.

// Downloads the image resource (UnitImageResource / AdapterImageResource) into `image`,
// at most kMaxImageBytes. An empty resource gives StreamFailure without a request.
FetchResult DownloadImage(const std::string& resource_path, std::stringstream& image);

// The image stream after a download that ended with `result` and `body`: the body on Ok,
// empty otherwise; true on Ok.
bool StoreDownloadedImage(FetchResult result, const std::string& body, std::stringstream& image);

// Reads the firmware file at `path`, opened read-only, into `image`. False when the
// file cannot be opened or read, or is empty; `error` then holds kReadFileErrorText and
// `image` is left empty and usable.
bool ReadFirmwareFile(const std::string& path, std::stringstream& image, std::string& error);

// The status of a header line that is a status line of the form "HTTP/d.d ddd" or
// "HTTP/2 ddd", then a blank and a reason, or the line's end; -1 for any other line.
int StatusOfLine(const std::string& line);

extern const char* const kReadFileErrorText;      // "Error during reading program file."
extern const char* const kDownloadFailedText;     // "Failed to download program file."

}  // namespace update
}  // namespace voka
