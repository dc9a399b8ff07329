// Widget-free decisions of the worker: upload step pacing, adapter version reply,
// adapter line health, and the look tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "events.h"
#include "helpers.h"
#include "look_tables.h"
#include "worker_rules.h"

// ---------------------------------------------------------------------------
// Event types

TEST(WorkerEventTypes, FortyFourTypesCreatedInTableOrder) {
    // Valid indices run from 0 to 43; one step beyond either end gives null instead of reading
    // outside the table.
    ASSERT_NE(WorkerEventAt(0), nullptr);
    EXPECT_EQ(WorkerEventAt(-1), nullptr);
    EXPECT_EQ(WorkerEventAt(44), nullptr);
    // wxWidgets hands out event type numbers at run time, so the checks use distances from the
    // first type and not fixed values.
    const wxEventType first = MY_EVT_STATIC_TEXT_SET_LABEL;
    for (int k = 0; k < kWorkerEventTypeCount; ++k) {
        const WorkerEventInfo* info = WorkerEventAt(k);
        ASSERT_NE(info, nullptr);
        // Requires consecutive numbers: the types are created in table order with no other type
        // created in between. The next check makes WorkerEventIndex the exact inverse of
        // WorkerEventAt.
        EXPECT_EQ(*info->type, first + k) << info->name;
        EXPECT_EQ(WorkerEventIndex(*info->type), k);
    }
    // The loop would also pass if table and creation order were changed together; these named
    // positions pin single entries.
    EXPECT_EQ(MY_EVT_LOAD_DEFAULT_SETTINGS, first + 43);
    EXPECT_EQ(MY_EVT_CLOSE_APP, first + 42);
    EXPECT_EQ(MY_EVT_AFTER_USB_DROMO_CONNECT, first + 25);
    EXPECT_STREQ(WorkerEventAt(30)->name, "MY_EVT_MESSAGE_ERROR_SAVE_CONFIG_START");
    // A type outside the table gives -1, so callers can tell it from index 0.
    EXPECT_EQ(WorkerEventIndex(wxEVT_BUTTON), -1);
}

TEST(WorkerEventTypes, PayloadsAreZeroedWhenAllocated) {
    KarvoConnectData* c = NewWorkerPayload<KarvoConnectData>();
    EXPECT_EQ(c->device, 0);
    EXPECT_FALSE(c->software_ok);
    // A sum is enough to spot one stray value, though values that cancel each other out would
    // pass.
    EXPECT_EQ(c->trigger_state + c->sensitivity + c->aug_mode + c->aug_config1 + c->aug_config2, 0);
    KarvoConfigData* k = NewWorkerPayload<KarvoConfigData>();
    for (uint8_t b : k->parameters) EXPECT_EQ(b, 0);
    // Read after both allocations, so freeing the two payloads must lower the count by exactly
    // two.
    long before = WorkerPayloadsOutstanding();
    // The event index tells the function which payload type it is to free: 23 goes with
    // KarvoConnectData here and 10 with KarvoConfigData. Index and pointer must match, as the
    // pointer's own type is not what selects it.
    FreeWorkerPayload(23, c);
    FreeWorkerPayload(10, k);
    EXPECT_EQ(WorkerPayloadsOutstanding(), before - 2);
}

// ---------------------------------------------------------------------------
// Upload step pacing, driven like the worker loop: one record per pass from a queue
// that other commands keep filling, the step itself scripted.

namespace {

// Replays a list of delays in place of a real upload and notes when each step ran. The timer is
// borrowed and must be set before the first step.
struct ScriptedUpload {
    std::vector<uint32_t> delays;  // delay returned by each step; the last step ends it
    std::vector<int64_t> ran_at;   // when each step ran
    EvtTimer* timer = nullptr;

