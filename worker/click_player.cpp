/*
 * Decodes short WAV clips into memory and plays them one at a time on a separate thread. Load
 * reads the files and swaps the decoded clips in under the mutex; Play leaves a sound in the
 * one-place pending_ slot and wakes Run, which passes the clip to output_ with the mutex released.
 * The same mutex guards the clips and the pending, playing, silenced and stop state. The first
 * output failure silences the player for good. The ALSA output at the end opens its device at the
 * first clip and keeps it open for later ones.
 */
#include "click_player.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>

namespace voka {

namespace {

// Indexed by the ClickSound value, so the order must match the enumerators. Each name begins with
// a slash because Load appends it directly to the folder path.
const char* const kClickFiles[kClickSoundCount] = {
    "/click_100ms_A.wav", "/click_100ms_B.wav", "/click_100ms_C.wav",
    "/click_100ms_D.wav", "/click_100ms_E.wav", "/click_100ms_sel.wav",
};

// Click files are a few kilobytes; anything far larger is not one of ours.
constexpr size_t kMaxWavBytes = 4u * 1024u * 1024u;

// Assembles the value byte by byte, so neither host byte order nor alignment matters: 40 1F 00 00
// gives 0x1F40, that is 8000.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

void Trace(const std::string& line) { std::cout << line << std::endl; }

// Maps None (-1) and any value outside the table to -1, which callers must test before indexing.
int Index(ClickSound s) {
    int i = static_cast<int>(s);
    return (i >= 0 && i < kClickSoundCount) ? i : -1;
}

}  // namespace

const char* ClickSoundFileName(ClickSound sound) {
    int i = Index(sound);
    return i < 0 ? "" : kClickFiles[i];
}

// Walks the chunks, remembering the format and the data position, and converts after the walk; the
// two chunks may therefore come in either order. On every failure clip.samples is left empty.
bool ParseWav(const std::vector<unsigned char>& bytes, PcmClip& clip, std::string& error) {
    clip = PcmClip();
    const size_t n = bytes.size();
    const unsigned char* b = bytes.data();
    if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    unsigned bits = 0;
    const unsigned char* data = nullptr;
    size_t dataBytes = 0;
    size_t pos = 12;
    while (pos + 8 <= n) {
        const unsigned char* id = b + pos;
        const size_t size = Le32(b + pos + 4);
        const size_t body = pos + 8;
        // Compared by subtraction because body + size could wrap where size_t has 32 bits; the
        // loop condition guarantees body <= n.
        if (size > n - body) {
            error = "chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (size < 16) {
                error = "format chunk too short";
                return false;
            }
            const unsigned format = Le16(b + body);
            clip.channels = Le16(b + body + 2);
            clip.rate = Le32(b + body + 4);
            bits = Le16(b + body + 14);
            if (format != 1) {
                error = "not plain PCM";
                return false;
            }
            // These limits also keep bytesPerFrame below between 1 and 4, so the division by it is
            // defined.
            if (clip.channels < 1 || clip.channels > 2 || (bits != 8 && bits != 16) ||
                clip.rate < 4000 || clip.rate > 192000) {
                error = "unsupported sample format";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            data = b + body;
            dataBytes = size;
        }
        // Chunks are padded to an even length: a body of 5 bytes occupies 6. Without the added bit
        // the next header would be read one byte early.
        pos = body + size + (size & 1u);
    }
    if (!haveFormat || data == nullptr) {
        error = haveFormat ? "no data chunk" : "no format chunk";
        clip = PcmClip();
        return false;
    }
    const size_t bytesPerFrame = clip.channels * (bits / 8);
    // Rounds down, dropping an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a
    // frame, give 2 frames.
    const size_t frames = dataBytes / bytesPerFrame;
    if (frames == 0) {
        error = "no samples";
        clip = PcmClip();
        return false;
    }
    clip.samples.resize(frames * clip.channels);
    for (size_t i = 0; i < clip.samples.size(); ++i) {
        // 8-bit samples are unsigned around 128, so they are shifted and scaled: 0 becomes -32768,
        // 128 becomes 0 and 255 becomes 32512.
        clip.samples[i] = bits == 16 ? static_cast<int16_t>(Le16(data + 2 * i))
                                     : static_cast<int16_t>((int(data[i]) - 128) * 256);
    }
    return true;
}

bool LoadWavFile(const std::string& path, PcmClip& clip, std::string& error) {
    clip = PcmClip();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open file";
        return false;
    }
    std::vector<unsigned char> bytes;
    char buffer[4096];
    // The last, partly filled read reports failure, yet its bytes count; gcount() keeps them and
    // ends the loop once nothing more arrives.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxWavBytes) {
            error = "file too large";
            return false;
        }
    }
    return ParseWav(bytes, clip, error);
}

ClickPlayer::ClickPlayer() : ClickPlayer(AlsaOutput()) {}

ClickPlayer::ClickPlayer(Output output) : output_(std::move(output)) {
    // Started in the body, when all members that Run uses have been initialised.
    thread_ = std::thread(&ClickPlayer::Run, this);
}

