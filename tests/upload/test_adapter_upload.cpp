// The adapter's own firmware upload against the simulated adapter and its bootloader.
#include <gtest/gtest.h>

#include <algorithm>

#include "upload_rig.h"
#include "worker/frame_ids.h"
#include "worker/unit_connection.h"

using namespace upload_test;
using karvosim::AdapterState;
using karvosim::DeviceState;

namespace {

// Counts matches that do not overlap: the search goes on behind the whole match, so "aa" is found
// once in "aaa". The sought text must not be empty, or the position would stand still and the loop
// would not end.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Each test starts with a running rig from SetUp, may alter the simulated adapter with Edit, fills
// the image with Load and runs the upload. The checks then read what the rig recorded: log text,
// request letters, window events and the simulated flash.
class AdapterUploadTest : public ::testing::Test {
protected:
    void SetUp() override { MakeRig(); }
    // A new simulated adapter and rig.
    void MakeRig() {
        // The new rig is built before the old one is destroyed, so in a test that calls MakeRig
        // again both exist for a moment.
        rig = std::make_unique<UploadRig>();
        rig->sim->Edit([](AdapterState& a, DeviceState&) {
            // The simulated adapter reports this version once the uploaded program runs. The small
            // p reads as a running program; the same text with a capital P reads as the
            // bootloader, which a later test uses.
            a.next_program_version = "p1.4";
            a.program_start_delay_ms = 0;
        });
        // A failed ASSERT leaves only MakeRig. In SetUp it makes gtest skip the test body, but a
        // test that calls MakeRig itself would run on.
        ASSERT_TRUE(rig->Start());
    }
    // Keeps the plain program in the fixture, because Padded needs it later to work out what the
    // flash must hold; only the image built from it goes into the adapter's download stream.
    void Load(size_t program_bytes, voka_test::ImageFault fault = voka_test::ImageFault::None) {
        program = voka_test::GenerateProgram(program_bytes, 3);
        Fill(rig->DownloadedProgrammerImage, Image("USBDROMO", program, fault));
    }
    // The flash content expected after an upload: the program filled up with zeros to whole blocks
    // of 128 bytes. For 3 * 128 + 40 = 424 bytes and 4 blocks that is 512 bytes, the last 88 of
    // them zero. Too small a block count would cut the program off.
    voka_test::Bytes Padded(size_t blocks) const {
        voka_test::Bytes p = program;
        p.resize(blocks * 128, 0);
        return p;
    }
    std::string LabelOf(long control) const { return rig->sink.LastLabel(control); }

    std::unique_ptr<UploadRig> rig;
    voka_test::Bytes program;
};

}  // namespace

