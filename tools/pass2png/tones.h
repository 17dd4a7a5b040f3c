// Steady tones in the receiver's band (a birdie, a neighbour's carrier, hum's harmonics)
// taken out of the detector's output. Once the carrier loop holds the subcarrier, the
// quadrature carries only noise and interference; a tone there shows as a narrow peak,
// and the same tone, as strong, lies in the in-phase part, where it is fitted and taken
// away block by block. The picture's own content at that frequency is a sliver of its
// spectrum and goes with it.
#pragma once

#include <cstddef>
#include <vector>

namespace pass2png {

class ToneRemover {
  public:
    // Takes more of the detector's output (in-phase and quadrature, n each) and appends to
    // `in_phase_out` and `quadrature_out` what is done, a block behind.
    void push(const float* in_phase, const float* quadrature, size_t n,
              std::vector<float>& in_phase_out, std::vector<float>& quadrature_out);
    // At the end: the rest.
    void flush(std::vector<float>& in_phase_out, std::vector<float>& quadrature_out);
    static constexpr size_t kBlock = 4096;  // samples a block (0.85 s at 4800 a second)

  private:
    static constexpr int kLookEvery = 16;  // 14 s: a tone that comes up is taken from then on
    void clean(size_t n);
    void look(size_t n);
    std::vector<float> i_, q_;
    std::vector<double> tones_;  // radians a sample
    long seen_ = 0;              // blocks cleaned
};

}  // namespace pass2png