    uint32_t Step() {
        ran_at.push_back(monotonicTimeMillis());
        size_t i = ran_at.size() - 1;
        // Has to happen inside the step, because the gate looks at the timer afterwards to decide
        // whether another step follows. With five delays the fifth call (i = 4) stops it.
        if (i + 1 >= delays.size()) timer->Stop();  // final state: the upload ends
        // A step too many returns 0 but is still recorded in ran_at, so the size check of the test
        // catches it.
        return i < delays.size() ? delays[i] : 0;
    }
};

// Runs `passes` loop passes. Every tenth pass a burst of `burst` foreign records is
// queued ahead of the worker's own post. Returns the largest number of step records that
// were queued at once.
int RunPasses(int passes, int burst, EvtTimer& timer, UploadStepGate& gate,
              ScriptedUpload& up, std::deque<int>& queue) {
    int most = 0;
    for (int p = 0; p < passes; ++p) {
        // Passes 0, 10, 20 and so on add the burst. With 9 foreign records per ten passes one pass
        // in ten is left for a step record, so the queue does not grow and 300 passes still leave
        // room for 30 steps.
        if (p % 10 == 0)
            for (int i = 0; i < burst; ++i) queue.push_back(0);
        // One record per pass at most, so a step record may wait behind a whole burst.
        if (!queue.empty()) {
            int rec = queue.front();
            queue.pop_front();
            // Code 8 is the step record; the foreign records (0) just use up their pass.
            if (rec == 8) gate.Serve(timer, [&] { return up.Step(); });
        }
        // Polled in every pass, also while a step record waits behind others; that is when a
        // missing outstanding check would add a second one.
        gate.Poll(timer, [&] { queue.push_back(8); });
        // Counted right after the poll, when a duplicate would be in the queue.
        most = std::max<int>(most, std::count(queue.begin(), queue.end(), 8));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return most;
}

}  // namespace

TEST(UploadStepGate, OneStepRecordOutstandingAndDelaysKeptUnderLoad) {
    struct Case {
        int burst;
    } cases[] = {{0}, {4}, {9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.burst);
        EvtTimer timer;
        UploadStepGate gate;
        ScriptedUpload up;
        up.timer = &timer;
        // The last value, 10, is returned by the step that ends the upload and is not waited for.
        // The others add up to at least 55 ms between the first step and the last.
        up.delays = {20, 5, 30, 0, 10};
        std::deque<int> queue;
        timer.Start(0);
        int most = RunPasses(300, c.burst, timer, gate, up, queue);
        EXPECT_LE(most, 1);
        // An ASSERT, because the loop below uses the same index for both vectors.
        ASSERT_EQ(up.ran_at.size(), up.delays.size()) << "every step ran once, none after the last";
        // The gap before step i is held against the delay returned by step i - 1: step 3 must run
        // at least 30 ms after step 2. There is no upper limit, since the foreign records may hold
        // a step back.
        for (size_t i = 1; i < up.ran_at.size(); ++i)
            EXPECT_GE(up.ran_at[i] - up.ran_at[i - 1], static_cast<int64_t>(up.delays[i - 1]))
                << "step " << i << " ran before the delay of step " << i - 1;
        EXPECT_FALSE(timer.IsRunning());
    }
}

TEST(UploadStepGate, StepRecordArrivingAfterTheUploadEndedIsDropped) {
    EvtTimer timer;
    UploadStepGate gate;
    int steps = 0;
    timer.Start(0);
    // Gives the timer started with 0 time to become due, so that the first poll posts.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    std::deque<int> queue;
    EXPECT_TRUE(gate.Poll(timer, [&] { queue.push_back(8); }));
    EXPECT_FALSE(gate.Poll(timer, [&] { queue.push_back(8); })) << "a second record while one is queued";
    timer.Stop();  // the upload ended (or was ended) while the record waited
    // The record is used up without running its step. The outstanding mark is cleared all the
    // same; otherwise no later upload could post a record.
    EXPECT_FALSE(gate.Serve(timer, [&] { ++steps; return 0u; }));
    EXPECT_EQ(steps, 0);
    EXPECT_FALSE(gate.Outstanding());
    // Nothing is outstanding any more, so this refusal comes from the stopped timer alone.
    EXPECT_FALSE(gate.Poll(timer, [&] { queue.push_back(8); })) << "stopped timer posts nothing";
}

TEST(UploadStepGate, StepRecordBeforeItsDelayIsDroppedAndRepostedLater) {
    EvtTimer timer;
    UploadStepGate gate;
    int steps = 0;
    timer.Start(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // The poster is empty because this test needs just the gate's mark, not a queue.
    ASSERT_TRUE(gate.Poll(timer, [] {}));
    // The upload was started again (delay 0 then a long first step) before the record came.
    timer.Start(10000);
    // The record belongs to the earlier start; running it now would begin a step almost 10 seconds
    // too early.
    EXPECT_FALSE(gate.Serve(timer, [&] { ++steps; return 0u; }));
    EXPECT_EQ(steps, 0);
    // Dropping the record leaves the timer running, so the step is not lost: a later poll can post
    // it once the time has come.
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_FALSE(gate.Poll(timer, [] {})) << "not fired yet";
}

// A step that asks for no delay queues its successor itself: one pass per such step,
// still never two records outstanding, and no record when the step ended the upload or
// asked for a delay.
TEST(UploadStepGate, StepWithoutDelayQueuesTheNextRecordAtOnce) {
    struct Case {
        const char* name;
        uint32_t delay;
        bool ends;
        bool posts;
    } cases[] = {
        {"no delay, goes on", 0, false, true},
        {"no delay, upload ended", 0, true, false},
        {"a delay", 5, false, false},
    };
    // Each round brings one record into the outstanding state, takes it from the queue and serves
    // it with the scripted outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvtTimer timer;
        UploadStepGate gate;
        timer.Start(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::deque<int> queue;
        ASSERT_TRUE(gate.Poll(timer, [&] { queue.push_back(8); }));
        queue.pop_front();
        EXPECT_TRUE(gate.Serve(
            timer,
            [&] {
                // The end is signalled by stopping the timer and not by the returned delay, so a 0
                // from a finished upload must not queue a successor.
                if (c.ends) timer.Stop();
                return c.delay;
            },
            [&] { queue.push_back(8); }));
        // Just the first row leaves a record here: the second ended the upload, and the third has
        // to wait 5 ms for a poll.
        EXPECT_EQ(queue.size(), c.posts ? 1u : 0u);
        EXPECT_EQ(gate.Outstanding(), c.posts);
        // Longer than the 5 ms of the third row, so its timer is due by the next poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        // Poll may post for the delayed row, taking its queue from 0 to 1. It must refuse in the
        // first row, where the successor is already outstanding.
        EXPECT_FALSE(gate.Poll(timer, [&] { queue.push_back(8); }) && c.posts) << "a second record";
        EXPECT_LE(queue.size(), 1u);
    }
}

TEST(UploadStepGate, RecordsPostedAtOnceKeepOnePassPerStepAndTheDelays) {
    // Steps of no delay among delayed ones, served one record per pass as the loop does.
    EvtTimer timer;
    UploadStepGate gate;
    std::vector<uint32_t> delays = {0, 0, 0, 0, 15, 0, 0, 0, 0, 0};
    std::vector<int64_t> ran_at;
    std::deque<int> queue;
    int passes = 0;
    timer.Start(0);
    // The limit of 200 passes ends the test if the upload never stops its timer.
    for (; passes < 200 && timer.IsRunning(); ++passes) {
        if (!queue.empty()) {
            // Taken out before Serve, which may put the successor into the same queue; the other
            // order could remove the wrong record.
            queue.pop_front();
            gate.Serve(
                timer,
                [&] {
                    ran_at.push_back(monotonicTimeMillis());
                    if (ran_at.size() >= delays.size()) timer.Stop();
                    // The time was added just above, so size() - 1 is the index of the current
                    // step; the fifth step (index 4) returns 15.
                    return delays[ran_at.size() - 1];
                },
                [&] { queue.push_back(8); });
        }
        // Needed for the first record and for the one after the 15 ms delay; the other successors
        // are queued by Serve itself.
        gate.Poll(timer, [&] { queue.push_back(8); });
        EXPECT_LE(queue.size(), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(ran_at.size(), delays.size());
    for (size_t i = 1; i < ran_at.size(); ++i)
        EXPECT_GE(ran_at[i] - ran_at[i - 1], static_cast<int64_t>(delays[i - 1])) << "step " << i;
    // Nine steps without delay take one pass each, not two; the delayed one about 8.
    EXPECT_LE(passes, 30);
}

// ---------------------------------------------------------------------------
// Adapter version reply

TEST(AdapterVersion, ClassifiedByNumberFirstThenByKindLetter) {
    // The number is judged first: "p0.1", "P0.1" and "T0.1" all lead to AskLed, although T is
    // otherwise unknown. "p0.10" does too, so the number is not compared as plain text. For other
    // numbers the letter decides, and its case matters: p is a program, P a bootloader.
    struct Case {
        const char* version;
        AdapterVersionClass::Kind kind;
        const char* number;
        int state;
        uint32_t delay;
    } cases[] = {
        {"p1.2", AdapterVersionClass::Program, "1.2", CommandProgConnect_Get_Serial, 50},
        {"P1.0", AdapterVersionClass::Bootloader, "1.0", CommandProgConnect_Get_Serial, 50},
        {"p0.1", AdapterVersionClass::AskLed, "0.1", CommandProgConnect_Check_Programmer_State, 50},
        {"P0.1", AdapterVersionClass::AskLed, "0.1", CommandProgConnect_Check_Programmer_State, 50},
        {"T0.1", AdapterVersionClass::AskLed, "0.1", CommandProgConnect_Check_Programmer_State, 50},
        {"p0.10", AdapterVersionClass::AskLed, "0.10", CommandProgConnect_Check_Programmer_State, 50},
        {"T1.0", AdapterVersionClass::Unknown, "1.0", CommandProgConnect_Lost, 0},
        {"", AdapterVersionClass::Unknown, "", CommandProgConnect_Lost, 0},
        {"p", AdapterVersionClass::Program, "", CommandProgConnect_Get_Serial, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        AdapterVersionClass v = ClassifyAdapterVersion(c.version);
        EXPECT_EQ(v.kind, c.kind);
        // The text after the letter is kept as received: "0.10" is not shortened to "0.1", and a
        // lone "p" gives an empty number.
        EXPECT_EQ(v.number_text, c.number);
        // An unknown reply goes to the lost state with no delay; the recognised ones continue
        // after 50.
        EXPECT_EQ(v.next_state, c.state);
        EXPECT_EQ(v.delay_ms, c.delay);
    }
}

// ---------------------------------------------------------------------------
// Adapter line health

namespace {
// Owns both ends of a pseudo-terminal and closes them at scope end. A value of -1 marks an end
// that is not open, and an empty name shows that opening failed.
struct Pty {
    int master = -1, slave = -1;
    std::string name;
    Pty() {
        char n[128];
        if (openpty(&master, &slave, n, nullptr, nullptr) == 0) name = n;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};
}  // namespace

TEST(AdapterLine, DeadWhenHungUpReplacedOrMissing) {
    Pty a, b;
    ASSERT_FALSE(a.name.empty());
    ASSERT_FALSE(b.name.empty());
    // A link gives the line a fixed path whose target can be exchanged, which imitates a device
    // that comes back under the same name.
    std::string link = ::testing::TempDir() + "/voka-adapter-link";
    // Removes a link left by an earlier run, with which symlink would fail.
    unlink(link.c_str());
    ASSERT_EQ(symlink(a.name.c_str(), link.c_str()), 0);
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    EXPECT_FALSE(AdapterLineIsDead(fd, link)) << "open line behind its own node";
    // Without an open descriptor the line counts as dead even though the path exists.
    EXPECT_TRUE(AdapterLineIsDead(-1, link));

    // Same name, other device: an unplug and replug that gave the same path.
    unlink(link.c_str());
    ASSERT_EQ(symlink(b.name.c_str(), link.c_str()), 0);
    // The descriptor still works and the path still exists, but they now lead to different
    // devices. Checking either one alone would miss this.
    EXPECT_TRUE(AdapterLineIsDead(fd, link));

    unlink(link.c_str());
    EXPECT_TRUE(AdapterLineIsDead(fd, link)) << "node gone";

    ASSERT_EQ(symlink(a.name.c_str(), link.c_str()), 0);
    // Alive again once the path leads back to the open device, so the verdict is worked out anew
    // on each call and not remembered.
    EXPECT_FALSE(AdapterLineIsDead(fd, link));
    close(a.master);  // the far end went away: the line hangs up
    // Keeps the destructor from closing the same number again, which by then might belong to
    // another file.
    a.master = -1;
    EXPECT_TRUE(AdapterLineIsDead(fd, link));
    close(fd);
    unlink(link.c_str());
}

// ---------------------------------------------------------------------------
// Looks

namespace {
// Gives each code its own text, so a name that lands on the wrong label is noticed.
std::string Name(unsigned code) { return "N" + std::to_string(code); }
int Count(const std::vector<LookStep>& s, LookKind k) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [k](const LookStep& x) { return x.kind == k; }));
}
// Returns the first step that matches both kind and control, or null. The pointer leads into the
// vector and is valid only while that vector lives unchanged.
const LookStep* Find(const std::vector<LookStep>& s, LookKind k, const std::string& control) {
    for (const LookStep& x : s)
        if (x.kind == k && x.control == control) return &x;
    return nullptr;
}
}  // namespace

TEST(Looks, UnitLookCountsAndOrder) {
    // The counts add up to the totals: 44 + 1 + 3 = 48 when connected and 44 + 2 + 1 + 1 + 30 = 78
    // when not. A step of a kind not counted here would therefore break the total.
    struct Case {
        bool connected;
        size_t total;
        int labels, buttons, combo_enable, combo_clear, boxes, panels;
    } cases[] = {
        {true, 48, 44, 1, 0, 0, 3, 0},
        {false, 78, 44, 2, 1, 1, 0, 30},
    };
    for (const Case& c : cases) {
        // The cycle flag changes the texts of two labels but none of the counts.
        for (bool cycle : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.connected << cycle);
            auto s = UnitLookSteps(c.connected, cycle, Name);
            EXPECT_EQ(s.size(), c.total);
            EXPECT_EQ(Count(s, LookKind::Label), c.labels);
            EXPECT_EQ(Count(s, LookKind::ButtonEnable), c.buttons);
            EXPECT_EQ(Count(s, LookKind::ComboEnable), c.combo_enable);
            EXPECT_EQ(Count(s, LookKind::ComboClear), c.combo_clear);
            EXPECT_EQ(Count(s, LookKind::BoxColour), c.boxes);
            EXPECT_EQ(Count(s, LookKind::PanelColour), c.panels);
            EXPECT_EQ(s.front().control, "ID_STATICTEXT43");
            EXPECT_EQ(s.front().label, "-");
            EXPECT_EQ(s.front().colour, evtcolour::Black);
            EXPECT_EQ(s[1].control, "ID_BUTTON1");
            EXPECT_EQ(s[1].enable, c.connected);
            // Captions turn grey without a unit, while the first label stays black in both looks.
            EvtColour caption = c.connected ? evtcolour::Black : evtcolour::Grey;
            const LookStep* gear1 = Find(s, LookKind::Label, "ID_STATICTEXT37");
            const LookStep* gear2 = Find(s, LookKind::Label, "ID_STATICTEXT51");
            ASSERT_TRUE(gear1 && gear2);
            // The spaces before N/A are part of the expected text; without the cycle the second
            // label is emptied, not left alone.
            EXPECT_EQ(gear1->label, cycle ? "YES" : "     N/A");
            EXPECT_EQ(gear2->label, cycle ? "NO" : "");
            EXPECT_EQ(gear1->colour, caption);
            for (unsigned code = 0; code < 30; ++code) {
                const LookStep* l = Find(s, LookKind::Label, ErrorLabelName(code));
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(l->label, Name(code));
                EXPECT_EQ(l->colour, caption);
            }
        }
    }
}

TEST(Looks, DisconnectedUnitLookEmptiesVersionsAndWhitensAllPanelsLast) {
    auto s = UnitLookSteps(false, true, Name);
    ASSERT_EQ(s.size(), 78u);
    // The first five steps are checked by position, since the order itself is part of the rule.
    EXPECT_EQ(s[2].kind, LookKind::ButtonEnable);
    EXPECT_EQ(s[2].control, "ID_BUTTON8");
    EXPECT_FALSE(s[2].enable);
    EXPECT_EQ(s[3].kind, LookKind::ComboEnable);
    EXPECT_EQ(s[4].kind, LookKind::ComboClear);
    EXPECT_EQ(s[4].control, "ID_COMBOBOX1");
    for (unsigned code = 0; code < 30; ++code) {
        // The 30 panels fill the end of the list, positions 48 to 77, in code order.
        const LookStep& p = s[48 + code];
        EXPECT_EQ(p.kind, LookKind::PanelColour);
        EXPECT_EQ(p.control, ErrorPanelName(code));
        EXPECT_EQ(p.colour, evtcolour::White);
    }
    // Captions in the order of the page: selector, trigger sense, trigger sensors.
    std::vector<std::string> order;
    // Keeps the labels alone, so the order can be compared without regard to the steps in between.
    for (const LookStep& x : s)
        if (x.kind == LookKind::Label) order.push_back(x.control);
    std::vector<std::string> expect = {"ID_STATICTEXT43", "ID_STATICTEXT37", "ID_STATICTEXT51",
        "ID_STATICTEXT52", "ID_STATICTEXT53", "ID_STATICTEXT54", "ID_STATICTEXT38", "ID_STATICTEXT125",
        "ID_STATICTEXT126", "ID_STATICTEXT60", "ID_STATICTEXT61", "ID_STATICTEXT62", "ID_STATICTEXT63",
        "ID_STATICTEXT64"};
    // Guards the iterator arithmetic below. The 14 captions listed here and the 30 error labels
    // make up the 44 labels of the look.
    ASSERT_GE(order.size(), expect.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + expect.size()), expect);
}

TEST(Looks, ConnectedUnitLookColoursTheThreeSensorBoxesBlack) {
    auto s = UnitLookSteps(true, false, Name);
    for (const char* box : {"ID_STATICBOX9", "ID_STATICBOX10", "ID_STATICBOX11"}) {
        const LookStep* b = Find(s, LookKind::BoxColour, box);
        ASSERT_NE(b, nullptr) << box;
        EXPECT_EQ(b->colour, evtcolour::Black);
    }
    // The connected look has no step for these two controls, so it leaves them in whatever state
    // they are in.
    EXPECT_EQ(Find(s, LookKind::ButtonEnable, "ID_BUTTON8"), nullptr);
    EXPECT_EQ(Find(s, LookKind::ComboClear, "ID_COMBOBOX1"), nullptr);
}

TEST(Looks, ProgrammerLook) {
    auto on = ProgrammerLookSteps(true);
    auto off = ProgrammerLookSteps(false);
    // Both sizes are asserted first, because the checks below index straight into the lists.
    ASSERT_EQ(on.size(), 2u);
    ASSERT_EQ(off.size(), 5u);
    // Both looks begin with the same two controls; just the enable flag of the button differs.
    for (auto* s : {&on, &off}) {
        EXPECT_EQ((*s)[0].kind, LookKind::Label);
        EXPECT_EQ((*s)[0].control, "ID_STATICTEXT79");
        EXPECT_EQ((*s)[0].label, "-");
        EXPECT_EQ((*s)[1].control, "ID_BUTTON14");
    }
    EXPECT_TRUE(on[1].enable);
    EXPECT_FALSE(off[1].enable);
    // The look without a programmer goes on to a second button and then disables and clears the
    // list box.
    EXPECT_EQ(off[2].control, "ID_BUTTON15");
    EXPECT_EQ(off[3].kind, LookKind::ComboEnable);
    EXPECT_EQ(off[3].control, "ID_COMBOBOX2");
    EXPECT_EQ(off[4].kind, LookKind::ComboClear);
}

TEST(Looks, LookupTablesEndWhereTheControlsEnd) {
    // The names do not follow the codes by a fixed offset: code 6 gives panel 11, code 7 gives 15
    // and code 12 gives 12. That is why they are looked up in a table.
    EXPECT_STREQ(ErrorPanelName(0), "ID_PANEL5");
    EXPECT_STREQ(ErrorPanelName(6), "ID_PANEL11");
    EXPECT_STREQ(ErrorPanelName(7), "ID_PANEL15");
    EXPECT_STREQ(ErrorPanelName(12), "ID_PANEL12");
    EXPECT_STREQ(ErrorPanelName(18), "ID_PANEL13");
    EXPECT_STREQ(ErrorPanelName(24), "ID_PANEL14");
    EXPECT_STREQ(ErrorPanelName(29), "ID_PANEL34");
    // The first index past the end gives null, for panels at 30 and for radio boxes at 11, so
    // callers must check before using the name.
    EXPECT_EQ(ErrorPanelName(30), nullptr);
    EXPECT_STREQ(ConfigRadioBoxName(2), "ID_RADIOBOX18");
    EXPECT_STREQ(ConfigRadioBoxName(10), "ID_RADIOBOX11");
    EXPECT_EQ(ConfigRadioBoxName(11), nullptr);
}

// ---------------------------------------------------------------------------
// Command queues

#include "commands.h"

TEST(CommandQueueTest, FirstInFirstOutNonBlockingAndWakesAWaitingReceiver) {
    KarvoCommandQueue q;
    QueueKCmd got;
    auto t0 = std::chrono::steady_clock::now();
    // An empty queue with timeout 0 reports a timeout at once instead of blocking, which a loop
    // that serves several queues depends on.
    EXPECT_EQ(q.ReceiveTimeout(0, got), wxMSGQUEUE_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5));
    QueueKCmd a(1, nullptr), b(2, nullptr);
    // Set before Post, because the queue takes a copy and a later change to b would not reach it.
    b.abort.store(1);
    q.Post(a);
    q.Post(b);
    ASSERT_EQ(q.ReceiveTimeout(0, got), wxMSGQUEUE_NO_ERROR);
    EXPECT_EQ(got.code, 1);
    ASSERT_EQ(q.ReceiveTimeout(0, got), wxMSGQUEUE_NO_ERROR);
    EXPECT_EQ(got.code, 2);
    EXPECT_TRUE(got.IsAborted()) << "the abort byte travels with the copy";
    EXPECT_EQ(q.ReceiveTimeout(0, got), wxMSGQUEUE_TIMEOUT);

    std::thread poster([&q] {
        // The pause lets the receiver below start waiting first, so the post has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        q.Post(QueueKCmd(7, nullptr));
    });
    EXPECT_EQ(q.ReceiveTimeout(2000, got), wxMSGQUEUE_NO_ERROR);
    EXPECT_EQ(got.code, 7);
    // A std::thread must be joined before it is destroyed, and the queue it uses must outlive it.
    poster.join();
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(q.ReceiveTimeout(40, got), wxMSGQUEUE_TIMEOUT);
    // Asks for 35 ms although the timeout is 40, which leaves room for coarse clocks while still
    // proving that the call waited.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(35));
}
