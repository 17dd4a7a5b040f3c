#include "dsp/carrier_loop.h"

namespace apt {

void CarrierLoop::run(const float* re, const float* im, size_t n, float* out, float* quad) {
    // The state held in registers for the run.
    CarrierLoop l = *this;
    size_t i = 0;
    while (i < n) {
        if (l.at == 0 && n - i >= kBlock) {
            double p = 0;
            for (int k = 0; k < kBlock; ++k) p += block_power(re[i + k], im[i + k]);
            const double g = gain(p);
            for (int k = 0; k < kBlock; ++k, ++i) {
                double vr, vi;
                l.turn(re[i], im[i], vr, vi);
                *out++ = static_cast<float>(vr);
                *quad++ = static_cast<float>(vi);
            }
            l.steer(g);
        } else {
            double vr, vi;
            l.step(re[i], im[i], vr, vi);
            *out++ = static_cast<float>(vr);
            *quad++ = static_cast<float>(vi);
            ++i;
        }
    }
    *this = l;
}

}  // namespace apt
