// The simulated adapter as a user of the link meets it: unplug and replug, scripted faults,
// the frame log, the block-store and adapter-bootloader hooks, and the standalone program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "link_fixture.h"
#include "sim_process.h"

using karvosim::AdapterState;
using karvosim::Bytes;
using karvosim::DeviceState;
using karvosim::Fault;
using karvosim::FaultKind;

// Drives the simulated adapter in two ways. The SimulatorLink tests run it in the same process:
// they send requests through `karvo`, use `sim` to script faults, change adapter and unit state or
// install hooks, and then check return codes, log and counters. The SimulatorProgram tests start
// karvo-sim as a child process, read the line's path from its standard output and connect a Karvo
// of their own. Across both, Command gives 0 on success, 2 when the write fails and 3 when the
// reply is missing or refused, and a getter is read after its command has succeeded.
class SimulatorLink : public LinkTest {};

TEST_F(SimulatorLink, UnplugHangsUpTheLineAndReplugGivesANewOne) {
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    sim->Unplug();
    double start = NowMs();
    // The 100 ms bound shows that the command gives up on the failed write and does not go on to
    // wait for a reply.
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 2) << "writes fail on a hung-up line";
    EXPECT_LT(NowMs() - start, 100);
    EXPECT_FALSE(karvo.Connect(sim->SlavePath())) << "the old line is gone";

    ASSERT_TRUE(sim->Replug());
    // SlavePath has to be asked again after Replug: a path kept from before belongs to the line
    // that was hung up.
    ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_FALSE(sim->Adapter().supply_on) << "a replugged adapter starts with the supply off";
}

TEST_F(SimulatorLink, DelayWithinTheLimitIsAnswerAndLogHasTimes) {
    // A delay of 40 ms is short enough for the command to succeed. It is measured twice, by the
    // caller and between the two log entries, so the log must take the reply's time when it goes
    // out and not when the request came in.
    sim->AddFault(Fault{FaultKind::Delay, 'v', 1, 40});
    double start = NowMs();
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_GE(NowMs() - start, 40);
    EXPECT_EQ(sim->RequestCount('v'), 1);
    auto log = sim->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].direction, karvosim::Direction::ToDevice);
    EXPECT_EQ(log[1].direction, karvosim::Direction::FromDevice);
    // The last byte is the XOR of those before it: 0xAB ^ 0x04 is 0xAF, and with 'v' (0x76) that
    // gives 0xD9. The 0x04 equals the length of the whole frame in bytes.
    EXPECT_EQ(log[0].bytes, (Bytes{0xAB, 0x04, 'v', 0xAB ^ 0x04 ^ 'v'}));
    EXPECT_GE(log[1].time_ns - log[0].time_ns, 40 * 1000000ll);
}

TEST_F(SimulatorLink, BadRequestsAreNotAnswered) {
    // A 'v' request that is right except for its check byte, which would have to be 0xD9. It goes
    // out through WriteData because Command builds a correct frame.
    const unsigned char bad[] = {0xAB, 0x04, 'v', 0x00};
    ASSERT_EQ(karvo.WriteData(bad, 4), 0);
    unsigned char reply[256];
    // 1 means that nothing came within the 100 ms. The counters then show that the frame did
    // arrive: it is counted as bad and not as a request of its letter.
    EXPECT_EQ(karvo.ReadData('v', reply, 100), 1);
    EXPECT_EQ(sim->RequestCount('v'), 0);
    EXPECT_EQ(sim->BadRequestCount(), 1);
}

