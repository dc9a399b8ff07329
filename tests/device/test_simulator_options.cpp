// The karvo-sim program's start options: an EEPROM read from a dump, trouble codes set at
// start, and a link path that is taken only when nothing of someone else's is there.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eeprom_file.h"
#include "karvo.h"
#include "names.h"
#include "sim_process.h"

namespace {

// Checks how karvo-sim takes its start options. Each SimOptions test has a fresh directory for the
// link, the input dump and the EEPROM file the program writes. Run starts the program with common
// options and waits for its first line; the tests then look at the files and the link or question
// the unit through a Karvo. ExpectRefused handles the starts that must fail. The EepromDump test
// calls the dump functions directly, and other tests use them to make input files and read
// results.
struct SimProgram : karvosim::SimProcess {
    explicit SimProgram(std::vector<std::string> args) : karvosim::SimProcess(KARVO_SIM_PROGRAM, std::move(args)) {}
};

// Binary mode leaves line ends alone, so dumps can be compared byte for byte. A file that cannot
// be opened reads as an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The temporary stream dies at the end of the statement, so the text
// is written out and the file closed before a program is started on it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class SimOptions : public ::testing::Test {
protected:
    void SetUp() override {
        char dir_template[] = "/tmp/voka-simopt-XXXXXX";
        dir = mkdtemp(dir_template);
        link = dir + "/ttyKARVO";
        out = dir + "/eeprom-out.txt";
    }
    // Runs after a failed ASSERT too, and removes whatever files the test had made by then.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Starts the program with `args` and a link; the unit's supply on.
    std::unique_ptr<SimProgram> Run(std::vector<std::string> args) {
        // The test's own options follow the common ones. If the start fails, first_line does not
        // hold a path, so callers check it for /dev/pts/ before they connect.
        std::vector<std::string> all = {"--link", link, "--supply-on", "--eeprom-file", out};
        all.insert(all.end(), args.begin(), args.end());
        auto p = std::make_unique<SimProgram>(all);
        first_line = p->Line(3000);
        return p;
    }

    // A program that must refuse its options: exit code 2, one line on standard error.
    void ExpectRefused(std::vector<std::string> args, const std::string& reason) {
        // The options of Run are left out, so the refusal comes from the option under test.
        SimProgram p(args);
        const std::string err = p.ErrorOutput(3000);
        EXPECT_EQ(p.ExitCode(), 2) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(reason), std::string::npos) << err;
        EXPECT_EQ(p.RestOfOutput(500), "") << "no line offered";
    }

    std::string dir, link, out, first_line;
};

std::array<uint8_t, 256> SampleEeprom() {
    std::array<uint8_t, 256> e{};
    // 7 is odd, so the 256 values are all different before the changes below, and bytes that were
    // swapped or shifted would show.
    for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i * 7 + 3);
    e[0x05] = 0x02;  // a fire-selector mode
    e[0x0B] = 0x01;  // an extra setting on
    // Trouble codes lie six to a byte from 0x46 on, the lowest code in bit 5. Code 19 is 3 * 6 +
    // 1, so it is in 0x49 at bit 4, which is 0x10. All five bytes are set by hand because the
    // pattern would set codes of its own: 0x47 would hold 0xF4, which is codes 6, 7 and 9.
    e[0x46] = 0x21;  // codes 0 and 5
    e[0x47] = 0x00;
    e[0x48] = 0x00;
    e[0x49] = 0x10;  // code 19
    e[0x4A] = 0x00;
    return e;
}

}  // namespace

TEST(EepromDump, ReadsWhatItWritesAndRefusesAnythingElse) {
    const std::array<uint8_t, 256> e = SampleEeprom();
    const std::string dump = karvosim::EepromDump(e);
    std::array<uint8_t, 256> back{};
    std::string why;
    ASSERT_TRUE(karvosim::ParseEepromDump(dump, back, why)) << why;
    EXPECT_EQ(back, e);

    std::string crlf;
    for (char c : dump) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string lower = dump;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The cuts follow the layout: a row takes 52 characters with its line end, its first byte
    // stands at 4 and 5, and the line end at 51. So size() - 52 drops the last row, and going on
    // at 6 skips the two digits replaced.
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"CR LF line ends", crlf, true},
        {"no final line end", dump.substr(0, dump.size() - 1), true},
        {"lower-case digits", lower, true},
        {"empty", "", false},
        {"fifteen lines", dump.substr(0, dump.size() - 52), false},
        {"a seventeenth line", dump + "00: 00\n", false},
        {"rows out of order", dump.substr(52, 52) + dump.substr(0, 52) + dump.substr(104), false},
        {"a byte of one digit", dump.substr(0, 4) + "0" + dump.substr(6), false},
        {"a byte that is not hex", dump.substr(0, 4) + "G0" + dump.substr(6), false},
        {"a tab for a blank", dump.substr(0, 3) + "\t" + dump.substr(4), false},
        {"a byte too many", dump.substr(0, 51) + " 00" + dump.substr(51), false},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 256> got{};
        // The sample's first byte is 0x03, so 0xEE is lost if the reader stores bytes before it
        // has accepted the whole text.
        got.fill(0xEE);
        std::string reason;
        EXPECT_EQ(karvosim::ParseEepromDump(c.text, got, reason), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(got, e) << c.name;
        } else {
            EXPECT_FALSE(reason.empty()) << c.name;
            EXPECT_EQ(got[0], 0xEE) << c.name << ": nothing written";
        }
    }
}

