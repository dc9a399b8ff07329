/*
 * Picks the folder that resource files are loaded from, and reads files whole. The search gets its
 * folder test as a function, so its order can be run without a disk; the wrapper feeds it the real
 * paths and keeps the answer for the run.
 */
#include "gui/resources.h"

#include <fstream>
#include <sstream>

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "device/settings.h"

namespace voka {

// The size check keeps a lone "/" intact, while "/opt/res//" becomes "/opt/res".
static std::string StripSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string FindResourcesDir(const std::string& env_dir, const std::string& exe_dir,
                             const std::string& toolkit_dir,
                             const std::function<bool(const std::string&)>& is_dir) {
    // Without the empty check, an unknown exe_dir would make "/resources" at the file system root
    // a candidate.
    std::string candidates[4] = {
        env_dir,
        exe_dir.empty() ? std::string() : exe_dir + "/resources",
        exe_dir.empty() ? std::string() : exe_dir + "/../share/voka-control-dororav",
        toolkit_dir,
    };
    for (const auto& c : candidates) {
        if (!c.empty() && is_dir(c)) return StripSlash(c);
    }
    return StripSlash(toolkit_dir);
}

std::string ResourcesDir() {
    static std::string cached;
    // A separate flag, so that even an empty result is not searched for again.
    static bool done = false;
    if (done) return cached;
    wxStandardPathsBase& paths = wxStandardPaths::Get();
    wxFileName exe(paths.GetExecutablePath());
    std::string exe_dir(exe.GetPath().utf8_str());
    std::string toolkit_dir(paths.GetResourcesDir().utf8_str());
    cached = FindResourcesDir(settings::ResourcesDir(), exe_dir, toolkit_dir,
                              [](const std::string& d) {
                                  return wxFileName::DirExists(wxString::FromUTF8(d));
                              });
    done = true;
    return cached;
}

// When opening fails, `out` keeps its old content; an empty file gives an empty string and true.
bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace voka
