// The worker's configuration and trouble-code operations against the simulated unit,
// with a recording sink in place of the window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "karvo.h"
#include "simulator.h"
#include "support/recording_posters.h"
#include "worker/config_ops.h"
#include "worker/frame_ids.h"

namespace voka {
namespace {

using karvosim::Bytes;

// Each of these is the first byte left in a request once Requests() has cut the framing off, so
// the expectations below compare them with r[0].
constexpr uint8_t kLetterLed = '2', kLetterRead = 'r', kLetterWrite = 'w', kLetterPrepare = 'U';

// One EEPROM write as the unit was asked for it. The equality operator lets whole vectors be
// compared, which checks the order of the writes as well as their content.
struct Write {
    uint8_t address, value;
    bool operator==(const Write& o) const { return address == o.address && value == o.value; }
};
// Googletest finds this by argument-dependent lookup when a comparison fails. The int casts are
// needed because a uint8_t would print as a character, and std::dec puts the stream back for
// whatever is printed next.
std::ostream& operator<<(std::ostream& os, const Write& w) {
    return os << "{0x" << std::hex << int(w.address) << " := 0x" << int(w.value) << std::dec << "}";
}

// A configuration every control has items for.
const uint8_t kUnitConfig[19] = {1, 2, 1, 1, 1, 3, 2, 0, 5, 0, 0, /*block shot*/ 1, /*rifle*/ 0,
                                 /*sniper*/ 0, /*equalizer*/ 1, /*aug mode*/ 0, 1, 2, /*cycle*/ 1};

// Joins a real Karvo to the simulated unit and serves queue records on the test's own thread, one
// per Pass(). Nothing runs between two passes, so a test can look at queue, slots, EEPROM and
// recorded events after each step. What the operation sent is read from the simulator's log, and
// what the window would have been told from the recorder.
class ConfigOpsTest : public ::testing::Test {
protected:
    // The order matters: the simulator must run before Connect() can open its path, and the EEPROM
    // must be filled before UnitConnected() reads the configuration into karvo. A failed ASSERT
    // here makes googletest skip the test body, while TearDown() still runs.
    void SetUp() override {
        karvosim::SimulatorOptions options;
        options.supply_on_at_start = true;
        sim = std::make_unique<karvosim::Simulator>(options);
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
            // The index into kUnitConfig is the EEPROM address: 0 to 10 are the eleven parameters
            // and 0x0B to 0x12 the extra settings, as RequestFromUnitConfig() picks them out.
            for (int i = 0; i < 19; ++i) d.eeprom[i] = kUnitConfig[i];
        });
        UnitConnected("T1.9");

        posters.SetSink(recorder.Sink());
        posters.SetDevice(&karvo);
        // Only the save slot gets a payload. It points at the fixture's saveData, so there is one
        // save record at a time, and the pending flag is what keeps a second request from
        // overwriting it.
        for (int32_t code = 0; code < 8; ++code)
            slots[code].Init(code, code == KCmd_SaveConfig ? &saveData : nullptr, true);
        // The operations work on the fixture's own slots and queue, so a record they post again
        // shows up in Queued(). The callback leads to Disconnected(), which counts its calls.
        ops = std::make_unique<ConfigOperations>(ConfigOperations::Links{
            karvo, posters, slots, queue, [this] { Disconnected(); }});
        // Drops the traffic of connecting and of the two reads in UnitConnected(), so that
        // Requests() starts with the first request of the operation under test.
        sim->ClearLog();
    }

    // The client lets go of the line first, while the simulator still holds the other end.
    void TearDown() override {
        karvo.Disconnect();
        sim->Stop();
    }

    // What the connection procedure leaves behind for a unit with usable firmware.
    void UnitConnected(const std::string& version) {
        // The version decides whether a save writes the trigger equalizer: SaveTable expects that
        // write for T1.9 and T2.0 and none for T1.8.
        karvo.SetVersion(version);
        karvo.SetDeviceID(DeviceID_Karvo);
        karvo.SetKarvoConnection(true);
        karvo.SetKarvoSoftwareState(true);
        karvo.SetCommunitationErrorState(false);
        // These two commands refresh karvo's own copy of the configuration and sensor state. A
        // test that edits the EEPROM must do so before this, or a save would compare its request
        // with old bytes.
        ASSERT_EQ(karvo.Command(K_Command_Get_Config), K_OK);
        ASSERT_EQ(karvo.Command(K_Command_Get_State), K_OK);
    }

    // The disconnect handling as far as these operations see it.
    void Disconnected() {
        // Clears the two flags but leaves the simulated unit switched on, unlike UnitAway(). A
        // later UnitConnected() is therefore enough to bring it back.
        ++disconnects;
        karvo.SetKarvoConnection(false);
        karvo.SetKarvoSoftwareState(false);
        posters.UpdateGUI_StaticText_SetLabel(FrameIds::ID_STATICTEXT69, "Disconnected", evtcolour::Red);
    }

    // Gives false and queues nothing while the slot is still pending from an earlier post.
    bool Post(int32_t code) { return slots[code].PostIfIdle(queue, true); }