TEST_F(AdapterUploadTest, HealthyAdapterIsWrittenAndTheUnitIsLookedForAgain) {
    Load(3 * 128 + 40);  // four blocks
    // The first argument chooses the adapter's upload instead of the unit's. The second comes back
    // as fromWeb in the result event, which is checked below.
    ASSERT_TRUE(rig->RunUpload(true, true));

    // The whole log is compared, so an extra or missing line fails as well as a wrong one.
    EXPECT_EQ(rig->Log(),
              "T - Program file loaded successfully.\n"
              "T - Attempting to enter bootloader ... SUCCESS\n"
              "T - Bootloader version: P1.0\n"
              "T - Uploading block 0 ... \n"
              "T - Uploading block 1 ... \n"
              "T - Uploading block 2 ... \n"
              "T - Uploading block 3 ... \n"
              "T - Checking flash data integrity ... Errors not found.\n"
              "T - Attempting to run uploaded software ... SUCCESS\n"
              "T - Software upload finished successfully.\n");
    // Reset, version, flag, blocks, table, run, version, LED idle; no supply command at all.
    EXPECT_EQ(rig->Requests(), "RvcDDDDFCNv2");
    // The unused rest of the last block must arrive as zeros, not as leftovers of an earlier
    // block.
    EXPECT_EQ(rig->adapter_store->Flash(4), Padded(4));
    EXPECT_EQ(rig->sim->Adapter().version, "p1.4");
    EXPECT_EQ(rig->sim->Adapter().led, A_Led_Idle);
    const auto r = rig->RequestEntries();
    // The entries match the request letters one for one: 0 is the reset, 1 the version, 3 to 6 the
    // blocks, 8 the table and 9 the run command. The size is asserted first because the gaps below
    // index into the list.
    ASSERT_EQ(r.size(), 12u);
    // Only lower limits are checked, so a slow machine can lengthen the pauses without failing the
    // test.
    EXPECT_GE(double(r[1].time_ns - r[0].time_ns) / 1e6, 100.0);  // reset .. version
    EXPECT_GE(double(r[9].time_ns - r[8].time_ns) / 1e6, 300.0);  // table .. run

    // The unit went offline at the start.
    EXPECT_EQ(rig->ConnectedDeviceID.load(), 0);
    EXPECT_FALSE(rig->FirmwareListLoaded.load());
    EXPECT_EQ(rig->controls_colour_calls, std::vector<bool>({false}));
    EXPECT_EQ(rig->forget_calls, 1);
    EXPECT_FALSE(rig->karvo.IsConnected());
    EXPECT_FALSE(rig->karvo.GetKarvoSoftwareState());
    EXPECT_EQ(rig->DeviceConnectionState.load(), CommandConnect_Reset_Procedure);
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT69), "Disconnected");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT69).back().colour, evtcolour::Red);
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT50), "Disconnected");
    for (long c : {FrameIds::ID_STATICTEXT45, FrameIds::ID_STATICTEXT46, FrameIds::ID_STATICTEXT42})
        EXPECT_EQ(LabelOf(c), "N/A");
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT74), "Connected");
    // The label shows the number of "p1.4" without its letter.
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT75), "1.4");
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT70), "Software upload finished successfully.");

    auto range = rig->sink.OfKind(WorkerEvt_GaugeSetRange, FrameIds::ID_GAUGE2);
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].range, 7u);
    // Ten steps for four blocks: entry, flag, the four blocks, recalculation, table, run and
    // restart.
    EXPECT_EQ(rig->GaugeSteps(FrameIds::ID_GAUGE2), 10);
    // The unit's own gauge must stay still during an adapter upload.
    EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_GaugeSetModifiedValue, FrameIds::ID_GAUGE1).empty());

    ASSERT_EQ(rig->ResultEvents(), 1);
    auto success = rig->sink.OfKind(WorkerEvt_AfterUpgradeProgSuccess);
    ASSERT_EQ(success.size(), 1u);
    EXPECT_TRUE(success[0].upgrade.fromWeb);

    // The unit connection starts again from its reset, half a second later.
    EXPECT_TRUE(rig->TimerDeviceConnection.IsRunning());
    EXPECT_EQ(rig->TimerDeviceConnection.GetPeriod(), 500);
    // 700 ms is longer than the 500 ms period, so the timer must have fired at least once; the
    // result count after it shows that the restarted connection brings no second result.
    rig->RunFor(700);
    EXPECT_GE(rig->connection_firings, 1);
    EXPECT_EQ(rig->ResultEvents(), 1);
    EXPECT_TRUE(rig->traces.empty());  // no per-step trace
}

TEST_F(AdapterUploadTest, AdapterThatStaysInItsApplicationIsLeftStopped) {
    // The reset still works but leads back into the application, so both version requests are
    // answered by the running program and not by the bootloader.
    rig->sim->Edit([](AdapterState& a, DeviceState&) { a.reset_enters_bootloader = false; });
    Load(2 * 128);
    ASSERT_TRUE(rig->RunUpload(true, false));
    EXPECT_EQ(rig->Log(),
              "T - Program file loaded successfully.\n"
              "T - Attempting to enter bootloader ... FAIL (too late, USB-Dromo in normal state)\n"
              "T - Attempting to enter bootloader ... FAIL (too late, USB-Dromo in normal state)\n"
              "T - Attempting to enter bootloader ... FAIL (too many attempts)\n"
              "T - Failed to enter bootloader.\n"
              "T - Software upload failed.\n");
    EXPECT_EQ(rig->Requests(), "RvRvRR");  // the third entry sends nothing; the failure resets; no LED
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT75), "N/A (upgrade required)");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT75).back().colour, evtcolour::Red);
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT79), "-");
    // One event with a true flag: the button is given back to the user although the upload failed.
    auto buttons = rig->sink.OfKind(WorkerEvt_ButtonSetEnable, FrameIds::ID_BUTTON14);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(buttons[0].flag);
    auto failure = rig->sink.OfKind(WorkerEvt_AfterUpgradeProgFailure);
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_FALSE(failure[0].upgrade.fromWeb);

    // The unit connection stays stopped until the adapter discovery connects again.
    EXPECT_FALSE(rig->TimerDeviceConnection.IsRunning());
    // Waits longer than the 500 ms after which a successful upload starts the unit connection
    // again, so a timer started by mistake would show up here.
    rig->RunFor(700);
    EXPECT_EQ(rig->connection_firings, 0);
    EXPECT_EQ(rig->ResultEvents(), 1);
}

