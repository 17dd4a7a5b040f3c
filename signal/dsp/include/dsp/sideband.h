// The vestigial-sideband filter of low sample rates.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace apt {

// What a recording below about 9.2 kHz folded (the upper sideband above half its rate
// lands on the upper sideband's own top) is left out: above about 1100 Hz of detail only
// the lower sideband is used, at twice the weight, which coherent detection turns back
// into the same signal. Works on the complex baseband at 4800 per second.
class SidebandFilter {
  public:
    static constexpr int kHalf = 24;  // taps either side; also the filter's delay
    // `input_rate`: the recording's, which sets where its clean upper sideband ends.
    explicit SidebandFilter(double input_rate);
    // One baseband sample in. False while the filter's delay still swallows outputs (they
    // lie before the start of the audio); else `z` is the input delayed to match, and
    // `vestigial` what the filter takes away from it.
    bool push(float re, float im, std::complex<double>& z, std::complex<double>& vestigial);

  private:
    std::vector<float> taps_;  // c[n]
    // Its input, the last 2 * kHalf + 1 samples: recent_[at_...] of a buffer that slides
    // back to its start when full, so a step costs no shift.
    std::vector<std::complex<float>> recent_;
    size_t at_ = 0;
    int skip_ = kHalf;  // outputs still to drop for its delay
};

}  // namespace apt
