// The update-server client: plain HTTP GET of resources under "/DVM/" on the host named
// by VOKA_UPDATE_HOST ("host" or "host:port", port 80 when none is given).
//
// Every call is synchronous and blocks the calling thread until the request ends or a
// socket operation waits longer than 6 seconds. Each fetch uses a client object of its
// own. Call InitializeNetwork() once on the GUI thread at start, before the first fetch.
#pragma once

#include <sstream>
#include <string>

#include "settings.h"

namespace voka {
namespace update {

// Initialises the toolkit's socket layer (wxSocketBase::Initialize). Call once on the
// GUI (main) thread at start; later calls are harmless. False when it failed.
bool InitializeNetwork();

// Seconds a socket operation may wait.
constexpr unsigned kFetchTimeoutSeconds = 6;

// The update server named by VOKA_UPDATE_HOST (see settings::ParseUpdateHost).
using ServerAddress = settings::UpdateServerAddress;
ServerAddress ConfiguredServer();

enum class FetchResult {
    Ok,             // the body (whole or as far as it arrived) was appended
    HostFailure,    // the host setting is not a host name with an optional port, or
                    // its name does not resolve
    StreamFailure,  // no connection, the request failed, a status other than 1xx-3xx,
                    // or the resource path was refused before any request
};

// GETs "/DVM/" + resource_path and appends the body to `target`. A body cut short is
// taken as it arrived; its length and type are not tested. `resource_path` must be
// relative (no leading '/'), made of printable characters without blanks, '?', '#',
// '%', '\\' and without ".." parts; otherwise nothing is requested (StreamFailure).
FetchResult FetchResource(const std::string& resource_path, std::stringstream& target);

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

// Downloads the image resource (UnitImageResource / AdapterImageResource) into `image`.
// An empty resource gives StreamFailure without a request.
FetchResult DownloadImage(const std::string& resource_path, std::stringstream& image);

// Reads the firmware file at `path`, opened read-only, into `image`. False when the
// file cannot be opened or read, or is empty; `error` then holds kReadFileErrorText and
// `image` is left empty and usable.
bool ReadFirmwareFile(const std::string& path, std::stringstream& image, std::string& error);

extern const char* const kReadFileErrorText;      // "Error during reading program file."
extern const char* const kDownloadFailedText;     // "Failed to download program file."

}  // namespace update
}  // namespace voka