TEST_F(AdapterUploadTest, BootloaderReportingNumberPointOneIsToldByTheUnansweredLed) {
    // With its small p this bootloader's answer looks like that of a running program. The version
    // alone cannot decide, so the upload also sends an LED command and takes the silence that
    // follows as the sign of the bootloader.
    rig->sim->Edit([](AdapterState& a, DeviceState&) { a.bootloader_version = "p0.1"; });
    Load(2 * 128);
    ASSERT_TRUE(rig->RunUpload(true, true));
    const std::string log = rig->Log();
    // Only the start of the log is compared, cut to the length of the expected text; the block
    // lines after it are covered elsewhere.
    EXPECT_EQ(log.substr(0, std::string("T - Program file loaded successfully.\n"
                                        "T - Attempting to enter bootloader ... SUCCESS\n"
                                        "T - Bootloader version: p0.1\n")
                                .size()),
              "T - Program file loaded successfully.\n"
              "T - Attempting to enter bootloader ... SUCCESS\n"
              "T - Bootloader version: p0.1\n");
    EXPECT_EQ(rig->Requests().substr(0, 6), "Rv222c");  // the LED probe goes unanswered three times
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeProgSuccess).size(), 1u);
    EXPECT_EQ(rig->adapter_store->Flash(2), Padded(2));
}

TEST_F(AdapterUploadTest, UnansweredVersionIsFollowedByAnotherResetAtOnce) {
    // The fault swallows two version requests and is then used up. The sequence is therefore
    // reset, two unanswered tries, a second reset and an answered request: "RvvRv".
    karvosim::Fault f;
    f.kind = karvosim::FaultKind::Silence;
    f.command = 'v';
    f.count = 2;  // both tries of the first request
    rig->sim->AddFault(f);
    Load(128);
    ASSERT_TRUE(rig->RunUpload(true, true));
    EXPECT_NE(rig->Log().find("T - Attempting to enter bootloader ... FAILED (no answer)\n"
                              "T - Attempting to enter bootloader ... SUCCESS\n"),
              std::string::npos)
        << rig->Log();
    EXPECT_EQ(rig->Requests().substr(0, 5), "RvvRv");
    // One answered entry, flag, one block, recalculation, table, run, restart.
    EXPECT_EQ(rig->GaugeSteps(FrameIds::ID_GAUGE2), 7);
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeProgSuccess).size(), 1u);
}

// A bad echo is written again as the same block, without anything in between.
class AdapterResend : public AdapterUploadTest, public ::testing::WithParamInterface<int> {};

TEST_P(AdapterResend, BlockIsWrittenAtMostFiveTimes) {
    const int j = GetParam();
    Load(3 * 128);
    // The argument counts writes, not blocks. Write 0 is block 0 and write 1 is block 1; each
    // resend is a write of its own, so for j = 5 writes 1 to 5 are all block 1.
    for (int i = 0; i < j; ++i) rig->adapter_store->CorruptEchoOfWrite(1 + i);
    ASSERT_TRUE(rig->RunUpload(true, true));
    const std::string log = rig->Log();
    for (int i = 1; i <= j; ++i)
        EXPECT_EQ(Count(log, "Block LRC comparison failed (" + std::to_string(i) + "/5) Resending... \n"), 1) << log;
    std::vector<int> writes = {0};
    // Block 1 is expected once plus once for each bad echo, but never more than five times: j = 1
    // gives {0, 1, 1} and j = 5 gives {0, 1, 1, 1, 1, 1}.
    for (int i = 0; i <= j && i < 5; ++i) writes.push_back(1);
    if (j < 5) {
        writes.push_back(2);
        EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeProgSuccess).size(), 1u);
        EXPECT_EQ(rig->Requests().substr(0, 3 + writes.size()), "Rvc" + std::string(writes.size(), 'D'));
    } else {
        EXPECT_NE(log.find("(5/5) Resending... \nT - Failed to re-send block\nT - Software upload failed.\n"),
                  std::string::npos);
        // Six block writes and then the failure's reset: no recalculation or table request follows
        // a block that could not be written.
        EXPECT_EQ(rig->Requests(), "RvcDDDDDDR");
    }
    EXPECT_EQ(rig->adapter_store->Writes(), writes);
    EXPECT_EQ(rig->ResultEvents(), 1);
}

