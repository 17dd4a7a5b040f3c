#include "dsp/filter_design.h"

#include <cmath>

namespace apt {
namespace {

constexpr double kKaiserBeta = 6.0;

// The modified Bessel function I0, by its power series: sum of ((x/2)^k / k!)^2. The terms
// fall fast for the window's arguments (x <= beta), so a few dozen are enough.
double bessel_i0(double x) {
    double term = 1.0, sum = 1.0, q = 0.25 * x * x;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

}  // namespace

double kaiser(double x) {  // x in -1..1
    if (x <= -1.0 || x >= 1.0) return 0.0;
    static const double norm = bessel_i0(kKaiserBeta);
    return bessel_i0(kKaiserBeta * std::sqrt(1.0 - x * x)) / norm;
}

double sinc(double x) {
    if (std::abs(x) < 1e-12) return 1.0;
    return std::sin(M_PI * x) / (M_PI * x);
}

}  // namespace apt