    // One pass of the worker over the device queue.
    bool Pass() {
        // The zero timeout makes this a poll: false means the queue was empty, not that an
        // operation failed. An operation that waits posts its record again, so the next Pass()
        // finds it and returns true.
        QueueKCmd record;
        if (queue.ReceiveTimeout(0, record) != wxMSGQUEUE_NO_ERROR) return false;
        ops->Serve(record);
        return true;
    }
    // Returns the number of records served. A result of 1 shows that the operation ended in its
    // first pass without posting itself again. An operation waiting for a unit would go round for
    // ever, so the limit ends it, at 20 by default.
    int RunUntilIdle(int max_passes = 20) {
        int n = 0;
        while (n < max_passes && Pass()) ++n;
        return n;
    }
    // The queued records, left in the queue.
    std::vector<QueueKCmd> Queued() {
        // The queue can only be read by taking records out, so they are drained and posted back in
        // the same order. This works because no other thread takes from the queue in between.
        std::vector<QueueKCmd> out;
        QueueKCmd r;
        while (queue.ReceiveTimeout(0, r) == wxMSGQUEUE_NO_ERROR) out.push_back(r);
        for (const QueueKCmd& q : out) queue.Post(q);
        return out;
    }

    // Requests as letter and arguments, in order.
    std::vector<Bytes> Requests() const {
        // Cuts two bytes from the front of a frame and one from its end; a six-byte frame leaves
        // three, such as {'w', 3, 2}. Asking for more than three bytes guarantees that at least
        // the letter remains, which RequestsOf() relies on when it reads r[0]. A repeated try is
        // an entry of its own.
        std::vector<Bytes> out;
        for (const auto& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() > 3)
                out.emplace_back(e.bytes.begin() + 2, e.bytes.end() - 1);
        return out;
    }
    std::vector<Bytes> RequestsOf(uint8_t letter) const {
        std::vector<Bytes> out;
        for (const Bytes& r : Requests())
            if (r[0] == letter) out.push_back(r);
        return out;
    }
    // Lists what was sent, not what was stored: a write that the unit failed or never answered is
    // here too, once per try. Compare with Eeprom() to see what arrived.
    std::vector<Write> Writes() const {
        std::vector<Write> out;
        for (const Bytes& r : RequestsOf(kLetterWrite))
            if (r.size() == 3) out.push_back({r[1], r[2]});
        return out;
    }
    std::vector<int> Kinds() const {
        std::vector<int> out;
        for (const RecordedEvent& e : recorder.Events()) out.push_back(e.kind);
        return out;
    }
    // The label that carries the progress and result texts of the operations. The connection text
    // goes to ID_STATICTEXT69 and so does not disturb the counts made here.
    std::vector<RecordedEvent> Messages() const {
        return recorder.OfKind(WorkerEvt_StaticTextSetLabel, FrameIds::ID_STATICTEXT70);
    }
    // Returns a copy, so a test can keep the bytes from before an operation and compare them with
    // those after it.
    std::array<uint8_t, 256> Eeprom() const { return sim->Device().eeprom; }

    // Changes the byte in the unit and then has karvo read it. The second step is needed because
    // restoring the factory settings sends no state request of its own and works from the state
    // karvo already holds.
    void CoverSensors(uint8_t bits) {
        sim->Edit([bits](karvosim::AdapterState&, karvosim::DeviceState& d) { d.eeprom[0x4D] = bits; });
        ASSERT_EQ(karvo.Command(K_Command_Get_State), K_OK);
        ASSERT_EQ(karvo.GetTriggerState(), bits);
    }

    // Clears the flags and also switches the simulated unit off. The flags alone decide that an
    // operation waits; with the unit off, nothing could answer a request sent by mistake.
    void UnitAway() {
        karvo.SetKarvoConnection(false);
        karvo.SetKarvoSoftwareState(false);
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) { d.mode = karvosim::DeviceMode::Off; });
    }

    std::unique_ptr<karvosim::Simulator> sim;
    Karvo karvo;
    WorkerPosters posters;
    RecordingSink recorder;
    CommandSlot slots[KCmd_Count];
    KarvoCommandQueue queue;
    // The payload behind the save slot. PostSaveRequestIfIdle() fills it; a plain
    // Post(KCmd_SaveConfig) does not, so a test that uses Post() must set it first.
    SaveConfigRequest saveData;
    // Declared after the objects it works on, so it is destroyed before them.
    std::unique_ptr<ConfigOperations> ops;
    int disconnects = 0;
};

// A request that equals what the unit already holds. Saved as it stands, it sends no write for
// 0x0B or 0x12, since those two go out only when they differ; the other settings are written
// regardless.
SaveConfigRequest RequestFromUnitConfig() {
    SaveConfigRequest r;
    for (int i = 0; i < 11; ++i) r.parameters[i] = kUnitConfig[i];
    r.cycle_detection = kUnitConfig[0x12];
    r.block_shot = kUnitConfig[0x0B];
    r.rifle_type = kUnitConfig[0x0C];
    r.sniper_delay = kUnitConfig[0x0D];
    r.trigger_equalizer = kUnitConfig[0x0E];
    r.aug_mode = kUnitConfig[0x0F];
    r.aug_config1 = kUnitConfig[0x10];
    r.aug_config2 = kUnitConfig[0x11];
    return r;
}

// One read of the configuration from post to end: the LED goes busy, 0x13 = 19 bytes are read from
// address 0, and the LED goes back, all in a single pass.
TEST_F(ConfigOpsTest, ReadConfiguration) {
    bool pending_at_stop = false;
    // Samples the pending flag at the moment the stop event arrives. Looking after the pass could
    // not tell whether the flag fell before or after that event.
    recorder.OnEvent([&](const RecordedEvent& e) {
        if (e.kind == WorkerEvt_MessageErrorReadConfigStop) pending_at_stop = slots[KCmd_ReadConfig].IsPending();
    });
    ASSERT_TRUE(Post(KCmd_ReadConfig));
    ASSERT_TRUE(Pass());

    EXPECT_EQ(Requests(), (std::vector<Bytes>{{kLetterLed, A_Led_Busy}, {kLetterRead, 0x00, 0x13},
                                              {kLetterLed, A_Led_Connected}}));
    EXPECT_EQ(Kinds(), (std::vector<int>{WorkerEvt_AfterKarvoRestoreDefaultSettings, WorkerEvt_AfterKarvoConfigRead,
                                         WorkerEvt_StaticTextSetLabel, WorkerEvt_MessageErrorReadConfigStop}));
    const std::vector<RecordedEvent> events = recorder.Events();
    const KarvoConfigData& c = events[1].config;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(c.parameters[i], kUnitConfig[i]) << i;
    EXPECT_EQ(c.cycle_detection, 1);
    EXPECT_EQ(c.aug_config2, 2);
    EXPECT_EQ(events[2].text, "Configuration read successfully.");
    EXPECT_EQ(events[2].colour, evtcolour::Black);
    EXPECT_TRUE(pending_at_stop);  // the pending flag goes last
    EXPECT_FALSE(slots[KCmd_ReadConfig].IsPending());
    EXPECT_FALSE(Pass());
}

