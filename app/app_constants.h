// Application constants shared by every source unit.
#pragma once

// Product name, edition mark and version; the window title and the report's first line
// join them without separators.
constexpr const char kProductName[] = "VOKA Control Dororav";
constexpr const char kBetaMarker[] = " BETA v";
constexpr const char kAppVersion[] = "1.1";

// Prefix of every path requested from the update server (its host is a setting).
constexpr const char kUpdateServerBasePath[] = "/DVM/";

// Name of the single-instance lock, %s filled with the login name.
constexpr const char kInstanceLockFormat[] = "VOKA_Control_Dororav-%s";
