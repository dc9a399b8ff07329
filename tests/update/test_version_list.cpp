// Version lists, version comparison, resource paths and the host setting: no network.
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "settings.h"
#include "update_check.h"
#include "update_server.h"
#include "version_list.h"

using namespace voka::update;
using Items = std::vector<std::string>;

namespace {

// One row of UnitCheckTable: the list as downloaded and the unit's version text, then the expected
// outcome. The selection is an index into items, -1 when there are none, and newest is the item at
// that index.
struct ListCase {
    const char* name;
    std::string body;
    std::string device_version;  // the unit's version text
    Items items;
    int selection;
    std::string newest;  // selected_version, "" when none
    std::string text;
    StatusColour colour;
};

const ListCase kListCases[] = {
    {"crlf_without_final_line_end", "1.7\r\n1.8\r\n1.9", "T1.8", {"1.7", "1.8", "1.9"}, 2, "1.9",
     "Available (version 1.9)", kGreen},
    {"lf_with_final_lf", "1.7\n1.8\n1.9\n", "T1.9", {"1.7", "1.8", "1.9"}, 2, "1.9",
     "Your version is up to date", kBlack},
    {"empty", "", "T1.9", {}, -1, "", "Not available", kBlack},
    {"only_line_ends", "\r\n\n", "T1.9", {}, -1, "", "Not available", kBlack},
    {"empty_middle_line", "1.7\n\n1.9\n", "T1.8", {"1.7", "1.9"}, 1, "1.9",
     "Available (version 1.9)", kGreen},
    // 1.10 reads as the number 1.1: listed and selected last, but not newer than 1.9.
    {"ten_after_nine", "1.8\r\n1.9\r\n1.10\r\n", "T1.9", {"1.8", "1.9", "1.10"}, 2, "1.10",
     "Your version is up to date", kBlack},
    {"bad_lines_dropped", "1.8\n../1\n1.9x\n 1.9\n1.9\n1..9\n.5\n1.9.\n-1\n", "T1.8",
     {"1.8", "1.9"}, 1, "1.9", "Available (version 1.9)", kGreen},
    {"bad_last_line", "1.9\n../../etc/passwd", "T1.9", {"1.9"}, 0, "1.9",
     "Your version is up to date", kBlack},
    {"only_bad_lines", "abc\n../1\n<html>\n", "T1.9", {}, -1, "", "Not available", kBlack},
    {"lone_cr_inside_kept_out", "1.8\r\r\n1.9\n", "T1.9", {"1.9"}, 0, "1.9",
     "Your version is up to date", kBlack},
};

}  // namespace

TEST(VersionList, UnitCheckTable) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.name);
        const CheckOutcome o = UnitCheckOutcome(1, c.device_version, FetchResult::Ok, c.body);
        // True even for an empty list: a successful check replaces the combo's items, with nothing
        // if need be.
        EXPECT_TRUE(o.combo_changed);
        EXPECT_EQ(o.combo_items, c.items);
        EXPECT_EQ(o.combo_selection, c.selection);
        // With no items the selection is -1, which must not be used as an index.
        if (o.combo_selection >= 0) {
            ASSERT_LT(o.combo_selection, static_cast<int>(o.combo_items.size()));
            EXPECT_EQ(o.combo_items[o.combo_selection], c.newest);
        }
        // In contrast to the combo, the selected version is only marked as changed when there is
        // one to select.
        EXPECT_EQ(o.selected_version_changed, !c.items.empty());
        EXPECT_EQ(o.selected_version, c.newest);
        EXPECT_EQ(o.status_text, c.text);
        EXPECT_EQ(o.status_colour, c.colour);
        EXPECT_EQ(o.combo_enabled, !c.items.empty());
        // The unit page: any offered list loads, and Update is enabled, up to date or not.
        EXPECT_EQ(o.list_loaded, !c.items.empty());
        // With no items the button is left in its present state, not disabled.
        EXPECT_EQ(o.update_button, c.items.empty() ? ButtonChange::Leave : ButtonChange::Enable);
        for (const std::string& item : o.combo_items) EXPECT_TRUE(IsVersionText(item)) << item;
    }
}

