// The frame writer and reader on a pseudo-terminal fed directly from its master side.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"
#include "karvo.h"
#include "link_fixture.h"
#include "pty_pair.h"

using Bytes = std::vector<unsigned char>;

namespace {

// Tests the frame layer below the commands by putting chosen bytes on a pseudo-terminal and
// looking at the result, the reply buffer and the printed trace. Reply builds a valid frame of
// start byte 0xAC, total length, command letter, payload and XOR checksum; BadLrc and Join turn
// such frames into faulty or mixed streams. A typical test feeds the stream, waits a few
// milliseconds for it to arrive, then calls ReadData with a letter and a limit. The device object
// keeps banner progress between reads, so the order of feeding and reading matters within a test.
Bytes Reply(unsigned char command, Bytes payload) {
    Bytes f = {0xAC, static_cast<unsigned char>(payload.size() + 4), command};
    for (unsigned char b : payload) f.push_back(b);
    f.push_back(GetLRC(f.data(), static_cast<int>(f.size())));
    return f;
}

// Inverts the last byte, so the checksum is sure to be wrong. The frame is taken by value and the
// caller's copy stays valid; it must not be empty.
Bytes BadLrc(Bytes f) {
    f.back() ^= 0xFF;
    return f;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Leaves out the terminating zero, which would otherwise travel along the line and break a banner
// split over two chunks.
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Works on the bare line without the simulator, so bytes arrive exactly as a test feeds them.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Open());
        ASSERT_TRUE(karvo.Connect(pty.slave_path()));
        // The banner matchers live for the whole run: start them from a known state.
        Feed({0x00});
        // The zero byte matches no banner character and resets a half-finished match. The read
        // with limit 0 consumes it, as one read is made even then.
        unsigned char reply[256];
        karvo.ReadData('x', reply, 0);
    }

    // A failed write here marks the test as failed but returns from this helper only; the test
    // body goes on.
    void Feed(const Bytes& bytes) { ASSERT_TRUE(pty.Write(bytes.data(), bytes.size())); }

    // Reads what the desktop wrote, waiting at most `timeout_ms`.
    Bytes Drain(size_t expect, int timeout_ms = 1000) {
        Bytes got;
        double end = NowMs() + timeout_ms;
        // Stops once enough bytes have come or the time is up. A short result is returned as it
        // is, and the caller's comparison reports it.
        while (got.size() < expect && NowMs() < end) {
            pollfd pfd{pty.master(), POLLIN, 0};
            // Polls in steps of 20 ms so that the end time is looked at even when nothing arrives.
            if (poll(&pfd, 1, 20) > 0) {
                unsigned char buf[256];
                ssize_t n = read(pty.master(), buf, sizeof buf);
                if (n > 0) got.insert(got.end(), buf, buf + n);
            }
        }
        return got;
    }

    // Runs ReadData and returns its result with its trace line.
    unsigned char Read(unsigned char command, unsigned char* reply, unsigned limit, std::string* trace = nullptr) {
        // Captures the output around this one call. GoogleTest allows one capture at a time, so
        // Read must not be used inside another.
        testing::internal::CaptureStdout();
        unsigned char r = karvo.ReadData(command, reply, limit);
        std::string out = testing::internal::GetCapturedStdout();
        if (trace) *trace = out;
        return r;
    }

    // Members are destroyed in reverse order, so karvo goes first, while its terminal is still
    // open.
    karvosim::PtyPair pty;
    Karvo karvo;
};

}  // namespace

