// Lines that never finish a read or a write: every wait of the link is bounded, and a
// write that the line does not take in time fails as a write failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "link_fixture.h"
#include "pty_pair.h"

namespace {

// Runs `call` on a thread of its own and waits at most `bound_ms` for it; while it has not
// ended, `unblock` is called every 50 ms so that a call stuck in the kernel comes back
// and the test itself never hangs. Returns the milliseconds the call took, or -1 when it
// had to be unblocked.
double RunBounded(const std::function<void()>& call, double bound_ms, const std::function<void()>& unblock) {
    std::atomic<bool> done{false};
    const double start = NowMs();
    double took = 0;
    std::thread t([&] {
        call();
        took = NowMs() - start;
        done = true;
    });
    bool unblocked = false;
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done && NowMs() - start > bound_ms) {
            unblocked = true;
            unblock();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    t.join();
    return unblocked ? -1 : took;
}

const unsigned char kVersionRequest[] = {0xAB, 0x04, 'v', static_cast<unsigned char>(0xAB ^ 0x04 ^ 'v')};

}  // namespace

TEST(StuckLine, WriteToALineThatTakesNothingFailsWithinItsBound) {
    karvosim::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    ASSERT_GT(pty.FillFromSlave(), 1000u);
    Karvo k;
    ASSERT_TRUE(k.Connect(pty.slave_path()));

    unsigned char write_result = 0;
    std::string trace;
    double took = RunBounded(
        [&] {
            testing::internal::CaptureStdout();
            write_result = k.WriteData(kVersionRequest, 4);
            trace = testing::internal::GetCapturedStdout();
        },
        3000, [&] { pty.DrainMaster(); });
    ASSERT_GE(took, 0) << "the write did not come back by itself";
    EXPECT_EQ(write_result, 2);
    EXPECT_NE(trace.find("WriteData - ERROR (wlen = 0)"), std::string::npos) << trace;
    // Four bytes take under a millisecond on the line; the margin is short.
    EXPECT_LT(took, 400);

    // The command: every try fails at its write, so it fails as a write failure, and the
    // time is that of its tries' writes (no read is waited for).
    int command_result = 0;
    took = RunBounded([&] { command_result = k.Command(K_Command_Get_Programmer_Version); }, 3000,
                      [&] { pty.DrainMaster(); });
    ASSERT_GE(took, 0) << "the command did not come back by itself";
    EXPECT_EQ(command_result, 2);
    EXPECT_LT(took, 2 * 400);

    // Once the line takes data again, the same object writes as before.
    pty.DrainMaster();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.DrainMaster();
    EXPECT_EQ(k.WriteData(kVersionRequest, 4), 0);
}

TEST(StuckLine, ReadsOnAPseudoTerminalMasterHoldTheirLimit) {
    // The master side of a new pseudo-terminal pair: a line that takes every request and
    // never answers, on which the line's read time-out does not apply.
    Karvo k;
    ASSERT_TRUE(k.Connect("/dev/ptmx"));
    const int fd = k.GetLineHandle();
    ASSERT_GE(fd, 0);
    // Unblocking a stuck read: open the other side and send it a byte.
    int other = -1;
    auto unblock = [&] {
        if (other < 0 && grantpt(fd) == 0 && unlockpt(fd) == 0 && ptsname(fd) != nullptr)
            other = open(ptsname(fd), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (other >= 0) {
            unsigned char b = 0x55;
            (void)!write(other, &b, 1);
        }
    };

    unsigned char reply[256];
    unsigned char read_result = 0;
    double took = RunBounded([&] { read_result = k.ReadData('v', reply, 80); }, 2000, unblock);
    ASSERT_GE(took, 0) << "the read did not come back by itself";
    EXPECT_EQ(read_result, 1);
    EXPECT_GE(took, 79);
    EXPECT_LT(took, 80 + 100 + 150);

    int command_result = 0;
    took = RunBounded([&] { command_result = k.Command(K_Command_Get_Programmer_Version); }, 3000, unblock);
    ASSERT_GE(took, 0) << "the command did not come back by itself";
    EXPECT_EQ(command_result, 3);
    EXPECT_LT(took, 2 * (80 + 100) + 300);
    if (other >= 0) close(other);
}
