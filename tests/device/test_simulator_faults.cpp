// The simulator's whole-command faults, EEPROM failures, the adapter's bootloader by reset,
// slow-starting devices, lasting flash faults, the paced line and converter noise, each as
// a user of the link meets them over the pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot_store.h"
#include "link_fixture.h"

using karvosim::AdapterState;
using karvosim::Bytes;
using karvosim::CommandFault;
using karvosim::DeviceState;
using karvosim::EepromFault;
using karvosim::FaultKind;
using karvosim::FaultStart;

namespace {

// Waits (bounded) until `done` holds.
template <typename F>
bool WaitUntil(F done, int timeout_ms) {
    // `done` is checked before the clock, so it runs at least once even with a timeout of zero,
    // and it is checked again after each 2 ms sleep before the wait can give up.
    const double end = NowMs() + timeout_ms;
    while (!done()) {
        if (NowMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Builds a 128-byte block whose content depends on `seed`, with each sum cut to its low 8 bits:
// Block(1) starts 31, 38, 45 and wraps from 255 at index 32 to 6 at index 33. The LRC is taken
// over the finished data, so the block agrees with itself and a later mismatch must come from the
// link or the flash.
BootData Block(uint8_t seed) {
    BootData b;
    for (int i = 0; i < 128; ++i) b.data[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    b.lrc = GetLRC(b.data, 128);
    return b;
}

}  // namespace

class SimulatorFaults : public LinkTest {
protected:
    // Sets the address and value that the write command will send, then runs it and returns its
    // result. In these tests 0 means the write was acknowledged and 3 means that its tries ran out
    // without a good reply.
    int Write(uint8_t address, uint8_t value) {
        karvo.Set_Write_EEPROM_Byte(address, value);
        return karvo.Command(K_Command_Write_EEPROM_Byte);
    }
};

// ---- EEPROM failures ----

struct EepromWrite {
    uint8_t address, value;
    int result;
};

// One scenario: the fault to arm, the writes to make in order with their expected results, and the
// number of requests the fault should hit.
struct EepromCase {
    const char* name;
    EepromFault fault;
    std::vector<EepromWrite> writes;
    // Counts requests on the line, not commands: a write is tried 3 times, so one failed command
    // adds 3.
    int spoiled;  // requests
};

// Runs each scenario on the same simulator and compares the command results, the whole EEPROM and
// the number of spoiled requests. A fault counts commands, so the retries inside one command do
// not use it up, and the command fails as a whole.
TEST_F(SimulatorFaults, EepromFailureHoldsThroughEveryTryOfItsCommands) {
    // `nth` is the number of matching writes let through first, so 2 hits the third. An address of
    // -1 matches any address, `commands` is how many matching commands in a row fail, and `stores`
    // makes the value land although the reply is spoiled.
    auto fault = [](int address, int nth, int commands, bool stores, FaultKind kind) {
        EepromFault f;
        f.address = address;
        f.nth = nth;
        f.commands = commands;
        f.stores = stores;
        f.kind = kind;
        return f;
    };
    // In the case of the second write of one address, the write to 0x11 does not match and is not
    // counted, so with `nth` 1 the first write to 0x10 passes, the next one to 0x10 fails and the
    // last passes again. Two failing commands of 3 tries each give the 6 spoiled requests of the
    // case after it.
    const std::vector<EepromCase> cases = {
        {"one address, one command", fault(3, 0, 1, false, FaultKind::Silence),
         {{2, 7, 0}, {3, 9, 3}, {3, 9, 0}, {4, 1, 0}}, 3},
        {"the third write from now", fault(-1, 2, 1, false, FaultKind::Silence),
         {{0x20, 1, 0}, {0x21, 1, 0}, {0x22, 1, 3}, {0x23, 1, 0}}, 3},
        {"the second write of one address", fault(0x10, 1, 1, false, FaultKind::Silence),
         {{0x10, 1, 0}, {0x11, 1, 0}, {0x10, 2, 3}, {0x10, 2, 0}}, 3},
        {"two commands in a row", fault(5, 0, 2, false, FaultKind::WrongChecksum),
         {{5, 1, 3}, {5, 1, 3}, {5, 1, 0}}, 6},
        {"lands but is not acknowledged", fault(8, 0, 1, true, FaultKind::WrongEcho), {{8, 0x44, 3}}, 3},
    };
    for (const EepromCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearFaults();
        // The counter is compared by difference, so what earlier cases added to it does not
        // matter.
        const int spoiled_before = sim->SpoiledRequests();
        // The copy covers the full EEPROM, so a write that lands at a wrong address also shows up
        // as a difference.
        std::array<uint8_t, 256> expected = sim->Device().eeprom;
        sim->AddEepromFault(c.fault);
        for (const EepromWrite& w : c.writes) {
            EXPECT_EQ(Write(w.address, w.value), w.result) << "address " << int(w.address);
            // A failed write leaves the old value unless the fault stores it. In the last case the
            // command returns 3, yet 0x44 is expected at address 8.
            if (w.result == 0 || c.fault.stores) expected[w.address] = w.value;
        }
        EXPECT_EQ(sim->Device().eeprom, expected);
        EXPECT_EQ(sim->SpoiledRequests() - spoiled_before, c.spoiled);
    }
}

TEST_F(SimulatorFaults, EepromFailureOfReadsUntilCleared) {
    // With `reads` set, the fault hits a read whose range covers the address as well as writes to
    // that address. A `commands` of -1 gives it no end, so it stays until it is cleared.
    EepromFault f;
    f.address = 0x05;
    f.reads = true;
    f.commands = -1;
    sim->AddEepromFault(f);

    EXPECT_EQ(karvo.Command(K_Command_Get_Config), 3) << "r 00 13 covers 0x05";
    EXPECT_EQ(Tries('r', 3), 3);
    EXPECT_EQ(karvo.Command(K_Command_Get_Errors), 0) << "r 46 05 does not";
    EXPECT_EQ(Write(0x05, 1), 3);
    EXPECT_EQ(Write(0x05, 1), 3) << "until cleared";

    sim->ClearEepromFaults();
    EXPECT_EQ(karvo.Command(K_Command_Get_Config), 0);
    EXPECT_EQ(Write(0x05, 1), 0);

    // Arms the same fault once more, this time to be removed by the general clear. The value 2
    // differs from the 1 written before, so the final look at the EEPROM proves that this last
    // write landed.
    sim->AddEepromFault(f);
    sim->ClearFaults();
    EXPECT_EQ(Write(0x05, 2), 0) << "ClearFaults clears EEPROM failures too";
    EXPECT_EQ(sim->Device().eeprom[0x05], 2);
}

// ---- whole-command faults ----

struct CommandStep {
    K_Command command;
    int result;
};

// Like EepromCase, but the steps are whole commands, so a scenario can mix the command that is hit
// with others that must pass.
struct CommandCase {
    const char* name;
    CommandFault fault;
    std::vector<CommandStep> steps;
    int spoiled;
};

// Checks which commands a fault picks and how many of their requests it spoils. `tries` is
// compared with the number of tries the command makes: an ADC read makes up to 5 and an EEPROM
// write up to 3, so a fault with the same number makes the command fail.
TEST_F(SimulatorFaults, CommandFaultSpoilsEveryTryOfTheCountedCommands) {
    auto fault = [](uint8_t command, int tries, FaultKind kind, int nth, int commands, FaultStart start,
                    uint8_t after) {
        CommandFault f;
        f.command = command;
        f.tries = tries;
        f.kind = kind;
        f.nth = nth;
        f.commands = commands;
        f.start = start;
        f.after = after;
        return f;
    };
    // With AfterRequest the counting starts once the request named in `after` has been seen, so
    // the first EEPROM write passes although it matches 'w', and the one after the prepare-write
    // fails. In the last case 2 of 5 tries are spoiled, the third is answered, and the command
    // still returns 0. Two reads that lose 5 tries each add up to 10.
    const std::vector<CommandCase> cases = {
        {"the next ADC read", fault('A', 5, FaultKind::Silence, 0, 1, FaultStart::Now, 0),
         {{K_Command_Get_ADC, 3}, {K_Command_Get_ADC, 0}}, 5},
        {"the second ADC read, wrong echo", fault('A', 5, FaultKind::WrongEcho, 1, 1, FaultStart::Now, 0),
         {{K_Command_Get_ADC, 0}, {K_Command_Get_ADC, 3}, {K_Command_Get_ADC, 0}}, 5},
        {"two reads back to back", fault('A', 5, FaultKind::Truncate, 0, 2, FaultStart::Now, 0),
         {{K_Command_Get_ADC, 3}, {K_Command_Get_ADC, 3}, {K_Command_Get_ADC, 0}}, 10},
        {"the write after the prepare-write", fault('w', 3, FaultKind::Silence, 0, 1, FaultStart::AfterRequest, 'U'),
         {{K_Command_Write_EEPROM_Byte, 0}, {K_Command_Prepare_Write, 0}, {K_Command_Write_EEPROM_Byte, 3},
          {K_Command_Write_EEPROM_Byte, 0}}, 3},
        {"fewer tries than the command has", fault('A', 2, FaultKind::Silence, 0, 1, FaultStart::Now, 0),
         {{K_Command_Get_ADC, 0}, {K_Command_Get_ADC, 0}}, 2},
    };
    // Set once for the whole loop, because the write steps send whatever address and value were
    // set last.
    karvo.Set_Write_EEPROM_Byte(0x30, 1);
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearFaults();
        const int spoiled_before = sim->SpoiledRequests();
        sim->AddCommandFault(c.fault);
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(karvo.Command(c.steps[i].command), c.steps[i].result) << "step " << i;
        EXPECT_EQ(sim->SpoiledRequests() - spoiled_before, c.spoiled);
    }

    // With `commands` at -1 the fault does not run out: two reads in a row fail, and the next one
    // passes after ClearCommandFaults.
    CommandFault lasting = fault('A', 5, FaultKind::Silence, 0, -1, FaultStart::Now, 0);
    sim->AddCommandFault(lasting);
    EXPECT_EQ(karvo.Command(K_Command_Get_ADC), 3);
    EXPECT_EQ(karvo.Command(K_Command_Get_ADC), 3);
    sim->ClearCommandFaults();
    EXPECT_EQ(karvo.Command(K_Command_Get_ADC), 0);
}

// The calibration's recipe: a loop that serves a queued step before its poll, as the
// worker does, polls 'A' on every pass; the held poll marks where the step's 'A' comes.
TEST_F(SimulatorFaults, HeldPollSinglesOutTheStepsAdcAmongThePolls) {
    // These are shared between the test thread and the worker, so they are atomic. The -1 in
    // `step_result` means that the step has not finished yet, which keeps it apart from the
    // results 0 and 3.
    std::atomic<bool> step_wanted{false}, stop{false};
    std::atomic<int> step_result{-1}, polls{0}, failed_polls{0};
    // Capturing starts before the worker does and ends after the join, so whatever the worker
    // prints falls inside it.
    testing::internal::CaptureStdout();
    std::thread worker([&] {
        while (!stop) {
            // The exchange takes the request and resets it in one step, so a queued step runs
            // once. It stands before the poll, so the first 'A' after the held poll belongs to the
            // step; with the two swapped, the fault would hit a poll instead.
            if (step_wanted.exchange(false)) step_result = karvo.Command(K_Command_Get_ADC);
            if (karvo.Command(K_Command_Get_ADC) != 0) ++failed_polls;
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Several polls must go through before the fault is armed, which shows that the loop runs by
    // itself.
    EXPECT_TRUE(WaitUntil([&] { return polls > 5; }, 2000));

    CommandFault f;  // 'A', silent through its 5 tries
    f.start = FaultStart::AfterHeld;
    sim->AddCommandFault(f);
    // Returns once a poll is being held. The step must not be queued earlier, or the worker could
    // serve it before the held poll and the fault would miss it.
    ASSERT_TRUE(sim->WaitForFaultStart(2000));
    step_wanted = true;  // the step is queued while the held poll waits for its reply
    EXPECT_TRUE(WaitUntil([&] { return step_result != -1; }, 5000));
    // The five further polls waited for here run after the step, so the zero count of failed polls
    // covers the time after the fault as well as before it.
    const int after_step = polls;
    EXPECT_TRUE(WaitUntil([&] { return polls > after_step + 5; }, 2000));
    stop = true;
    worker.join();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(step_result, 3) << "the step's 'A' failed through all its tries";
    EXPECT_EQ(failed_polls, 0) << "no poll was hit";
    // Five is exactly the number of tries of the step's read, so the held poll was delayed but not
    // spoiled.
    EXPECT_EQ(sim->SpoiledRequests(), 5);
}

// ---- the adapter's bootloader, slow starts, lasting flash faults ----

TEST_F(SimulatorFaults, AdapterResetEntersItsBootloaderUntilTheNewProgramRuns) {
    auto store = std::make_shared<karvosim::FlashBlockStore>();
    sim->SetAdapterBlockStore(store);
    sim->Edit([](AdapterState& a, DeviceState&) {
        a.reset_enters_bootloader = true;
        a.next_program_version = "p1.4";
    });
    // Shows that the unit can be reached at first, so the failure of the same command further down
    // is an effect of the reset.
    ASSERT_EQ(karvo.Command(K_Command_Get_Version), 0) << "the unit answers before";

    ASSERT_EQ(karvo.Command(K_Command_Programmer_Reset), 0);
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(karvo.GetProgrammerVersion(), "P1.0");
    AdapterState a = sim->Adapter();
    EXPECT_TRUE(a.in_bootloader);
    EXPECT_FALSE(a.supply_on) << "the supply line drops with the reset";
    EXPECT_EQ(a.program_version, "p1.3");
    EXPECT_EQ(karvo.Command(K_Command_Set_Led_Color), 3) << "only the application answers the LED";
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 3) << "nothing reaches the unit";
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Serial), 0);

    ASSERT_EQ(karvo.Command(K_Command_Clear_Program_Flag), 0);
    EXPECT_FALSE(sim->Adapter().program_flag);
    // The blocks are put straight into the upload buffer, without loading an image, and
    // `boot_data_length` has to be set to match.
    karvo.boot_data = {Block(1), Block(2)};
    karvo.boot_data_length = 2;
    for (uint8_t b = 0; b < 2; ++b) {
        // The block counter selects the block that the next write sends, and Compare_Last_LRC then
        // checks the echo of that write, so the comparison has to follow each write before the
        // counter moves on.
        karvo.SetBlockCounter(b);
        ASSERT_EQ(karvo.Command(K_Command_Write_Block), 0);
        EXPECT_TRUE(karvo.Compare_Last_LRC());
    }
    ASSERT_EQ(karvo.Command(K_Command_Recalculate_LRC_Table), 0);
    ASSERT_EQ(karvo.Command(K_Command_Get_LRC_Table), 0);
    EXPECT_EQ(karvo.CheckLRCTable(), 0);
    ASSERT_EQ(karvo.Command(K_Command_Run_New_Program), 0);
    // The acknowledgement of the run command does not mean that the program is already running, so
    // the change of mode is waited for before the version is read.
    EXPECT_TRUE(WaitUntil([&] { return !sim->Adapter().in_bootloader; }, 1000));
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(karvo.GetProgrammerVersion(), "p1.4");
    EXPECT_EQ(karvo.Command(K_Command_Set_Led_Color), 0);
    // The flag cleared before the upload is set again by the time the new program runs.
    EXPECT_TRUE(sim->Adapter().program_flag);
    const BootData first = Block(1);
    // The argument of Flash is a number of blocks, so this compares the 128 bytes of the first
    // block.
    EXPECT_EQ(store->Flash(1), Bytes(first.data, first.data + 128));
}

// Covers the reset in its default form, then with a boot window of 150 ms, and last the part the
// program flag plays in deciding whether the adapter leaves its bootloader.
TEST_F(SimulatorFaults, AdapterBootWindowAndTheResetWithoutABootloader) {
    ASSERT_EQ(karvo.Command(K_Command_Programmer_Reset), 0);
    EXPECT_FALSE(sim->Adapter().in_bootloader) << "by default the reset is only acknowledged";
    EXPECT_TRUE(sim->Adapter().supply_on);

    sim->Edit([](AdapterState& a, DeviceState&) {
        a.reset_enters_bootloader = true;
        a.boot_window_ms = 150;
    });
    ASSERT_EQ(karvo.Command(K_Command_Programmer_Reset), 0);
    // This read has to get through within the 150 ms window; later the program would answer with
    // its own version.
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(karvo.GetProgrammerVersion(), "P1.0");
    EXPECT_TRUE(WaitUntil([&] { return !sim->Adapter().in_bootloader; }, 1000)) << "its program starts by itself";
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(karvo.GetProgrammerVersion(), "p1.3");

    // Without its program flag it stays in the bootloader, through another reset too.
    ASSERT_EQ(karvo.Command(K_Command_Programmer_Reset), 0);
    ASSERT_EQ(karvo.Command(K_Command_Clear_Program_Flag), 0);
    ASSERT_EQ(karvo.Command(K_Command_Programmer_Reset), 0);
    // 250 ms is well past the 150 ms window, so an adapter that still meant to start its program
    // would have done so by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(karvo.GetProgrammerVersion(), "P1.0");

    // Plugged in again, an adapter without its program is still in its bootloader; one with
    // its program runs it.
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // The flag is set directly in the simulated state, so the two cases differ in nothing but
        // the flag. The link is closed before the unplug and opened again with the path as it
        // stands after the replug.
        sim->Edit([&](AdapterState& a, DeviceState&) { a.program_flag = flag; });
        karvo.Disconnect();
        sim->Unplug();
        ASSERT_TRUE(sim->Replug());
        ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
        ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
        EXPECT_EQ(karvo.GetProgrammerVersion(), flag ? "p1.3" : "P1.0");
    }
}

// Follows the count of silent polls across commands. The unit's count is 3 and a version read has
// 2 tries, so the first read uses up two and fails. The second read loses its first try to the
// last silent poll and is answered on the next, which makes 4 requests in total.
TEST_F(SimulatorFaults, SlowStartingDevicesMissTheirFirstVersionPolls) {
    sim->Edit([](AdapterState&, DeviceState& d) { d.silent_polls = 3; });
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 3) << "both tries unanswered";
    karvo.Set_Ster_Line(0);
    ASSERT_EQ(karvo.Command(K_Command_Set_Ster_Line), 0);
    karvo.Set_Ster_Line(1);
    ASSERT_EQ(karvo.Command(K_Command_Set_Ster_Line), 0) << "a power cycle does not reset the count";
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0) << "the second try is answered";
    EXPECT_EQ(karvo.GetVersion(), "T1.9");
    EXPECT_EQ(sim->RequestCount('V'), 4);
    EXPECT_EQ(sim->Device().silent_polls, 0);