// The adapter differs from the unit: when it is up to date, its list does not count as loaded and
// the button is disabled. An empty list leaves the button alone, as for the unit.
TEST(VersionList, AdapterTextsAndButton) {
    struct Case {
        std::string body, adapter;
        std::string text;
        StatusColour colour;
        bool loaded;
        ButtonChange button;
    };
    const Case cases[] = {
        {"0.9\n1.0\n", "A0.9", "Available (version 1.0)", kGreen, true, ButtonChange::Enable},
        {"0.9\n1.0\n", "A1.0", "Your version is up to date", kBlack, false, ButtonChange::Disable},
        {"0.9\n1.0\n", "A1.1", "Your version is up to date", kBlack, false, ButtonChange::Disable},
        // The adapter's bootloader has no program worth keeping: always offered.
        {"0.9\n1.0\n", "P9.9", "Available (version 1.0)", kGreen, true, ButtonChange::Enable},
        {"\n", "A0.9", "Not available", kBlack, false, ButtonChange::Leave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter + " / " + c.body);
        const CheckOutcome o = AdapterCheckOutcome(c.adapter, FetchResult::Ok, c.body);
        EXPECT_EQ(o.status_text, c.text);
        EXPECT_EQ(o.status_colour, c.colour);
        EXPECT_EQ(o.list_loaded, c.loaded);
        EXPECT_EQ(o.update_button, c.button);
    }
    // The body holds a version newer than the adapter's, yet it must be ignored, because the fetch
    // result is looked at first. T2 stands for a host failure and T1 for a stream failure.
    const CheckOutcome host = AdapterCheckOutcome("A1.0", FetchResult::HostFailure, "1.1\n");
    EXPECT_EQ(host.status_text, "Error [T2]");
    EXPECT_EQ(host.status_colour, kRed);
    const CheckOutcome stream = AdapterCheckOutcome("A1.0", FetchResult::StreamFailure, "");
    EXPECT_EQ(stream.status_text, "Error [T1]");
    EXPECT_EQ(stream.status_colour, kRed);
    // A failed check only sets the status text and its colour; what an earlier check put in the
    // combo stays usable.
    for (const CheckOutcome* o : {&host, &stream}) {
        EXPECT_FALSE(o->combo_changed);
        EXPECT_FALSE(o->selected_version_changed);
        EXPECT_FALSE(o->list_loaded);
        EXPECT_EQ(o->update_button, ButtonChange::Leave);
    }
}

TEST(VersionList, UnitFailuresLeaveTheComboAlone) {
    // The unit's error text is longer than the adapter's but ends in the same codes. The two calls
    // use ids 1 and 2, so both kinds of device are covered.
    const CheckOutcome host = UnitCheckOutcome(1, "T1.0", FetchResult::HostFailure, "");
    EXPECT_EQ(host.status_text, "Error during checking upgrade [T2]");
    const CheckOutcome stream = UnitCheckOutcome(2, "k1.0", FetchResult::StreamFailure, "");
    EXPECT_EQ(stream.status_text, "Error during checking upgrade [T1]");
    for (const CheckOutcome* o : {&host, &stream}) {
        EXPECT_EQ(o->status_colour, kRed);
        EXPECT_FALSE(o->combo_changed);
        EXPECT_FALSE(o->selected_version_changed);
        EXPECT_FALSE(o->list_loaded);
        EXPECT_EQ(o->update_button, ButtonChange::Leave);
    }
    // No unit or card: nothing to show.
    const CheckOutcome none = UnitCheckOutcome(0, "T1.0", FetchResult::Ok, "2.0\n");
    EXPECT_EQ(none.status_text, "");
    EXPECT_FALSE(none.combo_changed);
}

