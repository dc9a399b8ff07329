// The unit and card firmware upload against the simulated adapter and device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "upload_rig.h"
#include "worker/frame_ids.h"

using namespace upload_test;
using karvosim::AdapterState;
using karvosim::DeviceKind;
using karvosim::DeviceState;

namespace {

// Milliseconds between two requests of the line log.
double GapMs(const karvosim::LogEntry& a, const karvosim::LogEntry& b) {
    // The first entry must be the earlier one. Two stamps 200,000,000 ns apart give 200.0.
    return double(b.time_ns - a.time_ns) / 1e6;
}

// Counts matches that do not overlap, case-sensitively. The sought text must not be empty, or the
// search would stay on the same position forever.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// This fixture has no SetUp: each test calls Make first, because the device kind is chosen there,
// and then Load, which asks the rig for the connected device. Faults and changes to the simulated
// device go in between Make and RunUpload.
class UnitUploadTest : public ::testing::Test {
protected:
    void Make(DeviceKind kind = DeviceKind::Unit) {
        RigOptions o;
        o.kind = kind;
        rig = std::make_unique<UploadRig>(o);
        // A 16-character PCB text keeps NUL bytes out of the log.
        rig->sim->Edit([kind](AdapterState&, DeviceState& d) {
            // Both texts are exactly 16 characters long, so the PCB line of the log can be
            // compared as plain text.
            const std::string pcb = kind == DeviceKind::Card ? "PROGCARD-PCB-R1A" : "KARVO-PCB-2.1-RV";
            d.pcb.assign(pcb.begin(), pcb.end());
            // A letter comes before the number, and the result event carries only the number:
            // "T2.0" is reported as 2.0 and "k1.3" as 1.3. The tests for failed starts replace the
            // letter.
            d.program_version = kind == DeviceKind::Card ? "k1.3" : "T2.0";
        });
        // A failed start leaves only Make, not the test that called it.
        ASSERT_TRUE(rig->Start());
    }
    // Without a name the image is built for the device the rig has connected, so Load must follow
    // Make. A name that is given is used as it stands, which lets a test build an image for the
    // wrong device.
    void Load(size_t program_bytes, voka_test::ImageFault fault = voka_test::ImageFault::None,
              const char* name = nullptr) {
        program = voka_test::GenerateProgram(program_bytes, 7);
        const bool card = rig->karvo.GetDeviceID() == DeviceID_ProgrammingCard;
        Fill(rig->DownloadedImage, Image(name ? name : (card ? "PROGCARD" : "KARVO"), program, fault));
    }
    // The program filled up with zeros to whole blocks. For 5 * 128 + 77 = 717 bytes and 6 blocks
    // the result has 768 bytes, the last 51 of them zero.
    voka_test::Bytes Padded(size_t blocks) const {
        voka_test::Bytes p = program;
        p.resize(blocks * 128, 0);
        return p;
    }
    std::unique_ptr<UploadRig> rig;
    voka_test::Bytes program;
};

}  // namespace