// Checks which writes a save sends and in what order: the eleven parameters, then cycle detection
// and block shot if they change, then 0x0C, 0x0D, 0x0F, 0x10 and 0x11, and the equalizer last if
// the firmware has it. The note only changes the final text and its colour.
TEST_F(ConfigOpsTest, SaveTable) {
    struct Case {
        const char* what;
        const char* version;
        uint8_t unitCycle, unitBlock;   // the unit's bytes 0x12 and 0x0B before
        uint8_t cycle, block;           // the request's
        std::string note;
        std::vector<Write> extra;       // 0x12 / 0x0B writes expected
        // Whether a write to 0x0E is expected; false only for the 1.8 firmware.
        bool equalizer;
    } cases[] = {
        {"cycle detection off, firmware 1.9", "T1.9", 1, 1, 0, 1, "", {{0x12, 0}}, true},
        {"cycle detection on, block shot off, firmware 1.8", "T1.8", 0, 1, 1, 0, "", {{0x12, 1}, {0x0B, 0}}, false},
        {"nothing changes", "T1.9", 1, 0, 1, 0, "", {}, true},
        {"cycle detection byte 2 writes nothing", "T1.9", 1, 1, 2, 1, "", {}, true},
        {"block shot on, firmware 2.0", "T2.0", 1, 0, 1, 1, "", {{0x0B, 1}}, true},
        {"plain warning", "T1.9", 1, 1, 1, 1, " TRIGGER WARNING - Covered sensor (3)", {}, true},
        {"AUG1 warning", "T1.9", 1, 1, 1, 1, " TRIGGER WARNING - Covered sensor (AUG1: 2)", {}, true},
        {"AUG2 warning", "T1.9", 1, 1, 1, 1, " TRIGGER WARNING - Covered sensor (AUG2: 2)", {}, true},
        {"both warning", "T1.9", 1, 1, 1, 1, " TRIGGER WARNING - Covered sensor (AUG1: 2, AUG2: 5)", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before has changed these bytes, so each case lays them down again. This comes
        // before UnitConnected(), because the save decides about 0x12 and 0x0B from the
        // configuration karvo read there.
        sim->Edit([&](karvosim::AdapterState&, karvosim::DeviceState& d) {
            d.mode = karvosim::DeviceMode::Program;
            for (int i = 0; i < 19; ++i) d.eeprom[i] = kUnitConfig[i];
            d.eeprom[0x12] = c.unitCycle;
            d.eeprom[0x0B] = c.unitBlock;
        });
        UnitConnected(c.version);
        sim->ClearLog();
        recorder.Clear();

        SaveConfigRequest r = RequestFromUnitConfig();
        // Each value differs from the one at the same address in kUnitConfig, for example 2
        // against 1 at address 0, so a parameter that was not written cannot pass by chance. The
        // fixed settings below differ in the same way.
        const uint8_t params[11] = {2, 5, 3, 2, 2, 4, 1, 1, 3, 2, 1};
        for (int i = 0; i < 11; ++i) r.parameters[i] = params[i];
        r.cycle_detection = c.cycle;
        r.block_shot = c.block;
        r.rifle_type = 2;
        r.sniper_delay = 0x83;
        r.aug_mode = 1;
        r.aug_config1 = 2;
        r.aug_config2 = 3;
        r.trigger_equalizer = 2;
        r.note = c.note;
        ASSERT_TRUE(PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, r));
        ASSERT_EQ(RunUntilIdle(), 1);

        std::vector<Write> want;
        for (uint8_t i = 0; i < 11; ++i) want.push_back({i, params[i]});
        for (const Write& w : c.extra) want.push_back(w);
        want.push_back({0x0C, 2});
        want.push_back({0x0D, 0x83});
        want.push_back({0x0F, 1});
        want.push_back({0x10, 2});
        want.push_back({0x11, 3});
        if (c.equalizer) want.push_back({0x0E, 2});
        EXPECT_EQ(Writes(), want);
        // The prepare request goes out once for the whole save, not once per write.
        EXPECT_EQ(RequestsOf(kLetterPrepare).size(), 1u);
        // The configuration is read back after the last write, before the LED goes back.
        const std::vector<Bytes> sent = Requests();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[sent.size() - 2], (Bytes{kLetterRead, 0x00, 0x13}));
        EXPECT_EQ(sent.back(), (Bytes{kLetterLed, A_Led_Connected}));
        EXPECT_EQ(RequestsOf(kLetterRead).size(), 1u);

        const auto eeprom = Eeprom();
        for (const Write& w : want) EXPECT_EQ(eeprom[w.address], w.value) << int(w.address);
        // With firmware 1.8 the unit keeps its old 1 here, although the event checked further down
        // carries the requested 2 to the page.
        EXPECT_EQ(eeprom[0x0E], c.equalizer ? 2 : kUnitConfig[0x0E]);
        // A cycle detection byte of 2 leaves the unit's setting alone: that case starts at 1,
        // sends nothing for 0x12 and must still read as activated. With 0 or 1 the request
        // decides.
        EXPECT_EQ(karvo.IsCycleDetectionActivated(), c.cycle == 2 ? c.unitCycle != 0 : c.cycle != 0);

        const std::vector<RecordedEvent> messages = Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].text, "Saving...");
        EXPECT_EQ(messages[1].text, "Configuration saved." + c.note);
        // An empty note gives black and a sensor warning gives orange, although the save itself
        // succeeded in both cases.
        EXPECT_EQ(messages[1].colour, c.note.empty() ? evtcolour::Black : evtcolour::Orange);
        const auto read = recorder.OfKind(WorkerEvt_AfterKarvoConfigRead);
        ASSERT_EQ(read.size(), 1u);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(read[0].config.parameters[i], params[i]) << i;
        EXPECT_EQ(read[0].config.sniper_delay, 0x83);
        EXPECT_EQ(read[0].config.trigger_equalizer, 2) << "the page's value, also where the unit has none";
        EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStop).size(), 1u);
        EXPECT_FALSE(slots[KCmd_SaveConfig].IsPending());
    }
}

