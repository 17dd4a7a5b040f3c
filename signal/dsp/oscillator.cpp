#include "dsp/oscillator.h"

#include <cmath>
#include <numeric>

namespace apt {

Oscillator::Oscillator(double rate, double hz) {
    auto r = static_cast<long>(rate);
    auto f = static_cast<long>(hz);
    if (static_cast<double>(r) == rate && r > 0 && static_cast<double>(f) == hz && f > 0) {
        long period = r / std::gcd(r, f);
        if (period <= 65536) {
            cos_.resize(period);
            sin_.resize(period);
            for (long i = 0; i < period; ++i) {
                double w = -2.0 * M_PI * hz * static_cast<double>(i) / rate;
                cos_[i] = static_cast<float>(std::cos(w));
                sin_[i] = static_cast<float>(std::sin(w));
            }
        }
    }
    double w = -2.0 * M_PI * hz / rate;
    step_ = std::complex<double>(std::cos(w), std::sin(w));
}

std::complex<float> Oscillator::next() {
    if (!cos_.empty()) {
        std::complex<float> r(cos_[at_], sin_[at_]);
        if (++at_ == cos_.size()) at_ = 0;
        return r;
    }
    std::complex<float> r(static_cast<float>(rotor_.real()), static_cast<float>(rotor_.imag()));
    rotor_ *= step_;
    if ((++count_ & 4095) == 0) rotor_ /= std::abs(rotor_);
    return r;
}

void Oscillator::mix(const float* in, size_t n, float* re, float* im) {
    if (!cos_.empty()) {
        const size_t period = cos_.size();
        for (size_t i = 0; i < n; ++i) {
            re[i] = in[i] * cos_[at_];
            im[i] = in[i] * sin_[at_];
            if (++at_ == period) at_ = 0;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        std::complex<float> rot = next();
        re[i] = in[i] * rot.real();
        im[i] = in[i] * rot.imag();
    }
}

}  // namespace apt