TEST_F(UnitUploadTest, HealthyUnitIsWrittenWithItsPowerCycleAndRestartDelays) {
    Make();
    Load(5 * 128 + 77);  // six blocks, the last one partial
    ASSERT_TRUE(rig->RunUpload(false, true));
    // 100 ms lets events still under way arrive but is shorter than the 500 ms before the unit
    // connection starts again, so that timer is still waiting when it is checked below.
    rig->RunFor(100);

    EXPECT_EQ(rig->Log(),
              "T - Program file loaded successfully.\n"
              "T - Attempting to enter bootloader ... SUCCESS\n"
              "T - Bootloader version: B1.0\n"
              "T - Serial Number: KV00001234\n"
              "T - PCB data: KARVO-PCB-2.1-RV\n"
              "T - Uploading block 0 ... \n"
              "T - Uploading block 1 ... \n"
              "T - Uploading block 2 ... \n"
              "T - Uploading block 3 ... \n"
              "T - Uploading block 4 ... \n"
              "T - Uploading block 5 ... \n"
              "T - Checking flash data integrity ... Errors not found.\n"
              "T - Attempting to run uploaded software ... SUCCESS\n"
              "T - Software upload finished successfully.\n");
    // LED busy, supply off and on, version, flag, identity, blocks, table, run, version, LED.
    EXPECT_EQ(rig->Requests(), "233VcGPDDDDDDFCNV2");
    // A successful upload leaves the LED showing a connected device; a failed one leaves it on
    // error.
    EXPECT_EQ(rig->sim->Adapter().led, A_Led_Connected);
    EXPECT_EQ(rig->device_store->Flash(6), Padded(6));

    const auto r = rig->RequestEntries();
    // The entries match the request letters: 1 and 2 are supply off and on, 3 is the version, 7 to
    // 12 are the blocks, 15 is the run command and 16 the version of the new program. The count is
    // asserted first because the gaps index into the list.
    ASSERT_EQ(r.size(), 18u);
    // The pauses have lower limits only, so a slow machine does not fail the test.
    EXPECT_GE(GapMs(r[1], r[2]), 200.0);   // supply off .. on
    EXPECT_GE(GapMs(r[2], r[3]), 200.0);   // supply on .. version
    EXPECT_GE(GapMs(r[15], r[16]), 380.0);  // run .. version of the new program

    ASSERT_EQ(rig->ResultEvents(), 1);
    auto success = rig->sink.OfKind(WorkerEvt_AfterUpgradeSuccess);
    ASSERT_EQ(success.size(), 1u);
    EXPECT_TRUE(success[0].upgrade.fromWeb);
    // Taken from the "T2.0" the new program answers with, not from the image.
    EXPECT_DOUBLE_EQ(success[0].upgrade.version, 2.0);
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT45), "2.0");
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT70), "Software upload finished successfully.");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70).back().colour,
              evtcolour::Green);
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT50), "KARVO");

    // Range 6 + 12; entry, flag, serial, PCB, six blocks, recalculation, table, run, restart.
    auto range = rig->sink.OfKind(WorkerEvt_GaugeSetRange, FrameIds::ID_GAUGE1);
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].range, 18u);
    EXPECT_EQ(rig->GaugeSteps(FrameIds::ID_GAUGE1), 14);
    // The 14 steps end short of the range of 18, so the bar is first set to its full range and
    // then back to 0.
    auto values = rig->sink.OfKind(WorkerEvt_GaugeSetValue, FrameIds::ID_GAUGE1);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].value, 18u);
    EXPECT_EQ(values[1].value, 0u);

    // The unit connection takes over again in half a second.
    EXPECT_FALSE(rig->TimerUpgradeDevice.IsRunning());
    // After an accepted upload the unit connection waits half a second and starts anew; after a
    // refused image it goes on with a period of 0.
    EXPECT_TRUE(rig->TimerDeviceConnection.IsRunning());
    EXPECT_EQ(rig->TimerDeviceConnection.GetPeriod(), 500);
    EXPECT_EQ(rig->traces.front(), "UpgradeDevice: BootDevice_Start\n");
    EXPECT_EQ(rig->traces.back(), "UpgradeDevice: BootDevice_Success\n");
}

TEST_F(UnitUploadTest, CardAnnouncesItsBlockCountAndAgainBeforeAResend) {
    Make(DeviceKind::Card);
    Load(3 * 128 + 10);  // four blocks
    rig->device_store->CorruptEchoOfWrite(1);  // block 1 is echoed wrongly once
    ASSERT_TRUE(rig->RunUpload(false, false));

    // Compared with a unit, the card gets an extra Q that announces the block count. The second Q
    // stands between the badly echoed write of block 1 and its resend; the blocks after it need no
    // new one.
    EXPECT_EQ(rig->Requests(), "233VcQGPDDQDDDFCNV2");
    EXPECT_EQ(rig->device_store->AnnouncedBlockCount(), 4);
    // Block 1 appears twice, since the first write with the bad echo counts as a write too.
    EXPECT_EQ(rig->device_store->Writes(), std::vector<int>({0, 1, 1, 2, 3}));
    EXPECT_EQ(rig->device_store->Flash(4), Padded(4));
    const auto r = rig->RequestEntries();
    // Counted from the end, because the resend makes the list longer: the last entry is the LED,
    // the one before it the version and the third from the end the run command. The card's pause
    // has a lower limit of 180 ms where the unit's has 380.
    EXPECT_GE(GapMs(r[r.size() - 3], r[r.size() - 2]), 180.0);  // run .. version
    EXPECT_NE(rig->Log().find("T - Block LRC comparison failed (1/5) Resending... \n"), std::string::npos);

    ASSERT_EQ(rig->ResultEvents(), 1);
    auto success = rig->sink.OfKind(WorkerEvt_AfterUpgradeSuccess);
    ASSERT_EQ(success.size(), 1u);
    EXPECT_FALSE(success[0].upgrade.fromWeb);
    EXPECT_DOUBLE_EQ(success[0].upgrade.version, 1.3);
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT50), "PROGRAMMING CARD");
    // The trace is searched from start to end, since only the passage through this state matters
    // here and not its place.
    EXPECT_NE(std::find(rig->traces.begin(), rig->traces.end(), "UpgradeDevice: BootDevice_Leds_Reenable\n"),
              rig->traces.end());
}

