#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/apt.h"
#include "dsp/line_lock.h"
#include "dsp/line_rate.h"
#include "dsp/pass_levels.h"
#include "dsp/synth.h"
#include "internal.h"

namespace apt {

size_t SampleSource::read(bool line_locked, bool wait, uint8_t* out, size_t n, Pull& stop) {
    stop = Pull::Sample;
    for (size_t i = 0; i < n; ++i) {
        stop = next(line_locked, wait, out[i]);
        if (stop != Pull::Sample) return i;
    }
    return n;
}

namespace {

// A satellite's Doppler moves the line rate by some 25 ppm from its mean; allow for 200.
constexpr double kDopplerSamples = 200e-6 * kLineSamples;

class BufferSource final : public SampleSource {
  public:
    BufferSource(SampleStore samples, double lock_period, Squelch squelch)
        : samples_(std::move(samples)),
          lock_period_(lock_period),
          reader_(lock_period),
          squelch_(squelch) {}

    bool rewind() override {
        index_ = 0;
        reader_.reset();
        was_locking_ = false;  // the card's loop starts anew with the pass
        return true;
    }
    SourceStatus status() const override {
        return {std::min<uint64_t>(index_, samples_.size()), samples_.size(), squelch_};
    }

    Pull next(bool line_locked, bool, uint8_t& out) override { return take(line_locked, out); }

    size_t read(bool line_locked, bool, uint8_t* out, size_t n, Pull& stop) override {
        stop = Pull::Sample;
        // An unlocked read of a stream at rest steps whole samples: a plain copy.
        if ((!line_locked || lock_period_ <= 0) && !reader_.between()) {
            size_t k = std::min(n, samples_.size() - std::min(index_, samples_.size()));
            if (k > 0) std::memcpy(out, samples_.data() + index_, k);
            index_ += k;
            was_locking_ = false;
            if (k < n) stop = Pull::End;
            return k;
        }
        for (size_t i = 0; i < n; ++i) {
            if (take(line_locked, out[i]) == Pull::End) {
                stop = Pull::End;
                return i;
            }
        }
        return n;
    }

  private:
    Pull take(bool line_locked, uint8_t& out) {
        if (index_ >= samples_.size()) return Pull::End;
        const bool has_after = index_ + 1 < samples_.size();
        out = reader_.sample(samples_[index_], has_after ? samples_[index_ + 1] : 0, has_after);
        bool locking = line_locked && lock_period_ > 0;
        // The card's loop starts anew whenever its lock is switched on, at the line rate
        // of the next half minute (a pass's Doppler makes it differ from the whole
        // stream's), unless noise has made that measure stray beyond any Doppler.
        if (locking && !was_locking_) {
            size_t n = std::min(samples_.size() - index_, size_t{60} * kLineSamples);
            double local = measure_line_period(samples_.data() + index_, n);
            bool near = std::abs(local - lock_period_) <= kDopplerSamples;
            reader_.restart(local != kLineSamples && near ? local : lock_period_);
        }
        was_locking_ = locking;
        // Whole steps keep an unlocked replay byte for byte what was stored.
        index_ += locking ? reader_.clock(out) : 1;
        return Pull::Sample;
    }

    SampleStore samples_;
    double lock_period_;
    LockedReader reader_;
    bool was_locking_ = false;
    Squelch squelch_;
    size_t index_ = 0;
};

class SynthSource final : public SampleSource {
  public:
    explicit SynthSource(const SynthOptions& o) : stream_(o), lines_(o.lines) {}
    Pull next(bool line_locked, bool, uint8_t& out) override {
        return stream_.next(line_locked, out) ? Pull::Sample : Pull::End;
    }
    SourceStatus status() const override {
        const double at = std::max(0.0, stream_.lines_done()) * kLineSamples;
        return {static_cast<uint64_t>(at), static_cast<uint64_t>(lines_) * kLineSamples,
                Squelch::Unknown};
    }
    size_t read(bool line_locked, bool, uint8_t* out, size_t n, Pull& stop) override {
        stop = Pull::Sample;
        for (size_t i = 0; i < n; ++i) {
            if (!stream_.next(line_locked, out[i])) {
                stop = Pull::End;
                return i;
            }
        }
        return n;
    }

  private:
    SynthStream stream_;
    long lines_;
};

// A stored capture, read as it is replayed, so its length costs no memory. A stored
// capture already follows the line rate it was captured at: every read is one sample.
class RawFileSource final : public SampleSource {
  public:
    RawFileSource(std::FILE* f, uint64_t length) : f_(f), length_(length) {}
    ~RawFileSource() override { std::fclose(f_); }
    Pull next(bool, bool, uint8_t& out) override {
        int c = std::getc(f_);
        if (c == EOF) return Pull::End;
        out = static_cast<uint8_t>(c);
        ++played_;
        return Pull::Sample;
    }
    bool rewind() override {
        played_ = 0;
        return std::fseek(f_, 0, SEEK_SET) == 0;
    }
    SourceStatus status() const override { return {played_, length_, Squelch::Unknown}; }
    size_t read(bool, bool, uint8_t* out, size_t n, Pull& stop) override {
        // A short read is the end of the file or an error, as EOF from getc is.
        size_t got = std::fread(out, 1, n, f_);
        played_ += got;
        stop = got < n ? Pull::End : Pull::Sample;
        return got;
    }

