// A polyphase resampler: one windowed-sinc low-pass that both filters and changes the
// rate of a complex stream.
#pragma once

#include <cstddef>
#include <vector>

namespace apt {

// From `input_rate` to `output_rate`: a Kaiser-windowed sinc low-pass of `cutoff_hz`,
// `half_width_s` either side and `gain` times unity, its kernel tabulated at 512 phases
// per input sample (the nearest taken). Outputs keep their places: output k stands for
// input time k / output_rate, `delay` more input samples late.
class PolyphaseResampler {
  public:
    PolyphaseResampler(double input_rate, double output_rate, double cutoff_hz,
                       double half_width_s, double gain, int delay = 0);
    // n more inputs (re, im); appends every output they complete.
    void push(const float* re, const float* im, size_t n, std::vector<float>& out_re,
              std::vector<float>& out_im);
    double step() const { return step_; }  // input samples per output
    int half_taps() const { return half_taps_; }

  private:
    double step_;
    int half_taps_;              // kernel half-width in input samples
    int phases_;                 // kernel table resolution per input sample
    int stride_;                 // taps rounded up to whole steps of the dot products
    std::vector<float> kernel_;  // kernel_[p * stride + k]
    std::vector<float> history_re_, history_im_;  // input not yet consumed
    double next_out_;  // position of the next output, in samples of the history
};

}  // namespace apt