// The device text is one letter followed by a number. If the letter equals boot, any newest
// version is offered whatever the number says; otherwise the newest must be strictly greater. An
// empty newest version is never offered, not even to a bootloader.
TEST(VersionCompare, NewestAgainstTheDevice) {
    struct Case {
        std::string newest, device;
        char boot;
        bool available;
    };
    const Case cases[] = {
        {"1.10", "T1.9", 'B', false},  // decimal numbers: 1.10 is 1.1
        {"1.9", "T1.10", 'B', true},
        {"1.10", "T1.1", 'B', false},
        {"1.9", "T1.81", 'B', true},
        {"2", "T1.99", 'B', true},
        {"1.9", "T1.9", 'B', false},   // equal is up to date
        {"1.0", "T1", 'B', false},     // 1.0 equals 1
        {"1.9", "T^_^", 'B', true},    // no number: version 0
        {"0.1", "T", 'B', true},       // too short: version 0
        {"0.1", "", 'B', true},
        {"0", "T", 'B', false},
        {"1.2", "T1.2abc", 'B', false},  // trailing characters ignored
        {"1.0", "B9.9", 'B', true},    // the unit's bootloader
        {"1.0", "K9.9", 'K', true},    // the card's bootloader
        {"1.0", "k9.9", 'K', false},   // the card's program: letters are case-sensitive
        {"1.0", "K9.9", 'B', false},   // another kind's bootloader letter counts for nothing
        {"1.0", "P9.9", 'P', true},    // the adapter's bootloader
        {"", "B1.0", 'B', false},      // nothing to offer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest + " vs " + c.device + " boot " + c.boot);
        EXPECT_EQ(NewestIsAvailable(c.newest, c.device, c.boot), c.available);
    }
    // Through the unit check: the card (id 2) is in its bootloader when it reports "K".
    EXPECT_EQ(UnitCheckOutcome(2, "K5.0", FetchResult::Ok, "1.0\n").status_text,
              "Available (version 1.0)");
    // K is not the bootloader letter of unit id 1, so the numbers decide, and 5.0 is above 1.0.
    EXPECT_EQ(UnitCheckOutcome(1, "K5.0", FetchResult::Ok, "1.0\n").status_text,
              "Your version is up to date");
    // B is that letter, so even the lower 1.0 is offered over 5.0.
    EXPECT_EQ(UnitCheckOutcome(1, "B5.0", FetchResult::Ok, "1.0\n").status_text,
              "Available (version 1.0)");
}

TEST(VersionCompare, Numbers) {
    // The result is exactly -1, 0 or 1, not just a sign, since it is compared for equality.
    struct Case {
        std::string a, b;
        int result;
    };
    const Case cases[] = {
        // Decimal numbers: 1.10 is 1.1, older than 1.9; 1.81 lies between 1.8 and 1.9.
        {"1.10", "1.9", -1},  {"1.10", "1.1", 0},  {"2", "1.9", 1},    {"1.81", "1.8", 1},
        {"1.81", "1.9", -1},  {"1.0", "1", 0},     {"01.2", "1.2", 0}, {"1.1", "1.1", 0},
        {"10", "9", 1},
        {"not", "0", 0},      // not a version: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(CompareVersions(c.a, c.b), c.result);
        // Swapping the arguments must negate the result, so each row checks both directions and
        // the rows need not be listed twice.
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.result);
    }
}

TEST(VersionText, AcceptedAndNumberParts) {
    // Groups of digits with single dots between them: leading zeros are fine, and so are one group
    // or three.
    for (const char* good : {"0", "1", "1.9", "1.10", "2.0.13", "007"})
        EXPECT_TRUE(IsVersionText(good)) << good;
    // Blanks, line ends, signs, exponents and slashes are all refused. The check does not trim, so
    // a caller has to remove the line end first.
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "../1", "1.9 ", " 1.9", "1,9", "v1",
                            "1.9\r", "1/2", "-1", "1e3", "+1"})
        EXPECT_FALSE(IsVersionText(bad)) << bad;

    // The first character is skipped as the device letter, whatever it is, then the leading number
    // is taken and the rest ignored. This is more lenient than IsVersionText: a blank before the
    // number is passed over, and text without a number gives "0", so a comparison always has a
    // value to work with.
    const std::pair<std::string, std::string> numbers[] = {
        {"T1.9", "1.9"}, {"B1.10", "1.10"}, {"T", "0"},      {"", "0"},
        {"T^_^", "0"},   {"P1.0 ", "1.0"},  {"T1.9x", "1.9"}, {"T 2.1", "2.1"},
    };
    for (const auto& n : numbers) EXPECT_EQ(DeviceVersionNumber(n.first), n.second) << n.first;
}