  private:
    std::FILE* f_;
    uint64_t length_;
    uint64_t played_ = 0;
};

std::unique_ptr<SampleSource> open_raw(const std::string& path, std::string& error) {
    // Looked at before it is opened: opening a FIFO with no writer would never return.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot open raw sample file \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "raw sample file \"" + path + "\" is not a regular file" +
                (S_ISDIR(st.st_mode) ? " but a directory" : "") +
                " (a stream of audio goes through pipe:RATE)";
        return nullptr;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open raw sample file \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<RawFileSource>(f, static_cast<uint64_t>(st.st_size));
}

// Whether standard input was open when the process started. Checked before main, since
// once the program opens files a closed descriptor 0 is handed to one of them, and a
// pipe source would then read the program's own file as audio.
const bool stdin_open_at_start = ::fcntl(0, F_GETFD) != -1;

bool parse_rate(std::string_view text, int& rate) {
    if (text.empty() || text.size() > 9) return false;
    rate = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        rate = rate * 10 + (c - '0');
    }
    return true;
}

}  // namespace

bool demod_mode_setting(DemodMode& mode, std::string& error) {
    const char* v = std::getenv("STATION_DEMOD");
    std::string_view s = v ? v : "";
    if (s.empty() || s == "auto")
        mode = DemodMode::Auto;
    else if (s == "wide")
        mode = DemodMode::Wide;
    else if (s == "narrow")
        mode = DemodMode::Narrow;
    else {
        error = "STATION_DEMOD=" + std::string(s) + ": not one of auto, wide, narrow";
        return false;
    }
    return true;
}

std::unique_ptr<SampleSource> make_buffer_source(std::vector<uint8_t> samples, double lock_period,
                                                 Squelch squelch) {
    return std::make_unique<BufferSource>(SampleStore(std::move(samples)), lock_period, squelch);
}

std::unique_ptr<SampleSource> make_store_source(SampleStore samples, double lock_period,
                                                Squelch squelch) {
    return std::make_unique<BufferSource>(std::move(samples), lock_period, squelch);
}

std::unique_ptr<SampleSource> make_synth_source(const SynthOptions& options) {
    return std::make_unique<SynthSource>(options);
}

std::unique_ptr<SampleSource> open_source(std::string_view setting, std::string& error,
                                          bool virtual_time) {
    error.clear();
    // The demodulator's setting is checked whatever the source, like every other setting.
    DemodMode mode;
    if (!demod_mode_setting(mode, error)) return nullptr;
    std::unique_ptr<SampleSource> source;
    std::string why;
    if (setting.empty() || setting == "synth" || setting.starts_with("synth:") ||
        setting.starts_with("synth,")) {
        std::string_view rest = setting.size() > 5 ? setting.substr(6) : std::string_view();
        if (setting.starts_with("synth,")) rest = setting.substr(5);
        SynthOptions o;
        if (parse_synth_options(rest, o, why)) source = std::make_unique<SynthSource>(o);
    } else if (setting == "none") {
        return nullptr;
    } else if (setting.starts_with("raw:")) {
        if (setting.size() == 4)
            why = "raw: needs a file name (raw:PATH)";
        else
            source = open_raw(std::string(setting.substr(4)), why);
    } else if (setting.starts_with("pipe:") || setting == "pipe") {
        int rate = 0;
        if (setting == "pipe" || !parse_rate(setting.substr(5), rate))
            why = "pipe needs its sample rate in Hz (pipe:RATE, e.g. pipe:48000)";
        else if (rate < kMinAudioRate)
            why = "pipe rate " + std::to_string(rate) + " Hz is below " +
                  std::to_string(kMinAudioRate) + " Hz";
        else if (rate > kMaxAudioRate)
            why = "pipe rate " + std::to_string(rate) + " Hz is above " +
                  std::to_string(kMaxAudioRate) + " Hz";
        else if (!stdin_open_at_start || ::fcntl(0, F_GETFD) == -1)
            why = "standard input is closed; pipe: reads the audio from standard input";
        else
            source = open_pipe_source(rate, virtual_time, why);
    } else if (setting == "audio" || setting.starts_with("audio:")) {
        source = open_audio_device_source(
            setting.size() > 6 ? std::string(setting.substr(6)) : std::string(), why);
    } else {
        source = open_audio_file_source(std::string(setting), why);
    }
    if (!source) error = "STATION_SIGNAL=" + std::string(setting) + ": " + why;
    return source;
}

}  // namespace apt
