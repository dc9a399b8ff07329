// Shared test support: a device object on the simulated adapter's line.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>

#include "karvo.h"
#include "simulator.h"

// Milliseconds on the monotonic clock, for measuring waits.
inline double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

inline double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A unit (or card) running its program behind a connected adapter.
class LinkTest : public ::testing::Test {
protected:
    explicit LinkTest(karvosim::DeviceKind kind = karvosim::DeviceKind::Unit) {
        karvosim::SimulatorOptions options;
        options.kind = kind;
        options.supply_on_at_start = true;
        sim = std::make_unique<karvosim::Simulator>(options);
    }

    void SetUp() override {
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(karvo.Connect(sim->SlavePath()));
    }

    void TearDown() override {
        karvo.Disconnect();
        sim->Stop();
    }

    void InBootloader() {
        sim->Edit([](karvosim::AdapterState&, karvosim::DeviceState& d) { d.mode = karvosim::DeviceMode::Bootloader; });
    }

    // The requests of one command letter as the simulator received them.
    std::vector<karvosim::Bytes> Requests(uint8_t letter) const {
        std::vector<karvosim::Bytes> out;
        for (const auto& e : sim->Log())
            if (e.direction == karvosim::Direction::ToDevice && e.bytes.size() > 2 && e.bytes[2] == letter)
                out.push_back(e.bytes);
        return out;
    }

    // Waits (bounded) for `count` requests of `letter`, then gives the exact count.
    int Tries(uint8_t letter, int count) const {
        sim->WaitForRequests(letter, count, 2000);
        return sim->RequestCount(letter);
    }

    std::unique_ptr<karvosim::Simulator> sim;
    Karvo karvo;
};
