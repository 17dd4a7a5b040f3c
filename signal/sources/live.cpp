// Sources that run on their own clock: a pipe from an SDR tool and a sound card.
// Each demodulates as the audio comes and levels it with the slow automatic gain.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/levels.h"
#include "dsp/line_lock.h"
#include "dsp/line_rate.h"
#include "dsp/squelch.h"
#include "internal.h"

namespace apt {
namespace {

// Samples handed from the audio side to the adaptor.
struct LiveQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;
    std::deque<uint8_t> samples;
    bool ended = false;
    Demodulator demod;
    StreamSquelch squelch;
    LevelAgc agc;
    LineRateTracker tracker;
    double period = kLineSamples;  // under mutex: the tracker's latest estimate
    // The reader's side: the card's clock while it is locked.
    LockedReader card_clock;
    bool was_locked = false;
    uint64_t taken = 0;              // under mutex: samples handed to the reader
    std::atomic<bool> heard{false};  // the squelch is open
    std::vector<float> envelope, quadrature;
    std::vector<uint8_t> levels;

    // In real time the samples are handed out no faster than the adaptor's rate, each
    // delivery from when it came or when the one before it is through: a burst (the level
    // control's first line, a feed letting out what piled up in a stall) would overflow the
    // card's FIFO all at once, and a line the sync was found in would lose its end. Under
    // mutex.
    using Clock = std::chrono::steady_clock;
    struct Delivery {
        Clock::time_point from;  // when its first sample is due
        uint64_t count;
    };
    std::deque<Delivery> releasing;  // deliveries not yet wholly due, in order
    Clock::time_point release_end;   // when the last sample put in is due
    uint64_t released = 0;           // samples of deliveries wholly due
    uint64_t removed = 0;            // samples ever taken out or dropped
    // Samples known to be due at the last look, less those taken since: still due, so the
    // clock is read again only when they run out, not for every sample.
    size_t due_known = 0;

    void removed_front(size_t n) {
        removed += n;
        due_known -= std::min(due_known, n);
    }