TEST(ResourcePaths, ListsImagesAndPackage) {
    // Id 1 is the unit and id 2 the card; any other id gives an empty path. The paths are
    // relative, without a leading slash, while the base path has one at both ends.
    EXPECT_EQ(UnitListResource(1), "KARVO/version.txt");
    EXPECT_EQ(UnitListResource(2), "PC/version.txt");
    EXPECT_EQ(UnitListResource(0), "");
    EXPECT_EQ(UnitListResource(3), "");
    EXPECT_EQ(AdapterListResource(), "USB-Dromo/version.txt");
    EXPECT_EQ(AppListResource(), "app_macos/version.txt");
    EXPECT_EQ(voka::settings::UpdateBasePath(), "/DVM/");

    // In a file name every dot of the version becomes an underscore, so 2.0.10 gives 2_0_10. The
    // folder name comes from the same id as the file's prefix.
    EXPECT_EQ(UnitImageResource(1, "1.9"), "KARVO/KARVO_1_9.bin");
    EXPECT_EQ(UnitImageResource(2, "1.9"), "PC/PC_1_9.bin");
    EXPECT_EQ(UnitImageResource(1, "2.0.10"), "KARVO/KARVO_2_0_10.bin");
    // The folder is spelled with a hyphen and the file with an underscore, so neither name can be
    // derived from the other by adding a prefix.
    EXPECT_EQ(AdapterImageResource("1.0"), "USB-Dromo/USB_DROMO_1_0.bin");
    EXPECT_EQ(AppPackageResource("1.2"), "app_macos/bin/VOKA_Control_Dororav_1_2_for_macOS.zip");
    // A version that is not one never reaches a path.
    EXPECT_EQ(UnitImageResource(0, "1.9"), "");
    // One bad version is tried with all three path functions, as each has to do the check itself.
    for (const char* bad : {"", "../1", "1.9/../../x", "1.9?x", "1 9"}) {
        EXPECT_EQ(UnitImageResource(1, bad), "") << bad;
        EXPECT_EQ(AdapterImageResource(bad), "") << bad;
        EXPECT_EQ(AppPackageResource(bad), "") << bad;
    }
}

