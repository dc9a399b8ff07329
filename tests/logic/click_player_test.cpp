/*
 * Tests the click sounds from the file bytes to the audio output. WAV images built in memory
 * exercise the parser, and the shipped files are checked for length, size and loudness. The player
 * tests write clips of different lengths to a temporary directory, load them and play into a fake
 * output that records, blocks or fails on demand. Since the output runs on another thread than the
 * test, those tests wait for a clip to start or for the player to be idle before they compare. The
 * last tests go through ALSA, with an unknown device and with its null device.
 */
#include "click_player.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace voka {
namespace {

using Bytes = std::vector<unsigned char>;

// WAV numbers are little-endian, so the low byte goes first: -1000 is 0xFC18 and becomes 18 FC.
void Put16(Bytes& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// The defaults describe a valid mono 16-bit PCM header, so a test sets only what it is about. The
// payload starts empty, which by itself makes a clip without samples.
struct WavLayout {
    unsigned format = 1, channels = 1, rate = 22050, bits = 16;
    Bytes payload;
    Bytes extraChunk;  // a complete chunk placed before "data"
    bool withFormat = true, withData = true;
};

// Sizes are computed from what is really written, so a test that wants a wrong size must patch the
// finished bytes. Five mono 16-bit samples give a RIFF size of 4 + 24 + 8 + 10 = 46. An odd
// payload gets no pad byte.
Bytes MakeWav(const WavLayout& s) {
    Bytes body;
    PutId(body, "WAVE");
    if (s.withFormat) {
        PutId(body, "fmt ");
        Put32(body, 16);
        Put16(body, s.format);
        Put16(body, s.channels);
        Put32(body, s.rate);
        Put32(body, s.rate * s.channels * s.bits / 8);
        Put16(body, s.channels * s.bits / 8);
        Put16(body, s.bits);
    }
    body.insert(body.end(), s.extraChunk.begin(), s.extraChunk.end());
    if (s.withData) {
        PutId(body, "data");
        Put32(body, static_cast<uint32_t>(s.payload.size()));
        body.insert(body.end(), s.payload.begin(), s.payload.end());
    }
    Bytes out;
    PutId(out, "RIFF");
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Samples16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) Put16(b, static_cast<uint16_t>(static_cast<int16_t>(v)));
    return b;
}

TEST(ClickFiles, NamesOfTheSixClicks) {
    EXPECT_STREQ("/click_100ms_A.wav", ClickSoundFileName(ClickSound::A));
    EXPECT_STREQ("/click_100ms_B.wav", ClickSoundFileName(ClickSound::B));
    EXPECT_STREQ("/click_100ms_C.wav", ClickSoundFileName(ClickSound::C));
    EXPECT_STREQ("/click_100ms_D.wav", ClickSoundFileName(ClickSound::D));
    EXPECT_STREQ("/click_100ms_E.wav", ClickSoundFileName(ClickSound::E));
    EXPECT_STREQ("/click_100ms_sel.wav", ClickSoundFileName(ClickSound::Selector));
    EXPECT_STREQ("", ClickSoundFileName(ClickSound::None));
}

// One clip is reused for all three files, so the exact comparisons also show that a parse replaces
// the samples of the one before.
TEST(ParseWav, AcceptsPcmOf8And16Bits) {
    PcmClip clip;
    std::string error;

    WavLayout mono;
    mono.payload = Samples16({0, 1000, -1000, 32767, -32768});
    ASSERT_TRUE(ParseWav(MakeWav(mono), clip, error)) << error;
    EXPECT_EQ(22050u, clip.rate);
    EXPECT_EQ(1u, clip.channels);
    EXPECT_EQ((std::vector<int16_t>{0, 1000, -1000, 32767, -32768}), clip.samples);

    WavLayout stereo;
    stereo.channels = 2;
    stereo.rate = 44100;
    // Five samples are 10 bytes and a stereo frame takes 4, so two frames remain and the last 2
    // bytes are dropped.
    stereo.payload = Samples16({1, 2, 3, 4, 5});  // the odd last sample is no whole frame
    // The size field says 3 but the chunk occupies 4 bytes. A parser that did not skip the pad
    // byte would look for "data" one byte too early.
    stereo.extraChunk = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd size, padded
    ASSERT_TRUE(ParseWav(MakeWav(stereo), clip, error)) << error;
    EXPECT_EQ(44100u, clip.rate);
    EXPECT_EQ(2u, clip.Frames());
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), clip.samples);

    WavLayout eight;
    eight.bits = 8;
    // 8-bit samples are unsigned with silence at 128, and (v - 128) * 256 widens them: 255 becomes
    // 32512 and 0 becomes -32768.
    eight.payload = {128, 255, 0};
    ASSERT_TRUE(ParseWav(MakeWav(eight), clip, error)) << error;
    EXPECT_EQ((std::vector<int16_t>{0, 127 * 256, -128 * 256}), clip.samples);
}