// A refused post must not touch the shared record, because the one already queued is still to be
// served from it. Had the second request got through, parameters[0] would be 2 instead of 1.
TEST_F(ConfigOpsTest, SavePostsOnceWhilePending) {
    SaveConfigRequest first = RequestFromUnitConfig();
    SaveConfigRequest second = first;
    second.parameters[0] = 2;
    // Stands for an abort left over from an earlier run. A successful post must clear it, or the
    // new save would be aborted before it began.
    slots[KCmd_SaveConfig].record.abort.store(1);
    EXPECT_TRUE(PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, first));
    EXPECT_EQ(slots[KCmd_SaveConfig].record.abort.load(), 0);
    EXPECT_FALSE(PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, second));
    EXPECT_EQ(saveData.parameters[0], first.parameters[0]);
    EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(ConfigOpsTest, RestoreFactorySettingsWithCoveredSensors) {
    // Factory: sensitivity 1, AUG off, AUG1 3, AUG2 2. Sensors 0 and 1 covered: the rule
    // gives sensitivity 3, AUG off, AUG1 3, AUG2 4.
    sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
        // The simulator's factory block, which the unit copies over its configuration on the 'D'
        // request. That is how 0x0F gets from 1 to 0 below without any write to it.
        for (int i = 0; i < 19; ++i) d.factory_config[i] = kUnitConfig[i];
        d.factory_config[0x02] = 1;
        d.factory_config[0x0F] = 0;
        d.factory_config[0x10] = 3;
        d.factory_config[0x11] = 2;
        // The starting values 4 and 1 match neither the factory values nor the expected result, so
        // bytes left untouched would be noticed.
        d.eeprom[0x02] = 4;
        d.eeprom[0x0F] = 1;
    });
    // 0x18 sets bits 3 and 4, which stand for sensors 0 and 1.
    CoverSensors(0x18);
    sim->ClearLog();

    ASSERT_TRUE(Post(KCmd_RestoreFactorySettings));
    ASSERT_EQ(RunUntilIdle(), 1);

    // Only settings the rule changes are written: sensitivity goes from 1 to 3 and AUG2 from 2 to
    // 4, while AUG mode 0 and AUG1 3 already fit. The first read fetches the factory values the
    // unit has just put in place, the second the corrected configuration that is shown.
    EXPECT_EQ(Requests(), (std::vector<Bytes>{{kLetterLed, A_Led_Busy}, {kLetterPrepare, 0x53}, {'D'},
                                              {kLetterRead, 0x00, 0x13}, {kLetterWrite, 0x02, 3},
                                              {kLetterWrite, 0x11, 4}, {kLetterRead, 0x00, 0x13},
                                              {kLetterLed, A_Led_Connected}}));
    const auto eeprom = Eeprom();
    EXPECT_EQ(eeprom[0x02], 3);
    EXPECT_EQ(eeprom[0x0F], 0);
    EXPECT_EQ(eeprom[0x10], 3);
    EXPECT_EQ(eeprom[0x11], 4);
    EXPECT_EQ(Kinds(), (std::vector<int>{WorkerEvt_AfterKarvoRestoreDefaultSettings, WorkerEvt_AfterKarvoConfigRead,
                                         WorkerEvt_StaticTextSetLabel,
                                         WorkerEvt_MessageErrorRestoreDefaultConfigStop}));
    EXPECT_EQ(recorder.OfKind(WorkerEvt_AfterKarvoRestoreDefaultSettings)[0].trigger.trigger_state, 0x18);
    const KarvoConfigData c = recorder.OfKind(WorkerEvt_AfterKarvoConfigRead)[0].config;
    EXPECT_FALSE(c.at_connection) << "a fill the user asked for";
    EXPECT_EQ(c.parameters[2], 3);
    EXPECT_EQ(c.aug_config2, 4);
    EXPECT_EQ(Messages().back().text, "Factory settings restored.");
    EXPECT_FALSE(slots[KCmd_RestoreFactorySettings].IsPending());
}

