#include "pass2png/input.h"
#include "pass2png/tones.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/filter_design.h"

namespace pass2png {
namespace {

constexpr size_t kBlock = 1 << 16;  // frames or bytes read at a time
constexpr double kBandEdge = 2200.0 / apt::kSampleRate;  // cycles a sample

// While the carrier loop has not yet locked on a carrier that has just come up (a pass
// rising out of a long stretch of noise), much of the carrier is in the quadrature, and the
// in-phase part alone would lose the pass's first lines. There the envelope is taken as the
// magnitude of both parts, which does not depend on the loop's phase. Such a stretch shows
// as quadrature power well above the floor the recording's noise keeps it at.
class Unlocked {
  public:
    void apply(std::vector<float>& in_phase, const std::vector<float>& quadrature) {
        for (size_t at = 0; at < in_phase.size(); at += kBlockSamples) {
            const size_t n = std::min(kBlockSamples, in_phase.size() - at);
            double power = 0;
            for (size_t i = at; i < at + n; ++i) power += double(quadrature[i]) * quadrature[i];
            power /= double(n);
            floor_ = floor_ < 0 ? power : std::min(floor_ * kFloorRise, power);
            if (power > kAbove * floor_)
                for (size_t i = at; i < at + n; ++i)
                    in_phase[i] = std::sqrt(in_phase[i] * in_phase[i] + quadrature[i] * quadrature[i]);
        }
    }

  private:
    static constexpr size_t kBlockSamples = 480;  // a tenth of a second
    static constexpr double kFloorRise = 1.002;   // the floor follows the noise up by 2 % a second
    static constexpr double kAbove = 1.5;  // a tenth of a second of noise stays within 10 %
    double floor_ = -1;
};

// The receiver's chain from audio to the envelope: the detector, the magnitude while the
// carrier loop has not locked, the steady tones taken out. One for a file and for audio
// in memory alike.
class Receiver {
  public:
    explicit Receiver(int rate) : demod_(rate) {}
    bool push(const float* audio, size_t n, Envelope& env, std::string& error) {
        out_.clear();
        quad_.clear();
        demod_.process(audio, n, out_, quad_);
        return put(false, env, error);
    }
    // What the detector still holds, and the envelope closed.
    bool finish(Envelope& env, std::string& error) {
        out_.clear();
        quad_.clear();
        demod_.flush(out_, quad_);
        return put(true, env, error) && env.finish(error);
    }

  private:
    bool put(bool last, Envelope& env, std::string& error) {
        unlocked_.apply(out_, quad_);
        clean_i_.clear();
        clean_q_.clear();
        tones_.push(out_.data(), quad_.data(), out_.size(), clean_i_, clean_q_);
        if (last) tones_.flush(clean_i_, clean_q_);
        return env.append(clean_i_.data(), clean_q_.data(), clean_i_.size(), error);
    }