// The two ends of the rule: one bad echo is repaired by a resend, the fifth ends the upload.
INSTANTIATE_TEST_SUITE_P(BadEchoes, AdapterResend, ::testing::Values(1, 5));

TEST_F(AdapterUploadTest, ReuploadAsksOnlyForTheTableAndAThirdBadTableFails) {
    Load(3 * 128);
    // Block 2 lands wrongly in the flash three times, on the first write and on both re-uploads.
    // Its echo stays correct, so only the flash table can reveal it.
    rig->adapter_store->CorruptFlashOfBlock(2, 3);
    ASSERT_TRUE(rig->RunUpload(true, true));
    const std::string log = rig->Log();
    EXPECT_EQ(Count(log, "T - Checking flash data integrity ... Errors: 1\n"), 3) << log;
    EXPECT_EQ(Count(log, "T - Attempting to re-upload blocks once again ...\nT - Re-uploading block 2 ...\n"), 2);
    EXPECT_NE(log.find("Errors: 1\nT - Re-uploading blocks failed.\nT - Software upload failed.\n"), std::string::npos);
    // After the three blocks come one recalculation (F) and the first table (C). Each re-upload
    // adds one block and one table, "DC", and the closing R is the failure's reset.
    EXPECT_EQ(rig->Requests(), "RvcDDDFCDCDCR");
    EXPECT_EQ(rig->adapter_store->TableRecalculations(), 1);
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeProgFailure).size(), 1u);
    EXPECT_EQ(rig->ResultEvents(), 1);
}

TEST_F(AdapterUploadTest, NewProgramStillInBootloaderIsAskedFourTimes) {
    // The capital P makes the new program's answer read as that of a bootloader, so each check
    // after a run command fails although the adapter does answer.
    rig->sim->Edit([](AdapterState& a, DeviceState&) { a.next_program_version = "P1.4"; });
    Load(128);
    ASSERT_TRUE(rig->RunUpload(true, true));
    const std::string log = rig->Log();
    EXPECT_EQ(Count(log, "T - Attempting to run uploaded software ... FAIL (still in bootloader)\n"), 4) << log;
    EXPECT_NE(log.find("T - Attempting to run uploaded software ... FAIL (too many attempts)\n"
                       "T - Failed to run uploaded software.\nT - Software upload failed.\n"),
              std::string::npos);
    const std::string requests = rig->Requests();
    // Four run commands are each followed by a version request. The fifth is not, because the
    // attempts are used up, and the failure's reset comes straight after it.
    EXPECT_EQ(requests.substr(requests.find('N')), "NvNvNvNvNR");
    EXPECT_EQ(rig->ResultEvents(), 1);
}

TEST_F(AdapterUploadTest, AbortDuringABlockWriteResetsTheAdapterTwice) {
    Load(6 * 128);
    // The abort is posted from inside the event that logs block 2, before that block is sent. This
    // fixes the moment of the abort without depending on timing.
    rig->sink.OnEvent([this](const RecordedEvent& e) {
        if (e.kind == WorkerEvt_TextCtrlAppendText && e.text.find("Uploading block 2 ...") != std::string::npos)
            rig->PostAdapter(PCmd_UpgradeAbort);
    });
    ASSERT_TRUE(rig->RunUpload(true, true));
    // The hook is taken off once the upload has ended, so that later events cannot post another
    // abort.
    rig->sink.OnEvent(nullptr);
    // Block 2 is still written in full; the abort takes effect between blocks, and blocks 3 to 5
    // are not sent.
    EXPECT_EQ(rig->adapter_store->Writes(), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(rig->Requests(), "RvcDDDRR");  // the abort's reset, then the failure's
    EXPECT_NE(rig->Log().find("T - Uploading block 2 ... \nT - Upload aborted.\nT - Software upload failed.\n"),
              std::string::npos);
    EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT75), "N/A (upgrade required)");
    EXPECT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeProgFailure).size(), 1u);
    EXPECT_EQ(rig->ResultEvents(), 1);
    EXPECT_FALSE(rig->TimerDeviceConnection.IsRunning());
}