TEST_F(SimOptions, StartsWithTheEepromOfADump) {
    const std::array<uint8_t, 256> e = SampleEeprom();
    const std::string in = dir + "/eeprom-in.txt";
    WriteText(in, karvosim::EepromDump(e));
    auto p = Run({"--eeprom-in", in});
    ASSERT_EQ(first_line.rfind("/dev/pts/", 0), 0u) << p->ErrorSoFar();
    // No command has been sent yet, so the program must have written this file before the first
    // line that Run waits for.
    EXPECT_EQ(ReadText(out), ReadText(in)) << "the start EEPROM is the file's";

    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    ASSERT_EQ(k.Command(K_Command_Get_Config), 0);
    EXPECT_EQ(k.GetConfigParameter(Parameter_FIRESELECTORMODE), 0x02);
    ASSERT_EQ(k.Command(K_Command_Get_Errors), 0);
    for (unsigned i = 0; i < 30; ++i) EXPECT_EQ(k.GetErrorStatus(i), i == 0 || i == 5 || i == 19) << i;
    k.Disconnect();
}

TEST_F(SimOptions, StartsWithTheTroubleCodesNamed) {
    const std::string in = dir + "/eeprom-in.txt";
    std::array<uint8_t, 256> e{};
    e[0x48] = 0x01;  // code 17 from the file
    WriteText(in, karvosim::EepromDump(e));
    // The list mixes the accepted forms: numbers, names in either case, and an underscore for the
    // blank. MOTR_DISC and "motr disc" are both code 11, and naming it twice is allowed. The codes
    // named are added to the file's, so code 17 stays.
    auto p = Run({"--eeprom-in", in, "--errors", "0,6,MOTR_DISC,e15,motr disc,29,Nt1"});
    ASSERT_EQ(first_line.rfind("/dev/pts/", 0), 0u) << p->ErrorSoFar();
    const std::string dump = ReadText(out);
    std::array<uint8_t, 256> got{};
    std::string why;
    ASSERT_TRUE(karvosim::ParseEepromDump(dump, got, why)) << why;
    EXPECT_EQ(got[0x46], 0x20);  // code 0: bit 5
    EXPECT_EQ(got[0x47], 0x21);  // code 6 (UVP1) bit 5, code 11 (MOTR DISC) bit 0
    EXPECT_EQ(got[0x48], 0x01);  // the file's code 17
    EXPECT_EQ(got[0x49], 0x00);
    EXPECT_EQ(got[0x4A], 0x0D);  // code 26 (E15) bit 3, 27 (NT1) bit 2, 29 (NT3) bit 0

    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    ASSERT_EQ(k.Command(K_Command_Get_Errors), 0);
    std::vector<std::string> active;
    for (unsigned i = 0; i < 30; ++i)
        if (k.GetErrorStatus(i)) active.push_back(std::to_string(i) + ":" + k.GetErrorName(i));
    // Code 0 has an empty name, hence the bare "0:". The order is that of the code numbers, not of
    // the option.
    EXPECT_EQ(active, (std::vector<std::string>{"0:", "6:UVP1", "11:MOTR DISC", "17:E06", "26:E15", "27:NT1",
                                                "29:NT3"}));
    k.Disconnect();
}

TEST_F(SimOptions, MalformedStartOptionsAreRefused) {
    const std::string in = dir + "/eeprom-in.txt";
    const std::string dump = karvosim::EepromDump(SampleEeprom());
    WriteText(in, dump.substr(0, dump.size() - 52));
    ExpectRefused({"--eeprom-in", in}, "line 16 is missing");
    // XY replaces the first byte after the address; the message counts lines and bytes from 1.
    WriteText(in, dump.substr(0, 4) + "XY" + dump.substr(6));
    ExpectRefused({"--eeprom-in", in}, "line 1, byte 1");
    ExpectRefused({"--eeprom-in", dir + "/none.txt"}, "No such file");
    // A directory can't be read as a dump. Here just the option's name is expected, not the
    // wording of a system error.
    ExpectRefused({"--eeprom-in", dir}, "--eeprom-in");
    // 30 is one past the last code. The others are an empty list, empty entries, a negative number
    // and names that are not known; MOTR shows that the beginning of a name is not enough.
    for (const char* list : {"30", "", "6,,7", "FOO", "-1", "6,", "E16", "MOTR"})
        ExpectRefused({"--errors", list}, "--errors");
}

