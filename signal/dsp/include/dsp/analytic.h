// The analytic signal of a real one: its positive frequencies only.
#pragma once

#include <cstddef>
#include <vector>

namespace apt {

// A windowed Hilbert filter (4 ms either side) beside the real signal delayed to match:
// re + j im holds only the positive frequencies of the input, delay() samples late.
class AnalyticFilter {
  public:
    explicit AnalyticFilter(double rate);
    int delay() const { return half_; }
    // n outputs for n more inputs.
    void process(const float* in, size_t n, float* re, float* im);

  private:
    std::vector<float> taps_;
    int half_;
    std::vector<float> real_;  // input awaiting the filter
};

}  // namespace apt
