// From receiver audio to adaptor samples: AM demodulation of the 2400 Hz subcarrier,
// low-pass and resampling to 4800 samples per second, then levels 0..255.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace apt {

// Streaming detector. The audio is mixed down by 2400 Hz, so the subcarrier's sidebands
// sit around 0 Hz; one polyphase low-pass (cut-off 2200 Hz) then both filters and
// resamples the complex baseband to 4800 per second, and a phase-locked loop on the
// subcarrier takes the part in phase with it (coherent detection: the envelope, with half
// the noise). Works at any input rate from 8000 Hz up; keeps its state between calls.
class Demodulator {
  public:
    static constexpr int kLanes = 4;  // floats per vector of the filter's dot products
    static constexpr int kRowStep = 2 * kLanes;  // floats per step of them (two vectors)
    explicit Demodulator(double input_rate);
    // Appends the 4800 Hz envelope (arbitrary units) of n more input samples to `out`, and
    // to `quadrature` the part out of phase with the carrier (noise, in the same units).
    void process(const float* in, size_t n, std::vector<float>& out);
    void process(const float* in, size_t n, std::vector<float>& out,
                 std::vector<float>& quadrature);
    // At the end of the audio: brings out the outputs still held in the filter, up to the
    // last one inside the audio.
    void flush(std::vector<float>& out);
    void flush(std::vector<float>& out, std::vector<float>& quadrature);

    // process() and flush() in two halves, which may run on two threads: the filter takes
    // the audio to the complex baseband at 4800 per second (re, im), and detect() takes
    // that to the envelope. Each half keeps its own state; a half's calls come in order,
    // and flush_detect() comes after flush_filter() (its outputs in hand).
    void filter(const float* in, size_t n, std::vector<float>& re, std::vector<float>& im);
    void flush_filter(std::vector<float>& re, std::vector<float>& im);
    void detect(const float* re, const float* im, size_t n, std::vector<float>& out,
                std::vector<float>& quadrature);
    void flush_detect(const float* re, const float* im, size_t n, std::vector<float>& out,
                      std::vector<float>& quadrature);

    // The carrier loop's state, corrected once every kLoopBlock outputs (here for the
    // loop's helpers beside the detector; not for callers).
    static constexpr int kLoopBlock = 4;
    struct CarrierLoop {
        double tr = 1.0, ti = 0.0;    // the phasor, e^-j(phase)
        double rate = 0;              // radians per output
        double cos = 1.0, sin = 0.0;  // e^-j(rate), to second order
        int at = 0;                   // outputs of the block so far
        double error = 0, power = 0;  // their quadrature parts and their powers, summed
    };

  private:
    void mix(const float* in, size_t n);
    std::complex<float> next_rotor();
    // False while the sideband filter's delay still swallows outputs.
    bool detect_one(float re, float im, std::vector<float>& out, std::vector<float>& quadrature);

    double rate_;
    double step_;                // input samples per output sample
    int half_taps_;              // kernel half-width in input samples
    int phases_;                 // kernel table resolution per input sample
    int taps_;
    int stride_;                 // taps rounded up to whole steps
    std::vector<float> kernel_;  // kernel_[p * stride + k]
    std::vector<float> history_re_, history_im_;  // mixed input not yet consumed
    std::vector<float> mix_cos_, mix_sin_;        // one period of the mixer, when it repeats
    size_t mix_at_ = 0;
    std::complex<double> rotor_{1.0, 0.0};
    std::complex<double> rotor_step_;
    uint64_t rotor_count_ = 0;
    std::vector<float> hilbert_;  // low rates only: taps of the Hilbert filter
    int hilbert_half_ = 0;
    std::vector<float> real_;     // input awaiting the Hilbert filter
    static constexpr int kSidebandHalf = 24;
    std::vector<float> sideband_;  // low rates only: the vestigial-sideband filter's c[n]
    // Its input, the last 2 * half + 1 outputs: recent_[recent_at_...] of a buffer that
    // slides back to its start when full, so a step costs no shift.
    std::vector<std::complex<float>> recent_;
    size_t recent_at_ = 0;
    int skip_ = 0;                             // outputs still to drop for its delay
    int skip_total() const { return sideband_.empty() ? 0 : kSidebandHalf; }
    bool carrier_locked_ = false;
    CarrierLoop loop_;
    double next_out_;  // position of the next output, in samples of history_
    uint64_t inputs_ = 0;
    uint64_t total_outputs_ = 0;  // set by flush_filter(): outputs inside the audio
    uint64_t outputs_ = 0;        // the detector's, so far
    std::vector<float> base_re_, base_im_;  // process(): the filter's outputs of one call
};

