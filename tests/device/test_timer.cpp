/*
 * Checks the event timer against the real clock with short sleeps. Start or Restart sets the
 * deadline and clears the event, Update compares the clock with the deadline and raises the event,
 * and IsEvent just reads it. An event therefore does not show until Update is called after the
 * deadline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "evttimer.h"
#include "helpers.h"

namespace {
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}

TEST(EvtTimer, FreshTimerIsStopped) {
    EvtTimer t;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsEvent());
    EXPECT_EQ(t.GetPeriod(), 0);
}

TEST(EvtTimer, StartZeroFiresOnlyAfterAMillisecond) {
    EvtTimer t;
    // Retry until start and update fall into the same millisecond (almost always the first try).
    bool same_ms_seen = false;
    for (int i = 0; i < 100 && !same_ms_seen; ++i) {
        // The clock is read before Start and again after Update; if both readings agree, the two
        // calls fell into one millisecond, and the event must still be off.
        int64_t before = monotonicTimeMillis();
        t.Start(0);
        t.Update();
        if (monotonicTimeMillis() == before) {
            same_ms_seen = true;
            EXPECT_FALSE(t.IsEvent());
        }
    }
    EXPECT_TRUE(same_ms_seen);
    SleepMs(3);
    t.Update();
    EXPECT_TRUE(t.IsEvent());
    EXPECT_TRUE(t.IsEvent()) << "reading does not clear the event";
    EXPECT_TRUE(t.IsRunning());
}

TEST(EvtTimer, SetPeriodTakesEffectAtRestart) {
    EvtTimer t;
    t.Start(20);
    // The deadline of 20 ms is already set, so the event comes within the 40 ms sleep despite the
    // new period.
    t.SetPeriod(100000);
    SleepMs(40);
    t.Update();
    EXPECT_TRUE(t.IsEvent()) << "SetPeriod must not move the deadline";
    t.Restart();
    EXPECT_FALSE(t.IsEvent());
    EXPECT_EQ(t.GetPeriod(), 100000);
    SleepMs(30);
    t.Update();
    EXPECT_FALSE(t.IsEvent());
}

TEST(EvtTimer, StopClearsEventAndStoppedTimerStillUpdates) {
    EvtTimer t;
    t.Start(5);
    SleepMs(15);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsEvent());
    t.Update();
    EXPECT_TRUE(t.IsEvent()) << "Update does not look at the running flag";
    t.Restart();
    EXPECT_FALSE(t.IsEvent());
    EXPECT_FALSE(t.IsRunning()) << "Restart does not start a stopped timer";
    t.Start(100000);
    EXPECT_FALSE(t.IsEvent());
    EXPECT_TRUE(t.IsRunning());
}

TEST(EvtTimer, SafeFromTwoThreads) {
    EvtTimer t;
    t.Start(1);
    // One thread restarts and stops the timer while the other updates and reads it. No values are
    // checked, as they depend on timing; the test passes when both loops finish.
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) {
            t.Start(0);
            t.Stop();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        if (t.IsRunning()) t.Update();
        (void)t.IsEvent();
    }
    other.join();
    SUCCEED();
}