TEST_F(SimOptions, LinkPathOfSomethingElseIsRefused) {
    // A file, a link to a file, a link to a line that is open.
    WriteText(link, "mine");
    ExpectRefused({"--link", link}, "not a symbolic link");
    EXPECT_EQ(ReadText(link), "mine");
    // symlink fails if the path exists, so each case clears it for the next.
    unlink(link.c_str());

    // The target is never created, so the refusal rests on where the link points. Being dangling
    // does not by itself make a link free to take.
    ASSERT_EQ(symlink((dir + "/target").c_str(), link.c_str()), 0);
    ExpectRefused({"--link", link}, "not to a pseudo-terminal");
    unlink(link.c_str());

    // The test holds the master side itself, which keeps the line alive. It is closed after the
    // last check, since without it the link would be a stale one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string open_line = ptsname(master);
    ASSERT_EQ(symlink(open_line.c_str(), link.c_str()), 0);
    ExpectRefused({"--link", link}, "open");
    // readlink adds no terminator, so the buffer is zeroed and its last byte kept out of reach.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), open_line) << "the link is left as it was";
    close(master);
}

TEST_F(SimOptions, StaleLinkIsTakenAndOnlyTheOwnLinkRemoved) {
    // A link of an earlier run whose line is gone.
    ASSERT_EQ(symlink("/dev/pts/987654", link.c_str()), 0);
    {
        // The dangling link names a pseudo-terminal, unlike the one refused in the test above, so
        // the program may replace it.
        auto p = Run({});
        ASSERT_EQ(first_line.rfind("/dev/pts/", 0), 0u) << p->ErrorSoFar();
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), first_line);
        kill(p->pid(), SIGTERM);
        ASSERT_TRUE(p->Wait(3000));
        EXPECT_EQ(p->ExitCode(), 0);
        // lstat looks at the link itself. stat would follow it to a line that went away with the
        // program, and would fail even if the link were still there.
        struct stat st {};
        EXPECT_NE(lstat(link.c_str(), &st), 0) << "its own link is removed at exit";
    }
    {
        // Something else put at the path meanwhile stays.
        auto p = Run({});
        ASSERT_EQ(first_line.rfind("/dev/pts/", 0), 0u) << p->ErrorSoFar();
        // The path changes hands while the program runs. At exit it has to look at what is there,
        // as a blind unlink would delete the new file.
        ASSERT_EQ(unlink(link.c_str()), 0);
        WriteText(link, "someone else's");
        kill(p->pid(), SIGTERM);
        ASSERT_TRUE(p->Wait(3000));
        EXPECT_EQ(ReadText(link), "someone else's");
    }
}

// The example the README starts the simulator with: cycle detection on, burst 5, LIPO
// protection, and the codes named on the command line.
TEST_F(SimOptions, TheShippedExampleStartsTheUnitItDescribes) {
    auto p = Run({"--eeprom-in", VOKA_SOURCE_DIR "/tests/sim/eeprom-example.txt", "--errors", "UVP1,E03"});
    ASSERT_EQ(first_line.rfind("/dev/pts/", 0), 0u) << p->ErrorSoFar();
    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    ASSERT_EQ(k.Command(K_Command_Get_Config), 0);
    EXPECT_TRUE(k.IsCycleDetectionActivated());
    EXPECT_EQ(k.GetConfigParameter(Parameter_FIRESELECTORMODE), 0) << "the factory's, as the rest";
    // Compared by the value's name, so the check is on the text and not on the stored number.
    EXPECT_EQ(ConfigValueName(Parameter_BURST, k.GetConfigParameter(Parameter_BURST)), "5");
    EXPECT_EQ(ConfigValueName(Parameter_BATTERYPROTECTION, k.GetConfigParameter(Parameter_BATTERYPROTECTION)),
              "LIPO");
    ASSERT_EQ(k.Command(K_Command_Get_Errors), 0);
    std::vector<std::string> active;
    for (unsigned i = 0; i < 30; ++i)
        if (k.GetErrorStatus(i)) active.push_back(k.GetErrorName(i));
    EXPECT_EQ(active, (std::vector<std::string>{"UVP1", "E03"}));
    k.Disconnect();
}