// Block 1 is echoed wrongly j times in a row: up to four resends are made; the fifth bad
// echo ends the upload.
class UnitResendTable : public UnitUploadTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnitResendTable, BlockIsWrittenAtMostFiveTimes) {
    const int j = GetParam();
    Make();
    Load(3 * 128);
    // The number counts writes, not blocks. Write 0 is block 0, and the j writes after it are all
    // tries of block 1, so each of them gets a bad echo.
    for (int i = 0; i < j; ++i) rig->device_store->CorruptEchoOfWrite(1 + i);
    // Block 1 takes j + 1 writes, numbers 1 to j + 1, so the first write of block 2 is number j +
    // 2. For j = 1 the writes are 0, 1, 1, 2, 2 and number 3 is the bad one.
    if (j < 5) rig->device_store->CorruptEchoOfWrite(j + 2);  // block 2 once: its count starts at 1 again
    ASSERT_TRUE(rig->RunUpload(false, true));
    const std::string log = rig->Log();

    // Built as one connected text, so the tries must follow each other in the log with nothing in
    // between.
    std::string expected_lines;
    for (int i = 1; i <= j; ++i)
        expected_lines += "T - Uploading block 1 ... \nT - Block LRC comparison failed (" + std::to_string(i) +
                          "/5) Resending... \n";
    EXPECT_NE(log.find(expected_lines), std::string::npos) << log;
    // The count must stop at j: with two bad echoes there is no "(3/5)", and with five no "(6/5)".
    EXPECT_EQ(Count(log, "(" + std::to_string(j + 1) + "/5)"), 0);

    std::vector<int> writes = {0};
    // One write for each try of block 1, at most five: j = 2 gives three of them, while j = 4 and
    // j = 5 both give five. The difference is that for j = 4 the fifth echo is good.
    for (int i = 0; i <= j && i < 5; ++i) writes.push_back(1);
    if (j < 5) {
        // Block 2 is expected twice because of its own bad echo, and its message says 1/5 however
        // many tries block 1 needed.
        writes.push_back(2);
        writes.push_back(2);
        EXPECT_NE(log.find("T - Uploading block 2 ... \nT - Block LRC comparison failed (1/5) Resending... \n"
                           "T - Uploading block 2 ... \n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeSuccess).size(), 1u);
        EXPECT_EQ(rig->device_store->Flash(3), Padded(3));
    } else {
        EXPECT_NE(log.find("(5/5) Resending... \nT - Failed to re-send block\nT - Software upload failed.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure).size(), 1u);
        // The upload ends at the block that cannot be written, so the flash checksums are never
        // recalculated.
        EXPECT_EQ(rig->Requests().find('F'), std::string::npos);
    }
    EXPECT_EQ(rig->device_store->Writes(), writes);
    EXPECT_EQ(rig->ResultEvents(), 1);
}

// Each count from a single bad echo to the limit; 4 is the last that still succeeds.
INSTANTIATE_TEST_SUITE_P(BadEchoes, UnitResendTable, ::testing::Values(1, 2, 3, 4, 5));

// Two version requests are made, each after a power cycle; the third entry into the
// bootloader check, after a third power cycle, sends nothing.
struct EntryCase {
    const char* name;
    // Called after Make and Load and before the upload, so it can change the simulated device or
    // add a fault while the line is still quiet.
    std::function<void(UploadRig&)> arrange;
    // The end of the log line for each of the two real attempts, including its line break; both
    // attempts must give the same one.
    const char* answer;
    const char* requests;
    // An answered version request moves the gauge even when the answer is refused, which makes 2
    // steps for two answers; without an answer it stays at 0.
    int gauge_steps;
};

// gtest finds this function by the type of its argument and prints the case by name; without it a
// failure message would show the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class UnitBootloaderEntry : public UnitUploadTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(UnitBootloaderEntry, FailsAfterTwoVersionRequests) {
    Make();
    Load(2 * 128);
    GetParam().arrange(*rig);
    ASSERT_TRUE(rig->RunUpload(false, true));
    // The same line is expected twice, once for each version request; the third entry has a text
    // of its own.
    const std::string attempt = std::string("T - Attempting to enter bootloader ... ") + GetParam().answer;
    EXPECT_EQ(rig->Log(), "T - Program file loaded successfully.\n" + attempt + attempt +
                              "T - Attempting to enter bootloader ... FAIL (too many attempts)\n"
                              "T - Failed to enter bootloader.\n"
                              "T - Software upload failed.\n");
    // For "233V33V332" this reads: LED busy, then twice supply off, supply on and version, then a
    // third power cycle without a version request and last the error LED.
    EXPECT_EQ(rig->Requests(), GetParam().requests);
    EXPECT_EQ(rig->GaugeSteps(FrameIds::ID_GAUGE1), GetParam().gauge_steps);
    ASSERT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure).size(), 1u);
    EXPECT_FALSE(rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure)[0].upgrade.imageRefused)
        << "the device was in its bootloader: the window restarts its connection from the reset";
    EXPECT_EQ(rig->ResultEvents(), 1);
    EXPECT_EQ(rig->sim->Adapter().led, A_Led_Error);
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT45), "N/A (upgrade required)");
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT43), "-");
    // The unit connection starts again even after this failure, whereas a failed adapter upload
    // leaves it stopped.
    EXPECT_TRUE(rig->TimerDeviceConnection.IsRunning());
}