// Demodulates a whole recording at once (envelope at 4800 per second).
std::vector<float> demodulate(const float* audio, size_t n, double rate);

// How the detector's output is filtered: `Wide` keeps the full 2080 Hz of detail,
// `Narrow` (weak passes) trades the finest detail for less noise; `Auto` chooses line by
// line from the measured noise. Set by STATION_DEMOD (auto, wide, narrow).
enum class DemodMode { Auto, Wide, Narrow };

// Levels for a recording that follow the pass: black and white are measured over every
// line and averaged over a few lines either side, so a pass that fades keeps its
// brightness. Streams: holds only a few lines of the detector's output at a time.
// Also decides whether the source carries an APT signal at all (see signal_found()).
class PassLevels {
  public:
    explicit PassLevels(DemodMode mode = DemodMode::Auto) : mode_(mode) {}
    // `env` and `quad`: the detector's in-phase and quadrature outputs, n each.
    void push(const float* env, const float* quad, size_t n, std::vector<uint8_t>& out);
    void finish(std::vector<uint8_t>& out);
    // After finish(): a 2400 Hz subcarrier was found above the noise, carrying lines at
    // two a second, for at least a few lines in a row.
    bool signal_found() const;
    // After finish(): the fraction of lines given the narrow filter.
    double narrow_fraction() const;

  private:
    // How far (samples) a line may start later or sooner than a line's length after the
    // one before, and one more: a recorder's clock up to about 1400 ppm off.
    static constexpr int kMaxLag = 4;
    static constexpr size_t kLags = 2 * kMaxLag + 1;
    static constexpr size_t kPeriodLines = 16;  // lines before one its period is taken over
    static constexpr size_t kStartLines = 12;   // lines measured before the first is given
    struct Line {
        float black_wide, white_wide, black_narrow, white_narrow;
        float noise;   // standard deviation of the quadrature output
        float mean;    // of the in-phase output
        float rhythm;  // correlation with the line before
        std::array<float, kLags + 2> match;  // against the line before by lag, then the energies
        bool narrow_measured;
        bool match_measured;
    };
    void measure_line();
    void measure_narrow(size_t k);
    void emit_line(std::vector<uint8_t>& out);
    float at(int64_t i) const;  // in-phase output at absolute sample i, 0 outside
    void copy_out(int64_t from, size_t n, float* to) const;  // at() of n in a row
    float vertical_at(int64_t i, int64_t period) const;
    float narrow_at(int64_t i, int64_t period) const;
    const std::array<float, kLags + 2>& match(size_t k);
    int64_t period(size_t k);

    DemodMode mode_;
    std::vector<float> env_, quad_;  // from absolute sample base_ on
    int64_t base_ = 0;
    int64_t total_ = 0;
    std::vector<Line> lines_;
    std::vector<bool> narrow_;  // per emitted line
    size_t emitted_ = 0;
    bool narrow_now_ = false;
};

// The squelch of a stream (pipe, sound card): the detector's output passes once a few
// lines in a row carry a subcarrier with the line rhythm, and is silenced (0) after
// twenty lines without. Delays the stream by those few lines, so nothing of a pass is
// lost. After ten seconds with nothing found it says so once on standard error, naming
// the source (`name`).
class StreamSquelch {
  public:
    explicit StreamSquelch(std::string name) : name_(std::move(name)) {}
    // Takes `env` and `quad` (the detector's outputs) and gives back what passes.
    void process(std::vector<float>& env, std::vector<float>& quad);
    // At the end of the stream: the lines still held back.
    void finish(std::vector<float>& env, std::vector<float>& quad);
    // What the last call gave back, in order: (samples, heard) stretches; a stretch not
    // heard is silence.
    const std::vector<std::pair<size_t, bool>>& segments() const { return segments_; }
    // Whether the squelch lets the stream through now (at the end of what it has judged).
    bool open() const { return open_; }

