// From receiver audio to the detector's output at 4800 samples per second: the 2400 Hz
// subcarrier mixed down, low-passed and resampled, then detected coherently.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/analytic.h"
#include "dsp/carrier_loop.h"
#include "dsp/oscillator.h"
#include "dsp/resampler.h"
#include "dsp/sideband.h"

namespace apt {

// Streaming detector. The audio is mixed down by 2400 Hz, so the subcarrier's sidebands
// sit around 0 Hz; one polyphase low-pass (cut-off 2200 Hz) then both filters and
// resamples the complex baseband to 4800 per second, and a phase-locked loop on the
// subcarrier takes the part in phase with it (coherent detection: the envelope, with half
// the noise). Works at any input rate from 8000 Hz up; keeps its state between calls.
class Demodulator {
  public:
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

  private:
    void mix(const float* in, size_t n);
    // False while the sideband filter's delay still swallows outputs.
    bool detect_one(float re, float im, std::vector<float>& out, std::vector<float>& quadrature);

    // The filter's half.
    Oscillator mixer_;
    // Below about 9.2 kHz the mirror image of the upper sideband (at minus its frequency)
    // would fold into the pass band after the mix-down: the analytic signal is mixed down
    // instead, so nothing but the subcarrier's own sidebands comes down.
    std::optional<AnalyticFilter> analytic_;
    PolyphaseResampler resampler_;
    std::vector<float> finite_;               // one call's input, where it held a non-number
    std::vector<float> mixed_re_, mixed_im_;  // one call's input, mixed down
    uint64_t inputs_ = 0;
    uint64_t total_outputs_ = 0;  // set by flush_filter(): outputs inside the audio

    // The detector's half.
    std::optional<SidebandFilter> sideband_;  // low rates only, as the analytic filter
    bool carrier_locked_ = false;
    CarrierLoop loop_;
    uint64_t outputs_ = 0;  // so far

    std::vector<float> base_re_, base_im_;  // process(): the filter's outputs of one call
};

// Demodulates a whole recording at once (envelope at 4800 per second).
std::vector<float> demodulate(const float* audio, size_t n, double rate);

}  // namespace apt