// The case names become part of the test names, so they must differ and consist of letters and
// digits. "TooLate" gives the bootloader a window of 0 ms, so the version request already meets
// the normal program.
INSTANTIATE_TEST_SUITE_P(
    Failures, UnitBootloaderEntry,
    ::testing::Values(
        EntryCase{"TooLate",
                  [](UploadRig& r) { r.sim->Edit([](AdapterState&, DeviceState& d) { d.boot_window_ms = 0; }); },
                  "FAIL (too late, KARVO in normal state)\n", "233V33V332", 2},
        EntryCase{"NoAnswer",
                  [](UploadRig& r) {
                      // Each attempt asks twice before it gives up, so two attempts use up four
                      // silences and the requests show "VV" after each power cycle.
                      karvosim::Fault f;
                      f.kind = karvosim::FaultKind::Silence;
                      f.command = 'V';
                      f.count = 4;  // two tries on each of two attempts
                      r.sim->AddFault(f);
                  },
                  "FAILED (no answer)\n", "233VV33VV332", 0},
        EntryCase{"Unrecognized",
                  [](UploadRig& r) {
                      // Neither a bootloader nor a program answers with X, so the reply counts as
                      // an answer but leads to no known state.
                      r.sim->Edit([](AdapterState&, DeviceState& d) { d.bootloader_version = "X1.0"; });
                  },
                  "FAIL (unrecognized state)\n", "233V33V332", 2}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(UnitUploadTest, BadTableEntryIsWrittenAgainAndOnlyTheTableIsAskedAgain) {
    Make();
    Load(4 * 128);
    // The block is stored wrongly once while its echo is right. The writing phase therefore sees
    // no error, and only the comparison with the flash table finds the block.
    rig->device_store->CorruptFlashOfBlock(2);
    ASSERT_TRUE(rig->RunUpload(false, true));
    const std::string log = rig->Log();
    EXPECT_NE(log.find("T - Checking flash data integrity ... Errors: 1\n"
                       "T - Attempting to re-upload blocks once again ...\n"
                       "T - Re-uploading block 2 ...\n"
                       "T - Checking flash data integrity ... Errors not found.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(rig->Requests(), "233VcGPDDDDFCDCNV2");  // one recalculation, two tables
    EXPECT_EQ(rig->device_store->TableRecalculations(), 1);
    // The re-upload has replaced the bad block, so the flash ends up equal to the image.
    EXPECT_EQ(rig->device_store->Flash(4), Padded(4));
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeSuccess).size(), 1u);
    EXPECT_EQ(rig->ResultEvents(), 1);
}

TEST_F(UnitUploadTest, ThirdBadTableEndsTheUpload) {
    Make();
    Load(3 * 128);
    rig->device_store->CorruptFlashOfBlock(1, 3);  // the first write and both re-uploads land wrongly
    ASSERT_TRUE(rig->RunUpload(false, true));
    const std::string log = rig->Log();
    // Three tables are read but only two re-uploads are made: the third bad table ends the upload
    // instead of starting another round.
    EXPECT_EQ(Count(log, "Errors: 1\n"), 3) << log;
    EXPECT_EQ(Count(log, "T - Re-uploading block 1 ...\n"), 2);
    EXPECT_NE(log.find("Errors: 1\nT - Re-uploading blocks failed.\nT - Software upload failed.\n"), std::string::npos)
        << log;
    // After one recalculation (F) come three tables with a rewritten block between them, "CDCDC".
    // The unit's failure sends only the error LED, not a reset as the adapter's does.
    EXPECT_EQ(rig->Requests(), "233VcGPDDDFCDCDC2");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure).size(), 1u);
    EXPECT_EQ(rig->ResultEvents(), 1);
}