// Loading the defaults only fills the page. With a unit the values come from the configuration
// karvo already holds, here 1, 0, 1, 2; without one they are 2, 0, 2, 4. In neither case is a
// request sent or an EEPROM byte changed, and the operation does not wait for a connection.
TEST_F(ConfigOpsTest, DefaultSettingsWithAndWithoutUnit) {
    struct {
        bool connected;
        DefaultTriggerData want;
    } cases[] = {
        {true, {kUnitConfig[2], kUnitConfig[0x0F], kUnitConfig[0x10], kUnitConfig[0x11]}},
        {false, {2, 0, 2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connected ? "with a unit" : "without a unit");
        karvo.SetKarvoConnection(c.connected);
        recorder.Clear();
        sim->ClearLog();
        const auto before = Eeprom();
        ASSERT_TRUE(Post(KCmd_LoadDefaultSettings));
        ASSERT_EQ(RunUntilIdle(), 1);
        EXPECT_EQ(Kinds(), (std::vector<int>{WorkerEvt_AfterKarvoRestoreDefaultSettings, WorkerEvt_LoadDefaultSettings}));
        const DefaultTriggerData d = recorder.OfKind(WorkerEvt_LoadDefaultSettings)[0].defaults;
        EXPECT_EQ(d.sensitivity, c.want.sensitivity);
        EXPECT_EQ(d.aug_mode, c.want.aug_mode);
        EXPECT_EQ(d.aug_config1, c.want.aug_config1);
        EXPECT_EQ(d.aug_config2, c.want.aug_config2);
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(Eeprom(), before);
        EXPECT_FALSE(slots[KCmd_LoadDefaultSettings].IsPending());
    }
}

TEST_F(ConfigOpsTest, ClearTroubleCodes) {
    sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
        // The five bytes from 0x46 to 0x4A are the ones ReadTroubleCodesWaitsForTheConnection sees
        // requested as {0x46, 0x05}.
        for (int a = 0x46; a <= 0x4A; ++a) d.eeprom[a] = 0x2A;
    });
    // Loads the codes into karvo and proves that one is active. Without this the zeros expected in
    // the event could simply be the state before any read.
    ASSERT_EQ(karvo.Command(K_Command_Get_Errors), K_OK);
    ASSERT_TRUE(karvo.GetErrorStatus(8));
    sim->ClearLog();

    ASSERT_TRUE(Post(KCmd_ClearErrors));
    ASSERT_EQ(RunUntilIdle(), 1);
    // There is no read after the 'C' request: the cleared list is posted to the window without
    // asking the unit again.
    EXPECT_EQ(Requests(), (std::vector<Bytes>{{kLetterLed, A_Led_Busy}, {kLetterPrepare, 0x53}, {'C'},
                                              {kLetterLed, A_Led_Connected}}));
    const auto eeprom = Eeprom();
    for (int a = 0x46; a <= 0x4A; ++a) EXPECT_EQ(eeprom[a], 0) << a;
    const auto read = recorder.OfKind(WorkerEvt_AfterKarvoErrorsRead);
    ASSERT_EQ(read.size(), 1u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(read[0].errors.active[i], 0) << i;
    EXPECT_EQ(Messages().back().text, "DTC cleared successfully.");
    EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorClearErrorsStop).size(), 1u);
}

// Without a connection this operation behaves unlike those in WaitingPathAndAbort: its record is
// used up, nothing is posted again and no dialog opens, yet the slot stays pending. A second post
// is therefore refused until something clears the flag.
TEST_F(ConfigOpsTest, ReadTroubleCodesWaitsForTheConnection) {
    karvo.SetKarvoConnection(false);
    ASSERT_TRUE(Post(KCmd_ReadErrors));
    EXPECT_EQ(RunUntilIdle(), 1);
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(slots[KCmd_ReadErrors].IsPending());  // the connection clears it
    EXPECT_FALSE(Post(KCmd_ReadErrors));

    // Does by hand what the connection would do. Without it the Post() below would be refused.
    slots[KCmd_ReadErrors].SetPending(false);
    karvo.SetKarvoConnection(true);
    ASSERT_TRUE(Post(KCmd_ReadErrors));
    ASSERT_EQ(RunUntilIdle(), 1);
    EXPECT_EQ(RequestsOf(kLetterRead), (std::vector<Bytes>{{kLetterRead, 0x46, 0x05}}));
    EXPECT_EQ(Messages().back().text, "DTC read successfully.");
    EXPECT_FALSE(slots[KCmd_ReadErrors].IsPending());
}

// Post() on the slot queues a copy without marking the slot pending, as when an operation ended
// while a copy of its record was still queued. Serving it must take the record out and do nothing
// else: no event, no request, no new copy.
TEST_F(ConfigOpsTest, RecordOfAnEndedOperationIsDropped) {
    for (int32_t code : {0, 4, 6, 7}) {
        SCOPED_TRACE(code);
        slots[code].Post(queue);  // a copy whose slot is not pending
        const auto before = Eeprom();
        EXPECT_EQ(RunUntilIdle(), 1);
        EXPECT_EQ(recorder.Count(), 0u);
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(Eeprom(), before);
    }
}

