// Click sounds of the live view, played on a thread of their own.
//
// The six clips are loaded once from the resources folder. Play() only hands the clip
// over and returns at once; a click that arrives while another is still waiting to be
// played replaces the waiting one. Without an audio device, or for a clip whose file is
// missing or unreadable, the player stays silent and traces the reason once on standard
// output. The audio thread touches no window and no serial line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace voka {

enum class ClickSound {
    None = -1,
    A = 0,
    B,
    C,
    D,
    E,
    Selector,
};
constexpr int kClickSoundCount = 6;

// File name of a click inside the resources folder ("/click_100ms_A.wav" ...);
// empty for ClickSound::None.
const char* ClickSoundFileName(ClickSound sound);

// One decoded clip: interleaved signed 16-bit samples.
struct PcmClip {
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<int16_t> samples;

    bool Empty() const { return samples.empty(); }
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads a PCM WAV file (8 or 16 bit, 1 or 2 channels). False with a reason when the file
// is missing, malformed or of another kind.
bool LoadWavFile(const std::string& path, PcmClip& clip, std::string& error);
// The same over bytes already in memory.
bool ParseWav(const std::vector<unsigned char>& bytes, PcmClip& clip, std::string& error);

class ClickPlayer {
public:
    // Plays one clip to its end on the audio thread. Returns false, with a reason, when
    // the audio output cannot be used; the player then stays silent for the rest of the run.
    using Output = std::function<bool(ClickSound sound, const PcmClip& clip, std::string& error)>;

    // The default output is the ALSA device "default".
    ClickPlayer();
    explicit ClickPlayer(Output output);
    ~ClickPlayer();
    ClickPlayer(const ClickPlayer&) = delete;
    ClickPlayer& operator=(const ClickPlayer&) = delete;

    // Loads the six clips from `resourcesDir` (the folder path; each file name starts with
    // "/"). Returns the number loaded; each missing or unreadable file is traced once.
    int Load(const std::string& resourcesDir);
    bool IsLoaded(ClickSound sound) const;

    // Never waits for audio. ClickSound::None and clips that did not load are ignored.
    void Play(ClickSound sound);

    // Waits at most `timeoutMs` until nothing is waiting or playing. For tests and shut-down.
    bool WaitIdle(int timeoutMs);
    // True once the output has failed; from then on nothing is played.
    bool IsSilenced() const;

    // An output that plays on the named ALSA PCM device; it opens the device at the first clip.
    static Output AlsaOutput(const std::string& device = "default");

private:
    void Run();

    Output output_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::shared_ptr<const PcmClip> clips_[kClickSoundCount];
    ClickSound pending_ = ClickSound::None;
    bool playing_ = false;
    bool silenced_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace voka