// After the run command the new program's version is asked at most four times, each
// after a run command of its own; the fifth check, after a fifth run command, sends nothing.
struct RestartCase {
    const char* name;
    // Run after Load and before the upload; it changes how the new program behaves once it has
    // been started.
    std::function<void(UploadRig&)> arrange;
    // One entry for each check that sends a request, in order. The line about too many attempts is
    // not listed, as the test adds it itself when the case is to fail.
    std::vector<const char*> answers;
    bool success;
    const char* tail;  // the requests from the first run command on
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class UnitRestartChecks : public UnitUploadTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(UnitRestartChecks, NewProgramIsAskedAtMostFourTimes) {
    Make();
    Load(2 * 128);
    GetParam().arrange(*rig);
    ASSERT_TRUE(rig->RunUpload(false, true));
    // Builds only the end of the log, from the first run attempt to the closing line; what comes
    // before is the same as in a healthy upload.
    std::string expected;
    for (const char* a : GetParam().answers)
        expected += std::string("T - Attempting to run uploaded software ... ") + a;
    if (!GetParam().success)
        expected += "T - Attempting to run uploaded software ... FAIL (too many attempts)\n"
                    "T - Failed to run uploaded software.\n";
    expected += GetParam().success ? "T - Software upload finished successfully.\n" : "T - Software upload failed.\n";
    const std::string log = rig->Log();
    // Needed before the next line: with a shorter log the unsigned subtraction would wrap round
    // and substr would throw.
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(log.substr(log.size() - expected.size()), expected) << log;
    const std::string requests = rig->Requests();
    // Cuts off everything before the first run command, so the entry and the block writes play no
    // part in the comparison.
    EXPECT_EQ(requests.substr(requests.find('N')), GetParam().tail);
    EXPECT_EQ(rig->sink.OfKind(GetParam().success ? WorkerEvt_AfterUpgradeSuccess : WorkerEvt_AfterUpgradeFailure).size(),
              1u);
    EXPECT_EQ(rig->ResultEvents(), 1);
}

// The four refused starts differ in the answer: a B still means the bootloader, a Z is unknown,
// and a program that does not run gives silence. A silent check asks twice, which makes "NVV" four
// times instead of "NV"; the fifth N is followed by the error LED alone.
INSTANTIATE_TEST_SUITE_P(
    Restarts, UnitRestartChecks,
    ::testing::Values(
        RestartCase{"StillInBootloader",
                    [](UploadRig& r) { r.sim->Edit([](AdapterState&, DeviceState& d) { d.program_version = "B2.0"; }); },
                    {"FAIL (still in bootloader)\n", "FAIL (still in bootloader)\n", "FAIL (still in bootloader)\n",
                     "FAIL (still in bootloader)\n"},
                    false, "NVNVNVNVN2"},
        RestartCase{"NoAnswer",
                    [](UploadRig& r) { r.sim->Edit([](AdapterState&, DeviceState& d) { d.program_runs = false; }); },
                    {"FAIL (no answer)\n", "FAIL (no answer)\n", "FAIL (no answer)\n", "FAIL (no answer)\n"}, false,
                    "NVVNVVNVVNVVN2"},
        RestartCase{"Unrecognized",
                    [](UploadRig& r) { r.sim->Edit([](AdapterState&, DeviceState& d) { d.program_version = "Z2.0"; }); },
                    {"FAIL (unrecognized state)\n", "FAIL (unrecognized state)\n", "FAIL (unrecognized state)\n",
                     "FAIL (unrecognized state)\n"},
                    false, "NVNVNVNVN2"},
        RestartCase{"SlowStartAnswersOnTheSecondCheck",
                    [](UploadRig& r) {
                        // The first check comes before the 600 ms are over and still meets the
                        // bootloader; the second, after another run command, finds the program.
                        // This shows that an early refusal is not final.
                        r.sim->Edit([](AdapterState&, DeviceState& d) { d.program_start_delay_ms = 600; });
                    },
                    {"FAIL (still in bootloader)\n", "SUCCESS\n"}, true, "NVNV2"}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

TEST_F(UnitUploadTest, AbortDuringABlockWriteTakesEffectAfterThatBlock) {
    Make();
    Load(6 * 128);
    // The abort arrives while block 2 is being written (the step has logged it and sends now).
    rig->sink.OnEvent([this](const RecordedEvent& e) {
        // Acts on the log line that comes just before block 2 is sent, so the abort lands at the
        // same point in each run.
        if (e.kind == WorkerEvt_TextCtrlAppendText && e.text.find("Uploading block 2 ...") != std::string::npos)
            rig->PostDevice(KCmd_UpgradeAbort);
    });
    ASSERT_TRUE(rig->RunUpload(false, false));
    rig->sink.OnEvent(nullptr);

    // The block under way is finished and the three after it are not sent, so the flash holds
    // whole blocks only.
    EXPECT_EQ(rig->device_store->Writes(), std::vector<int>({0, 1, 2}));
    const std::string log = rig->Log();
    EXPECT_NE(log.find("T - Uploading block 2 ... \nT - Upload aborted.\nT - Software upload failed.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(rig->Requests(), "233VcGPDDD2");  // nothing ends the bootloader; only the error LED
    // The 4 are the entry, the flag, the serial number and the PCB data; the 3 are blocks 0 to 2.
    EXPECT_EQ(rig->GaugeSteps(FrameIds::ID_GAUGE1), 4 + 3);  // block 2 counted as written
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT45), "N/A (upgrade required)");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure).size(), 1u);
    EXPECT_EQ(rig->ResultEvents(), 1);
    EXPECT_FALSE(rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure)[0].upgrade.fromWeb);
}