TEST_F(SimulatorLink, BlockStoreHookAndProgramStart) {
    // The unit starts in its bootloader without a program, so the start further down can be put
    // down to the block written in between.
    sim->Edit([](AdapterState&, DeviceState& d) {
        d.mode = karvosim::DeviceMode::Bootloader;
        d.program_present = false;
    });
    karvo.boot_data.assign(1, BootData());
    // The byte set here is the LRC expected back, first as last_lrc after the write and then at
    // index 3 of the table the unit returns.
    karvo.boot_data[0].data[7] = 0x3C;
    karvo.boot_data_length = 1;
    karvo.SetBlockCounter(0);
    ASSERT_EQ(karvo.Command(K_Command_Leds_Enable), 0);
    ASSERT_EQ(karvo.Command(K_Command_Write_Block), 0);
    EXPECT_EQ(karvo.last_lrc, 0x3C);
    ASSERT_EQ(karvo.Command(K_Command_Get_LRC_Table), 0);
    EXPECT_EQ(karvo.lrc_table[1], 5);
    EXPECT_EQ(karvo.lrc_table[3], 0x3C);
    ASSERT_EQ(karvo.Command(K_Command_Run_New_Program), 0);
    unsigned char reply[256];
    bool started = false;
    // The started program sends its banner unasked. The result of ReadData is ignored because a
    // read may end before the banner comes; UnitBannerSeen ends the loop, after at most 5 reads of
    // 50 ms, about 250 ms in all.
    for (int i = 0; i < 5 && !started; ++i) {
        karvo.ReadData('V', reply, 50);
        started = karvo.UnitBannerSeen();
    }
    EXPECT_TRUE(started);
    ASSERT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(karvo.GetVersion(), "T1.9");

    // A replacement store sees the bootloader's block commands.
    struct Recorder : karvosim::BootBlockStore {
        // Command letters in order of arrival: Recalculate_LRC_Table comes in as 'F' and
        // Leds_Enable as 'Q'.
        std::vector<uint8_t> seen;
        karvosim::BootAction Handle(DeviceState&, uint8_t command, const Bytes&, Bytes& payload) override {
            seen.push_back(command);
            // The payload is an output: what is put here is sent back because Reply is returned,
            // and both commands used below take "OK" as success.
            payload = {'O', 'K'};
            return karvosim::BootAction::Reply;
        }
    };
    // The test keeps a shared pointer of its own, so it can still read the record after handing
    // the store to the simulator.
    auto recorder = std::make_shared<Recorder>();
    sim->SetBlockStore(recorder);
    // The unit is running its program by now and must be put back into its bootloader, or the
    // block commands would not reach the store.
    sim->Edit([](AdapterState&, DeviceState& d) { d.mode = karvosim::DeviceMode::Bootloader; });
    ASSERT_EQ(karvo.Command(K_Command_Recalculate_LRC_Table), 0);
    ASSERT_EQ(karvo.Command(K_Command_Leds_Enable), 0);
    std::vector<uint8_t> seen;
    sim->Edit([&](AdapterState&, DeviceState&) { seen = recorder->seen; });  // under the simulator's lock
    EXPECT_EQ(seen, (std::vector<uint8_t>{'F', 'Q'}));
}

TEST_F(SimulatorLink, AdapterBootloaderHookTakesTheOtherCommands) {
    // Nothing but the version is changed, so it is the upper-case P that makes the adapter act as
    // its bootloader. The adapter's program reports "p1.3" in the tests below.
    sim->Edit([](AdapterState& a, DeviceState&) { a.version = "P0.9"; });
    sim->SetAdapterBootHook([](uint8_t command, const Bytes&, Bytes& payload) {
        // The hook is silent on all letters but 'F', yet the adapter's version request below is
        // answered, so that answer does not come from the hook.
        if (command != 'F') return karvosim::BootAction::NoReply;
        payload = {'O', 'K'};
        return karvosim::BootAction::Reply;
    });
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(karvo.GetProgrammerVersion(), "P0.9");
    EXPECT_EQ(karvo.Command(K_Command_Recalculate_LRC_Table), 0);
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 3) << "nothing reaches the unit meanwhile";
}

namespace {

// karvo-sim started as a child process with `args`.
struct SimProgram : karvosim::SimProcess {
    explicit SimProgram(std::vector<std::string> args) : karvosim::SimProcess(KARVO_SIM_PROGRAM, std::move(args)) {}
};

}  // namespace

