// Where the application's resource files (sounds, pictures, manuals, licence text) live.
#pragma once

#include <functional>
#include <string>

namespace voka {

// The first existing folder of: `env_dir` (VOKA_RESOURCES_DIR), <exe_dir>/resources,
// <exe_dir>/../share/voka-control-dororav, `toolkit_dir`. When none exists, `toolkit_dir`.
std::string FindResourcesDir(const std::string& env_dir, const std::string& exe_dir,
                             const std::string& toolkit_dir,
                             const std::function<bool(const std::string&)>& is_dir);

// The resources folder of this run, UTF-8, without a trailing slash.
std::string ResourcesDir();

// The whole content of a file as bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace voka