    // The adapter has its own count. Two silent polls use up both tries of the first read, and the
    // second is answered at once, hence 3 requests.
    sim->Edit([](AdapterState& a, DeviceState&) { a.silent_polls = 2; });
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 3);
    EXPECT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_EQ(sim->RequestCount('v'), 3);
}

TEST_F(SimulatorFaults, EveryNthReplyOfTheDeviceAlone) {
    // Every third reply of the unit goes unanswered; the adapter's own replies pass and
    // are not counted.
    karvosim::Fault silence{FaultKind::Silence, 0, -1};
    silence.every = 3;
    silence.device_only = true;
    sim->AddFault(silence);
    struct Step {
        K_Command command;
        uint8_t letter;
        int requests;  // a spoiled reply costs its command one more try
    };
    // The unit's replies are numbered V 1, G 2, P 3 (silent), P 4, V 5, V 6 (silent), V 7. Spoiled
    // replies count too, and the LED commands, answered by the adapter, do not, so the PCB data
    // and the last version read need two requests.
    const Step steps[] = {
        {K_Command_Get_Version, 'V', 1},  {K_Command_Set_Led_Color, '2', 1}, {K_Command_Get_Serial, 'G', 1},
        {K_Command_Get_PCB_Data, 'P', 2}, {K_Command_Get_Version, 'V', 1},   {K_Command_Set_Led_Color, '2', 1},
        {K_Command_Get_Version, 'V', 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.letter);
        sim->ClearLog();
        EXPECT_EQ(karvo.Command(s.command), 0);
        EXPECT_EQ(sim->RequestCount(s.letter), s.requests);
    }

    // Late instead of lost: the second reply from now goes out 300 ms after its request.
    sim->ClearFaults();
    // The fault applies once and delays its reply by 300 ms. With `every` at 2 the serial number's
    // reply is the first and passes, and the first version reply is the second and comes late.
    karvosim::Fault late{FaultKind::LateReply, 0, 1, 300};
    late.every = 2;
    late.device_only = true;
    sim->AddFault(late);
    sim->ClearLog();
    EXPECT_EQ(karvo.Command(K_Command_Get_Serial), 0);
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
    // The third command finishes before the late reply goes out, so the log is complete only when
    // its eighth entry is there.
    ASSERT_TRUE(WaitUntil([&] { return sim->Log().size() >= 8; }, 2000));
    const std::vector<karvosim::LogEntry> log = sim->Log();
    // Writes the log as one string: the command letter, which is the third byte of a frame, with
    // "<" before it when it is a reply.
    std::string order;
    for (const karvosim::LogEntry& e : log)
        order += e.direction == karvosim::Direction::ToDevice ? std::string(1, static_cast<char>(e.bytes[2]))
                                                              : std::string("<") + static_cast<char>(e.bytes[2]);
    // G answered; V late, tried again and answered; V answered; then the late reply.
    EXPECT_EQ(order, "G<GVV<VV<V<V");
    EXPECT_GE(log.back().time_ns - log[2].time_ns, 300ll * 1000000ll);

    // In order: the reply to the second try waits behind the late first one.
    sim->ClearFaults();
    // This fault names 'V' and has no `every`, so it takes the next version reply. With `in_order`
    // the prompt reply to the second try may not overtake it, so the command gets no answer before
    // about 300 ms; the bound of 290 leaves a little room between the two clocks.
    karvosim::Fault held{FaultKind::LateReply, 'V', 1, 300};
    held.in_order = true;
    sim->AddFault(held);
    sim->ClearLog();
    const double start = NowMs();
    EXPECT_EQ(karvo.Command(K_Command_Get_Version), 0);
    EXPECT_GE(NowMs() - start, 290.0);
    EXPECT_EQ(sim->RequestCount('V'), 2);
    // The command is finished by the first of the two replies, so the second may still be missing
    // from the log when it returns.
    ASSERT_TRUE(WaitUntil([&] { return sim->Log().size() >= 4; }, 2000));
    const std::vector<karvosim::LogEntry> held_log = sim->Log();
    EXPECT_GE(held_log[3].time_ns, held_log[2].time_ns) << "both replies go out together, in order";
    EXPECT_GE(held_log[3].time_ns - held_log[0].time_ns, 300ll * 1000000ll);
}

