#include "dsp/analytic.h"

#include <cmath>

#include "dsp/filter_design.h"

namespace apt {

AnalyticFilter::AnalyticFilter(double rate)
    : half_(static_cast<int>(std::ceil(0.004 * rate)) | 1) {
    for (int k = -half_; k <= half_; ++k)
        // Taps in the order they meet the input (x[i + k]), so the sign is turned.
        taps_.push_back(k % 2 == 0 ? 0.0f
                                   : static_cast<float>(-2.0 / (M_PI * k) *
                                                        kaiser(k / (half_ + 1.0))));
    real_.assign(2 * half_, 0.0f);
}

void AnalyticFilter::process(const float* in, size_t n, float* re, float* im) {
    real_.insert(real_.end(), in, in + n);
    const size_t taps = taps_.size();
    for (size_t i = 0; i < n; ++i) {
        const float* x = real_.data() + i;
        float acc = 0;
        for (size_t k = 0; k < taps; ++k) acc += taps_[k] * x[k];
        re[i] = x[half_];
        im[i] = acc;
    }
    real_.erase(real_.begin(), real_.begin() + static_cast<long>(n));
}

}  // namespace apt
