// Decisions without widgets: resource lookup, font choice, the acceptance marker.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gui/acceptance_marker.h"
#include "gui/look.h"
#include "gui/resources.h"
#include "gui_support.h"

TEST(Resources, LookupOrder) {
    std::set<std::string> existing;
    // Looks into the set by reference, so assigning a case's folders to it swaps the whole pretend
    // file system.
    auto is_dir = [&existing](const std::string& d) { return existing.count(d) != 0; };
    struct Case {
        std::set<std::string> dirs;
        std::string env;
        std::string expected;
    };
    // The order is the environment's folder, the one beside the program, the share folder, then
    // the toolkit's. In the second row "/env" is named but does not exist, so it is passed over.
    // In the last row only "/env/" exists: the lookup asks with the slash and returns the path
    // without it.
    const Case cases[] = {
        {{"/env", "/opt/app/resources", "/opt/share/voka-control-dororav", "/tk"}, "/env", "/env"},
        {{"/opt/app/resources", "/opt/app/../share/voka-control-dororav", "/tk"}, "/env", "/opt/app/resources"},
        {{"/opt/app/../share/voka-control-dororav", "/tk"}, "", "/opt/app/../share/voka-control-dororav"},
        {{"/tk"}, "/missing", "/tk"},
        {{}, "", "/tk"},  // nothing exists: the toolkit's folder all the same
        {{"/env/"}, "/env/", "/env"},
    };
    for (const Case& c : cases) {
        existing = c.dirs;
        EXPECT_EQ(voka::FindResourcesDir(c.env, "/opt/app", "/tk", is_dir), c.expected) << c.env;
    }
    // This run points the folder at the source tree.
    EXPECT_EQ(voka::ResourcesDir(), VOKA_SOURCE_DIR "/resources");
}

TEST(Fonts, FaceChoice) {
    // Builds a test for installed faces. The inner function copies the set, because the parameter
    // is gone by the time it is called.
    auto only = [](std::set<std::string> faces) {
        return [faces](const std::string& f) { return faces.count(f) != 0; };
    };
    const std::vector<std::string> wanted = {"Segoe UI", "Liberation Sans"};
    EXPECT_EQ(voka::PickFaceName(wanted, only({"Segoe UI", "Liberation Sans"})), "Segoe UI");
    EXPECT_EQ(voka::PickFaceName(wanted, only({"Liberation Sans", "DejaVu Sans"})), "Liberation Sans");
    // An empty name tells the caller that none of the wanted faces is installed.
    EXPECT_EQ(voka::PickFaceName(wanted, only({"DejaVu Sans"})), "");
    // On this desktop: fonts-liberation2 is installed, Segoe UI is not.
    EXPECT_EQ(voka::UiFaceName(), "Liberation Sans");
    // A face asked for by name but not installed falls back to the same choice.
    EXPECT_EQ(voka::UiFaceName("Segoe UI Semibold"), "Liberation Sans");
    const wxFont window_font = voka::UiWindowFont();
    EXPECT_EQ(window_font.GetFamily(), wxFONTFAMILY_SWISS);
    EXPECT_EQ(window_font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(window_font.GetFaceName(), "Liberation Sans");
}

TEST(AcceptanceMarker, Folder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Only absolute folders count. "relative/data" is ignored as if unset and the home folder is
    // used; with no absolute home either, the result is empty.
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/voka-control-dororav"},
        {"", "/home/u", "/home/u/.local/share/voka-control-dororav"},
        {"relative/data", "/home/u", "/home/u/.local/share/voka-control-dororav"},
        {"", "", ""},
        {"", "relative", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(voka::AcceptanceMarkerDir(c.xdg, c.home), c.expected) << c.xdg;
    EXPECT_EQ(voka::AcceptanceMarkerPath(), guitest::MarkerDir() + "/settings.ini");
    EXPECT_TRUE(voka::AcceptanceMarkerExists());
}

TEST(AcceptanceMarker, CreatesFolderPrivatelyAndNeverTruncates) {
    const std::string base = guitest::TestRoot() + "/marker-a";
    const std::string path = base + "/deep/voka-control-dororav/settings.ini";
    // Both "marker-a" and "deep" are missing at this point, so the call has to create several
    // levels.
    ASSERT_TRUE(voka::CreateAcceptanceMarker(path));
    struct stat st;
    ASSERT_EQ(stat((base + "/deep/voka-control-dororav").c_str(), &st), 0);
    // The mask leaves out the file type bits; what remains must let only the owner in.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    // An existing marker keeps its content.
    { std::ofstream(path) << "keep"; }
    // An existing marker counts as success. The text read back afterwards shows that the file was
    // not emptied on opening.
    EXPECT_TRUE(voka::CreateAcceptanceMarker(path));
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

TEST(AcceptanceMarker, DoesNotFollowALink) {
    const std::string dir = guitest::TestRoot() + "/marker-b";
    // Fails if the folder is already there, so the test root has to be new for each run.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string target = dir + "/victim";
    { std::ofstream(target) << "precious"; }
    ASSERT_EQ(symlink(target.c_str(), (dir + "/settings.ini").c_str()), 0);
    // Refused although the link leads to an ordinary file that could be opened.
    EXPECT_FALSE(voka::CreateAcceptanceMarker(dir + "/settings.ini"));
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
    // A dangling link creates no file at its target either.
    const std::string dangling = dir + "/other";
    ASSERT_EQ(symlink((dir + "/nowhere").c_str(), (dangling + ".ini").c_str()), 0);
    EXPECT_FALSE(voka::CreateAcceptanceMarker(dangling + ".ini"));
    // A result other than zero means that no file came into being at the link's target.
    EXPECT_NE(access((dir + "/nowhere").c_str(), F_OK), 0);
}

TEST(AcceptanceMarker, NoPathNoMarker) {
    EXPECT_FALSE(voka::CreateAcceptanceMarker(std::string()));
    // A bare file name would depend on the current folder, so a relative path is refused like an
    // empty one.
    EXPECT_FALSE(voka::CreateAcceptanceMarker("settings.ini"));
}