    apt::Demodulator demod_;
    Unlocked unlocked_;
    ToneRemover tones_;
    std::vector<float> out_, quad_, clean_i_, clean_q_;
};

bool read_recording(SNDFILE* f, const SF_INFO& info, Envelope& env,
                    const std::function<void(double)>& progress, std::string& error) {
    Receiver receiver(info.samplerate);
    const size_t channels = size_t(info.channels);
    std::vector<float> frames(kBlock * channels), mono(kBlock);
    sf_count_t done = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(f, frames.data(), sf_count_t(kBlock));
        if (got <= 0) break;
        for (size_t i = 0; i < size_t(got); ++i) {
            const float v = frames[i * channels];
            // A damaged sample (not a number, infinite) costs only itself. Without branches,
            // so the compiler takes several samples at once.
            const float clipped = std::min(std::max(v, -1.0f), 1.0f);
            mono[i] = std::fabs(v) <= std::numeric_limits<float>::max() ? clipped : 0.0f;
        }
        if (!receiver.push(mono.data(), size_t(got), env, error)) return false;
        done += got;
        if (info.frames > 0) progress(double(done) / double(info.frames));
    }
    return receiver.finish(env, error);
}

bool read_bytes(const std::string& path, Envelope& env,
                const std::function<void(double)>& progress, double size, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Through the band a receiver passes (2200 Hz, as the detector's filter): samples
    // written by a program step from word to word, where a received line never does, and
    // the line sync is found and the words re-gridded as from any recording.
    constexpr int kHalf = 8;
    std::array<float, 2 * kHalf + 1> taps{};
    double total = 0;
    for (int k = -kHalf; k <= kHalf; ++k)
        total += taps[size_t(k + kHalf)] =
            float(2 * kBandEdge * apt::sinc(2 * kBandEdge * k) * apt::kaiser(double(k) / (kHalf + 1)));
    for (float& t : taps) t = float(t / total);
    std::vector<unsigned char> bytes(kBlock);
    // buf[i] is sample (i - kHalf) of the file past those already put out; the file's first
    // and last samples stand for those beyond its ends.
    std::vector<float> buf, out;
    double done = 0;
    size_t got;
    auto put = [&](size_t ready) {  // samples in buf with kHalf after them
        out.resize(ready);
        for (size_t i = 0; i < ready; ++i) {
            float v = 0;
            for (int k = 0; k <= 2 * kHalf; ++k) v += taps[size_t(k)] * buf[i + size_t(k)];
            out[i] = v;
        }
        buf.erase(buf.begin(), buf.begin() + long(ready));
        return env.append(out.data(), ready, error);
    };
    while ((got = std::fread(bytes.data(), 1, kBlock, f.get())) > 0) {
        if (buf.empty()) buf.assign(kHalf, float(bytes[0]));
        buf.insert(buf.end(), bytes.begin(), bytes.begin() + long(got));
        if (!put(buf.size() - 2 * kHalf)) return false;
        done += double(got);
        progress(done / size);
    }
    if (std::ferror(f.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!buf.empty()) {
        buf.insert(buf.end(), kHalf, buf.back());
        if (!put(buf.size() - 2 * kHalf)) return false;
    }
    return env.finish(error);
}

}  // namespace

bool envelope_of_audio(const float* audio, size_t n, int rate, Envelope& env, std::string& error) {
    Receiver receiver(rate);
    for (size_t at = 0; at < n; at += kBlock)
        if (!receiver.push(audio + at, std::min(kBlock, n - at), env, error)) return false;
    return receiver.finish(env, error);
}

bool read_input(const std::string& input, Envelope& env, InputFacts& facts,
                const std::function<void(double)>& progress, std::string& error) {
    const bool replay = input.rfind("raw:", 0) == 0;
    facts.path = replay ? input.substr(4) : input;
    struct stat st;
    if (stat(facts.path.c_str(), &st) != 0) {
        error = "cannot read " + facts.path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read " + facts.path + ": it is a folder";
        return false;
    }
    if (replay) {
        facts.kind = "raw samples at 4800/s";
        facts.seconds = double(st.st_size) / apt::kSampleRate;
        return read_bytes(facts.path, env, progress, double(st.st_size), error);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(facts.path.c_str(), SFM_READ, &info);
    if (f) {
        std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(f, sf_close);
        facts.kind = "recording";
        facts.rate = info.samplerate;
        if (info.samplerate < apt::kMinAudioRate || info.samplerate > apt::kMaxAudioRate) {
            error = facts.path + " is recorded at " + std::to_string(info.samplerate) +
                    " Hz; pass2png takes " + std::to_string(apt::kMinAudioRate) + " to " +
                    std::to_string(apt::kMaxAudioRate) + " Hz";
            return false;
        }
        facts.seconds = double(info.frames) / info.samplerate;
        return read_recording(f, info, env, progress, error);
    }
    if (st.st_size == 0 || st.st_size % apt::kLineSamples != 0) {
        error = facts.path +
                " is neither a recording libsndfile reads nor a capture file (its size is not "
                "a whole number of 2400-sample lines)";
        return false;
    }
    facts.kind = "capture file";
    facts.seconds = double(st.st_size) / apt::kSampleRate;
    return read_bytes(facts.path, env, progress, double(st.st_size), error);
}

}  // namespace pass2png