// Uses a lasting and a single flash fault side by side to show that repeated uploads repair the
// one and not the other. The echoes do not reveal either fault here; the LRC table does.
TEST_F(SimulatorFaults, FlashFaultCanLastThroughEveryTable) {
    auto store = std::make_shared<karvosim::FlashBlockStore>();
    sim->SetBlockStore(store);
    InBootloader();
    store->CorruptFlashOfBlock(1, -1);  // every write of block 1 lands wrongly
    store->CorruptFlashOfBlock(2);      // only the next write of block 2
    karvo.boot_data = {Block(1), Block(2), Block(3)};
    karvo.boot_data_length = 3;
    for (uint8_t b = 0; b < 3; ++b) {
        karvo.SetBlockCounter(b);
        ASSERT_EQ(karvo.Command(K_Command_Write_Block), 0);
    }
    ASSERT_EQ(karvo.Command(K_Command_Recalculate_LRC_Table), 0);

    // The first table shows blocks 1 and 2 wrong. Both are sent again and block 2 now lands, so
    // the second and third tables show block 1 alone. The table is recalculated once before the
    // loop and still follows the later writes.
    const std::vector<int> differences = {2, 1, 1};  // the third table still shows block 1
    for (size_t pass = 0; pass < differences.size(); ++pass) {
        SCOPED_TRACE(pass);
        // CheckLRCTable puts the numbers of the differing blocks into this list, so it is emptied
        // first and its front belongs to the current table.
        karvo.reupload_blocks.clear();
        ASSERT_EQ(karvo.Command(K_Command_Get_LRC_Table), 0);
        EXPECT_EQ(karvo.CheckLRCTable(), differences[pass]);
        EXPECT_EQ(karvo.reupload_blocks.front(), 1);
        // Each call takes the next queued block number, and -1 ends the loop once the queue is
        // empty.
        for (int b = karvo.GetReuploadBlock(); b >= 0; b = karvo.GetReuploadBlock()) {
            karvo.SetBlockCounter(static_cast<unsigned char>(b));
            ASSERT_EQ(karvo.Command(K_Command_Write_Block), 0);
        }
    }
    // A count of 0 lifts the lasting fault, but the flash keeps its wrong content until the block
    // is written once more.
    store->CorruptFlashOfBlock(1, 0);  // cleared
    karvo.SetBlockCounter(1);
    ASSERT_EQ(karvo.Command(K_Command_Write_Block), 0);
    ASSERT_EQ(karvo.Command(K_Command_Get_LRC_Table), 0);
    EXPECT_EQ(karvo.CheckLRCTable(), 0);
}