TEST(ParseWav, RejectsWhatIsNoPlayableClip) {
    // The lambdas in the table are called on the spot, so each case holds finished bytes. The
    // payloads with an unsupported format are whole frames, for example 24 bytes for two frames of
    // six channels, so that a partial frame cannot be the cause of the rejection.
    struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"float samples", [] { WavLayout s; s.format = 3; s.bits = 32; s.payload = Bytes(8); return MakeWav(s); }()},
        {"24 bit", [] { WavLayout s; s.bits = 24; s.payload = Bytes(6); return MakeWav(s); }()},
        {"six channels", [] { WavLayout s; s.channels = 6; s.payload = Bytes(24); return MakeWav(s); }()},
        {"no format", [] { WavLayout s; s.withFormat = false; s.payload = Samples16({1}); return MakeWav(s); }()},
        {"no data", [] { WavLayout s; s.withData = false; return MakeWav(s); }()},
        {"no samples", [] { WavLayout s; return MakeWav(s); }()},
        {"data runs past the end", [] {
             WavLayout s;
             s.payload = Samples16({1, 2, 3});
             Bytes b = MakeWav(s);
             // The data chunk still announces 6 bytes, but only 4 are left.
             b.resize(b.size() - 2);
             return b;
         }()},
        {"huge chunk size", [] {
             WavLayout s;
             s.payload = Samples16({1});
             // The byte changed below is the highest of the little-endian size, which turns 2 into
             // 0xFF000002. Read as a signed 32-bit number that would be negative.
             Bytes b = MakeWav(s);
             // the data chunk's size field sits 4 bytes before its 2-byte payload
             b[b.size() - 3] = 0xFF;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        // Clip and error are new for each case, so a message left by an earlier case cannot
        // satisfy the check.
        PcmClip clip;
        std::string error;
        EXPECT_FALSE(ParseWav(c.bytes, clip, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(clip.Empty()) << c.what;
    }
}

TEST(LoadWavFile, ShippedClicksAreShortDistinctAndSmall) {
    std::set<std::vector<int16_t>> distinct;
    // Casting the index relies on the real clicks being numbered from 0 to kClickSoundCount - 1,
    // with None outside that range.
    for (int i = 0; i < kClickSoundCount; ++i) {
        const std::string path =
            std::string(VOKA_SOURCE_RESOURCES_DIR) + ClickSoundFileName(static_cast<ClickSound>(i));
        PcmClip clip;
        std::string error;
        ASSERT_TRUE(LoadWavFile(path, clip, error)) << path << ": " << error;
        const double seconds = double(clip.Frames()) / clip.rate;
        // At 22050 Hz this allows 1985 to 2425 frames.
        EXPECT_NEAR(0.100, seconds, 0.010) << path;
        EXPECT_LE(clip.samples.size() * sizeof(int16_t), 16u * 1024u) << path;
        int peak = 0;
        // Widening to int before abs keeps -32768 representable: it gives 32768 and fails the
        // limit below.
        for (int16_t s : clip.samples) peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 4000) << path << " is audible";
        EXPECT_LT(peak, 32767) << path << " does not clip";
        EXPECT_LT(std::abs(int(clip.samples.back())), 200) << path << " ends quietly";
        // Equal clips collapse into one entry of the set, so the final count falls short if two
        // files hold the same sound.
        distinct.insert(clip.samples);
    }
    EXPECT_EQ(size_t(kClickSoundCount), distinct.size());
}

TEST(LoadWavFile, MissingFile) {
    PcmClip clip;
    std::string error;
    EXPECT_FALSE(LoadWavFile("/nonexistent/click_100ms_A.wav", clip, error));
    EXPECT_FALSE(error.empty());
}

// An output that records what it plays and can be held inside a clip.
class FakeOutput {
public:
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // player using it. The call is recorded before the hold, so a test can see a clip that has
    // started but not finished.
    ClickPlayer::Output Output() {
        return [this](ClickSound s, const PcmClip& clip, std::string& error) {
            std::unique_lock<std::mutex> lock(mutex_);
            played_.push_back(s);
            frames_.push_back(clip.Frames());
            started_.notify_all();
            // Waiting gives up the mutex, so the test can call Release or Played meanwhile. The 10
            // s limit keeps a failed test from hanging forever.
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !hold_; });
            if (fail_) error = "no audio device";
            return !fail_;
        };
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hold_ = false;
        }
        changed_.notify_all();
    }
    // The flag is read after the hold ends, so a clip already being held would fail as well.
    void FailFromNowOn() {
        std::lock_guard<std::mutex> lock(mutex_);
        fail_ = true;
    }
    // Counts all clips since construction, so it also succeeds at once when the clip started
    // before this call.
    bool WaitStarted(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return started_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return played_.size() >= count; });
    }
    std::vector<ClickSound> Played() {
        std::lock_guard<std::mutex> lock(mutex_);
        return played_;
    }
    std::vector<size_t> Frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    std::mutex mutex_;
    // started_ wakes the test waiting for a clip to begin; changed_ wakes the output held inside
    // one.
    std::condition_variable started_, changed_;
    bool hold_ = false, fail_ = false;
    std::vector<ClickSound> played_;
    std::vector<size_t> frames_;
};

class ClickPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/voka-clicks-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        // Unlinking a click the test never wrote just fails without effect. rmdir removes only an
        // empty directory, so a test that writes other files here must delete them itself.
        for (int i = 0; i < kClickSoundCount; ++i)
            unlink((dir_ + ClickSoundFileName(static_cast<ClickSound>(i))).c_str());
        rmdir(dir_.c_str());
    }
    // Writes a clip of (index + 1) * 100 frames, so the output can tell them apart.
    void WriteClick(ClickSound s) {
        WavLayout layout;
        // A mono 16-bit frame takes 2 bytes: C has index 2 and gets 600 bytes, which are 300
        // frames.
        layout.payload = Bytes((static_cast<int>(s) + 1) * 200, 0x10);
        const Bytes wav = MakeWav(layout);
        std::ofstream out(dir_ + ClickSoundFileName(s), std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    }
    void WriteAll() {
        for (int i = 0; i < kClickSoundCount; ++i) WriteClick(static_cast<ClickSound>(i));
    }
    std::string dir_;
    FakeOutput fake_;
};

TEST_F(ClickPlayerTest, PlaysTheLoadedClip) {
    WriteAll();
    ClickPlayer player(fake_.Output());
    EXPECT_EQ(6, player.Load(dir_));
    player.Play(ClickSound::C);
    // Waiting between the clicks matters, because a click still waiting would be replaced by the
    // next one.
    ASSERT_TRUE(player.WaitIdle(5000));
    player.Play(ClickSound::Selector);
    ASSERT_TRUE(player.WaitIdle(5000));
    player.Play(ClickSound::None);
    ASSERT_TRUE(player.WaitIdle(5000));
    EXPECT_EQ((std::vector<ClickSound>{ClickSound::C, ClickSound::Selector}), fake_.Played());
    EXPECT_EQ((std::vector<size_t>{300, 600}), fake_.Frames());
}

TEST_F(ClickPlayerTest, NewClickReplacesTheOneNotYetPlayedAndPlayNeverWaits) {
    WriteAll();
    ClickPlayer player(fake_.Output());
    player.Load(dir_);
    fake_.Hold();
    player.Play(ClickSound::A);
    // A must have reached the output before the next clicks come, or they would replace A too.
    ASSERT_TRUE(fake_.WaitStarted(1));

    // The output is busy with A; these calls must return at once.
    auto calls = std::async(std::launch::async, [&] {
        player.Play(ClickSound::B);
        player.Play(ClickSound::D);
        player.Play(ClickSound::Selector);
    });
    // The 2 s limit lies well under the fake's 10 s hold, so a Play that waited for the output
    // would be caught here.
    ASSERT_EQ(std::future_status::ready, calls.wait_for(std::chrono::seconds(2)));

    fake_.Release();
    ASSERT_TRUE(player.WaitIdle(5000));
    EXPECT_EQ((std::vector<ClickSound>{ClickSound::A, ClickSound::Selector}), fake_.Played());
}

TEST_F(ClickPlayerTest, MissingFilesAreTracedOnceAndStaySilent) {
    WriteClick(ClickSound::A);
    WriteClick(ClickSound::Selector);
    ClickPlayer player(fake_.Output());
    // Capturing starts before Load, so the text covers both loading and the five plays of a
    // missing click.
    testing::internal::CaptureStdout();
    EXPECT_EQ(2, player.Load(dir_));
    for (int i = 0; i < 5; ++i) {
        player.Play(ClickSound::B);
        ASSERT_TRUE(player.WaitIdle(5000));
    }
    const std::string out = testing::internal::GetCapturedStdout();

    for (ClickSound s : {ClickSound::B, ClickSound::C, ClickSound::D, ClickSound::E}) {
        const std::string path = dir_ + ClickSoundFileName(s);
        const size_t first = out.find(path);
        EXPECT_NE(std::string::npos, first) << path;
        // Searching again from just behind the first hit finds a repeated trace.
        EXPECT_EQ(std::string::npos, out.find(path, first + 1)) << path << " traced twice";
        EXPECT_FALSE(player.IsLoaded(s));
    }
    EXPECT_TRUE(player.IsLoaded(ClickSound::A));
    EXPECT_TRUE(fake_.Played().empty());

    player.Play(ClickSound::A);
    ASSERT_TRUE(player.WaitIdle(5000));
    EXPECT_EQ((std::vector<ClickSound>{ClickSound::A}), fake_.Played());
}