TEST_F(FrameTest, WriteSendsTheWholeFrameAndTracesIt) {
    const unsigned char frame[] = {0xAB, 0x04, 0x56, 0xF9};
    // AB ^ 04 = AF, and AF ^ 56 = F9. The constant is checked apart from the write, since
    // WriteData sends the bytes it is given.
    EXPECT_EQ(GetLRC(frame, 3), 0xF9);
    testing::internal::CaptureStdout();
    EXPECT_EQ(karvo.WriteData(frame, 4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WriteData - AB-04-56-F9\n");
    EXPECT_EQ(Drain(4), Bytes(frame, frame + 4));
}

TEST_F(FrameTest, WriteOnAHungUpLineFails) {
    // With the master side closed, a write on the slave side fails with -1, which WriteData turns
    // into result 2.
    pty.Close();
    const unsigned char frame[] = {0xAB, 0x04, 0x56, 0xF9};
    testing::internal::CaptureStdout();
    EXPECT_EQ(karvo.WriteData(frame, 4), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WriteData - ERROR (wlen = -1)\n");
}

TEST(Checksum, XorOfRange) {
    const unsigned char b[] = {0xAB, 0x04, 0x56, 0x01};
    EXPECT_EQ(GetLRC(b, 3), 0xF9);
    EXPECT_EQ(GetLRC(b, 4), 0xF8);
    // An empty or negative length gives 0, the starting value of the XOR, and reads no byte.
    EXPECT_EQ(GetLRC(b, 0), 0);
    EXPECT_EQ(GetLRC(b, -2), 0);
}

// The reader's outcomes: each stream is on the line before the read starts.
TEST_F(FrameTest, ReaderOutcomes) {
    const Bytes version = Reply('V', Text("T1.9"));
    // A complete, valid frame for another letter: 'G' is the 47 in the expected trace.
    const Bytes other = Reply('G', Text("0123456789"));
    struct Case {
        const char* name;
        Bytes stream;
        // 0 is a valid frame, 1 a timeout with no frame rejected, 2 a wrong size, 3 a wrong
        // checksum and 4 a wrong command. A rejected frame does not end the read: a good one after
        // it still gives 0, and otherwise the last rejection sets the result. The smallest size is
        // 4, a frame without payload, so a length byte of 3 is rejected.
        unsigned char result;
        Bytes frame;          // the valid frame expected in the buffer
        const char* in_trace;
    } cases[] = {
        {"valid", version, 0, version, "<Valid packet ["},
        {"no payload", Reply('V', Bytes()), 0, Reply('V', Bytes()), "<Valid packet ["},
        {"noise first", Join({{0x00, 0x55, 0xAB}, version}), 0, version, "00 55 AB >START> AC 08 "},
        {"bad checksum then good", Join({BadLrc(version), version}), 0, version, "<Wrong LRC [lrc = "},
        {"wrong command then good", Join({other, version}), 0, version, "<Wrong command [47]< "},
        {"wrong size then good", Join({{0xAC, 0x03}, version}), 0, version, " <Wrong packet size< "},
        {"start byte inside a frame is data", Reply('V', {0xAC, 0x01, 0xAC, 0x04}), 0,
         Reply('V', {0xAC, 0x01, 0xAC, 0x04}), "<Valid packet ["},
        {"nothing", {}, 1, {}, "<Timeout [120ms]<"},
        {"only noise", {0x01, 0x02, 0x03}, 1, {}, "01 02 03 <Timeout [120ms]<"},
        {"incomplete at the limit", {0xAC, 0x08, 'V', 'T'}, 1, {}, "<Timeout [120ms]<"},
        {"wrong size", {0xAC, 0x03}, 2, {}, "AC 03 <Wrong packet size< "},
        {"wrong checksum", BadLrc(version), 3, {}, "<Wrong LRC [lrc = "},
        {"wrong command", other, 4, {}, "<Wrong command [47]< "},
        {"checksum then command: last decides", Join({BadLrc(version), other}), 4, {}, "<Timeout"},
        {"command then checksum: last decides", Join({other, BadLrc(version)}), 3, {}, "<Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(c.stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        unsigned char reply[256];
        // A filler other than zero proves that the reader clears the rest of the buffer itself.
        std::memset(reply, 0xEE, sizeof reply);
        std::string trace;
        EXPECT_EQ(Read('V', reply, 120, &trace), c.result);
        EXPECT_NE(trace.find(c.in_trace), std::string::npos) << trace;
        EXPECT_EQ(trace.find("ReadData - "), trace.rfind("ReadData - ")) << "one trace line";
        if (c.result == 0) {
            EXPECT_EQ(Bytes(reply, reply + c.frame.size()), c.frame);
            // Decoders may look past the end of a short frame, and then find zeros there.
            for (size_t i = c.frame.size(); i < 256; ++i) ASSERT_EQ(reply[i], 0) << "position " << i;
        }
        // Drain anything left so the next case starts clean.
        Read('x', reply, 0);
    }
}

// A valid reply prints the elapsed nanoseconds on a line of their own, then the trace
// line with every byte of the frame and the elapsed whole milliseconds; banners seen in
// the same read follow it.
TEST_F(FrameTest, ValidReplyTraceShowsFrameAndElapsedTime) {
    const Bytes version = Reply('V', Text("T1.9"));
    std::string frame_hex;
    // Starts at 1, because the trace prints the start byte behind its own ">START>" mark.
    for (size_t i = 1; i < version.size(); ++i) frame_hex += " " + ByteToHexStdString(version[i]);
    const struct {
        const char* name;
        Bytes stream;
        std::string before;  // what the trace shows ahead of the frame
        const char* notes;
    } cases[] = {
        {"frame alone", version, "", ""},
        {"after both banners", Join({Text("KARVO START"), Text("PROG START"), version}),
         "4B 41 52 56 4F 20 53 54 41 52 54 50 52 4F 47 20 53 54 41 52 54 ",
         " <KARVO START DETECTED< <PROG START DETECTED<"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(c.stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        unsigned char reply[256];
        std::string trace;
        ASSERT_EQ(Read('V', reply, 120, &trace), 0);
        // Splits the output at the first line break: the nanosecond count comes before it, the
        // trace line after it.
        const size_t first_end = trace.find('\n');
        ASSERT_NE(first_end, std::string::npos) << trace;
        const std::string nanos = trace.substr(0, first_end);
        ASSERT_FALSE(nanos.empty());
        ASSERT_EQ(nanos.find_first_not_of("0123456789"), std::string::npos) << trace;
        // The printed milliseconds are whole and wrap at 16 bits: 5300000 ns gives 5, and 65536 ms
        // would show as 0.
        const unsigned long long ms = std::stoull(nanos) / 1000000ull % 65536ull;
        // Compares the remaining output in full, so an extra space or a further line fails the
        // test.
        EXPECT_EQ(trace.substr(first_end + 1),
                  "ReadData - " + c.before + ">START> AC" + frame_hex + " <Valid packet [" +
                      std::to_string(ms) + "ms]<" + c.notes + "\n");
    }
}

TEST_F(FrameTest, SilentLineTimesOutAtItsLimit) {
    unsigned char reply[256];
    std::string trace;
    double start = NowMs();
    EXPECT_EQ(Read('V', reply, 150, &trace), 1);
    double took = NowMs() - start;
    EXPECT_EQ(trace, "ReadData - <Timeout [150ms]<\n");
    EXPECT_GE(took, 150);
    // Allows the limit, one read of 100 ms that began just before it ended, and 150 ms for a busy
    // machine.
    EXPECT_LT(took, 150 + 100 + 150);

    start = NowMs();
    EXPECT_EQ(Read('V', reply, 0), 1) << "a limit of 0 still reads once";
    EXPECT_LT(NowMs() - start, 250);
}

TEST_F(FrameTest, HungUpLineHoldsItsLimitWithoutSpinning) {
    pty.Close();
    unsigned char reply[256];
    double start = NowMs();
    // CPU time is taken besides elapsed time, because a loop that spins until the limit would pass
    // the elapsed checks.
    double cpu = ThreadCpuMs();
    EXPECT_EQ(Read('V', reply, 400), 1);
    double took = NowMs() - start;
    EXPECT_GE(took, 400);
    EXPECT_LT(took, 400 + 100 + 200);
    EXPECT_LT(ThreadCpuMs() - cpu, 100) << "the reader must not spin on a hung-up line";
}

TEST_F(FrameTest, ReplyCompletingAfterTheLimitIsLeftForTheNextRead) {
    const Bytes version = Reply('V', Text("T1.9"));
    unsigned char reply[256];
    std::thread late([&] {
        // The first read has a limit of 120 ms and may overrun by one read of 100 ms. At 350 ms it
        // is over, so the frame has to wait for the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        Feed(version);
    });
    EXPECT_EQ(Read('V', reply, 120), 1);
    late.join();
    EXPECT_EQ(Read('V', reply, 120), 0);
    EXPECT_EQ(Bytes(reply, reply + version.size()), version);
}

TEST_F(FrameTest, ValidFrameStopsTheReadAndDropsWhatFollowedInTheSameRead) {
    const Bytes version = Reply('V', Text("T1.9"));
    // Both frames go out in one write, so a single read of the line picks them up together. Bytes
    // behind the accepted frame are then dropped, and the later read for 'G' times out with 1.
    Feed(Join({version, Reply('G', Text("0123456789"))}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    unsigned char reply[256];
    EXPECT_EQ(Read('V', reply, 120), 0);
    EXPECT_EQ(Read('G', reply, 120), 1);
}

TEST_F(FrameTest, ShortValidFrameAfterALongRejectedOneReadsZeroBeyondIt) {
    // A rejected 20-byte frame, then a valid 5-byte one: positions 5.. read as 0.
    Bytes payload(16, 0x77);
    Feed(Join({BadLrc(Reply('r', payload)), Reply('r', {0x42})}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    unsigned char reply[256];
    // Together with the longer rejected frame this gives two sources of old bytes, the caller's
    // filler and the earlier payload, and neither may remain.
    std::memset(reply, 0xEE, sizeof reply);
    EXPECT_EQ(Read('r', reply, 120), 0);
    EXPECT_EQ(reply[1], 5);
    EXPECT_EQ(reply[3], 0x42);
    for (int i = 5; i < 256; ++i) ASSERT_EQ(reply[i], 0) << i;
}

TEST_F(FrameTest, BannersSplitAcrossReads) {
    // Each chunk is one read, with the flags expected after that read. The match position carries
    // over, so "KARV" and "O START" make one banner, while the flags themselves start anew each
    // time.
    struct Chunk { const char* bytes; bool unit; bool boot; } chunks[] = {
        {"KARV", false, false},
        {"O START", true, false},   // completes in this read only
        {"xx", false, false},       // flags cleared by the next read
        {"PPROG ", false, false},   // an extra P restarts the match
        {"START", false, true},
        {"KARVO STARTPROG START", true, true},
        {"KARVO S", false, false},
        {"K", false, false},        // mismatch: the match restarts at this K
        {"ARVO START", true, false},
    };
    unsigned char reply[256];
    for (const auto& p : chunks) {
        SCOPED_TRACE(p.bytes);
        Feed(Text(p.bytes));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string trace;
        // Banners are no frames, so the read times out even when one is recognised.
        EXPECT_EQ(Read('V', reply, 30, &trace), 1);
        EXPECT_EQ(karvo.UnitBannerSeen(), p.unit);
        EXPECT_EQ(karvo.BootBannerSeen(), p.boot);
        // The trace note and the flag must agree in both directions: present when the banner
        // completed, absent otherwise.
        EXPECT_EQ(trace.find(" <KARVO START DETECTED<") != std::string::npos, p.unit) << trace;
        EXPECT_EQ(trace.find(" <PROG START DETECTED<") != std::string::npos, p.boot) << trace;
    }
}

TEST_F(FrameTest, DiscardDropsWhatWaitsOnTheLineAndNothingLater) {
    unsigned char reply[256];
    testing::internal::CaptureStdout();
    EXPECT_EQ(karvo.DiscardInput(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an empty line: no trace";

    // A late reply, noise and the first half of a banner wait on the line.
    const Bytes waiting = Join({Reply('V', Text("T1.9")), {0x13, 0x37}, Text("KARVO ")});
    Feed(waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    testing::internal::CaptureStdout();
    EXPECT_EQ(karvo.DiscardInput(), static_cast<int>(waiting.size()));
    const std::string trace = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 tests whether the trace starts with this text.
    EXPECT_EQ(trace.rfind("DiscardData - AC 08 56 54 31 2E 39 ", 0), 0u) << trace;
    EXPECT_NE(trace.find("<" + std::to_string(waiting.size()) + " bytes<"), std::string::npos) << trace;
    EXPECT_EQ(Read('V', reply, 30), 1) << "nothing is left for the next read";

    // The banner's match position survives the discard, as it survives a read.
    Feed(Text("START"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string read_trace;
    EXPECT_EQ(Read('V', reply, 30, &read_trace), 1);
    EXPECT_TRUE(karvo.UnitBannerSeen()) << read_trace;

    // A hung-up line gives nothing and does not wait.
    pty.Close();
    testing::internal::CaptureStdout();
    EXPECT_EQ(karvo.DiscardInput(), 0);
    // Ends the capture; the text itself is not compared.
    testing::internal::GetCapturedStdout();
}