// An image the check refuses ends the upload before anything is sent or any look of
// either device changes: the adapter keeps its program and version label, the unit stays
// connected and its connection goes on.
TEST_F(AdapterUploadTest, RefusedImageLeavesBothDevicesAlone) {
    // The second case has a sound image around a program of 0 bytes, so it is refused for having
    // no block and not for damage.
    const struct {
        const char* name;
        size_t program_bytes;
        voka_test::ImageFault fault;
        const char* code;
    } cases[] = {
        {"damaged trailer", 2 * 128, voka_test::ImageFault::WrongTrailer, "ERROR [D2]"},
        {"a header without a block", 0, voka_test::ImageFault::None, "ERROR [D9]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRig();  // a new simulator and rig for each image
        // Set to true beforehand because an accepted upload clears it; finding it still true
        // afterwards shows that the unit was not taken offline.
        rig->FirmwareListLoaded = true;
        const std::string adapter_version = rig->sim->Adapter().version;
        Load(c.program_bytes, c.fault);
        ASSERT_TRUE(rig->RunUpload(true, true));
        EXPECT_EQ(rig->Requests(), "") << "no reset, no LED, no supply command";
        const std::string code = c.code;
        EXPECT_EQ(rig->Log(), "T - Failed during loading data [" + code + "]\nT - Software upload failed.\n");
        EXPECT_EQ(rig->traces, std::vector<std::string>({"Failed during loading data [" + code + "]\n"}));
        EXPECT_EQ(LabelOf(FrameIds::ID_STATICTEXT70), "Software upload failed.");
        EXPECT_EQ(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70).back().colour,
                  evtcolour::Red);
        // The adapter's labels are not touched: its version stays as the window shows it.
        EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT75).empty());
        EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT74).empty());
        // Nor the unit's: it is not taken offline.
        for (long unit_label : {FrameIds::ID_STATICTEXT69, FrameIds::ID_STATICTEXT50, FrameIds::ID_STATICTEXT45,
                                FrameIds::ID_STATICTEXT46, FrameIds::ID_STATICTEXT42})
            EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_StaticTextSetLabel, unit_label).empty()) << unit_label;
        EXPECT_TRUE(rig->controls_colour_calls.empty());
        EXPECT_EQ(rig->forget_calls, 0);
        EXPECT_EQ(rig->ConnectedDeviceID.load(), 1);
        EXPECT_TRUE(rig->FirmwareListLoaded.load());
        EXPECT_TRUE(rig->karvo.IsConnected());
        EXPECT_TRUE(rig->TimerDeviceConnection.IsRunning()) << "the unit connection goes on";
        EXPECT_FALSE(rig->TimerUpgradeProgrammer.IsRunning());
        EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_GaugeSetRange).empty());
        ASSERT_EQ(rig->sink.OfKind(WorkerEvt_AfterUpgradeProgFailure).size(), 1u);
        // This flag sets a refused image apart from an upload that failed on the line, where the
        // adapter may have lost its program.
        EXPECT_TRUE(rig->sink.OfKind(WorkerEvt_AfterUpgradeProgFailure)[0].upgrade.imageRefused);
        EXPECT_EQ(rig->ResultEvents(), 1);
        EXPECT_TRUE(rig->adapter_store->Writes().empty());
        EXPECT_EQ(rig->sim->Adapter().version, adapter_version);
    }
}

TEST_F(AdapterUploadTest, StateOutsideTheMachineDoesNothing) {
    // Values below and above the machine's states. Step is called directly, without the queue, and
    // must return 0, keep the state as it is and neither post an event nor send a request.
    for (int state : {-1, 15, 99}) {
        AdapterUpgradeRecord r;
        r.AdapterUpgradeState = state;
        EXPECT_EQ(rig->adapter.Step(r), 0u);
        EXPECT_EQ(r.AdapterUpgradeState, state);
    }
    EXPECT_EQ(rig->sink.Count(), 0u);
    EXPECT_EQ(rig->Requests(), "");
}
