// A recording as a source: demodulated when it is opened, its filter on a thread of its
// own, into a sample store.
#include <pthread.h>
#include <sndfile.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/line_rate.h"
#include "dsp/pass_levels.h"
#include "internal.h"

namespace apt {

std::unique_ptr<SampleSource> open_audio_file_source(const std::string& path, std::string& error,
                                                     size_t memory_limit) {
    // Block by block, so that a long recording at a high rate never sits in memory whole.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot read audio file \"" + path + "\": " + sf_strerror(nullptr);
        return nullptr;
    }
    if (info.samplerate < kMinAudioRate || info.samplerate > kMaxAudioRate) {
        sf_close(f);
        error = "audio file \"" + path + "\" is sampled at " + std::to_string(info.samplerate) +
                " Hz, " +
                (info.samplerate < kMinAudioRate ? "below " + std::to_string(kMinAudioRate)
                                                 : "above " + std::to_string(kMaxAudioRate)) +
                " Hz";
        return nullptr;
    }
    // No receiver's audio comes faster, and the demodulator's filters grow with the rate:
    // a header claiming 64 MHz kept the reader busy for minutes.
    constexpr int kMaxFileRate = 384000;
    if (info.samplerate > kMaxFileRate) {
        sf_close(f);
        error = "audio file \"" + path + "\" is sampled at " + std::to_string(info.samplerate) +
                " Hz, above " + std::to_string(kMaxFileRate) + " Hz";
        return nullptr;
    }
    if (info.channels < 1 || info.frames <= 0) {
        sf_close(f);
        error = "audio file \"" + path + "\" holds no samples";
        return nullptr;
    }
    DemodMode mode;
    if (!demod_mode_setting(mode, error)) {
        sf_close(f);
        return nullptr;
    }
    // Only the 4800 Hz levels are kept whole (in bounded memory); the detector's output
    // streams through.
    SampleStore store(memory_limit);
    // The header's length is only a hint (a damaged one may claim anything).
    store.reserve(static_cast<size_t>(
        std::min<sf_count_t>(info.frames / info.samplerate, 3600) * kSampleRate + 16));
    std::vector<uint8_t> samples;  // the levels of the latest block, on their way to the store
    std::string store_error;
    bool stored = true;
    // The detector's filter, its carrier loop and the levels take turns on every block,
    // each needing only what the one before it gave: the filter runs on a thread of its
    // own, a few blocks ahead, and the loop and the levels follow on this one. All see the
    // same blocks in the same order as when one thread does everything.
    struct Block {
        std::vector<float> re, im;  // the baseband
        bool last = false;          // the filter's flush
    };
    Demodulator demod(info.samplerate);
    std::mutex lock;                  // the filter's thread hands blocks to the program's
    std::condition_variable changed;  // either waits on it: for room, for a block
    std::deque<Block> ready;
    bool done = false;
    constexpr size_t kAhead = 8;  // blocks of some 15 KB each
    int status = SF_ERR_NO_ERROR;
    std::thread filter([&] {
        pthread_setname_np(pthread_self(), "recording filter");
        constexpr sf_count_t kFrames = 1 << 13;
        std::vector<float> block(info.channels == 1 ? 0
                                                    : static_cast<size_t>(kFrames) * info.channels);
        std::vector<float> mono(kFrames);
        auto hand_over = [&](Block&& b) {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return ready.size() < kAhead; });
            ready.push_back(std::move(b));
            changed.notify_all();
        };
        for (;;) {
            // A mono file is read straight into place.
            sf_count_t got = sf_readf_float(f, info.channels == 1 ? mono.data() : block.data(),
                                            kFrames);
            if (got <= 0) break;
            if (info.channels != 1)
                for (sf_count_t i = 0; i < got; ++i) mono[i] = block[i * info.channels];
            Block b;
            // Room for the block's outputs at once, rather than by doubling.
            const auto outputs = static_cast<size_t>(got * kSampleRate / info.samplerate + 8);
            b.re.reserve(outputs);
            b.im.reserve(outputs);
            demod.filter(mono.data(), static_cast<size_t>(got), b.re, b.im);
            hand_over(std::move(b));
        }
        const int read_status = sf_error(f);
        if (read_status == SF_ERR_NO_ERROR) {
            Block b;
            b.last = true;
            demod.flush_filter(b.re, b.im);
            hand_over(std::move(b));
        }
        std::lock_guard<std::mutex> hold(lock);
        status = read_status;
        done = true;
        changed.notify_all();
    });
    PassLevels levels(mode);
    std::vector<float> envelope, quadrature;
    for (;;) {
        Block b;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return !ready.empty() || done; });
            if (ready.empty()) break;
            b = std::move(ready.front());
            ready.pop_front();
            changed.notify_all();
        }
        envelope.clear();
        quadrature.clear();
        if (b.last)
            demod.flush_detect(b.re.data(), b.im.data(), b.re.size(), envelope, quadrature);
        else
            demod.detect(b.re.data(), b.im.data(), b.re.size(), envelope, quadrature);
        levels.push(envelope.data(), quadrature.data(), envelope.size(), samples);
        // After a failure the filter is still read to its end, so that it can stop.
        stored = stored && store.append(samples.data(), samples.size(), store_error);
        samples.clear();
    }
    filter.join();
    sf_close(f);
    if (status != SF_ERR_NO_ERROR) {
        error = "error reading audio file \"" + path + "\": " + sf_error_number(status);
        return nullptr;
    }
    levels.finish(samples);
    stored = stored && store.append(samples.data(), samples.size(), store_error) &&
             store.finish(store_error);
    if (!stored) {
        error = "audio file \"" + path + "\": " + store_error;
        return nullptr;
    }
    if (!levels.signal_found()) {
        // As a receiver's squelch: the card hears the quiet level, so no search can lock
        // on noise; the pass still lasts as long as the recording.
        std::fprintf(stderr,
                     "STATION_SIGNAL=%s: no APT signal found in the source (no 2400 Hz "
                     "subcarrier carrying lines); the card hears the quiet level\n",
                     path.c_str());
        store.silence();
        return make_store_source(std::move(store), 0, Squelch::Closed);
    }
    double period = measure_line_period(store.data(), store.size());
    return make_store_source(std::move(store), period, Squelch::Open);
}

}  // namespace apt