// ---- converter noise ----

TEST_F(SimulatorFaults, ConverterNoiseMovesBothSelectorSamplesByOneCount) {
    // The noise adds one count on every other read and leaves the temperature alone: the automatic
    // selector reads 201, 200, 201, 200.
    sim->Edit([](AdapterState&, DeviceState& d) {
        d.adc_temp = 300;
        d.adc_sel_auto = 200;
        d.adc_sel_safe = 600;
        d.adc_noise = true;
    });
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(karvo.Command(K_Command_Get_ADC), 0);
        EXPECT_EQ(karvo.GetADCSelAuto(), i % 2 == 0 ? 201 : 200);
        EXPECT_EQ(karvo.GetADCSelSafe(), i % 2 == 0 ? 601 : 600);
        EXPECT_EQ(karvo.GetADCTemp(), 300);
    }
    EXPECT_EQ(sim->Device().adc_sel_auto, 200) << "the set values do not drift";

    // The four reads before this one end on an undisturbed sample, so the next is a disturbed one.
    // One count above 0xFFFF would not fit in 16 bits, so the noise goes down to 0xFFFE instead.
    sim->Edit([](AdapterState&, DeviceState& d) { d.adc_sel_auto = 0xFFFF; });
    ASSERT_EQ(karvo.Command(K_Command_Get_ADC), 0);
    EXPECT_EQ(karvo.GetADCSelAuto(), 0xFFFE) << "down from the top";
    ASSERT_EQ(karvo.Command(K_Command_Get_ADC), 0);
    EXPECT_EQ(karvo.GetADCSelAuto(), 0xFFFF);

    sim->Edit([](AdapterState&, DeviceState& d) { d.adc_noise = false; });
    // Two reads are needed, because a single one could fall on the undisturbed turn even with the
    // noise still on.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(karvo.Command(K_Command_Get_ADC), 0);
        EXPECT_EQ(karvo.GetADCSelSafe(), 600);
    }
}