TEST(SimulatorProgram, ServesALineUntilTerminated) {
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a pointer to a literal.
    char dir_template[] = "/tmp/voka-sim-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string link = dir + "/ttyKARVO";
    SimProgram p({"--device", "unit", "--link", link, "--version", "T2.0", "--boot-window", "100"});
    ASSERT_GT(p.pid(), 0);
    // The program prints the pseudo-terminal's path and then the link. Both lines are read before
    // connecting, since the link need not exist until they have appeared.
    std::string path = p.Line(3000);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(p.Line(1000), link);

    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    ASSERT_EQ(k.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(k.GetProgrammerVersion(), "p1.3");
    // Set_Ster_Line stores the value and the command sends it; 1 switches the unit's supply on.
    // The bootloader's window of 100 ms runs from there, so after 250 ms the version comes from
    // the unit's program.
    k.Set_Ster_Line(1);
    ASSERT_EQ(k.Command(K_Command_Set_Ster_Line), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(k.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(k.GetVersion(), "T2.0");
    k.Disconnect();

    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(p.Wait(3000));
    // WIFEXITED tells a normal exit from death by the signal, so this holds only if the program
    // handles SIGTERM itself.
    EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link is removed on exit";
    rmdir(dir.c_str());
}

TEST(SimulatorProgram, ShortReplyOptionShortensEveryReplyOfItsLetter) {
    char dir_template[] = "/tmp/voka-sim-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string link = dir + "/ttyKARVO";
    // "A:1" takes one byte off the ADC reply and "r:2" two off the config reply. 10 of 11 bytes
    // are still accepted, with 0 for the missing one, while 17 of 19 are turned down. With
    // --supply-on the unit answers without the supply line being switched first.
    SimProgram p({"--link", link, "--supply-on", "--short-reply", "A:1", "--short-reply", "r:2"});
    ASSERT_GT(p.pid(), 0);
    ASSERT_EQ(p.Line(3000).rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(p.Line(1000), link);

    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    // The client writes its trace to standard output. The results are kept in variables and
    // checked after the capture has ended, because the message of a failed check would otherwise
    // land in the trace.
    testing::internal::CaptureStdout();
    const int adc = k.Command(K_Command_Get_ADC);
    const int config = k.Command(K_Command_Get_Config);
    const int version = k.Command(K_Command_Get_Version);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(adc, 0) << "read with its last byte 0";
    EXPECT_EQ(config, 3) << "refused";
    EXPECT_EQ(version, 0) << "other letters as they are";
    EXPECT_NE(trace.find("short reply (10 of 11 payload bytes)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("reply too short (17 of 19 payload bytes)"), std::string::npos) << trace;
    k.Disconnect();
    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(p.Wait(3000));

    // Each value breaks the form LETTER:COUNT in its own way: no count, a count of zero, two
    // letters, a count that is no number, a count that is too large. The program must end by
    // itself, so no signal is sent.
    for (const char* bad : {"A", "A:0", "AB:1", "A:x", "A:252"}) {
        SimProgram refused({"--short-reply", bad});
        ASSERT_GT(refused.pid(), 0);
        ASSERT_TRUE(refused.Wait(3000)) << bad;
        EXPECT_TRUE(WIFEXITED(refused.status()) && WEXITSTATUS(refused.status()) == 2) << bad;
    }
    rmdir(dir.c_str());
}

namespace {

std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return lines;
    // A dump row has 51 characters and a line end, so one fgets call takes it whole; a line of
    // more than 255 would come out as several entries. A file that cannot be opened gives an empty
    // list, which the size checks catch.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    std::fclose(f);
    return lines;
}

}  // namespace

TEST(SimulatorProgram, EepromFileFollowsTheWritesAndNoiseMovesTheSamples) {
    char dir_template[] = "/tmp/voka-sim-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string link = dir + "/ttyKARVO";
    std::string file = dir + "/eeprom.txt";
    SimProgram p({"--link", link, "--supply-on", "--noise", "--eeprom-file", file});
    ASSERT_GT(p.pid(), 0);
    ASSERT_EQ(p.Line(3000).rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(p.Line(1000), link);

    std::vector<std::string> lines = FileLines(file);
    ASSERT_EQ(lines.size(), 16u) << "written at start";
    // A row is a two-digit address, a colon and a blank, then 16 bytes three characters apart, so
    // byte n starts at 4 + 3 * n.
    EXPECT_EQ(lines[0], "00: 00 01 02 00 00 00 00 00 05 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[1].substr(0, 16), "10: 00 00 00 00 ");
    EXPECT_EQ(lines[15].substr(0, 4), "F0: ");

    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    k.Set_Write_EEPROM_Byte(0x05, 0xA5);
    ASSERT_EQ(k.Command(K_Command_Write_EEPROM_Byte), 0);
    lines = FileLines(file);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "00: 00 01 02 00 00 A5 00 00 05 00 00 00 00 00 00 00") << "written before the reply";
    k.Set_Write_EEPROM_Byte(0xFF, 0x7E);
    ASSERT_EQ(k.Command(K_Command_Write_EEPROM_Byte), 0);
    // Address 0xFF is byte 15 of the last row and starts at 4 + 3 * 15 = 49. at() throws if the
    // row is missing, which gtest reports as a failure.
    EXPECT_EQ(FileLines(file).at(15).substr(49), "7E");
    ASSERT_EQ(k.Command(K_Command_Restore_Defaults), 0);
    EXPECT_EQ(FileLines(file).at(0), "00: 00 01 02 00 00 00 00 00 05 00 00 00 00 00 00 00");

    // The program's selector samples at rest are 200 and 600.
    ASSERT_EQ(k.Command(K_Command_Get_ADC), 0);
    // The noise is exact enough to test: the first read gives each sample one above its rest
    // value, the second the rest value itself. These figures belong to the first two ADC reads
    // after the start, so don't put another Get_ADC before them.
    EXPECT_EQ(k.GetADCSelAuto(), 201);
    EXPECT_EQ(k.GetADCSelSafe(), 601);
    ASSERT_EQ(k.Command(K_Command_Get_ADC), 0);
    EXPECT_EQ(k.GetADCSelAuto(), 200);
    EXPECT_EQ(k.GetADCSelSafe(), 600);
    k.Disconnect();

    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(p.Wait(3000));
    unlink(file.c_str());
    // rmdir takes only an empty directory. The EEPROM file is unlinked by the test, and the link
    // must have been removed by the program on its way out.
    rmdir(dir.c_str());
}

TEST(SimulatorProgram, PacedAdapterResetsIntoItsBootloader) {
    char dir_template[] = "/tmp/voka-sim-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string link = dir + "/ttyKARVO";
    SimProgram p({"--link", link, "--paced", "--reset-to-bootloader"});
    ASSERT_GT(p.pid(), 0);
    ASSERT_EQ(p.Line(3000).rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(p.Line(1000), link);

    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    const double start = NowMs();
    ASSERT_EQ(k.Command(K_Command_Get_Programmer_Version), 0);
    // The request has 4 bytes and the reply 8, four of them the version text. At 10 bits a byte
    // that is 120 bits, about 2.08 ms at 57600 baud. It is a lower bound, as scheduling can only
    // add to it.
    EXPECT_GE(NowMs() - start, 12 * 10 * 1000.0 / 57600) << "request and reply on a 57600-baud line";
    EXPECT_EQ(k.GetProgrammerVersion(), "p1.3");
    // The connection stays open across the reset. The same question asked before and after it
    // shows the change from the adapter's program to its bootloader.
    ASSERT_EQ(k.Command(K_Command_Programmer_Reset), 0);
    ASSERT_EQ(k.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(k.GetProgrammerVersion(), "P1.0");
    EXPECT_EQ(k.Command(K_Command_Set_Led_Color), 3) << "the bootloader leaves the LED unanswered";
    k.Disconnect();

    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(p.Wait(3000));
    rmdir(dir.c_str());
}

namespace {

// An option of the program and what it leads to: refused (a message on standard error that
// names the option and the value, exit code 2, no line served), or taken (the line's
// device gives `expect` to `command`, asked right after the supply line is switched on).
struct OptionCase {
    std::vector<std::string> args;
    bool refused;
    std::vector<std::string> message;  // refused: parts of the message
    K_Command command;
    std::string expect;
};

// The getters return what an earlier reply left in `k`, so the command must have succeeded first.
// A command not listed gives "?", which matches no expected value in the table.
std::string Reading(const Karvo& k, K_Command command) {
    switch (command) {
    case K_Command_Get_Serial: return k.GetSerial();
    case K_Command_Get_Version: return k.GetVersion();
    case K_Command_Get_Programmer_Serial: return k.GetProgrammerSerialNumber();
    case K_Command_Get_Programmer_Version: return k.GetProgrammerVersion();
    default: return "?";
    }
}

std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    // An empty argument is shown as '', so in the trace an empty serial number can be told from a
    // missing one.
    for (const auto& a : args) s += (s.empty() ? "" : " ") + (a.empty() ? std::string("''") : a);
    return s;
}

}  // namespace

TEST(SimulatorProgram, OptionValuesThatDoNotFitAreRefused) {
    // Fills the command field of the refused cases, for which the loop moves on before it sends
    // anything.
    const K_Command none = K_Command_Get_Version;
    // Refused values are looked for in quotes, so the message has to repeat them as given. In the
    // taken cases the boot window decides who answers the version request: with a window of 0 it
    // is the program ("T2.1"), while with the default the bootloader is still running and gives
    // "B1.1".
    const OptionCase cases[] = {
        // Fixed-width texts: serial numbers up to 10 characters, versions exactly 4.
        {{"--serial", "KV000012345"}, true, {"--serial", "\"KV000012345\"", "10"}, none, ""},
        {{"--serial", ""}, true, {"--serial"}, none, ""},
        {{"--adapter-serial", "UD000047110"}, true, {"--adapter-serial", "\"UD000047110\""}, none, ""},
        {{"--adapter-version", "p1.25"}, true, {"--adapter-version", "\"p1.25\"", "4"}, none, ""},
        {{"--adapter-version", "p1"}, true, {"--adapter-version", "\"p1\""}, none, ""},
        {{"--version", "T1.10"}, true, {"--version", "\"T1.10\""}, none, ""},
        {{"--boot-version", "B1"}, true, {"--boot-version", "\"B1\""}, none, ""},
        // Numbers: whole milliseconds, nothing after the digits.
        {{"--boot-window", "abc"}, true, {"--boot-window", "\"abc\""}, none, ""},
        {{"--boot-window", "300ms"}, true, {"--boot-window", "\"300ms\""}, none, ""},
        {{"--boot-window", "-5"}, true, {"--boot-window", "\"-5\""}, none, ""},
        {{"--animate", "fast"}, true, {"--animate", "\"fast\""}, none, ""},
        {{"--device", "robot"}, true, {"--device", "\"robot\""}, none, ""},
        {{"--serial"}, true, {"--serial"}, none, ""},
        {{"--frobnicate"}, true, {"--frobnicate"}, none, ""},
        // Values that fit are taken as they are.
        {{"--serial", "KV00009999"}, false, {}, K_Command_Get_Serial, "KV00009999"},
        {{"--serial", "AB12"}, false, {}, K_Command_Get_Serial, "AB12"},
        {{"--adapter-serial", "UD12345678"}, false, {}, K_Command_Get_Programmer_Serial, "UD12345678"},
        {{"--adapter-version", "p2.0"}, false, {}, K_Command_Get_Programmer_Version, "p2.0"},
        {{"--version", "T2.1", "--boot-window", "0"}, false, {}, K_Command_Get_Version, "T2.1"},
        {{"--boot-version", "B1.1"}, false, {}, K_Command_Get_Version, "B1.1"},
        {{"--device", "card", "--boot-window", "0"}, false, {}, K_Command_Get_Version, "k1.2"},
        // A device without a program that is powered at start runs its bootloader.
        {{"--no-program", "--supply-on", "--boot-window", "0"}, false, {}, K_Command_Get_Version, "B1.0"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        SimProgram p(c.args);
        ASSERT_GT(p.pid(), 0);
        if (c.refused) {
            ASSERT_TRUE(p.Wait(3000)) << "a refused option ends the program";
            EXPECT_EQ(p.ExitCode(), 2);
            EXPECT_EQ(p.RestOfOutput(1000), "") << "no line is served";
            const std::string message = p.ErrorOutput(1000);
            EXPECT_EQ(message.rfind("karvo-sim: ", 0), 0u) << message;
            for (const std::string& part : c.message) EXPECT_NE(message.find(part), std::string::npos) << message;
            continue;
        }
        const std::string path = p.Line(3000);
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path << p.ErrorSoFar();
        Karvo k;
        ASSERT_TRUE(k.Connect(path));
        k.Set_Ster_Line(1);
        ASSERT_EQ(k.Command(K_Command_Set_Ster_Line), 0);
        ASSERT_EQ(k.Command(c.command), 0);
        EXPECT_EQ(Reading(k, c.command), c.expect);
        k.Disconnect();
        // ErrorSoFar is used here because the program is still running, so its standard error has
        // not ended.
        EXPECT_EQ(p.ErrorSoFar(), "");
    }
}

TEST(SimulatorProgram, HelpGoesToStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        SimProgram p({option});
        ASSERT_GT(p.pid(), 0);
        ASSERT_TRUE(p.Wait(3000));
        // Asking for help is no refusal: exit code 0 and an empty standard error, the opposite of
        // what a bad option gives.
        EXPECT_EQ(p.ExitCode(), 0);
        const std::string text = p.RestOfOutput(1000);
        EXPECT_EQ(text.rfind("usage: karvo-sim [options]\n", 0), 0u) << text;
        EXPECT_NE(text.find("--reset-to-bootloader"), std::string::npos) << text;
        EXPECT_EQ(p.ErrorOutput(1000), "");
    }
}