// Accepts a host name or IPv4 address with an optional port from 1 to 65535; without one the port
// is 80. A scheme, path, user name, blank or bracketed IPv6 address makes the whole value invalid.
// The last row has a label of 64 letters, one more than DNS allows.
TEST(UpdateHostSetting, HostWithOptionalPort) {
    struct Case {
        std::string value;
        bool valid;
        std::string host;
        unsigned short port;
    };
    const Case cases[] = {
        {"updates.example.invalid", true, "updates.example.invalid", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"localhost:1", true, "localhost", 1},
        {"a-b.c9:65535", true, "a-b.c9", 65535},
        {"", false, "", 80},
        {"http://127.0.0.1:8080", false, "", 80},
        {"127.0.0.1:", false, "", 80},
        {"127.0.0.1:0", false, "", 80},
        {"127.0.0.1:65536", false, "", 80},
        {"127.0.0.1:80x", false, "", 80},
        {"127.0.0.1:8080/DVM", false, "", 80},
        {"host/path", false, "", 80},
        {"bad host", false, "", 80},
        {" 127.0.0.1", false, "", 80},
        {"[::1]:80", false, "", 80},
        {"-bad.example", false, "", 80},
        {"bad..example", false, "", 80},
        {"user@host", false, "", 80},
        {std::string(64, 'a') + ".example", false, "", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto a = voka::settings::ParseUpdateHost(c.value);
        EXPECT_EQ(a.valid, c.valid);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        // The authority is the value as given, so a port appears in it only if the setting had
        // one.
        EXPECT_EQ(a.authority, c.valid ? c.value : std::string());
    }
}

// An app check differs from a unit check on an empty list: it reports the app as up to date, where
// the unit reports "Not available". The newest version then counts as changed, to an empty text;
// only a failed fetch leaves it unchanged.
TEST(AppCheck, OutcomeTable) {
    struct Case {
        const char* name;
        FetchResult result;
        std::string body;
        std::string text;
        StatusColour colour;
        bool available;
        bool newest_changed;
        std::string newest;
    };
    const Case cases[] = {
        {"newer", FetchResult::Ok, "1.0\r\n1.2", "Available (version 1.2)", kGreen, true, true,
         "1.2"},
        {"newer_final_lf", FetchResult::Ok, "1.0\n1.2\n", "Available (version 1.2)", kGreen, true,
         true, "1.2"},
        {"ten_is_one_point_one", FetchResult::Ok, "1.10\n", "Your version is up to date", kBlack,
         false, true, "1.10"},
        {"same", FetchResult::Ok, "1.0\n1.1\n", "Your version is up to date", kBlack, false, true,
         "1.1"},
        {"older", FetchResult::Ok, "1.0\n", "Your version is up to date", kBlack, false, true,
         "1.0"},
        {"empty", FetchResult::Ok, "", "Your version is up to date", kBlack, false, true, ""},
        {"bad_last_line", FetchResult::Ok, "1.2\n../9\n", "Available (version 1.2)", kGreen, true,
         true, "1.2"},
        {"host", FetchResult::HostFailure, "", "Error during checking upgrade [A2]", kRed, false,
         false, ""},
        {"stream", FetchResult::StreamFailure, "", "Error during checking upgrade [A1]", kRed,
         false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The app's own version is passed without a device letter. At 1.1 it equals 1.10, so that
        // row offers nothing, while 1.2 is newer.
        const AppCheckOutcome o = AppCheckOutcomeFor("1.1", c.result, c.body);
        EXPECT_EQ(o.status_text, c.text);
        EXPECT_EQ(o.status_colour, c.colour);
        EXPECT_EQ(o.update_available, c.available);
        // The button gets its new label exactly when there is an update.
        EXPECT_EQ(o.set_button_label, c.available);
        EXPECT_EQ(o.newest_changed, c.newest_changed);
        EXPECT_EQ(o.newest_version, c.newest);
    }
    EXPECT_STREQ(kDownloadLabel, "Download");
    EXPECT_STREQ(kCheckingText, "Checking...");
}

TEST(CheckHelpers, PickedVersionAndBusyScope) {
    EXPECT_EQ(PickedVersion("1.8"), "1.8");
    // A picked text that is not a version becomes empty, and the path functions answer an empty
    // version with an empty path.
    EXPECT_EQ(PickedVersion("../1"), "");
    EXPECT_EQ(PickedVersion(""), "");

    // The flag belongs to the caller and outlives each scope; nested calls see each other only
    // through it.
    bool busy = false;
    int runs = 0;
    // Held in a std::function so that the lambda can call itself by name, which imitates a handler
    // that is entered again while it runs.
    std::function<void(int)> handler = [&](int depth) {
        // The scope enters only if the flag is clear, and a scope that entered clears it when
        // destroyed, also when an exception passes through. Checking entered() is up to the
        // handler.
        BusyScope scope(busy);
        if (!scope.entered()) return;
        ++runs;
        if (depth == 0) handler(1);  // entered again while running: does nothing
        if (depth == 0) throw std::runtime_error("a way out");
    };
    EXPECT_THROW(handler(0), std::runtime_error);
    // The outer call counted once and the nested one returned before counting; without the guard
    // this would be 2.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(busy);
    // A second call must get in, which shows that the exception did not leave the flag set. It
    // throws as well, so the exception is caught here and the count alone decides.
    try {
        handler(0);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 2);
}