// Runs the four operations that wait for a unit through the same course: one dialog however many
// passes go by, then an abort that ends the job without touching the unit's settings.
TEST_F(ConfigOpsTest, WaitingPathAndAbort) {
    struct {
        int32_t code;
        int startKind, stopKind;
        // Compared exactly, so the leading spaces are part of the expected text.
        const char* text;
        const char* aborted;
    } cases[] = {
        {KCmd_ReadConfig, WorkerEvt_MessageErrorReadConfigStart, WorkerEvt_MessageErrorReadConfigStop,
         "          KARVO is not connected.", "Read configuration aborted."},
        {KCmd_RestoreFactorySettings, WorkerEvt_MessageErrorRestoreDefaultConfigStart,
         WorkerEvt_MessageErrorRestoreDefaultConfigStop, "            KARVO is not connected.",
         "Restoring factory settings aborted."},
        {KCmd_SaveConfig, WorkerEvt_MessageErrorSaveConfigStart, WorkerEvt_MessageErrorSaveConfigStop,
         "      KARVO is not connected.", "Save aborted."},
        {KCmd_ClearErrors, WorkerEvt_MessageErrorClearErrorsStart, WorkerEvt_MessageErrorClearErrorsStop,
         "   KARVO is not connected.", "Clearing DTC aborted."},
    };
    UnitAway();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        karvo.SetCommunitationErrorState(false);
        // The case before left the LED at A_Led_Error, as an abort does not set it back. Starting
        // again from the connected colour makes the single change to the error colour visible, and
        // doing it before ClearLog() keeps this request out of the count.
        karvo.Set_Led_Color(A_Led_Connected);
        recorder.Clear();
        sim->ClearLog();
        const auto before = Eeprom();
        // Post() does not fill the save record, so the save case needs it set here. The other
        // cases ignore it.
        saveData = RequestFromUnitConfig();

        ASSERT_TRUE(Post(c.code));
        // Each pass takes the record out and posts it again, so one record remains after five
        // passes. The dialog, the emptied label and the LED change must still happen once, which
        // is what OnceFlag() stands for.
        for (int pass = 0; pass < 5; ++pass) ASSERT_TRUE(Pass());
        EXPECT_EQ(Queued().size(), 1u);

        const auto starts = recorder.OfKind(c.startKind);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].text, c.text);
        const auto cleared = Messages();
        ASSERT_EQ(cleared.size(), 1u);
        EXPECT_EQ(cleared[0].text, "");
        EXPECT_EQ(RequestsOf(kLetterLed), (std::vector<Bytes>{{kLetterLed, A_Led_Error}}));
        EXPECT_TRUE(ops->OnceFlag(c.code));

        // Abort: the dialog sets the slot's byte; the copy in the queue still has none,
        // the one it re-posts carries it.
        slots[c.code].SetAbort();
        ASSERT_TRUE(Pass());
        EXPECT_TRUE(recorder.OfKind(c.stopKind).empty());
        // The abort takes two passes. The first serves a copy made before SetAbort(), so it still
        // waits, but the copy it posts takes over the slot's byte. The second sees that byte and
        // ends the job.
        ASSERT_TRUE(Pass());
        EXPECT_EQ(Messages().back().text, c.aborted);
        EXPECT_EQ(Messages().back().colour, evtcolour::Black);
        EXPECT_EQ(recorder.OfKind(c.stopKind).size(), 1u);
        EXPECT_EQ(recorder.OfKind(c.startKind).size(), 1u);
        EXPECT_FALSE(slots[c.code].IsPending());
        // The flag has to fall with the job, or the next wait of the same operation would open no
        // dialog.
        EXPECT_FALSE(ops->OnceFlag(c.code));
        EXPECT_FALSE(karvo.GetCommunitationErrorState());
        EXPECT_FALSE(Pass());

        EXPECT_EQ(RequestsOf(kLetterLed).size(), 1u);
        EXPECT_TRUE(RequestsOf(kLetterWrite).empty());
        EXPECT_EQ(Eeprom(), before);
    }
}

TEST_F(ConfigOpsTest, NoFirmwareEndingClosesTheDialog) {
    UnitAway();
    ASSERT_TRUE(Post(KCmd_ReadConfig));
    ASSERT_TRUE(Pass());
    ASSERT_EQ(recorder.OfKind(WorkerEvt_MessageErrorReadConfigStart).size(), 1u);

    // Only the connection flag comes back; UnitAway() also cleared the software flag, and that
    // stays down. The operation must then end with its message instead of waiting on, since a
    // connected unit without usable firmware will not change by waiting.
    karvo.SetKarvoConnection(true);  // a unit whose firmware is not usable
    ASSERT_TRUE(Pass());
    EXPECT_EQ(Messages().back().text, "Upgrade KARVO software before reading configuration.");
    EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorReadConfigStop).size(), 1u);
    EXPECT_FALSE(ops->OnceFlag(KCmd_ReadConfig));
    EXPECT_FALSE(slots[KCmd_ReadConfig].IsPending());
    EXPECT_FALSE(Pass());

    // The next wait of the same operation opens its dialog again.
    karvo.SetKarvoConnection(false);
    // The recorder has not been cleared since the first wait, so the second dialog brings the
    // count to 2.
    ASSERT_TRUE(Post(KCmd_ReadConfig));
    ASSERT_TRUE(Pass());
    EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorReadConfigStart).size(), 2u);
}

