#include "update_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include <wx/protocol/http.h>
#include <wx/socket.h>
#include <wx/stream.h>

#include "settings.h"
#include "version_list.h"

namespace voka {
namespace update {

const char* const kReadFileErrorText = "Error during reading program file.";
const char* const kDownloadFailedText = "Failed to download program file.";

bool InitializeNetwork() {
    if (wxSocketBase::IsInitialized()) return true;
    return wxSocketBase::Initialize();
}

namespace {

bool IsSafeResourcePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '?' || c == '#' || c == '%' || c == '\\')
            return false;
    }
    size_t start = 0;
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
    s.str(std::string());
    s.clear();
}

}  // namespace

ServerAddress ConfiguredServer() { return settings::UpdateServer(); }

FetchResult FetchResource(const std::string& resource_path, std::stringstream& target) {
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
    std::cout << "Update server: GET " << path << std::endl;

    wxHTTP http;
    http.SetDefaultTimeout(kFetchTimeoutSeconds);
    if (!http.Connect(wxString::FromUTF8(server.host.c_str()), server.port))
        return FetchResult::HostFailure;

    std::unique_ptr<wxInputStream> in(http.GetInputStream(wxString::FromUTF8(path.c_str())));
    const int status = http.GetResponse();
    if (!in || status < 100 || status > 399) {
        std::cout << "Update server: no body (status " << status << ")" << std::endl;
        return FetchResult::StreamFailure;
    }
    char buffer[512];
    while (!in->Eof()) {
        in->Read(buffer, sizeof buffer);
        const size_t got = in->LastRead();
        if (got == 0) break;
        target.write(buffer, static_cast<std::streamsize>(got));
    }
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
    if (!server.valid || resource.empty()) return std::string();
    return "http://" + server.authority + settings::UpdateBasePath() + resource;
}

FetchResult DownloadImage(const std::string& resource_path, std::stringstream& image) {
    EmptyStream(image);
    if (resource_path.empty()) return FetchResult::StreamFailure;
    const FetchResult result = FetchResource(resource_path, image);
    image.clear();
    return result;
}

bool ReadFirmwareFile(const std::string& path, std::stringstream& image, std::string& error) {
    EmptyStream(image);
    error.clear();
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
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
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