// An image the check refuses ends the upload before anything is sent or any look of the
// device changes: no frame on the line (no LED, no supply command), the device keeps its
// program and its labels, and its connection, paused for the upload, goes on.
struct RefusedCase {
    const char* name;
    // The device that is connected, which need not be the one the image is made for.
    DeviceKind kind;
    voka_test::ImageFault fault;
    // The name written into the image. Where it does not fit the connected device, the image is
    // refused with D8.
    const char* device_name;
    const char* code;
    // Two whole blocks by default; 0 makes an image that has a header and nothing to write.
    size_t program_bytes = 2 * 128;
    // When true, the secret is taken out of the environment for the length of the upload, so that
    // even an undamaged image is refused.
    bool without_secret = false;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class UnitRefusedImage : public UnitUploadTest, public ::testing::WithParamInterface<RefusedCase> {};

// Takes the state of the adapter and the device before the upload and compares it afterwards.
// Since the image is refused before the first frame, the request log, the device labels, the gauge
// and the connection must all look as if no upload had been started.
TEST_P(UnitRefusedImage, LeavesTheDeviceAlone) {
    const RefusedCase& c = GetParam();
    Make(c.kind);
    const AdapterState adapter_before = rig->sim->Adapter();
    const std::string version = rig->karvo.GetVersion();
    Load(c.program_bytes, c.fault, c.device_name);
    // The environment belongs to the whole process, so the variable is put back before the result
    // is asserted. An ASSERT placed earlier would leave the test at once and let later tests run
    // without the secret.
    if (c.without_secret) unsetenv("VOKA_IMAGE_SECRET");
    const bool ended = rig->RunUpload(false, true);
    setenv("VOKA_IMAGE_SECRET", SecretHex(), 1);
    ASSERT_TRUE(ended);

    EXPECT_EQ(rig->Requests(), "") << "no LED, no supply command, no version request";
    EXPECT_EQ(rig->sim->Adapter().led, adapter_before.led);
    EXPECT_EQ(rig->sim->Adapter().supply_on, adapter_before.supply_on);
    EXPECT_TRUE(rig->device_store->Writes().empty());

    const std::string code = c.code;
    EXPECT_EQ(rig->Log(), "T - Failed during loading data [" + code + "]\nT - Software upload failed.\n");
    // The state machine gets no further than its start state before the check fails.
    EXPECT_EQ(rig->traces, std::vector<std::string>({"UpgradeDevice: BootDevice_Start\n",
                                                     "Failed during loading data [" + code + "]\n"}));
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT70), "Software upload failed.");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70).size(), 1u)
        << "no \"Uploading...\" before the check";
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70).back().colour, evtcolour::Red);
    EXPECT_EQ(rig->sink.LastLabel(FrameIds::ID_STATICTEXT43), "-");
    // Exactly one event, with a true flag: the button is usable again after the refusal.
    auto check = rig->sink.OfKind(WorkerEvt_ButtonSetEnable, FrameIds::ID_BUTTON1);
    ASSERT_EQ(check.size(), 1u);
    EXPECT_TRUE(check[0].flag);
    // The device's labels are not touched: its name and version stay as the page shows them.
    for (long label : {FrameIds::ID_STATICTEXT45, FrameIds::ID_STATICTEXT50, FrameIds::ID_STATICTEXT69,
                       FrameIds::ID_STATICTEXT46, FrameIds::ID_STATICTEXT42})
        EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, label).empty()) << label;
    EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_GaugeSetRange).empty());
    EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_GaugeSetModifiedValue).empty());

    ASSERT_EQ(rig->ResultEvents(), 1);
    auto failure = rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure);
    // Asserted, not expected, because the next lines read element 0.
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_TRUE(failure[0].upgrade.fromWeb);
    EXPECT_TRUE(failure[0].upgrade.imageRefused) << "the window keeps the unit connection where it is";

    // Still connected, and its connection goes on at once where it was.
    EXPECT_EQ(rig->karvo.GetVersion(), version);
    EXPECT_TRUE(rig->karvo.IsConnected());
    EXPECT_EQ(rig->ConnectedDeviceID.load(), c.kind == DeviceKind::Card ? 2 : 1);
    EXPECT_TRUE(rig->FirmwareListLoaded.load());
    EXPECT_EQ(rig->DeviceConnectionState.load(), 13);
    EXPECT_FALSE(rig->TimerUpgradeDevice.IsRunning());
    EXPECT_TRUE(rig->TimerDeviceConnection.IsRunning()) << "the unit connection goes on";
    // A period of 0 continues the paused connection at once; the half second after a finished
    // upload is not needed, since the device was never restarted.
    EXPECT_EQ(rig->TimerDeviceConnection.GetPeriod(), 0);
    // With a period of 0 the timer must fire well within 100 ms, which proves that the connection
    // really goes on and does not merely look started.
    rig->RunFor(100);
    EXPECT_GE(rig->connection_firings, 1);
    EXPECT_EQ(rig->ResultEvents(), 1);
    EXPECT_EQ(rig->unit_record.UnitUpgradeState, BootDevice_Failed);
}