// ---- the paced line ----

class PacedLink : public LinkTest {
protected:
    // Puts a simulator with a line speed in place of the fixture's own. It is done in the
    // constructor because googletest runs that before SetUp.
    PacedLink() {
        karvosim::SimulatorOptions options;
        options.supply_on_at_start = true;
        options.baud = 57600;
        sim = std::make_unique<karvosim::Simulator>(options);
    }
    // A byte takes ten bit times on the line, the start bit, eight data bits and the stop bit,
    // which is about 0.174 ms at 57600 baud.
    static constexpr double kByteMs = 10.0 * 1000.0 / 57600.0;
};

// The checks on time are lower bounds, since a busy machine can make a transfer longer but not
// shorter than the line allows. The version read moves 4 + 8 bytes, about 2.1 ms, and the block
// write 133 + 5 bytes, about 24 ms.
TEST_F(PacedLink, FramesTakeTheirTimeOnTheWire) {
    double start = NowMs();
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
    EXPECT_GE(NowMs() - start, (4 + 8) * kByteMs);
    EXPECT_EQ(karvo.GetProgrammerVersion(), "p1.3");

    InBootloader();
    karvo.boot_data = {Block(7)};
    karvo.boot_data_length = 1;
    karvo.SetBlockCounter(0);
    // Emptied right before the write, so the log holds just the block request and its echo, and
    // the two indexes below are fixed.
    sim->ClearLog();
    start = NowMs();
    ASSERT_EQ(karvo.Command(K_Command_Write_Block), 0);
    EXPECT_GE(NowMs() - start, (133 + 5) * kByteMs) << "the block request and its echo";
    EXPECT_TRUE(karvo.Compare_Last_LRC());

    auto log = sim->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes.size(), 133u);
    // Five bytes take about 868,000 ns, and the 1000 ns taken off allow for rounding in the time
    // stamps.
    EXPECT_GE(log[1].time_ns - log[0].time_ns, static_cast<int64_t>(5 * kByteMs * 1e6) - 1000)
        << "the echo is logged when its last byte is on the line";

    // The rate is changed while the link is open, and the next command must still get through.
    sim->SetBaud(0);
    ASSERT_EQ(karvo.Command(K_Command_Get_Programmer_Version), 0);
}