    static Clock::duration span(uint64_t samples) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(samples) / kSampleRate));
    }

    // `hold_back`: the audio side waits while the backlog is full instead of dropping it.
    LiveQueue(double rate, bool hold_back, std::string name)
        : demod(rate), squelch(std::move(name)), hold_back(hold_back) {}
    bool hold_back;
    std::atomic<bool (*)()> give_up{nullptr};  // set by the reader's thread, read by both

    // Waits under `lock` until `ready_now` holds or the reader is to give up (false).
    template <class Pred>
    bool wait_for(std::unique_lock<std::mutex>& lock, Pred ready_now) {
        for (;;) {
            if (ready_now()) return true;
            bool (*stop)() = give_up.load();
            if (stop && stop()) return false;
            ready.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    // Called from the audio side only.
    void feed(const float* audio, size_t n) {
        envelope.clear();
        quadrature.clear();
        levels.clear();
        demod.process(audio, n, envelope, quadrature);
        squelch.process(envelope, quadrature);
        heard = squelch.open();
        level_heard(false);
        tracker.push(levels.data(), levels.size());
        std::unique_lock lock(mutex);
        period = tracker.period();
        // A source that outruns the adaptor's clock for a minute has nobody reading it.
        constexpr size_t kMaxBacklog = 60 * kSampleRate;
        if (hold_back) room.wait(lock, [&] { return samples.size() < kMaxBacklog; });
        put();
        if (!hold_back && samples.size() > kMaxBacklog) {
            size_t drop = samples.size() - kMaxBacklog;
            samples.erase(samples.begin(), samples.begin() + static_cast<long>(drop));
            removed_front(drop);
        }
        ready.notify_all();
    }

    // Levels for what the squelch let through: the gain sees only what is heard, and
    // the card hears the quiet level for the rest.
    void level_heard(bool at_end) {
        size_t at = 0;
        for (auto [n, heard] : squelch.segments()) {
            if (heard)
                agc.process(envelope.data() + at, n, levels);
            else
                levels.insert(levels.end(), n, 0);
            at += n;
        }
        if (at_end) agc.flush(nullptr, 0, levels);
    }

    // Adds `levels` to the queue (under mutex).
    void put() {
        samples.insert(samples.end(), levels.begin(), levels.end());
        if (hold_back || levels.empty()) return;
        Clock::time_point from = std::max(Clock::now(), release_end);
        releasing.push_back({from, levels.size()});
        release_end = from + span(levels.size());
    }

    // Samples at the front that are due by now (under mutex). At the end of the source
    // too: what it left is handed out at the same pace.
    size_t due() {
        if (hold_back) return samples.size();
        auto now = Clock::now();
        while (!releasing.empty() && now >= releasing.front().from + span(releasing.front().count)) {
            released += releasing.front().count;
            releasing.pop_front();
        }
        uint64_t upto = released;
        // Only the first delivery still coming can be partly due: the next starts after it.
        if (!releasing.empty() && now > releasing.front().from)
            upto += std::min<uint64_t>(
                releasing.front().count,
                static_cast<uint64_t>(
                    std::chrono::duration<double>(now - releasing.front().from).count() *
                    kSampleRate));
        return static_cast<size_t>(
            std::min<uint64_t>(samples.size(), upto - std::min(upto, removed)));
    }

    void finish() {
        envelope.clear();
        quadrature.clear();
        levels.clear();
        demod.flush(envelope, quadrature);
        squelch.process(envelope, quadrature);
        level_heard(false);
        squelch.finish(envelope, quadrature);
        level_heard(true);
        std::lock_guard lock(mutex);
        put();
        ended = true;
        ready.notify_all();
    }

    Pull take(bool locked, bool wait, uint8_t& out) {
        std::unique_lock lock(mutex);
        // Between two samples a locked reader needs the second as well.
        size_t need = locked && card_clock.between() ? 2 : 1;
        if (wait && !wait_for(lock, [&] { return samples.size() >= need || ended; }))
            return Pull::NotYet;
        if (samples.size() < need && !(ended && !samples.empty()))
            return ended ? Pull::End : Pull::NotYet;
        // A reader that waits takes what is there; one on the real clock, what is due.
        if (!wait) {
            const size_t want = std::min(need, samples.size());
            if (due_known < want) due_known = due();
            if (due_known < want) return Pull::NotYet;
        }
        if (!locked) was_locked = false;
        ++taken;
        if (!locked || samples.size() < 2) {
            out = samples.front();
            samples.pop_front();
            removed_front(1);
            card_clock.reset();
            room.notify_all();
            return Pull::Sample;
        }
        out = card_clock.sample(samples[0], samples[1], true);
        // The card's loop starts anew whenever its lock is switched on, from the period the
        // audio side has measured so far.
        if (!was_locked) card_clock.restart(period);
        was_locked = true;
        card_clock.lock().guess_period(period);
        const size_t whole = std::min(card_clock.clock(out), samples.size());
        samples.erase(samples.begin(), samples.begin() + static_cast<long>(whole));
        removed_front(whole);
        room.notify_all();
        return Pull::Sample;
    }

    SourceStatus status() {
        std::lock_guard lock(mutex);
        return {taken, 0, heard ? Squelch::Open : Squelch::Closed};
    }
};

class PipeSource : public SampleSource {
  public:
    PipeSource(int rate, bool virtual_time)
        : queue_(std::make_shared<LiveQueue>(rate, virtual_time,
                                             "STATION_SIGNAL=pipe:" + std::to_string(rate))) {
        // The reader may sit in read() at shutdown; it owns its share of the queue, so it
        // is left to end with the process.
        std::thread([q = queue_] { read_stdin(*q); }).detach();
    }
    Pull next(bool locked, bool wait, uint8_t& out) override {
        return queue_->take(locked, wait, out);
    }
    bool live() const override { return true; }
    void give_up_waits_when(bool (*stop)()) override { queue_->give_up = stop; }
    SourceStatus status() const override { return queue_->status(); }

  private:
    static void read_stdin(LiveQueue& q) {
        std::vector<uint8_t> bytes(16384 + 1);
        std::vector<float> audio;
        size_t carry = 0;  // an odd byte left from the last read
        for (;;) {
            ssize_t got = ::read(0, bytes.data() + carry, bytes.size() - 1 - carry);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            size_t have = carry + static_cast<size_t>(got);
            audio.resize(have / 2);
            for (size_t i = 0; i < have / 2; ++i) {
                auto v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
                audio[i] = static_cast<float>(v) / 32768.0f;
            }
            carry = have & 1;
            if (carry) bytes[0] = bytes[have - 1];
            q.feed(audio.data(), audio.size());
        }
        q.finish();
    }

    std::shared_ptr<LiveQueue> queue_;
};

struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        saved = dup(2);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved < 0) return;
        dup2(saved, 2);
        close(saved);
    }
};

// What the audio callback works on, apart from the source: a sound server that hangs
// can keep SDL's audio thread (and with it the callback) for ever, and the source must be
// able to go without waiting for it.
struct DeviceCapture {
    SDL_AudioDeviceID device = 0;
    bool initialised = false;
    std::unique_ptr<LiveQueue> queue;
    std::atomic<bool> ended{false};

    // Under the device's lock (the callback runs holding it).
    void end_capture() {
        if (ended) return;
        ended = true;
        queue->finish();
    }

