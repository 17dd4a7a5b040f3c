#include "pass2png/tones.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace pass2png {
namespace {

constexpr double kPeak = 40.0;      // a tone's bin against the median bin's power
constexpr int kMaxTones = 4;        // tones taken out of a block at most
constexpr size_t kLowest = 20;      // bins near 0 Hz are the carrier loop's own wander
constexpr double kFaintest = 0.01;  // a tone's amplitude against the in-phase part's rms

// In-place radix-2 FFT of a power-of-two length, its twiddles kept for the length last
// asked (every block but the last has the same); products written out, as the library's
// complex product checks for infinities on every call.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    thread_local std::vector<std::complex<double>> twiddle;
    if (twiddle.size() != n / 2) {
        twiddle.resize(n / 2);
        for (size_t k = 0; k < n / 2; ++k) twiddle[k] = std::polar(1.0, -2 * M_PI * double(k) / double(n));
    }
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t step = n / len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> t = twiddle[k * step], v = a[i + k + len / 2];
                const std::complex<double> vt(v.real() * t.real() - v.imag() * t.imag(),
                                              v.real() * t.imag() + v.imag() * t.real());
                const std::complex<double> u = a[i + k];
                a[i + k] = u + vt;
                a[i + k + len / 2] = u - vt;
            }
    }
}

// Least squares of x[0..n) on cos and sin of `w` radians a sample.
void fit(const float* x, size_t n, double w, double& c, double& s) {
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    const std::complex<double> step = std::polar(1.0, w);
    std::complex<double> p(1, 0);
    for (size_t k = 0; k < n; ++k) {
        const double co = p.real(), si = p.imag();
        cc += co * co, ss += si * si, cs += co * si, xc += x[k] * co, xs += x[k] * si;
        p = {co * step.real() - si * step.imag(), co * step.imag() + si * step.real()};
    }
    const double det = cc * ss - cs * cs;
    c = det > 0 ? (xc * ss - xs * cs) / det : 0;
    s = det > 0 ? (xs * cc - xc * cs) / det : 0;
}

}  // namespace

void take_tones(float* in_phase, float* quadrature, size_t n, const std::vector<double>& tones) {
    double rms = 0;
    for (size_t j = 0; j < n; ++j) rms += double(in_phase[j]) * in_phase[j];
    rms = std::sqrt(rms / double(n));
    for (const double w : tones) {
        double qc, qs, ic, is;
        fit(quadrature, n, w, qc, qs);
        fit(in_phase, n, w, ic, is);
        // A tone lies as strongly in both parts; a peak of the picture's own (the loop not
        // yet locked) does not, and is left.
        const double qa = std::hypot(qc, qs), ia = std::hypot(ic, is);
        // And one faint against the signal (40 dB down) is what the loop lets through of
        // the picture itself, not a tone.
        if (!(ia > 0.5 * qa && ia < 2 * qa) || qa < kFaintest * rms) continue;
        const std::complex<double> step = std::polar(1.0, w);
        std::complex<double> p(1, 0);
        for (size_t j = 0; j < n; ++j) {
            const double co = p.real(), si = p.imag();
            in_phase[j] -= float(ic * co + is * si);
            quadrature[j] -= float(qc * co + qs * si);
            p = {co * step.real() - si * step.imag(), co * step.imag() + si * step.real()};
        }
    }
}

// The tones of the quadrature now: its narrow peaks well above its median bin.
std::vector<double> find_tones(const float* quadrature, size_t n) {
    std::vector<double> tones;
    size_t size = 1;
    while (size < n) size <<= 1;
    std::vector<std::complex<double>> spectrum(size);
    thread_local std::vector<double> hann;
    if (hann.size() != n) {
        hann.resize(n);
        for (size_t k = 0; k < n; ++k) hann[k] = 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / double(n));
    }
    for (size_t k = 0; k < n; ++k) spectrum[k] = quadrature[k] * hann[k];
    fft(spectrum);
    const size_t half = size / 2;
    std::vector<double> power(half);
    for (size_t k = 0; k < half; ++k) power[k] = std::norm(spectrum[k]);
    std::vector<double> sorted(power.begin() + long(kLowest), power.end());
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double floor = sorted[sorted.size() / 2];
    for (int tone = 0; tone < kMaxTones; ++tone) {
        const auto top = std::max_element(power.begin() + long(kLowest), power.end() - 1);
        const size_t k = size_t(top - power.begin());
        if (!(*top > kPeak * floor)) break;
        // Its frequency between the bins, from the parabola through the peak's log powers.
        const double a = std::log(power[k - 1] + 1e-30), b = std::log(power[k]),
                     c = std::log(power[k + 1] + 1e-30);
        const double shift = std::clamp(0.5 * (a - c) / (a - 2 * b + c), -0.5, 0.5);
        tones.push_back(2 * M_PI * (double(k) + shift) / double(size));
        for (size_t j = k > 3 ? k - 3 : 0; j < std::min(half, k + 4); ++j) power[j] = 0;
    }
    return tones;
}

}  // namespace pass2png