ClickPlayer::~ClickPlayer() {
    {
        // Setting stop_ under the mutex prevents Run from missing the wake-up between its test and
        // its wait. The join still waits for a clip already in output_ to end.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        pending_ = ClickSound::None;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int ClickPlayer::Load(const std::string& resourcesDir) {
    std::shared_ptr<const PcmClip> loaded[kClickSoundCount];
    int count = 0;
    for (int i = 0; i < kClickSoundCount; ++i) {
        const std::string path = resourcesDir + kClickFiles[i];
        auto clip = std::make_shared<PcmClip>();
        std::string error;
        if (LoadWavFile(path, *clip, error)) {
            loaded[i] = std::move(clip);
            ++count;
        } else {
            Trace("Click sound not loaded, it stays silent: " + path + " (" + error + ")");
        }
    }
    // The files were read without the lock, so Play is not held up by the disk. A clip that failed
    // to load replaces an earlier one with null.
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kClickSoundCount; ++i) clips_[i] = std::move(loaded[i]);
    return count;
}

bool ClickPlayer::IsLoaded(ClickSound sound) const {
    int i = Index(sound);
    std::lock_guard<std::mutex> lock(mutex_);
    return i >= 0 && clips_[i] != nullptr;
}

void ClickPlayer::Play(ClickSound sound) {
    int i = Index(sound);
    if (i < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_ || silenced_ || !clips_[i] || !output_) return;
        // Overwrites a sound still waiting: if B and then C arrive while A plays, C alone follows.
        pending_ = sound;
    }
    wake_.notify_one();
}

bool ClickPlayer::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Run clears pending_ and sets playing_ under one hold of the mutex, so this test cannot see a
    // false idle moment between them.
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return pending_ == ClickSound::None && !playing_; });
}

bool ClickPlayer::IsSilenced() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return silenced_;
}

void ClickPlayer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || pending_ != ClickSound::None; });
        if (stop_) break;
        const ClickSound sound = pending_;
        pending_ = ClickSound::None;
        // The copied pointer keeps the clip alive if Load replaces it while the mutex is released.
        // The index is valid because Play stores no other sounds.
        std::shared_ptr<const PcmClip> clip = clips_[Index(sound)];
        if (clip && !silenced_) {
            playing_ = true;
            lock.unlock();
            std::string error;
            const bool ok = output_(sound, *clip, error);
            lock.lock();
            playing_ = false;
            if (!ok && !silenced_) {
                silenced_ = true;
                // Drops a sound posted during the failed call, since it will not be played.
                pending_ = ClickSound::None;
                Trace("Click sounds off: " + error);
            }
        }
        idle_.notify_all();
    }
    playing_ = false;
    idle_.notify_all();
}

namespace {

// Has no lock of its own; ClickPlayer calls its output from the audio thread alone.
class AlsaPcm {
public:
    explicit AlsaPcm(std::string device) : device_(std::move(device)) {}
    ~AlsaPcm() {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
    }

    bool Play(const PcmClip& clip, std::string& error) {
        if (clip.Empty() || clip.channels == 0) return true;
        if (pcm_ == nullptr) {
            // Opened without blocking so a busy device cannot hold the thread, then
            // switched to blocking writes.
            int rc = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
            if (rc < 0) {
                pcm_ = nullptr;
                error = "cannot open audio device " + device_ + ": " + snd_strerror(rc);
                return false;
            }
            snd_pcm_nonblock(pcm_, 0);
        }
        int rc;
        // The stored values start at 0, so the first clip sets the parameters. A later clip of the
        // same format just needs the stream prepared again after the previous drain.
        if (clip.rate != rate_ || clip.channels != channels_) {
            rc = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                    clip.channels, clip.rate, 1, 50000);
            if (rc < 0) {
                error = "cannot set up audio device " + device_ + ": " + snd_strerror(rc);
                return false;
            }
            rate_ = clip.rate;
            channels_ = clip.channels;
        } else {
            rc = snd_pcm_prepare(pcm_);
            if (rc < 0) {
                error = "cannot prepare audio device " + device_ + ": " + snd_strerror(rc);
                return false;
            }
        }
        const int16_t* p = clip.samples.data();
        snd_pcm_uframes_t left = clip.Frames();
        int recoveries = 0;
        while (left > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, left);
            if (n == -EAGAIN) {
                snd_pcm_wait(pcm_, 100);
                continue;
            }
            if (n < 0) {
                // Allows five recoveries per clip, for example after an underrun; the sixth error
                // ends the attempt, so a failing device cannot loop forever.
                if (++recoveries > 5 || snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
                    error = std::string("audio write failed: ") + snd_strerror(static_cast<int>(n));
                    return false;
                }
                continue;
            }
            // n counts frames while p steps over samples: 100 stereo frames advance it by 200.
            p += static_cast<size_t>(n) * clip.channels;
            left -= static_cast<snd_pcm_uframes_t>(n);
        }
        // Waits until the queued frames have been heard, so playing_ stays true until the clip's
        // end.
        snd_pcm_drain(pcm_);
        return true;
    }

private:
    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    unsigned rate_ = 0, channels_ = 0;
};

}  // namespace

ClickPlayer::Output ClickPlayer::AlsaOutput(const std::string& device) {
    // Copies of the returned function share this one device, which closes when the last copy goes.
    auto pcm = std::make_shared<AlsaPcm>(device);
    return [pcm](ClickSound, const PcmClip& clip, std::string& error) {
        return pcm->Play(clip, error);
    };
}

}  // namespace voka
