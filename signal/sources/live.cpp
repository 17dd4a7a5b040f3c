// Sources that run on their own clock: a pipe from an SDR tool and a sound card.
// Each demodulates as the audio comes and levels it with the slow automatic gain.
#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "dsp/apt.h"
#include "internal.h"
#include "live_queue.h"

namespace apt {
namespace {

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
    void give_up_waits_when(bool (*stop)()) override { queue_->give_up_waits_when(stop); }
    SourceStatus status() const override { return queue_->status(); }

  private:
    static void read_stdin(LiveQueue& q) {
        pthread_setname_np(pthread_self(), "pipe reader");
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
    std::atomic<bool> ended{false};  // the sound card's callback thread and the program's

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
            pthread_setname_np(pthread_self(), "sound closer");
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
    void give_up_waits_when(bool (*stop)()) override {
        capture_->queue->give_up_waits_when(stop);
    }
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