// A save that breaks off in the middle: the first pass fails at address 3 and takes the unit down,
// the next ones wait, and the pass after the unit's return writes the whole record again.
TEST_F(ConfigOpsTest, LineFailureAtTheWriteOfParameterThree) {
    // The unit's EEPROM fails at address 3, through all the tries of the write.
    karvosim::EepromFault fault;
    fault.address = 3;
    sim->AddEepromFault(fault);

    SaveConfigRequest r = RequestFromUnitConfig();
    const uint8_t params[11] = {2, 5, 3, 2, 2, 4, 1, 1, 3, 2, 1};
    for (int i = 0; i < 11; ++i) r.parameters[i] = params[i];
    ASSERT_TRUE(PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, r));
    ASSERT_TRUE(Pass());

    // Three tries at address 3, after which parameters 4 to 10 are left out. Neither 0x12 nor 0x0B
    // appears among the extra settings because the request equals the unit's bytes there.
    std::vector<Write> want = {{0, 2}, {1, 5}, {2, 3}, {3, 2}, {3, 2}, {3, 2}};
    for (const Write& w : std::vector<Write>{{0x0C, 0}, {0x0D, 0}, {0x0F, 0}, {0x10, 1}, {0x11, 2}, {0x0E, 1}})
        want.push_back(w);  // the extra settings are still tried
    EXPECT_EQ(Writes(), want);
    // karvo's own copy follows only the writes that went through: 0 to 2 are new, 3 still has the
    // unit's 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(karvo.GetConfigParameter(static_cast<Parameter>(i)), params[i]);
    EXPECT_EQ(karvo.GetConfigParameter(Parameter_BATTERYPROTECTION), kUnitConfig[3]);
    {
        const auto eeprom = Eeprom();
        for (uint8_t i = 0; i < 11; ++i) EXPECT_EQ(eeprom[i], i < 3 ? params[i] : kUnitConfig[i]) << int(i);
    }

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Error during saving configuration.");
    EXPECT_EQ(messages[1].colour, evtcolour::Red);
    // One failed save means one disconnect, even though more settings were tried after the
    // failure.
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(recorder.LastLabel(FrameIds::ID_STATICTEXT69), "Disconnected");
    const auto starts = recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].text, "Error during saving configuration.");
    EXPECT_TRUE(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStop).empty());
    // The job is not over: the record is back in the queue and the slot stays pending, so the save
    // goes on when the unit returns and a second one cannot be posted meanwhile.
    EXPECT_EQ(Queued().size(), 1u);
    EXPECT_TRUE(slots[KCmd_SaveConfig].IsPending());

    // While the unit is away the save waits with one record.
    for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(Pass());
    EXPECT_EQ(Queued().size(), 1u);
    EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStart).size(), 1u);

    // The unit is back: the whole save runs once and the dialog closes.
    UnitConnected("T1.9");
    sim->ClearLog();
    recorder.Clear();
    EXPECT_EQ(RunUntilIdle(), 1);
    EXPECT_EQ(RequestsOf(kLetterPrepare).size(), 1u);
    std::vector<Write> all;
    // The repeated save starts again at address 0 and does not resume at 3, so parameters 0 to 2
    // are written a second time.
    for (uint8_t i = 0; i < 11; ++i) all.push_back({i, params[i]});
    for (const Write& w : std::vector<Write>{{0x0C, 0}, {0x0D, 0}, {0x0F, 0}, {0x10, 1}, {0x11, 2}, {0x0E, 1}})
        all.push_back(w);
    EXPECT_EQ(Writes(), all);
    EXPECT_EQ(Messages().back().text, "Configuration saved.");
    EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStop).size(), 1u);
    EXPECT_FALSE(slots[KCmd_SaveConfig].IsPending());
    EXPECT_FALSE(ops->OnceFlag(KCmd_SaveConfig));
    EXPECT_FALSE(Pass());
    const auto eeprom = Eeprom();
    for (uint8_t i = 0; i < 11; ++i) EXPECT_EQ(eeprom[i], params[i]) << int(i);
}

// A second failure within the same save must not post a second record or open a second dialog.
TEST_F(ConfigOpsTest, FailedExtraSettingAfterAFailedParameterAddsNoCopy) {
    // Parameter 0 fails, and so does everything after it.
    karvosim::Fault silence;
    silence.kind = karvosim::FaultKind::Silence;
    silence.command = kLetterWrite;
    // With -1 the fault does not run out, so the extra settings meet it too.
    silence.count = -1;
    sim->AddFault(silence);
    ASSERT_TRUE(PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, RequestFromUnitConfig()));
    ASSERT_TRUE(Pass());
    EXPECT_EQ(Queued().size(), 1u);
    EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStart).size(), 1u);
    // The parameter write and the rifle type, the first extra setting that writes.
    EXPECT_EQ(Writes().size(), 6u);
}

// The unit's bytes for a save record as the unit must hold them afterwards (firmware
// 1.9: the equalizer too).
std::vector<Write> Held(const SaveConfigRequest& r) {
    // Lists every address of the record, including 0x0B and 0x12 when a save would skip them as
    // unchanged. It holds for a cycle detection of 0 or 1 only, since a 2 is never written.
    std::vector<Write> out;
    for (uint8_t i = 0; i < 11; ++i) out.push_back({i, r.parameters[i]});
    out.push_back({0x0B, r.block_shot});
    out.push_back({0x0C, r.rifle_type});
    out.push_back({0x0D, r.sniper_delay});
    out.push_back({0x0E, r.trigger_equalizer});
    out.push_back({0x0F, r.aug_mode});
    out.push_back({0x10, r.aug_config1});
    out.push_back({0x11, r.aug_config2});
    out.push_back({0x12, r.cycle_detection});
    return out;
}
// Takes the addresses from Held() and the values from the EEPROM, so the two lists line up and a
// mismatch prints the address. If the write of AUG1 = 3 were lost, Held() would give {0x10, 3} and
// this {0x10, 1}.
std::vector<Write> HeldBy(const std::array<uint8_t, 256>& eeprom, const SaveConfigRequest& r) {
    std::vector<Write> out;
    for (const Write& w : Held(r)) out.push_back({w.address, eeprom[w.address]});
    return out;
}