  private:
    void release(size_t n, std::vector<float>& env, std::vector<float>& quad);
    std::string name_;
    std::vector<float> env_, quad_;  // held back
    size_t judged_ = 0;              // whole lines of env_ already judged
    int run_ = 0, quiet_ = 0, silent_ = 0;
    bool open_ = false, ever_open_ = false, told_ = false;
    std::vector<std::pair<size_t, bool>> segments_;
};

// Live levels: a slow automatic gain. Black and white follow the same percentiles, taken
// over each line's worth of samples and smoothed over several seconds.
class LevelAgc {
  public:
    void process(const float* in, size_t n, std::vector<uint8_t>& out);
    // The last samples of a stream; a stream shorter than a line is levelled on its own.
    void flush(const float* in, size_t n, std::vector<uint8_t>& out);

  private:
    void update(const float* block, size_t n);
    std::vector<float> pending_;  // envelope waiting for the first estimate
    std::vector<float> block_;
    bool settled_ = false;
    double black_ = 0, white_ = 1;
};

// The length of a line in samples, measured from the NOAA sync A bursts of a whole 4800 Hz
// stream; 2400 when fewer than a few lines can be found.
double measure_line_period(const std::vector<uint8_t>& samples);
double measure_line_period(const uint8_t* samples, size_t n);

// Follows the line rate of a 4800 Hz stream by its NOAA sync A bursts, as the phase-locked
// clock of an adaptor does: every burst found one line after the last refines the period,
// so a recorder's clock error and the slow Doppler change of a pass are both followed.
class LineRateTracker {
  public:
    // `weight`: how many lines' worth of evidence the initial period stands for.
    explicit LineRateTracker(double initial_period = 2400.0, int weight = 1)
        : seen_(weight), period_(initial_period) {}
    void push(const uint8_t* samples, size_t n);
    double period() const { return period_; }

  private:
    std::vector<uint8_t> buf_;  // the stream from sample base_ on
    uint64_t base_ = 0;
    uint64_t search_ = 0;  // start of the next full-line search
    uint64_t expect_ = 0;  // where the next burst should start while tracking
    bool tracking_ = false;
    double last_ = 0;  // position of the last burst found
    bool seen_last_ = false;
    int seen_;  // observations so far, the initial period included
    double period_;
};

// The sample clock of a phase-locked adaptor reading a 4800 Hz stream. A second-order loop
// compares where each NOAA sync A burst falls among the clock's own samples with where the
// clock expects it (one line after the last) and corrects both the clock's phase and its
// period, so the burst stays at the place of the line where the lock first found it. A
// burst not found where it is due (noise, a fade) leaves the clock running as it was.
class LineLock {
  public:
    // `period`: the stream's line length in its samples as first guessed (the clock runs
    // at that until a burst is found).
    explicit LineLock(double period = 2400.0);
    // The clock took `sample`; returns how far into the stream, in its samples, the next
    // sample lies.
    double clock(uint8_t sample);
    // A better first guess of the period, taken while no burst has been found yet.
    void guess_period(double period);
    double period() const { return period_; }
    bool locked() const { return tracking_; }

  private:
    void acquire();
    void track();
    double score_at(uint64_t at) const;
    double burst_at(uint64_t lo, uint64_t hi, double& best) const;

    // The clock's last samples, more than a line, each stored twice so that any span of
    // them lies in one piece.
    static constexpr size_t kHistory = 4096;
    uint8_t history_[2 * kHistory] = {};
    uint64_t count_ = 0;  // samples taken
    double period_;
    double step_;
    bool tracking_ = false;
    uint64_t search_ = 0;   // acquiring: start of the line being searched
    double candidate_ = 0;  // acquiring: the last burst found
    int chain_ = 0;         // acquiring: bursts found a line apart in a row, up to it
    double expect_ = 0;     // tracking: where the next burst is due, in samples taken
    int missed_ = 0;        // tracking: bursts not found in a row
};

}  // namespace apt