// The members are filled in order, so the case without the secret has to repeat 2 * 128 to reach
// the last one. D8 is tested in both directions: a card image for the unit and a unit image for
// the card.
INSTANTIATE_TEST_SUITE_P(
    Images, UnitRefusedImage,
    ::testing::Values(
        RefusedCase{"DamagedTrailer", DeviceKind::Unit, voka_test::ImageFault::WrongTrailer, "KARVO", "ERROR [D2]"},
        RefusedCase{"WithoutTheSecret", DeviceKind::Unit, voka_test::ImageFault::None, "KARVO", "ERROR [D4]",
                    2 * 128, true},
        RefusedCase{"CardImageForTheUnit", DeviceKind::Unit, voka_test::ImageFault::None, "PROGCARD", "ERROR [D8]"},
        RefusedCase{"UnitImageForTheCard", DeviceKind::Card, voka_test::ImageFault::None, "KARVO", "ERROR [D8]"},
        RefusedCase{"HeaderWithoutABlock", DeviceKind::Unit, voka_test::ImageFault::None, "KARVO", "ERROR [D9]", 0}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// An image check while an upload runs replaces the device object's block list, not the
// blocks the upload writes: each upload writes the image it was started with to its end,
// every echo and the flash table compared with that image's own checksums.
TEST_F(UnitUploadTest, AnotherImageCheckMidUploadLeavesTheRunningUploadItsOwnImage) {
    // Both directions are run, because the two uploads and the two image checks share one device
    // object.
    const struct {
        const char* name;
        bool adapter_upload;
    } cases[] = {
        {"unit upload, adapter image checked meanwhile", false},
        {"adapter upload, unit image checked meanwhile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        rig->sim->Edit([](AdapterState& a, DeviceState&) {
            a.next_program_version = "p1.4";
            a.program_start_delay_ms = 0;
        });
        // Six blocks, while the other image has ten. If the upload took the new list by mistake,
        // the contents, the number of writes or the checksums would differ.
        program = voka_test::GenerateProgram(6 * 128, 21);
        Fill(c.adapter_upload ? rig->DownloadedProgrammerImage : rig->DownloadedImage,
             Image(c.adapter_upload ? "USBDROMO" : "KARVO", program));
        // The other image is larger, so that its blocks would also pass for a whole upload.
        std::stringstream other;
        Fill(other, Image(c.adapter_upload ? "KARVO" : "USBDROMO", voka_test::GenerateProgram(10 * 128, 22)));
        bool checked = false;
        rig->sink.OnEvent([&](const RecordedEvent& e) {
            // The flag makes the check run once only, at the line that comes before block 2 is
            // written; blocks 0 and 1 are already in the flash then.
            if (checked || e.kind != WorkerEvt_TextCtrlAppendText || e.text.find("Uploading block 2 ...") == std::string::npos)
                return;
            checked = true;
            std::string error;
            // Loads and checks the other image on the device object the running upload also uses.
            // The check is the one for the opposite kind: a unit image during an adapter upload
            // and an adapter image during a unit upload.
            EXPECT_EQ(rig->karvo.LoadBootData(other), 0);
            EXPECT_TRUE(c.adapter_upload ? rig->karvo.DecryptData(error) : rig->karvo.DecryptProgrammerData(error))
                << error;
        });
        ASSERT_TRUE(rig->RunUpload(c.adapter_upload, false));
        // The hook holds references to variables of this loop pass, so it must be removed before
        // they go out of scope.
        rig->sink.OnEvent(nullptr);
        // Without this a hook that never ran would let the test pass without having tested
        // anything.
        ASSERT_TRUE(checked);
        EXPECT_EQ(rig->karvo.GetBootDataCount(), 10) << "the check did replace the device object's list";

        // The store of the device that was written; the other one took no part in this upload.
        const karvosim::FlashBlockStore& flash = c.adapter_upload ? *rig->adapter_store : *rig->device_store;
        EXPECT_EQ(flash.Flash(6), Padded(6));
        EXPECT_EQ(flash.Writes(), std::vector<int>({0, 1, 2, 3, 4, 5}));
        // The search is case-sensitive, so "Re-uploading block" does not count here and needs the
        // separate check on the next line.
        EXPECT_EQ(Count(rig->Log(), "Uploading block"), 6) << rig->Log();
        EXPECT_EQ(rig->Log().find("Re-uploading"), std::string::npos) << rig->Log();
        EXPECT_EQ(rig->sink.OfKind(c.adapter_upload ? WorkerEvt_AfterUpgradeProgSuccess : WorkerEvt_AfterUpgradeSuccess)
                      .size(),
                  1u);
        EXPECT_EQ(rig->ResultEvents(), 1);
    }
}

TEST_F(UnitUploadTest, ReusedImageStreamLoadsAgainAfterBeingEmptied) {
    Make();
    Load(2 * 128);
    ASSERT_TRUE(rig->RunUpload(false, false));
    ASSERT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeSuccess).size(), 1u);

    // The page empties the stream before every fill; an empty one loads an empty image.
    rig->DownloadedImage.str(std::string());
    // Replacing the text does not reset the stream's state. After reading to the end the
    // end-of-file flag may still be set, and further use of the stream would fail without this
    // call.
    rig->DownloadedImage.clear();
    EXPECT_EQ(rig->karvo.LoadBootData(rig->DownloadedImage), 0);
    EXPECT_EQ(rig->karvo.program_data_length, 0u);

    // A second upload through the same stream. Numbers left queued by an interrupted
    // upload are dropped when the new image is accepted.
    rig->karvo.reupload_blocks = {1, 200};
    // The events and requests of the first upload are dropped, so that the counts and element 0
    // below belong to the second one. The flash store keeps its list of writes.
    rig->sink.Clear();
    rig->sim->ClearLog();
    // A different number from the first upload's 2.0, so the version checked below can only come
    // from the second run.
    rig->sim->Edit([](AdapterState&, DeviceState& d) { d.program_version = "T2.1"; });
    Load(3 * 128);
    ASSERT_TRUE(rig->RunUpload(false, false));
    ASSERT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeSuccess).size(), 1u);
    EXPECT_DOUBLE_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeSuccess)[0].upgrade.version, 2.1);
    EXPECT_EQ(rig->device_store->Flash(3), Padded(3));
    // The writes of both uploads one after the other: 0, 1 from the first and 0, 1, 2 from the
    // second. A leftover number in the queue would show up as an extra write.
    EXPECT_EQ(rig->device_store->Writes(), std::vector<int>({0, 1, 0, 1, 2}));
    EXPECT_EQ(rig->Log().find("Re-uploading"), std::string::npos);
}

