/*
 * Records acceptance as a file whose presence alone is tested; its content is neither read nor
 * written. The folder is chosen from two environment values and the file name is appended; an
 * empty path means no usable folder and makes both the test and the creation return false.
 */
#include "gui/acceptance_marker.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voka {

static const char kFolderName[] = "voka-control-dororav";
static const char kMarkerName[] = "settings.ini";

std::string AcceptanceMarkerDir(const std::string& xdg_data_home, const std::string& home) {
    // A relative value counts as unset: "data" with home "/home/u" gives
    // "/home/u/.local/share/voka-control-dororav".
    if (!xdg_data_home.empty() && xdg_data_home[0] == '/') return xdg_data_home + "/" + kFolderName;
    if (!home.empty() && home[0] == '/') return home + "/.local/share/" + kFolderName;
    return std::string();
}

static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string AcceptanceMarkerPath() {
    std::string dir = AcceptanceMarkerDir(Env("XDG_DATA_HOME"), Env("HOME"));
    return dir.empty() ? std::string() : dir + "/" + kMarkerName;
}

bool AcceptanceMarkerExists() {
    std::string path = AcceptanceMarkerPath();
    if (path.empty()) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// mkdir -p with mode 0700 for every folder it creates.
static bool MakeFolders(const std::string& dir) {
    if (dir.empty()) return false;
    // Starting at 1 skips the root slash: "/a/b" creates "/a" at position 2 and "/a/b" at 4.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // EEXIST also covers a plain file of that name, so the result is checked to be a folder.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateAcceptanceMarker(const std::string& path) {
    size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) return false;
    if (!MakeFolders(path.substr(0, slash))) return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a reader.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

bool CreateAcceptanceMarker() { return CreateAcceptanceMarker(AcceptanceMarkerPath()); }

}  // namespace voka
