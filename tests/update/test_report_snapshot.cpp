// The report snapshot taken from the device object talking to the simulated unit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "karvo.h"
#include "report_text.h"
#include "simulator.h"

namespace {

using karvosim::Bytes;

// Lets the device object talk to a simulated unit and checks both the EEPROM reads a snapshot
// makes and the report text built from it. SetUp fills the simulator's memory, starts it, connects
// and sends nine commands whose replies fill the Karvo object; the state flags come last. The test
// bodies then take the snapshot, which makes the one-byte reads itself, and ByteReads finds those
// in the simulator's log. The steps depend on this order: the object must hold the replies before
// a snapshot is taken.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class ReportSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        karvosim::SimulatorOptions options;
        options.kind = karvosim::DeviceKind::Unit;
        options.supply_on_at_start = true;
        sim = std::make_unique<karvosim::Simulator>(options);
        sim->Edit([](karvosim::AdapterState& a, karvosim::DeviceState& d) {
            a.serial = Text("DR00012345");
            a.pcb = Text("PCB-USB-DROMO-02");
            d.serial = Bytes{'K', 'V', 0x00, 0xFF, '0', '0', '0', '0', '4', '2'};
            d.pcb = Text("KARVO-PCB-REV-03");
            d.program_version = "T1.9";
            // Goes to EEPROM addresses 0 to 18. For example, 0x82 at 13 is reported as "1s  /
            // VIB: ON" and the 4 at 17 as "AUG Mode Config 2: 5".
            const uint8_t config[19] = {1, 2, 3, 1, 2, 0x7F, 2, 1, 5, 0, 1, 0, 3, 0x82, 2, 1, 0, 4, 1};
            for (int i = 0; i < 19; ++i) d.eeprom[i] = config[i];
            d.eeprom[0x47] = 0x20;  // UVP1
            d.eeprom[0x4A] = 0x01;  // NT3
            d.eeprom[0x4B] = 1;     // gear tooth
            d.eeprom[0x4C] = 0x08;  // selector SEMI
            d.eeprom[0x4D] = 0x13;  // trigger sensors
            d.eeprom[0x4E] = 0x85;  // trigger sense
            // 0x16 and 0x17 are the high and low byte of one number: 0x012C is 300. 0x45 holds a
            // sign bit and a magnitude, so 0x85 is -5.
            const struct { uint8_t address, value; } bytes[] = {
                {0x16, 0x01}, {0x17, 0x2C}, {0x45, 0x85}, {0x41, 20}, {0x42, 30},
                {0x43, 40},   {0x44, 50},   {0x3D, 1},    {0x3E, 2}};
            for (const auto& b : bytes) d.eeprom[b.address] = b.value;
            // Also enters the two thresholds: (300 - 85) * 40 / 10 is 860 with the byte at 0x43,
            // and with the 50 at 0x44 it is 1075.
            d.adc_temp = 300;
        });
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
        // A command that fails ends the setup, and the test body does not run on a half-filled
        // object.
        for (K_Command c : {K_Command_Get_Programmer_Serial, K_Command_Get_Programmer_Version,
                            K_Command_Get_Programmer_PCB_Data, K_Command_Get_Serial, K_Command_Get_Version,
                            K_Command_Get_PCB_Data, K_Command_Get_Config, K_Command_Get_Errors, K_Command_Get_ADC})
            ASSERT_EQ(karvo.Command(c), K_OK) << c;
        karvo.SetProgrammerConnection(true, sim->SlavePath());
        // The device ID and the software state together decide whether a snapshot reads the
        // EEPROM; NoReadsWithoutTheUnitsProgram changes one of them at a time.
        karvo.SetDeviceID(DeviceID_Karvo);
        karvo.SetKarvoConnection(true);
        karvo.SetKarvoSoftwareState(true);
        // Fills the SAFE/SEMI pair, 512 and 600. The SEMI/AUTO pair is not set here and is
        // reported as 65535.
        karvo.SafeADCCoeffSelData(SelectorState_SAFE_SEMI, 300, 512, 600);
        request.email = "ann@example.org";
        request.user_note = "note";
        request.screen_size = {1920, 1080};
        request.os_description = "Debian GNU/Linux 12 (bookworm)";
    }

    void TearDown() override {
        // The object lets go of the connection while the simulator at its other end still runs.
        karvo.Disconnect();
        sim->Stop();
    }

    // The addresses of the one-byte EEPROM reads the simulator received.
    std::vector<int> ByteReads() const {
        std::vector<int> out;
        // A read request counts when it is 6 bytes long, has 'r' at index 2 and a length of 1 at
        // index 4; the address is at index 3. The commands sent in SetUp leave no such entry.
        for (const auto& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() == 6 && e.bytes[2] == 'r' &&
                e.bytes[4] == 1)
                out.push_back(e.bytes[3]);
        return out;
    }

    // Declared before karvo and so destroyed after it.
    std::unique_ptr<karvosim::Simulator> sim;
    Karvo karvo;
    ReportRequest request;
};