    static void callback(void* self, Uint8* stream, int len) {
        auto* c = static_cast<DeviceCapture*>(self);
        if (!c->queue || c->ended) return;
        // Once the device is lost, what SDL passes on is silence of its own making.
        if (SDL_GetAudioDeviceStatus(c->device) == SDL_AUDIO_STOPPED) {
            c->end_capture();
            return;
        }
        c->queue->feed(reinterpret_cast<const float*>(stream),
                       static_cast<size_t>(len) / sizeof(float));
    }

    void close() {
        if (device) SDL_CloseAudioDevice(device);
        if (initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

class AudioDeviceSource : public SampleSource {
  public:
    ~AudioDeviceSource() override {
        // Closing waits for SDL's audio thread, which a frozen sound server holds until it
        // wakes: the program, stopped by a signal, is not kept for it. The closing goes on
        // on a thread of its own, which keeps what the audio thread may still use.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> closed = done->get_future();
        std::thread([c = capture_, done] {
            c->close();
            done->set_value();
        }).detach();
        closed.wait_for(kCloseWait);
    }

    bool open(const std::string& name, std::string& error) {
        DeviceCapture& c = *capture_;
        // The sound system's own chatter would bury the one line that says what failed.
        QuietStderr quiet;
        // A sound server's monitor sources are capture devices too: an SDR program that
        // plays its audio into a sink is received from that sink's monitor.
        SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
        // SDL would turn Ctrl-C into an event that nobody reads without a window.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = std::string("cannot start audio capture: ") + SDL_GetError();
            return false;
        }
        c.initialised = true;
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 2048;
        want.callback = &DeviceCapture::callback;
        want.userdata = &c;
        c.device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (c.device == 0) {
            std::string why = SDL_GetError();
            while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
            error = "cannot open sound card " + (name.empty() ? "(default)" : '"' + name + '"') +
                    " for capture (" + why + "); " + capture_devices();
            return false;
        }
        if (have.freq < kMinAudioRate) {
            error = "sound card capture rate " + std::to_string(have.freq) + " Hz is below " +
                    std::to_string(kMinAudioRate) + " Hz";
            return false;
        }
        c.queue = std::make_unique<LiveQueue>(
            have.freq, false, "STATION_SIGNAL=audio" + (name.empty() ? "" : ":" + name));
        SDL_PauseAudioDevice(c.device, 0);
        return true;
    }

    Pull next(bool locked, bool wait, uint8_t& out) override {
        DeviceCapture& c = *capture_;
        // A sound server that goes away ends the capture as the end of a recording does,
        // with what came before it kept; SDL would go on handing out silence.
        if (!c.ended && SDL_GetAudioDeviceStatus(c.device) == SDL_AUDIO_STOPPED) {
            SDL_LockAudioDevice(c.device);  // keeps the callback out while the queue ends
            c.end_capture();
            SDL_UnlockAudioDevice(c.device);
        }
        return c.queue->take(locked, wait, out);
    }
    bool live() const override { return true; }
    void give_up_waits_when(bool (*stop)()) override { capture_->queue->give_up = stop; }
    SourceStatus status() const override {
        return capture_->queue ? capture_->queue->status() : SourceStatus{};
    }

  private:
    // Long enough for a sound server that answers, short enough that a stop signal is
    // acted on within a second.
    static constexpr auto kCloseWait = std::chrono::milliseconds(500);

    // The names a user may give as audio:NAME, for the message that a name was wrong.
    static std::string capture_devices() {
        int n = SDL_GetNumAudioDevices(1);
        if (n <= 0) return "no capture devices found";
        std::string list = "the capture devices are ";
        for (int i = 0; i < n; ++i) {
            const char* device = SDL_GetAudioDeviceName(i, 1);
            list += std::string(i == 0 ? "" : ", ") + '"' + (device ? device : "") + '"';
        }
        return list;
    }

    std::shared_ptr<DeviceCapture> capture_ = std::make_shared<DeviceCapture>();
};

}  // namespace

std::unique_ptr<SampleSource> open_pipe_source(int rate, bool virtual_time, std::string&) {
    return std::make_unique<PipeSource>(rate, virtual_time);
}

std::unique_ptr<SampleSource> open_audio_device_source(const std::string& device,
                                                       std::string& error) {
    auto s = std::make_unique<AudioDeviceSource>();
    if (!s->open(device, error)) return nullptr;
    return s;
}

}  // namespace apt

#ifdef STATION_TSAN_BUILD
// SDL's sound-server backend calls into libpulse from its hotplug thread and from the
// opening thread; libpulse is not built with the sanitizer, so what it does there is out
// of our reach and its reports would bury ours. Our own threads (the audio callback, the
// pipe reader) stay checked: their stacks hold no libpulse frame.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse\n";
}
#endif

#ifdef STATION_ASAN_BUILD
// SDL's hotplug thread asks libpulse for the details of every sink, source and server
// change the sound server announces and never gives the requests back. Nothing of ours
// is allocated through libpulse, so what leaks there is SDL's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse\n";
}
#endif

