// A complex oscillator that mixes a frequency down to 0 Hz.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace apt {

// e^(-j 2 pi hz n / rate) for n = 0, 1, 2...: a real signal multiplied by it has `hz`
// moved down to 0 Hz. For a whole rate and frequency the values repeat after
// rate / gcd(rate, hz) samples, and one table then serves the whole stream exactly;
// otherwise a phasor is turned each sample and brought back to unit length now and then.
class Oscillator {
  public:
    Oscillator(double rate, double hz);
    std::complex<float> next();
    // n real samples mixed down: re[i] + j im[i] = in[i] * next().
    void mix(const float* in, size_t n, float* re, float* im);

  private:
    std::vector<float> cos_, sin_;  // one period, when it repeats
    size_t at_ = 0;
    std::complex<double> rotor_{1.0, 0.0};
    std::complex<double> step_;
    uint64_t count_ = 0;
};

}  // namespace apt