TEST_F(ReportSnapshotTest, ReadsTheUnitAndItsNineEepromBytes) {
    const ReportSnapshot s = TakeReportSnapshot(karvo, request, true, true, "2026-12-26 17:20:25");
    // The whole list is compared, so a repeated or extra read fails as well. The order is that of
    // the snapshot's nine EEPROM slots, not of rising addresses.
    EXPECT_EQ(ByteReads(), (std::vector<int>{0x16, 0x17, 0x45, 0x41, 0x42, 0x43, 0x44, 0x3D, 0x3E}));
    const std::string text = BuildReportText(s);
    const char* const snippets[] = {
        "\r\nOS Description: Debian GNU/Linux 12 (bookworm)\r\n",
        "\r\nScreen resolution: 1920 x 1080\r\n",
        "USB-DROMO: CONNECTED\r\nSerial Number: DR00012345\r\nSoftware: p1.3\r\nPCB data: PCB-USB-DROMO-02\r\n\r\n",
        "KARVO: CONNECTED\r\nSerial Number: KV??000042\r\nSoftware: T1.9\r\nPCB data: KARVO-PCB-REV-03\r\n\r\n",
        "\r\nFire Selector Mode: SAFE MODE\r\n",
        "\r\nGear Type: DSG\r\n",
        "\r\nSniper Delay: 1s  /  VIB: ON\r\nEqualizer: EQ2\r\nAUG Mode: ON\r\nAUG Mode Config 1: 1\r\n"
        "AUG Mode Config 2: 5\r\n",
        "\r\nCycle Detection: ON\r\n30-Rounds Limit: OFF\r\n",
        "DTC:\r\nUVP1\r\nNT3\r\nEnd of DTC\r\n",
        "\r\nGear tooth: YES\r\nTrigger from 1 to 5: 1 0 0 1 1 \r\nTrigger sense: FIRE\r\nSelector: SEMI\r\n",
        "\r\nINT_CW: 300\r\nINT_CT: -5\r\nINT_CS_DEF: 20 30\r\nINT_CS_USR: 40 50\r\nINT_NP_BC: 1 2\r\n"
        "INT_T: 300\r\nINT_A_THR: 860\r\nINT_S_THR: 1075\r\n"
        "INT_A_SASE: 512\r\nINT_S_SASE: 600\r\nINT_A_SEAU: 65535\r\nINT_S_SEAU: 65535\r\n",
    };
    for (const char* p : snippets) EXPECT_NE(text.find(p), std::string::npos) << p << "\n---\n" << text;
    EXPECT_EQ(BuildReportSubject(s), "NAME: KARVO; SW: T1.9; SN: KV??000042");
}

TEST_F(ReportSnapshotTest, AFailedReadGivesItsNaFormAndTheOthersAreStillMade) {
    karvosim::Fault silence;
    silence.kind = karvosim::FaultKind::Silence;
    silence.command = 'r';
    silence.count = 3;  // every try of the first read
    sim->AddFault(silence);
    const std::string text = BuildReportText(TakeReportSnapshot(karvo, request, true, true, "now"));
    // INT_CW needs both of its bytes, so losing 0x16 is enough for N/A although 0x17 is read.
    EXPECT_NE(text.find("\r\nINT_CW: N/A\r\nINT_CT: -5\r\nINT_CS_DEF: 20 30\r\n"), std::string::npos) << text;
    const std::vector<int> reads = ByteReads();
    // Makes the step back by 8 from the end valid.
    ASSERT_GE(reads.size(), 9u);
    // The tries of 0x16 stand first in the log; the last eight entries show that each other
    // address was read once and in order.
    EXPECT_EQ(std::vector<int>(reads.end() - 8, reads.end()),
              (std::vector<int>{0x17, 0x45, 0x41, 0x42, 0x43, 0x44, 0x3D, 0x3E}));
}

TEST_F(ReportSnapshotTest, NoReadsWithoutTheUnitsProgram) {
    const struct {
        const char* name;
        DeviceID id;
        bool software;
    } cases[] = {{"card", DeviceID_ProgrammingCard, true}, {"unit in its bootloader", DeviceID_Karvo, false}};
    // Both cases share one simulator log, so a read made in the first would show in the second
    // too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        karvo.SetDeviceID(c.id);
        karvo.SetKarvoSoftwareState(c.software);
        const std::string text = BuildReportText(TakeReportSnapshot(karvo, request, true, true, "now"));
        EXPECT_TRUE(ByteReads().empty());
        EXPECT_EQ(text.find("Configuration:"), std::string::npos);
        // The report goes straight from the PCB data to its end, with no configuration, DTC or
        // sensor part between.
        EXPECT_NE(text.find("PCB data: KARVO-PCB-REV-03\r\n\r\nEnd of report"), std::string::npos) << text;
    }
}

}  // namespace
