#include "dsp/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/filter_design.h"

namespace apt {
namespace {

constexpr int kPhases = 512;
static_assert((kPhases & (kPhases - 1)) == 0, "the kernel's mirrored half needs exact phases");
constexpr int kLanes = 4;               // floats per vector of the dot products
constexpr int kRowStep = 2 * kLanes;    // floats per step of them (two vectors)

// Dot products in whole vectors of kLanes floats: the compiler keeps them in SIMD
// registers whatever the target (strict float order would otherwise forbid it).
using Lanes = float __attribute__((vector_size(4 * kLanes)));

inline Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The resampling filter's outputs from position x (in samples of the history) up to
// `last`, into re and im; returns how many and leaves x at the next. A step of the dot
// products is two vectors of kLanes with sums of their own, or with AVX one wide vector
// of both: the same operations on the same lanes, so the outputs are the same to the last
// bit whatever the machine.
using Wide = float __attribute__((vector_size(4 * kRowStep)));

struct Rows {
    const float* kernel;
    int stride, half_taps;
    double phases, step;
};

template <bool kWide>
[[gnu::always_inline]] inline size_t resample_rows(const Rows& r, const float* hr, const float* hi,
                                                   double& x, double last, float* re, float* im) {
    size_t n = 0;
    for (; x < last; x += r.step, ++n) {
        const double fl = std::floor(x);
        // lround of a non-negative value, without the library call: the fraction of a
        // whole part below 2^52 is exact.
        const double phase = (x - fl) * r.phases;
        auto p = static_cast<int>(phase);
        if (phase - p >= 0.5) ++p;
        const float* kern = r.kernel + static_cast<size_t>(p) * r.stride;
        const long at = static_cast<long>(fl) - r.half_taps + 1;
        const float* xr = hr + at;
        const float* xi = hi + at;
        float sr = 0, si = 0;
        if constexpr (kWide) {
            Wide ar{}, ai{};
            for (int k = 0; k < r.stride; k += kRowStep) {
                Wide w, vr, vi;
                std::memcpy(&w, kern + k, sizeof w);
                std::memcpy(&vr, xr + k, sizeof vr);
                std::memcpy(&vi, xi + k, sizeof vi);
                ar += w * vr;
                ai += w * vi;
            }
            for (int i = 0; i < kLanes; ++i) {
                sr += ar[i] + ar[i + kLanes];
                si += ai[i] + ai[i + kLanes];
            }
        } else {
            constexpr int kL = kLanes;
            Lanes ar0{}, ar1{}, ai0{}, ai1{};
            for (int k = 0; k < r.stride; k += kRowStep) {
                const Lanes w0 = load(kern + k), w1 = load(kern + k + kL);
                ar0 += w0 * load(xr + k);
                ai0 += w0 * load(xi + k);
                ar1 += w1 * load(xr + k + kL);
                ai1 += w1 * load(xi + k + kL);
            }
            const Lanes ar = ar0 + ar1, ai = ai0 + ai1;
            for (int i = 0; i < kL; ++i) {
                sr += ar[i];
                si += ai[i];
            }
        }
        re[n] = sr;
        im[n] = si;
    }
    return n;
}

size_t resample_plain(const Rows& r, const float* hr, const float* hi, double& x, double last,
                      float* re, float* im) {
    return resample_rows<false>(r, hr, hi, x, last, re, im);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] size_t resample_avx(const Rows& r, const float* hr, const float* hi,
                                           double& x, double last, float* re, float* im) {
    return resample_rows<true>(r, hr, hi, x, last, re, im);
}

const bool have_avx = __builtin_cpu_supports("avx");
#else
constexpr auto resample_avx = resample_plain;
constexpr bool have_avx = false;
#endif

}  // namespace

PolyphaseResampler::PolyphaseResampler(double input_rate, double output_rate, double cutoff_hz,
                                       double half_width_s, double gain, int delay)
    : step_(input_rate / output_rate),
      half_taps_(std::max(2, static_cast<int>(std::ceil(half_width_s * input_rate)))),
      phases_(kPhases) {
    // kernel_[p][k] weights input sample floor(x) - H + 1 + k for an output at x whose
    // fractional part is p / phases. Rows are padded with zeros to whole steps.
    const int taps = 2 * half_taps_;
    stride_ = (taps + kRowStep - 1) / kRowStep * kRowStep;
    const double fc = cutoff_hz / input_rate;
    kernel_.assign(static_cast<size_t>(phases_ + 1) * stride_, 0.0f);
    // Phase p's tap k is at t, phase (phases - p)'s tap (taps - 1 - k) at exactly -t (the
    // phases are a power of two, so every t is exact), and the kernel is even: the second
    // half of the phases is the first's mirror, to the last bit, at half the cost.
    for (int p = 0; p <= phases_; ++p) {
        float* row = &kernel_[static_cast<size_t>(p) * stride_];
        if (2 * p > phases_) {
            const float* mirror = &kernel_[static_cast<size_t>(phases_ - p) * stride_];
            for (int k = 0; k < taps; ++k) row[k] = mirror[taps - 1 - k];
            continue;
        }
        double frac = static_cast<double>(p) / phases_;
        for (int k = 0; k < taps; ++k) {
            double t = frac + half_taps_ - 1 - k;
            row[k] = static_cast<float>(2.0 * gain * fc * sinc(2.0 * fc * t) * kaiser(t / half_taps_));
        }
    }
    history_re_.assign(half_taps_, 0.0f);
    history_im_.assign(half_taps_, 0.0f);
    next_out_ = half_taps_ + delay;
}

void PolyphaseResampler::push(const float* in_re, const float* in_im, size_t n,
                              std::vector<float>& re, std::vector<float>& im) {
    history_re_.insert(history_re_.end(), in_re, in_re + n);
    history_im_.insert(history_im_.end(), in_im, in_im + n);
    // The dot products read up to a whole step past the last tap: zeros, weighted 0.
    size_t real_size = history_re_.size();
    history_re_.resize(real_size + kRowStep, 0.0f);
    history_im_.resize(real_size + kRowStep, 0.0f);
    const double last = static_cast<double>(real_size) - half_taps_;
    const size_t had = re.size();
    const size_t most = next_out_ < last ? static_cast<size_t>((last - next_out_) / step_) + 2 : 0;
    re.resize(had + most);
    im.resize(had + most);
    const Rows rows{kernel_.data(), stride_, half_taps_, static_cast<double>(phases_), step_};
    const size_t got = (have_avx ? resample_avx : resample_plain)(
        rows, history_re_.data(), history_im_.data(), next_out_, last, re.data() + had,
        im.data() + had);
    re.resize(had + got);
    im.resize(had + got);
    history_re_.resize(real_size);
    history_im_.resize(real_size);
    // What lies before the next output's first tap is done with. Its first tap may lie
    // past the end of what came (a delay longer than a very short input): all of it then.
    auto drop = std::min(static_cast<long>(std::floor(next_out_)) - half_taps_ + 1,
                         static_cast<long>(real_size));
    if (drop > 0) {
        history_re_.erase(history_re_.begin(), history_re_.begin() + drop);
        history_im_.erase(history_im_.begin(), history_im_.begin() + drop);
        next_out_ -= static_cast<double>(drop);
    }
}

}  // namespace apt
