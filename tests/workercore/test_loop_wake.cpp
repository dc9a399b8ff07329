// The worker loop's sleep: with nothing queued and no timer due it sleeps on, and a
// record posted, a timer started from another thread or the exit asked for wake it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "recording_posters.h"
#include "worker/worker.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

class LoopWake : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VOKA_SERIAL_PORTS", "/nonexistent/voka-no-adapter", 1);
        setenv("VOKA_AUDIO_DEVICE", "null", 1);
        worker.reset(new Worker());
        worker->BuildSlots();
        worker->SetSink(recorder.Sink());
        worker->AgreementPromptFlag = true;
        worker->TimerProgrammerConnection.Start(60000);  // the only timer, far away
        thread = std::thread([this] { worker->Entry(nullptr); });
        // Let the loop settle into its long sleep.
        ASSERT_TRUE(WaitFor([this] { return worker->LoopPasses.load() >= 1; }, 2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        if (thread.joinable()) {
            worker->RequestExit();
            thread.join();
        }
    }
    uint64_t Passes() const { return worker->LoopPasses.load(); }

    RecordingSink recorder;
    std::unique_ptr<Worker> worker;
    std::thread thread;
};

// How long to wait for a wake: far below the loop's longest sleep (1 s) and the timer.
constexpr int kWakeMs = 400;

TEST_F(LoopWake, IdleLoopSleepsUntilWoken) {
    const uint64_t before = Passes();
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    // A 10 ms loop would have run about 90 passes; asleep it runs at most one.
    EXPECT_LE(Passes() - before, 2u);
}

TEST_F(LoopWake, PostedRecordWakesTheLoop) {
    const uint64_t before = Passes();
    QueueKCmd record;
    record.code = 99;  // no command: taken and dropped
    worker->QueueKarvoCommands.Post(record);
    EXPECT_TRUE(WaitFor([&] { return worker->QueueKarvoCommands.IsEmpty() && Passes() > before; }, kWakeMs));

    const uint64_t later = Passes();
    QueuePCmd adapter;
    adapter.code = 99;
    worker->QueueProgrammerCommands.Post(adapter);
    EXPECT_TRUE(WaitFor([&] { return worker->QueueProgrammerCommands.IsEmpty() && Passes() > later; }, kWakeMs));
}

TEST_F(LoopWake, WokenPassesStillSleepTenMilliseconds) {
    // Records posted every millisecond wake the loop each time; a pass still sleeps its
    // 10 ms, so half a second holds at most about 50 passes.
    const uint64_t before = Passes();
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(500)) {
        QueueKCmd record;
        record.code = 99;
        worker->QueueKarvoCommands.Post(record);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t passes = Passes() - before;
    EXPECT_LE(passes, static_cast<uint64_t>(seconds * 100) + 2);
    EXPECT_GE(passes, 10u) << "the loop kept sleeping although woken";
}

TEST_F(LoopWake, TimerStartedFromAnotherThreadWakesTheLoop) {
    const uint64_t before = Passes();
    worker->TimerUpgradeProgrammer.Start(60000);  // wakes, nothing is due yet
    EXPECT_TRUE(WaitFor([&] { return Passes() > before; }, kWakeMs));
    worker->TimerUpgradeProgrammer.Stop();
}

TEST_F(LoopWake, TimerDeadlineEndsTheSleep) {
    // A timer due in 150 ms is served about then, not after the longest sleep.
    worker->TimerProgrammerConnection.Start(150);
    const auto start = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return worker->TimerProgrammerConnection.GetPeriod() != 150; }, 800));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800));
}

TEST_F(LoopWake, ExitRequestEndsTheSleep) {
    const auto start = Clock::now();
    worker->RequestExit();
    thread.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kWakeMs));
}

}  // namespace
