#include "dsp/line_stats.h"

#include <algorithm>
#include <cmath>

namespace apt {

LineMeasure measure_line_stats(const float* v, const float* q, const float* prev, size_t n) {
    LineMeasure m;
    double qm = 0, q2 = 0, pm = 0;
    // The previous line's sum in the same pass: the sums are independent, so they run
    // side by side (each in its own order).
    if (prev) {
        for (size_t i = 0; i < n; ++i) {
            m.mean += v[i];
            qm += q[i];
            q2 += static_cast<double>(q[i]) * q[i];
            pm += prev[i];
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            m.mean += v[i];
            qm += q[i];
            q2 += static_cast<double>(q[i]) * q[i];
        }
    }
    m.mean /= static_cast<double>(n);
    qm /= static_cast<double>(n);
    m.noise = std::sqrt(std::max(0.0, q2 / static_cast<double>(n) - qm * qm));
    if (prev) {
        pm /= static_cast<double>(n);
        double sab = 0, saa = 0, sbb = 0;
        for (size_t i = 0; i < n; ++i) {
            double a = v[i] - m.mean, c = prev[i] - pm;
            sab += a * c;
            saa += a * a;
            sbb += c * c;
        }
        m.rhythm = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
    }
    return m;
}

}  // namespace apt
