// What the Update page's "Check update" buttons and the application's own update check
// show, as plain values. The window's handlers apply the result to their controls on the
// GUI thread; nothing here touches a widget.
//
// Unit or card check (ID_BUTTON1; status ID_STATICTEXT43, versions ID_COMBOBOX1,
// Update button ID_BUTTON8):
//   1. while a request or an upload holds the page, a click does nothing;
//   2. clear the message line ID_STATICTEXT70 (black, empty);
//   3. resource = UnitListResource(ConnectedDeviceID); empty: stop here (nothing asked);
//   4. status black kCheckingText;
//   5. the request FetchResource(resource, body, kMaxVersionListBytes) runs on a thread
//      of its own while the page is held (gui/page_hold.h);
//   6. with its result, back on the GUI thread: CheckOutcome o = UnitCheckOutcome(
//      ConnectedDeviceID, karvo.GetVersion(), r, body); give the page back and apply o
//      (see CheckOutcome).
// Adapter check (ID_BUTTON14; ID_STATICTEXT79, ID_COMBOBOX2, ID_BUTTON15): the same
// with AdapterListResource() and AdapterCheckOutcome(karvo.GetProgrammerVersion(), ...).
// Version texts are always read through Karvo's guarded getters (RunUnitCheck and
// RunAdapterCheck do steps 5 and 6 in one blocking call, for tests and tools).
//
// Application check (ID_BUTTON11, status ID_STATICTEXT59):
//   as above, a click while the page is held does nothing; when AppUpdateAvailable is
//   true, hand AppPackageUrl(NewestAppVersion) to wxLaunchDefaultBrowser(url,
//   wxBROWSER_NOBUSYCURSOR) when it is not empty, and change nothing else; otherwise show
//   black kCheckingText, request AppListResource() in the same way and apply
//   AppCheckOutcomeFor(own version "1.1", result, body) (RunAppCheck fetches and decides
//   in one blocking call).
//
// Applying a CheckOutcome: status text and colour always; when combo_changed, clear the
// combo box, append combo_items in order, enable it as combo_enabled says and select
// combo_selection when it is a valid index (-1: none); when selected_version_changed,
// the page's selected version := selected_version; the page's list flag := list_loaded;
// the Update button as update_button says (Leave: untouched). Applying an
// AppCheckOutcome: status text and colour; AppUpdateAvailable := update_available;
// NewestAppVersion := newest_version when newest_changed; the button's label :=
// kDownloadLabel when set_button_label. The main window's message line is not touched.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "update_server.h"

class Karvo;

namespace voka {
namespace update {

struct StatusColour {
    unsigned char r, g, b;
    bool operator==(const StatusColour& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const StatusColour& o) const { return !(*this == o); }
};
constexpr StatusColour kBlack{0, 0, 0};
constexpr StatusColour kRed{255, 0, 0};
constexpr StatusColour kGreen{0, 160, 0};

extern const char* const kCheckingText;        // "Checking..."
extern const char* const kNotAvailableText;    // "Not available"
extern const char* const kUpToDateText;        // "Your version is up to date"
extern const char* const kDownloadLabel;       // "Download"
// "Available (version " + version + ")"
std::string AvailableText(const std::string& version);

enum class ButtonChange { Leave, Enable, Disable };

// The result of a unit, card or adapter check.
struct CheckOutcome {
    std::string status_text;          // for ID_STATICTEXT43 / ID_STATICTEXT79
    StatusColour status_colour = kBlack;
    // false after a fetch failure: the combo box, its enable state and the selected
    // version stay as the previous check left them.
    bool combo_changed = false;
    std::vector<std::string> combo_items;  // replace the combo's entries with these
    bool combo_enabled = false;
    int combo_selection = -1;              // index into combo_items, -1: no selection
    bool selected_version_changed = false;
    std::string selected_version;          // new SelectedFirmwareVersion /
                                           // SelectedProgrammerFirmwareVersion
    bool list_loaded = false;              // new FirmwareListLoaded /
                                           // ProgrammerFirmwareListLoaded
    ButtonChange update_button = ButtonChange::Leave;  // ID_BUTTON8 / ID_BUTTON15
    bool newer_available = false;          // the newest version is offered as newer
};

// Device ids: 1 the unit (bootloader letter 'B'), 2 the programming card ('K').
// `device_version` is the device's version text, kind letter first ("T1.9", "B1.0").
CheckOutcome UnitCheckOutcome(int device_id, const std::string& device_version,
                              FetchResult result, const std::string& body);
// `adapter_version` is the adapter's version text (bootloader letter 'P').
CheckOutcome AdapterCheckOutcome(const std::string& adapter_version, FetchResult result,
                                 const std::string& body);

// True when `newest` is to be offered against a device reporting `device_version`:
// the device runs its bootloader (its kind letter is `bootloader_letter`), or the
// newest version is newer than the device's number (DeviceVersionNumber).
bool NewestIsAvailable(const std::string& newest, const std::string& device_version,
                       char bootloader_letter);

// Fetch and decide in one call (steps 5 and 6 above). The version text is read through
// Karvo::GetVersion / Karvo::GetProgrammerVersion after the fetch. `asked` (when given)
// receives the resource asked for, empty when nothing was asked (device id not 1 or 2:
// the outcome then has combo_changed false and an empty status text, to be ignored).
CheckOutcome RunUnitCheck(int device_id, const Karvo& karvo, std::string* asked = nullptr);
CheckOutcome RunAdapterCheck(const Karvo& karvo);

// The version picked in a versions combo box (ID_COMBOBOX1, ID_COMBOBOX2), as the version
// to download: the entry's text when it is a version, empty otherwise.
std::string PickedVersion(const std::string& combo_text);

// A handler's busy flag held for one call (a function-level static bool of the handler):
// entered() is false when the flag was already set, and the call must then do nothing.
// The flag is cleared when the scope that set it ends, on every way out.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : flag_(flag), entered_(!flag) {
        if (entered_) flag_ = true;
    }
    ~BusyScope() {
        if (entered_) flag_ = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    bool entered() const { return entered_; }

private:
    bool& flag_;
    bool entered_;
};

// The result of the application's check.
struct AppCheckOutcome {
    std::string status_text;               // for ID_STATICTEXT59
    StatusColour status_colour = kBlack;
    bool update_available = false;         // new AppUpdateAvailable
    bool newest_changed = false;           // false after a fetch failure: keep the old one
    std::string newest_version;            // new NewestAppVersion (empty: no version listed)
    bool set_button_label = false;         // set ID_BUTTON11's label to kDownloadLabel
};

AppCheckOutcome AppCheckOutcomeFor(const std::string& own_version, FetchResult result,
                                   const std::string& body);
AppCheckOutcome RunAppCheck(const std::string& own_version);

}  // namespace update
}  // namespace voka