TEST_F(ClickPlayerTest, FailingOutputSilencesThePlayerWithOneTrace) {
    WriteAll();
    ClickPlayer player(fake_.Output());
    player.Load(dir_);
    fake_.FailFromNowOn();
    testing::internal::CaptureStdout();
    // Only the first of the four clicks may reach the output. The fake records a clip even when it
    // fails, hence exactly one entry below.
    for (int i = 0; i < 4; ++i) {
        player.Play(ClickSound::E);
        ASSERT_TRUE(player.WaitIdle(5000));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(player.IsSilenced());
    EXPECT_EQ(1u, fake_.Played().size());
    const size_t first = out.find("no audio device");
    EXPECT_NE(std::string::npos, first) << out;
    EXPECT_EQ(std::string::npos, out.find("no audio device", first + 1)) << out;
}

TEST_F(ClickPlayerTest, NothingLoadedPlaysNothing) {
    ClickPlayer player(fake_.Output());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, player.Load(dir_));
    testing::internal::GetCapturedStdout();
    player.Play(ClickSound::A);
    ASSERT_TRUE(player.WaitIdle(5000));
    EXPECT_TRUE(fake_.Played().empty());
}

TEST_F(ClickPlayerTest, DestroyingDropsAWaitingClick) {
    WriteAll();
    {
        // Locals are destroyed in reverse order, so the player goes first, while this thread can
        // still free the output it is held in. The future's own destructor then waits for the
        // thread to end.
        std::future<void> release;  // outlives the player: it frees the held output
        ClickPlayer player(fake_.Output());
        player.Load(dir_);
        fake_.Hold();
        player.Play(ClickSound::A);
        ASSERT_TRUE(fake_.WaitStarted(1));
        player.Play(ClickSound::B);
        release = std::async(std::launch::async, [&] {
            // The pause lets the player's destructor begin while A is still held; with an earlier
            // release, B could start playing before the destructor runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fake_.Release();
        });
    }
    EXPECT_EQ((std::vector<ClickSound>{ClickSound::A}), fake_.Played());
}

TEST_F(ClickPlayerTest, AlsaWithoutTheDeviceStaysSilent) {
    WriteAll();
    ClickPlayer player(ClickPlayer::AlsaOutput("voka_no_such_pcm_device"));
    player.Load(dir_);
    // Capturing starts after Load, so the text holds only what playing prints.
    testing::internal::CaptureStdout();
    player.Play(ClickSound::A);
    ASSERT_TRUE(player.WaitIdle(5000));
    player.Play(ClickSound::B);
    ASSERT_TRUE(player.WaitIdle(5000));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(player.IsSilenced());
    const size_t first = out.find("cannot open audio device voka_no_such_pcm_device");
    EXPECT_NE(std::string::npos, first) << out;
    // The search starts behind the first device message, so it would find a second trace caused by
    // B.
    EXPECT_EQ(std::string::npos, out.find("Click sounds off", first + 1)) << out;
}

}  // namespace
}  // namespace voka

namespace voka {
namespace {

// ALSA's "null" device takes samples without any hardware, so the real output path
// (open, set-up, writes, drain, set-up again for another rate) runs here.
TEST(AlsaClickOutput, PlaysThroughTheNullDevice) {
    // The output is called directly, without a player. The same object serves all four calls, so
    // what it keeps between clips is exercised too.
    ClickPlayer::Output output = ClickPlayer::AlsaOutput("null");
    PcmClip clip;
    std::string error;
    ASSERT_TRUE(LoadWavFile(std::string(VOKA_SOURCE_RESOURCES_DIR) + "/click_100ms_A.wav", clip, error))
        << error;
    EXPECT_TRUE(output(ClickSound::A, clip, error)) << error;
    EXPECT_TRUE(output(ClickSound::A, clip, error)) << error;
    PcmClip stereo;
    stereo.rate = 44100;
    stereo.channels = 2;
    // Samples are interleaved: 8820 values are 4410 stereo frames, or 100 ms at 44100 Hz.
    stereo.samples.assign(2 * 4410, 100);
    EXPECT_TRUE(output(ClickSound::B, stereo, error)) << error;
    // Going back to the first clip makes the output change its set-up once more after the stereo
    // one.
    EXPECT_TRUE(output(ClickSound::C, clip, error)) << error;
}

}  // namespace
}  // namespace voka
