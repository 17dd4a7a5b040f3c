// Levels: the adaptor's 0..255 from the detector's output, by the ranks of black and
// white among a line's samples, and the slow automatic gain of live sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace apt {

// The values of ranks `r1` <= `r2` (from 0) of the n values at v, as a full selection
// gives them (a zero may come out with the other sign).
void two_ranks(const float* v, size_t n, size_t r1, size_t r2, float& a, float& b);
// Black (the 1 % rank) and white (the 97 % rank) of every `stride`-th of the n values at
// `in`; 0 and 1 for none.
void percentiles(const float* in, size_t n, size_t stride, double& black, double& white);
// `e` on the scale from `black` (0) to `white` (255), rounded and clamped.
uint8_t level(float e, double black, double white);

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

}  // namespace apt
