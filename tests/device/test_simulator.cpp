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

using karvosim::AdapterState;
using karvosim::Bytes;
using karvosim::DeviceState;
using karvosim::Fault;
using karvosim::FaultKind;

class SimulatorLink : public LinkTest {};

TEST_F(SimulatorLink, UnplugHangsUpTheLineAndReplugGivesANewOne) {
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    sim->Unplug();
    double start = NowMs();
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 2) << "writes fail on a hung-up line";
    EXPECT_LT(NowMs() - start, 100);
    EXPECT_FALSE(karvo.Connect(sim->SlavePath())) << "the old line is gone";

    ASSERT_TRUE(sim->Replug());
    ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_FALSE(sim->Adapter().supply_on) << "a replugged adapter starts with the supply off";
}

TEST_F(SimulatorLink, DelayWithinTheLimitIsAnswerAndLogHasTimes) {
    sim->AddFault(Fault{FaultKind::Delay, 'v', 1, 40});
    double start = NowMs();
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_GE(NowMs() - start, 40);
    EXPECT_EQ(sim->RequestCount('v'), 1);
    auto log = sim->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].direction, karvosim::Direction::ToDevice);
    EXPECT_EQ(log[1].direction, karvosim::Direction::FromDevice);
    EXPECT_EQ(log[0].bytes, (Bytes{0xAB, 0x04, 'v', 0xAB ^ 0x04 ^ 'v'}));
    EXPECT_GE(log[1].time_ns - log[0].time_ns, 40 * 1000000ll);
}

TEST_F(SimulatorLink, BadRequestsAreNotAnswered) {
    const unsigned char bad[] = {0xAB, 0x04, 'v', 0x00};
    ASSERT_EQ(karvo.WriteData(bad, 4), 0);
    unsigned char reply[256];
    EXPECT_EQ(karvo.ReadData('v', reply, 100), 1);
    EXPECT_EQ(sim->RequestCount('v'), 0);
    EXPECT_EQ(sim->BadRequestCount(), 1);
}

TEST_F(SimulatorLink, BlockStoreHookAndProgramStart) {
    sim->Edit([](AdapterState&, DeviceState& d) {
        d.mode = karvosim::DeviceMode::Bootloader;
        d.program_present = false;
    });
    karvo.boot_data.assign(1, BootData());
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
    for (int i = 0; i < 5 && !started; ++i) {
        karvo.ReadData('V', reply, 50);
        started = karvo.UnitBannerSeen();
    }
    EXPECT_TRUE(started);
    ASSERT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(karvo.GetVersion(), "T1.9");

    // A replacement store sees the bootloader's block commands.
    struct Recorder : karvosim::BootBlockStore {
        std::vector<uint8_t> seen;
        karvosim::BootAction Handle(DeviceState&, uint8_t command, const Bytes&, Bytes& payload) override {
            seen.push_back(command);
            payload = {'O', 'K'};
            return karvosim::BootAction::Reply;
        }
    };
    auto recorder = std::make_shared<Recorder>();
    sim->SetBlockStore(recorder);
    sim->Edit([](AdapterState&, DeviceState& d) { d.mode = karvosim::DeviceMode::Bootloader; });
    ASSERT_EQ(karvo.Command(K_Command_Recalculate_LRC_Table), 0);
    ASSERT_EQ(karvo.Command(K_Command_Leds_Enable), 0);
    std::vector<uint8_t> seen;
    sim->Edit([&](AdapterState&, DeviceState&) { seen = recorder->seen; });  // under the simulator's lock
    EXPECT_EQ(seen, (std::vector<uint8_t>{'F', 'Q'}));
}

TEST_F(SimulatorLink, AdapterBootloaderHookTakesTheOtherCommands) {
    sim->Edit([](AdapterState& a, DeviceState&) { a.version = "P0.9"; });
    sim->SetAdapterBootHook([](uint8_t command, const Bytes&, Bytes& payload) {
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

// Starts karvo-sim, reads the path it prints; stops it in the destructor.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            std::string program = KARVO_SIM_PROGRAM;
            argv.push_back(program.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            Wait(2000);
            if (!exited_) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0) close(out_);
    }
    // The next output line, waiting at most `timeout_ms`.
    std::string Line(int timeout_ms) {
        std::string line;
        double end = NowMs() + timeout_ms;
        while (NowMs() < end) {
            pollfd pfd{out_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) continue;
            char c;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    bool Wait(int timeout_ms) {
        double end = NowMs() + timeout_ms;
        while (!exited_ && NowMs() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = status;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return exited_;
    }
    pid_t pid() const { return pid_; }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

}  // namespace

TEST(SimulatorProgram, ServesALineUntilTerminated) {
    char dir_template[] = "/tmp/voka-sim-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string link = dir + "/ttyKARVO";
    SimProcess p({"--device", "unit", "--link", link, "--version", "T2.0", "--boot-window", "100"});
    ASSERT_GT(p.pid(), 0);
    std::string path = p.Line(3000);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(p.Line(1000), link);

    Karvo k;
    ASSERT_TRUE(k.Connect(link));
    ASSERT_EQ(k.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(k.GetProgrammerVersion(), "p1.3");
    k.Set_Ster_Line(1);
    ASSERT_EQ(k.Command(K_Command_Set_Ster_Line), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(k.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(k.GetVersion(), "T2.0");
    k.Disconnect();

    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(p.Wait(3000));
    EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link is removed on exit";
    rmdir(dir.c_str());
}

TEST_F(SimulatorLink, ConverterNoiseMovesBothSelectorSamplesUpAndDownInTurn) {
    sim->Edit([](AdapterState&, DeviceState& d) {
        d.adc_temp = 300, d.adc_sel_auto = 200, d.adc_sel_safe = 600;
        d.adc_noise = true;
    });
    const int expected[][2] = {{201, 601}, {200, 600}, {201, 601}, {200, 600}};
    for (const auto& e : expected) {
        ASSERT_EQ(karvo.Command(K_Command_Get_ADC), 0);
        EXPECT_EQ(karvo.GetADCSelAuto(), e[0]);
        EXPECT_EQ(karvo.GetADCSelSafe(), e[1]);
        EXPECT_EQ(karvo.GetADCTemp(), 300) << "the temperature channel stays still";
    }
    ASSERT_EQ(karvo.Command(K_Command_Get_State), 0);
    EXPECT_EQ(sim->Device().adc_sel_auto, 200) << "only the converter reply moves the samples";

    sim->Edit([](AdapterState&, DeviceState& d) { d.adc_noise = false; });
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(karvo.Command(K_Command_Get_ADC), 0);
        EXPECT_EQ(karvo.GetADCSelAuto(), 200);
        EXPECT_EQ(karvo.GetADCSelSafe(), 600);
    }
}