TEST_F(ConfigOpsTest, SaveIsReportedOnlyWhenTheUnitHoldsTheRecord) {
    // Acknowledgements that come late stay on the line while the writes go on: the late
    // "OK" of one write can arrive while the next write waits for its own, and a write the
    // unit never answered then looks acknowledged.
    auto late = [](int address) {
        karvosim::EepromFault f;
        f.address = address;
        f.kind = karvosim::FaultKind::LateReply;
        f.delay_ms = 300;
        f.stores = true;  // written, only acknowledged late
        return f;
    };
    auto lost = [](int address) {
        karvosim::EepromFault f;
        f.address = address;
        return f;
    };
    // Fails the read request through three tries, so the writes arrive but the save cannot confirm
    // them.
    karvosim::CommandFault unread;
    unread.command = kLetterRead;
    unread.tries = 3;
    struct Case {
        const char* what;
        std::vector<karvosim::EepromFault> faults;
        std::vector<karvosim::CommandFault> commandFaults;
    } cases[] = {
        {"3 and 4 late, both tries of 5 lost", {late(3), late(4), lost(5)}, {}},
        {"sniper delay and AUG mode late, AUG1 lost", {late(0x0D), late(0x0F), lost(0x10)}, {}},
        {"10 late, cycle detection lost", {late(9), late(10), lost(0x12)}, {}},
        {"every write acknowledged, the configuration not read back", {}, {unread}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->ClearFaults();
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) {
            d.mode = karvosim::DeviceMode::Program;
            for (int i = 0; i < 19; ++i) d.eeprom[i] = kUnitConfig[i];
        });
        UnitConnected("T1.9");
        recorder.Clear();
        disconnects = 0;

        SaveConfigRequest r = RequestFromUnitConfig();
        const uint8_t params[11] = {2, 5, 3, 2, 2, 4, 1, 1, 3, 2, 1};
        for (int i = 0; i < 11; ++i) r.parameters[i] = params[i];
        // These values differ from the unit's. Cycle detection in particular must change from 1 to
        // 0, or no write to 0x12 would be sent for the third case to lose.
        r.cycle_detection = 0;
        r.sniper_delay = 0x83;
        r.aug_config1 = 3;
        r.trigger_equalizer = 2;
        // What the unit holds whenever the save is reported.
        std::vector<std::vector<Write>> at_success;
        // Takes the unit's bytes at the very moment success is announced. Looking after the pass
        // would miss a report made too early and put right later.
        recorder.OnEvent([&](const RecordedEvent& e) {
            if (e.kind == WorkerEvt_StaticTextSetLabel && e.control == FrameIds::ID_STATICTEXT70 &&
                e.text == "Configuration saved.")
                at_success.push_back(HeldBy(Eeprom(), r));
        });
        // The faults go in only now, because UnitConnected() above reads the configuration and
        // would otherwise run into the read fault meant for the read-back.
        for (const karvosim::EepromFault& f : c.faults) sim->AddEepromFault(f);
        for (const karvosim::CommandFault& f : c.commandFaults) sim->AddCommandFault(f);
        ASSERT_TRUE(PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, r));
        ASSERT_TRUE(Pass());
        // Every case loses a write or the read-back: never reported, whatever the unit holds.
        for (const std::vector<Write>& held : at_success) EXPECT_EQ(held, Held(r)) << "reported saved";
        ASSERT_TRUE(at_success.empty());

        // The failed write's road: the dialog, the red line, the unit taken down.
        const auto starts = recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStart);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].text, "Error during saving configuration.");
        EXPECT_EQ(Messages().back().text, "Error during saving configuration.");
        EXPECT_EQ(Messages().back().colour, evtcolour::Red);
        EXPECT_EQ(disconnects, 1);
        EXPECT_TRUE(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStop).empty());
        EXPECT_TRUE(slots[KCmd_SaveConfig].IsPending());
        EXPECT_EQ(Queued().size(), 1u);

        // The unit is back: the whole save runs again and repairs it.
        sim->ClearFaults();
        UnitConnected("T1.9");
        // The record left in the queue is enough; nothing is posted again from outside. This run
        // fills at_success for the first time.
        EXPECT_EQ(RunUntilIdle(), 1);
        ASSERT_EQ(at_success.size(), 1u);
        EXPECT_EQ(at_success[0], Held(r));
        EXPECT_EQ(HeldBy(Eeprom(), r), Held(r));
        EXPECT_EQ(recorder.OfKind(WorkerEvt_MessageErrorSaveConfigStop).size(), 1u);
        EXPECT_FALSE(slots[KCmd_SaveConfig].IsPending());
        EXPECT_FALSE(ops->OnceFlag(KCmd_SaveConfig));
        EXPECT_FALSE(Pass());
        // The hook refers to r and at_success, which end with this round of the loop, so it must
        // be taken off before they go.
        recorder.OnEvent(nullptr);
    }
}

TEST_F(ConfigOpsTest, SaveReadsItsNoteBeforeTheJobEnds) {
    // The moment the job ends the window may take the record for the next Save.
    SaveConfigRequest first = RequestFromUnitConfig();
    first.note = " TRIGGER WARNING - Covered sensor (3)";
    SaveConfigRequest next = first;
    next.note = " TRIGGER WARNING - Covered sensor (AUG2: 5)";
    bool taken = false;
    // Plays the window: at the first event that finds the slot free, it posts the next save, which
    // overwrites the shared record. The taken flag keeps this to one post. If the operation read
    // the note after releasing the slot, the saved message would carry the AUG2 text.
    recorder.OnEvent([&](const RecordedEvent&) {
        if (!taken && !slots[KCmd_SaveConfig].IsPending())
            taken = PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, next);
    });
    ASSERT_TRUE(PostSaveRequestIfIdle(slots[KCmd_SaveConfig], queue, first));
    // Serves the first save only. The second stays in the queue, so the two messages below both
    // belong to the first.
    ASSERT_TRUE(Pass());
    recorder.OnEvent(nullptr);
    // Proves that the hook did find the slot free during the pass; otherwise the checks below
    // would show nothing about the order.
    ASSERT_TRUE(taken);
    const auto saved = Messages();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].text, "Configuration saved." + first.note);
    EXPECT_EQ(saved[1].colour, evtcolour::Orange);
}

}  // namespace
}  // namespace voka
