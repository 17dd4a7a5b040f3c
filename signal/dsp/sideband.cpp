#include "dsp/sideband.h"

#include <algorithm>
#include <cmath>

#include "dsp/apt.h"
#include "dsp/filter_design.h"

namespace apt {

SidebandFilter::SidebandFilter(double input_rate) {
    double edge = input_rate - 2.0 * kSubcarrierHz - 2080.0;  // clean upper sideband
    double hi = std::clamp(edge, 600.0, 2000.0), lo = hi - 400.0;
    auto step = [&](double f) {  // odd: 0 near 0 Hz, 1 beyond `hi`, 0 again at 2400
        double a = std::abs(f);
        double v = a <= lo ? 0.0 : a >= hi ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * (a - lo) / (hi - lo));
        if (a > 2250.0) v *= std::max(0.0, (2400.0 - a) / 150.0);
        return f < 0 ? -v : v;
    };
    for (int n = -kHalf; n <= kHalf; ++n) {
        // c[n] = (2/fs) * integral over 0..fs/2 of S(f) sin(2 pi f n / fs): an odd
        // series, windowed.
        double acc = 0;
        constexpr int kSteps = 2400;
        for (int i = 0; i < kSteps; ++i) {
            double f = (i + 0.5) * (kSampleRate / 2.0) / kSteps;
            acc += step(f) * std::sin(2.0 * M_PI * f * n / kSampleRate);
        }
        acc *= 2.0 / kSampleRate * (kSampleRate / 2.0) / kSteps;
        taps_.push_back(static_cast<float>(acc * kaiser(n / (kHalf + 1.0))));
    }
    recent_.assign(taps_.size() + 4096, {0.0f, 0.0f});
}

bool SidebandFilter::push(float re, float im, std::complex<double>& z,
                          std::complex<double>& vestigial) {
    // z minus S{z}, where S's taps are j * c[n]; z itself delayed to match.
    const size_t len = taps_.size();
    if (at_ + len == recent_.size()) {
        std::copy(recent_.end() - static_cast<long>(len) + 1, recent_.end(), recent_.begin());
        at_ = 0;
    } else {
        ++at_;
    }
    const std::complex<float>* window = recent_.data() + at_;
    recent_[at_ + len - 1] = {re, im};
    std::complex<float> acc{0.0f, 0.0f};
    for (size_t k = 0; k < len; ++k) acc += taps_[k] * window[len - 1 - k];
    vestigial = std::complex<double>(-acc.imag(), acc.real());  // times j
    z = window[kHalf];
    if (skip_ > 0) {
        --skip_;
        return false;
    }
    return true;
}

}  // namespace apt
