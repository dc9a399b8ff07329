/*
 * Decides what an update check shows, from a version list and the version that a device or the
 * application reports. The Run functions fetch the list and hand the result and body to the
 * matching outcome function, which does no fetching itself. Unit, card and adapter checks all end
 * in Decide, where a CheckRule supplies their differences; the application check has a shorter
 * decision of its own.
 */
#include "update_check.h"

#include "karvo.h"
#include "version_list.h"

namespace voka {
namespace update {

const char* const kCheckingText = "Checking...";
const char* const kNotAvailableText = "Not available";
const char* const kUpToDateText = "Your version is up to date";
const char* const kDownloadLabel = "Download";

std::string AvailableText(const std::string& version) {
    return "Available (version " + version + ")";
}

namespace {

// What differs between the unit page's check and the adapter page's check.
struct CheckRule {
    const char* host_failure_text;
    const char* stream_failure_text;
    char bootloader_letter;
    bool button_follows_offer;  // up to date disables Update and clears the list flag
};

// Indexed by device id minus one, so the order of the entries is the order of the ids.
const CheckRule kUnitRuleFor[] = {
    {"Error during checking upgrade [T2]", "Error during checking upgrade [T1]", 'B', false},
    {"Error during checking upgrade [T2]", "Error during checking upgrade [T1]", 'K', false},
};
const CheckRule kAdapterRule{"Error [T2]", "Error [T1]", 'P', true};

CheckOutcome Decide(const CheckRule& rule, const std::string& device_version,
                    FetchResult result, const std::string& body) {
    CheckOutcome o;
    // The two kinds of failure differ only in their text. The body is not looked at, and
    // update_button stays Leave although list_loaded becomes false.
    if (result != FetchResult::Ok) {
        o.status_text = result == FetchResult::HostFailure ? rule.host_failure_text
                                                           : rule.stream_failure_text;
        o.status_colour = kRed;
        o.list_loaded = false;
        return o;
    }
    o.combo_changed = true;
    o.combo_items = ParseVersionList(body);
    // A good answer that lists no version still replaces the old entries with none, but the
    // selected version and the Update button are left alone.
    if (o.combo_items.empty()) {
        o.combo_enabled = false;
        o.status_text = kNotAvailableText;
        o.status_colour = kBlack;
        o.list_loaded = false;
        return o;
    }
    o.combo_enabled = true;
    // Selects the last entry: three items give index 2. The empty list has already returned above.
    o.combo_selection = static_cast<int>(o.combo_items.size()) - 1;
    const std::string newest = NewestVersion(o.combo_items);
    o.selected_version_changed = true;
    o.selected_version = newest;
    o.newer_available = NewestIsAvailable(newest, device_version, rule.bootloader_letter);
    if (o.newer_available) {
        o.status_text = AvailableText(newest);
        o.status_colour = kGreen;
        o.list_loaded = true;
        o.update_button = ButtonChange::Enable;
    } else {
        o.status_text = kUpToDateText;
        o.status_colour = kBlack;
        // For the unit and the card the flag is false, so being up to date still marks the list as
        // loaded and enables the button. For the adapter both are turned off.
        o.list_loaded = !rule.button_follows_offer;
        o.update_button = rule.button_follows_offer ? ButtonChange::Disable : ButtonChange::Enable;
    }
    return o;
}

}  // namespace

bool NewestIsAvailable(const std::string& newest, const std::string& device_version,
                       char bootloader_letter) {
    // Comes before the bootloader test, so a text that is not a version is not offered even to a
    // device in its bootloader.
    if (!IsVersionText(newest)) return false;
    // In the bootloader the numbers are not compared: with letter 'B', a device reporting "B9.9"
    // gets the offer whatever the newest version is. The empty test comes first because an empty
    // text has no kind letter.
    if (!device_version.empty() && device_version[0] == bootloader_letter) return true;
    // Strictly greater, so an equal version counts as up to date.
    return CompareVersions(newest, DeviceVersionNumber(device_version)) > 0;
}

CheckOutcome UnitCheckOutcome(int device_id, const std::string& device_version,
                              FetchResult result, const std::string& body) {
    // Other ids would index outside kUnitRuleFor, so they get the default outcome.
    if (device_id != 1 && device_id != 2) return CheckOutcome();
    return Decide(kUnitRuleFor[device_id - 1], device_version, result, body);
}

CheckOutcome AdapterCheckOutcome(const std::string& adapter_version, FetchResult result,
                                 const std::string& body) {
    return Decide(kAdapterRule, adapter_version, result, body);
}

std::string PickedVersion(const std::string& combo_text) {
    return IsVersionText(combo_text) ? combo_text : std::string();
}

CheckOutcome RunUnitCheck(int device_id, const Karvo& karvo, std::string* asked) {
    const std::string resource = UnitListResource(device_id);
    if (asked != nullptr) *asked = resource;
    if (resource.empty()) return CheckOutcome();
    std::stringstream body;
    const FetchResult result = FetchResource(resource, body, kMaxVersionListBytes);
    return UnitCheckOutcome(device_id, karvo.GetVersion(), result, body.str());
}

CheckOutcome RunAdapterCheck(const Karvo& karvo) {
    std::stringstream body;
    // FetchResource writes to the body only when it returns Ok, so after a failure the body is
    // empty and the result alone decides.
    const FetchResult result = FetchResource(AdapterListResource(), body, kMaxVersionListBytes);
    return AdapterCheckOutcome(karvo.GetProgrammerVersion(), result, body.str());
}

AppCheckOutcome AppCheckOutcomeFor(const std::string& own_version, FetchResult result,
                                   const std::string& body) {
    AppCheckOutcome o;
    if (result != FetchResult::Ok) {
        o.status_text = result == FetchResult::HostFailure
                            ? "Error during checking upgrade [A2]"
                            : "Error during checking upgrade [A1]";
        o.status_colour = kRed;
        o.update_available = false;
        return o;
    }
    o.newest_changed = true;
    o.newest_version = NewestVersion(ParseVersionList(body));
    // An empty list has no newest version to compare and falls through to the up-to-date text,
    // where a device check would show "Not available".
    if (!o.newest_version.empty() && CompareVersions(o.newest_version, own_version) > 0) {
        o.status_text = AvailableText(o.newest_version);
        o.status_colour = kGreen;
        o.update_available = true;
        // Only an offer asks for the label; the other outcomes leave this false.
        o.set_button_label = true;
    } else {
        o.status_text = kUpToDateText;
        o.status_colour = kBlack;
        o.update_available = false;
    }
    return o;
}

AppCheckOutcome RunAppCheck(const std::string& own_version) {
    std::stringstream body;
    const FetchResult result = FetchResource(AppListResource(), body, kMaxVersionListBytes);
    return AppCheckOutcomeFor(own_version, result, body.str());
}

}  // namespace update
}  // namespace voka