TEST_F(UnitUploadTest, StateOutsideTheMachineDoesNothing) {
    Make();
    // Values below and above the machine's states: Step must return 0 and leave the record's state
    // unchanged.
    for (int state : {-1, 19, 1000}) {
        UnitUpgradeRecord r;
        r.UnitUpgradeState = state;
        EXPECT_EQ(rig->unit.Step(r), 0u);
        EXPECT_EQ(r.UnitUpgradeState, state);
    }
    // A queued command without a record attached must be ignored in the same way, not followed
    // through its null pointer.
    QueueKCmd no_data(KCmd_UpgradeStep, nullptr);
    EXPECT_EQ(rig->unit.Step(no_data), 0u);
    EXPECT_EQ(rig->sink.Count(), 0u);
    EXPECT_EQ(rig->Requests(), "");
}

TEST_F(UnitUploadTest, UploadWithoutAKnownDeviceEndsAtOnce) {
    Make();
    // Set after Make, because starting the rig connects the simulated unit and gives it a device
    // number.
    rig->karvo.SetDeviceID(DeviceID_None);
    Load(2 * 128, voka_test::ImageFault::None, "");  // a nameless image: no device takes it
    ASSERT_TRUE(rig->RunUpload(false, true, 20000));
    // The refusal has the same code as an image made for another device, so the upload ends in the
    // image check and needs no special path for a missing device.
    EXPECT_EQ(rig->Log(), "T - Failed during loading data [ERROR [D8]]\nT - Software upload failed.\n");
    EXPECT_EQ(rig->Requests(), "");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeFailure).size(), 1u);
    EXPECT_EQ(rig->ResultEvents(), 1);
}
