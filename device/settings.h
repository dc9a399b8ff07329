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

// VOKA_RESOURCES_DIR
std::string ResourcesDir();
// VOKA_UPDATE_HOST (default set at build time)
std::string UpdateHost();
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

}  // namespace settings
}  // namespace voka
