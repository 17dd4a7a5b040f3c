#include "dsp/demod.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <numeric>

#include "dsp/apt.h"

namespace apt {
namespace {

constexpr double kCutoffHz = 2200.0;    // passes the word rate's 2080 Hz, stops short of 2400
constexpr double kHalfWidthS = 0.0025;  // kernel half-width
constexpr double kKaiserBeta = 6.0;
constexpr int kPhases = 512;
// Black and white of the level mapping. Every NOAA line has more than 1 % black (sync
// lows, space A by day). White is taken lower, at 97 %: a received sync pulse rarely
// reaches the white of the wedges, and the line search wants its peaks above 192; the
// price is that the brightest 3 % (cloud tops) saturate.
constexpr double kBlackFraction = 0.01;
constexpr double kWhiteFraction = 0.97;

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

double kaiser(double x) {  // x in -1..1
    if (x <= -1.0 || x >= 1.0) return 0.0;
    static const double norm = bessel_i0(kKaiserBeta);
    return bessel_i0(kKaiserBeta * std::sqrt(1.0 - x * x)) / norm;
}

double sinc(double x) {
    if (std::abs(x) < 1e-12) return 1.0;
    return std::sin(M_PI * x) / (M_PI * x);
}

// A float's place in the order of floats, as an unsigned integer (-0 just below +0).
inline uint32_t order_key(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The values of ranks `r1` <= `r2` (from 0) of the n values at v: a count of the keys'
// top bits finds the buckets that hold them, and only those buckets are ordered. Equal to
// what a full selection gives (a zero may come out with the other sign).
void two_ranks(const float* v, size_t n, size_t r1, size_t r2, float& a, float& b) {
    constexpr int kShift = 21;  // 2048 buckets
    uint32_t count[1u << (32 - kShift)] = {};
    for (size_t i = 0; i < n; ++i) ++count[order_key(v[i]) >> kShift];
    uint32_t b1 = 0, b2 = 0;
    size_t below1 = 0, below2 = 0, seen = 0;
    bool got1 = false;
    for (uint32_t k = 0;; ++k) {
        if (!got1 && seen + count[k] > r1) {
            b1 = k;
            below1 = seen;
            got1 = true;
        }
        if (seen + count[k] > r2) {
            b2 = k;
            below2 = seen;
            break;
        }
        seen += count[k];
    }
    // Both buckets' values in one pass, then each ordered as far as its rank.
    std::vector<float> in1, in2;
    in1.reserve(count[b1]);
    if (b2 != b1) in2.reserve(count[b2]);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t k = order_key(v[i]) >> kShift;
        if (k == b1) in1.push_back(v[i]);
        else if (k == b2) in2.push_back(v[i]);
    }
    auto rank = [](std::vector<float>& in, size_t r) {
        auto at = in.begin() + static_cast<long>(r);
        std::nth_element(in.begin(), at, in.end(),
                         [](float x, float y) { return order_key(x) < order_key(y); });
        return *at;
    };
    a = rank(in1, r1 - below1);
    b = rank(b2 == b1 ? in1 : in2, r2 - below2);
}

void percentiles(const float* in, size_t n, size_t stride, double& black, double& white) {
    std::vector<float> v;
    if (stride != 1) {
        v.reserve(n / stride + 1);
        for (size_t i = 0; i < n; i += stride) v.push_back(in[i]);
        in = v.data();
        n = v.size();
    }
    if (n == 0) {
        black = 0;
        white = 1;
        return;
    }
    const auto lo = static_cast<size_t>(kBlackFraction * (n - 1));
    const auto hi = static_cast<size_t>(kWhiteFraction * (n - 1));
    float b, w;
    two_ranks(in, n, lo, hi, b, w);
    black = b;
    white = w;
}

uint8_t level(float e, double black, double white) {
    double span = white - black;
    if (!(span > 1e-12)) return 0;
    double v = (e - black) / span * 255.0;
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
}

}  // namespace

Demodulator::Demodulator(double input_rate)
    : rate_(input_rate),
      step_(input_rate / kSampleRate),
      half_taps_(std::max(2, static_cast<int>(std::ceil(kHalfWidthS * input_rate)))),
      phases_(kPhases),
      taps_(2 * half_taps_) {
    // kernel_[p][k] weights input sample floor(x) - H + 1 + k for an output at x whose
    // fractional part is p / phases. Rows are padded with zeros to whole steps.
    stride_ = (taps_ + kRowStep - 1) / kRowStep * kRowStep;
    const double fc = kCutoffHz / rate_;
    kernel_.assign(static_cast<size_t>(phases_ + 1) * stride_, 0.0f);
    for (int p = 0; p <= phases_; ++p) {
        double frac = static_cast<double>(p) / phases_;
        for (int k = 0; k < taps_; ++k) {
            double t = frac + half_taps_ - 1 - k;
            // Twice the low-pass: the mix-down halves a real subcarrier's amplitude.
            kernel_[static_cast<size_t>(p) * stride_ + k] =
                static_cast<float>(4.0 * fc * sinc(2.0 * fc * t) * kaiser(t / half_taps_));
        }
    }
    // The mixer's cosine and sine repeat after rate / gcd(rate, 2400) samples for a whole
    // rate: one table then serves the whole recording, exactly.
    auto r = static_cast<long>(input_rate);
    if (static_cast<double>(r) == input_rate && r > 0) {
        long period = r / std::gcd(r, static_cast<long>(kSubcarrierHz));
        if (period <= 65536) {
            mix_cos_.resize(period);
            mix_sin_.resize(period);
            for (long i = 0; i < period; ++i) {
                double w = -2.0 * M_PI * kSubcarrierHz * static_cast<double>(i) / input_rate;
                mix_cos_[i] = static_cast<float>(std::cos(w));
                mix_sin_[i] = static_cast<float>(std::sin(w));
            }
        }
    }
    double w = -2.0 * M_PI * kSubcarrierHz / rate_;
    rotor_step_ = std::complex<double>(std::cos(w), std::sin(w));
    // Below about 9.2 kHz the mirror image of the upper sideband (at minus its frequency)
    // would fold into the pass band after the mix-down. A Hilbert filter first keeps only
    // the positive frequencies, so nothing but the subcarrier's own sidebands comes down.
    if (input_rate < 2.0 * (kSubcarrierHz + kCutoffHz)) {
        hilbert_half_ = static_cast<int>(std::ceil(0.004 * input_rate)) | 1;
        for (int k = -hilbert_half_; k <= hilbert_half_; ++k)
            // Taps in the order they meet the input (x[i + k]), so the sign is turned.
            hilbert_.push_back(k % 2 == 0 ? 0.0f
                                          : static_cast<float>(-2.0 / (M_PI * k) *
                                                               kaiser(k / (hilbert_half_ + 1.0))));
        real_.assign(2 * hilbert_half_, 0.0f);
        // What the recording itself folded (the upper sideband above half its rate lands
        // on the upper sideband's own top) is left out as well: above about 1100 Hz of
        // detail only the lower sideband is used, at twice the weight, which coherent
        // detection turns back into the same signal (a vestigial-sideband filter).
        double edge = input_rate - 2.0 * kSubcarrierHz - 2080.0;  // clean upper sideband
        double hi = std::clamp(edge, 600.0, 2000.0), lo = hi - 400.0;
        auto step = [&](double f) {  // odd: 0 near 0 Hz, 1 beyond `hi`, 0 again at 2400
            double a = std::abs(f);
            double v = a <= lo ? 0.0 : a >= hi ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * (a - lo) / (hi - lo));
            if (a > 2250.0) v *= std::max(0.0, (2400.0 - a) / 150.0);
            return f < 0 ? -v : v;
        };
        for (int n = -kSidebandHalf; n <= kSidebandHalf; ++n) {
            // c[n] = (2/fs) * integral over 0..fs/2 of S(f) sin(2 pi f n / fs): an odd
            // series, windowed.
            double acc = 0;
            constexpr int kSteps = 2400;
            for (int i = 0; i < kSteps; ++i) {
                double f = (i + 0.5) * (kSampleRate / 2.0) / kSteps;
                acc += step(f) * std::sin(2.0 * M_PI * f * n / kSampleRate);
            }
            acc *= 2.0 / kSampleRate * (kSampleRate / 2.0) / kSteps;
            sideband_.push_back(static_cast<float>(acc * kaiser(n / (kSidebandHalf + 1.0))));
        }
        skip_ = kSidebandHalf;
        recent_.assign(sideband_.size() + 4096, {0.0f, 0.0f});
    }
    history_re_.assign(half_taps_, 0.0f);
    history_im_.assign(half_taps_, 0.0f);
    // The Hilbert filter's delay is taken out here, so outputs keep their places.
    next_out_ = half_taps_ + hilbert_half_;
}

void Demodulator::mix(const float* in, size_t n) {
    size_t base = history_re_.size();
    history_re_.resize(base + n);
    history_im_.resize(base + n);
    float* re = history_re_.data() + base;
    float* im = history_im_.data() + base;
    // The analytic signal's imaginary part (the Hilbert filter's output) at low rates.
    if (!hilbert_.empty()) {
        real_.insert(real_.end(), in, in + n);
        const size_t taps = hilbert_.size();
        for (size_t i = 0; i < n; ++i) {
            const float* x = real_.data() + i;
            float acc = 0;
            for (size_t k = 0; k < taps; ++k) acc += hilbert_[k] * x[k];
            // With the real part, delayed to match the filter.
            const float delayed = x[hilbert_half_];
            std::complex<float> rot = next_rotor();
            re[i] = delayed * rot.real() - acc * rot.imag();
            im[i] = delayed * rot.imag() + acc * rot.real();
        }
        real_.erase(real_.begin(), real_.begin() + static_cast<long>(n));
        return;
    }
    if (!mix_cos_.empty()) {
        size_t period = mix_cos_.size();
        for (size_t i = 0; i < n; ++i) {
            re[i] = in[i] * mix_cos_[mix_at_];
            im[i] = in[i] * mix_sin_[mix_at_];
            if (++mix_at_ == period) mix_at_ = 0;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        std::complex<float> rot = next_rotor();
        re[i] = in[i] * rot.real();
        im[i] = in[i] * rot.imag();
    }
}

std::complex<float> Demodulator::next_rotor() {
    if (!mix_cos_.empty()) {
        std::complex<float> r(mix_cos_[mix_at_], mix_sin_[mix_at_]);
        if (++mix_at_ == mix_cos_.size()) mix_at_ = 0;
        return r;
    }
    std::complex<float> r(static_cast<float>(rotor_.real()), static_cast<float>(rotor_.imag()));
    rotor_ *= rotor_step_;
    if ((++rotor_count_ & 4095) == 0) rotor_ /= std::abs(rotor_);
    return r;
}

namespace {

// Dot products in whole vectors of kLanes floats: the compiler keeps them in SIMD
// registers whatever the target (strict float order would otherwise forbid it).
using Lanes = float __attribute__((vector_size(4 * Demodulator::kLanes)));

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
using Wide = float __attribute__((vector_size(4 * Demodulator::kRowStep)));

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
            for (int k = 0; k < r.stride; k += Demodulator::kRowStep) {
                Wide w, vr, vi;
                std::memcpy(&w, kern + k, sizeof w);
                std::memcpy(&vr, xr + k, sizeof vr);
                std::memcpy(&vi, xi + k, sizeof vi);
                ar += w * vr;
                ai += w * vi;
            }
            for (int i = 0; i < Demodulator::kLanes; ++i) {
                sr += ar[i] + ar[i + Demodulator::kLanes];
                si += ai[i] + ai[i + Demodulator::kLanes];
            }
        } else {
            constexpr int kL = Demodulator::kLanes;
            Lanes ar0{}, ar1{}, ai0{}, ai1{};
            for (int k = 0; k < r.stride; k += Demodulator::kRowStep) {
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

// The carrier loop. Its oscillator is a unit phasor turned by the loop's frequency each
// output: no sine or cosine per output, and no angle to wrap. Products written out: the
// library's complex product checks for infinities on every call.
using CarrierLoop = Demodulator::CarrierLoop;

// One output: the parts of z in phase and in quadrature with the loop, and the turn on.
inline void loop_turn(CarrierLoop& l, double zr, double zi, double& vr, double& vi) {
    vr = zr * l.tr - zi * l.ti;
    vi = zr * l.ti + zi * l.tr;
    l.error += vi;
    const double nr = l.tr * l.cos + l.ti * l.sin;
    l.ti = l.ti * l.cos - l.tr * l.sin;
    l.tr = nr;
}

inline double block_power(double zr, double zi) {
    return zr * zr + zi * zi;
}

// What turns a block's summed quadrature into its summed phase error: one over its rms.
inline double loop_gain(double power) {
    const double mean = power * (1.0 / Demodulator::kLoopBlock);
    return mean > 1e-24 ? 1.0 / std::sqrt(mean) : 0.0;
}

// A second-order loop of about 8 Hz: settles in a fraction of a second, follows several
// hertz of offset, and sees little of the noise. It is corrected once a block; the block
// (0.8 ms) is short against its time constant (20 ms), so it locks and follows as one
// corrected every output does. The error is the sine of the phase error summed over the
// block, each output's weighted by its amplitude against the block's rms: a loop gain that
// does not change with the signal's level, with the faint outputs, which the noise
// dominates, counting least.
inline void loop_steer(CarrierLoop& l, double gain) {
    constexpr double kWn = 2.0 * M_PI * 8.0 / kSampleRate;
    const double err = l.error * gain;
    l.error = l.power = 0;
    l.at = 0;
    l.rate += kWn * kWn * err;
    const double d = 2.0 * 0.707 * kWn * err;  // the phase step
    const double cr = 1.0 - 0.5 * d * d;        // e^-jd, to second order
    const double nr = l.tr * cr + l.ti * d, ni = l.ti * cr - l.tr * d;
    const double fix = 1.5 - 0.5 * (nr * nr + ni * ni);  // back to unit length (a Newton step)
    l.tr = nr * fix;
    l.ti = ni * fix;
    // The turn per output for the next block, also to second order: its length differs
    // from 1 by a quarter of its angle to the fourth power, which the next step mends.
    l.cos = 1.0 - 0.5 * l.rate * l.rate;
    l.sin = l.rate;
}

// One output where no whole block lies ahead: its power counted as it comes, the loop
// corrected when the block is full.
inline void loop_step(CarrierLoop& l, double zr, double zi, double& vr, double& vi) {
    l.power += block_power(zr, zi);
    loop_turn(l, zr, zi, vr, vi);
    if (++l.at == Demodulator::kLoopBlock) loop_steer(l, loop_gain(l.power));
}

}  // namespace

void Demodulator::process(const float* in, size_t n, std::vector<float>& out) {
    std::vector<float> q;
    process(in, n, out, q);
}

void Demodulator::process(const float* in, size_t n, std::vector<float>& out,
                          std::vector<float>& quadrature) {
    // The filter's outputs all first, then the detector over them: each loop is tight, and
    // neither waits on the other.
    base_re_.clear();
    base_im_.clear();
    filter(in, n, base_re_, base_im_);
    detect(base_re_.data(), base_im_.data(), base_re_.size(), out, quadrature);
}

void Demodulator::filter(const float* in, size_t n, std::vector<float>& re,
                         std::vector<float>& im) {
    inputs_ += n;
    mix(in, n);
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
    auto drop = static_cast<long>(std::floor(next_out_)) - half_taps_ + 1;
    if (drop > 0) {
        history_re_.erase(history_re_.begin(), history_re_.begin() + drop);
        history_im_.erase(history_im_.begin(), history_im_.begin() + drop);
        next_out_ -= static_cast<double>(drop);
    }
}

void Demodulator::detect(const float* re, const float* im, size_t n, std::vector<float>& out,
                         std::vector<float>& quadrature) {
    size_t i = 0;
    // The sideband filter's path, and the first outputs until the loop has a phase.
    for (; i < n && (!sideband_.empty() || !carrier_locked_); ++i)
        if (detect_one(re[i], im[i], out, quadrature)) ++outputs_;
    if (i == n) return;
    // The loop's own, as detect_one() does it without the sideband filter, its state held
    // in registers. A whole block at a time where one lies ahead: its power (the input's
    // own, the turn keeps lengths) is known from the start, so its root and division
    // overlap the block's outputs rather than hold up the correction at its end.
    const size_t at = out.size();
    out.resize(at + (n - i));
    quadrature.resize(at + (n - i));
    float* o = out.data() + at;
    float* q = quadrature.data() + at;
    outputs_ += n - i;
    CarrierLoop l = loop_;
    while (i < n) {
        if (l.at == 0 && n - i >= kLoopBlock) {
            double power = 0;
            for (int k = 0; k < kLoopBlock; ++k) power += block_power(re[i + k], im[i + k]);
            const double gain = loop_gain(power);
            for (int k = 0; k < kLoopBlock; ++k, ++i) {
                double vr, vi;
                loop_turn(l, re[i], im[i], vr, vi);
                *o++ = static_cast<float>(vr);
                *q++ = static_cast<float>(vi);
            }
            loop_steer(l, gain);
        } else {
            double vr, vi;
            loop_step(l, re[i], im[i], vr, vi);
            *o++ = static_cast<float>(vr);
            *q++ = static_cast<float>(vi);
            ++i;
        }
    }
    loop_ = l;
}

bool Demodulator::detect_one(float re, float im, std::vector<float>& out,
                             std::vector<float>& quadrature) {
    // Coherent detection: a phase-locked loop follows the subcarrier (a recorder's speed
    // error moves it a few hertz), and the part of the baseband in phase with it is the
    // signal. The quadrature part is noise only: it halves the noise against an envelope
    // detector and tells how much noise there is.
    std::complex<double> z(re, im);
    std::complex<double> vestigial{0.0, 0.0};  // what the sideband filter takes away
    if (!sideband_.empty()) {
        // z minus S{z}, where S's taps are j * c[n]; z itself delayed to match.
        const size_t len = sideband_.size();
        if (recent_at_ + len == recent_.size()) {
            std::copy(recent_.end() - static_cast<long>(len) + 1, recent_.end(), recent_.begin());
            recent_at_ = 0;
        } else {
            ++recent_at_;
        }
        const std::complex<float>* window = recent_.data() + recent_at_;
        recent_[recent_at_ + len - 1] = {re, im};
        std::complex<float> acc{0.0f, 0.0f};
        for (size_t k = 0; k < len; ++k) acc += sideband_[k] * window[len - 1 - k];
        vestigial = std::complex<double>(-acc.imag(), acc.real());  // times j
        z = window[kSidebandHalf];
        if (skip_ > 0) {
            // The filter's delay: these outputs lie before the start of the audio.
            --skip_;
            return false;
        }
    }
    if (!carrier_locked_) {
        double mag = std::sqrt(std::norm(z));
        if (mag < 1e-9) {
            out.push_back(0.0f);
            quadrature.push_back(0.0f);
            return true;
        }
        loop_.tr = z.real() / mag;
        loop_.ti = -z.imag() / mag;
        carrier_locked_ = true;
    }
    const double tr = loop_.tr, ti = loop_.ti;
    double vr, vi;
    loop_step(loop_, z.real(), z.imag(), vr, vi);
    const double sr = z.real() - vestigial.real(), si = z.imag() - vestigial.imag();
    out.push_back(static_cast<float>(sr * tr - si * ti));
    quadrature.push_back(static_cast<float>(vi));
    return true;
}

void Demodulator::flush(std::vector<float>& out) {
    std::vector<float> q;
    flush(out, q);
}

void Demodulator::flush(std::vector<float>& out, std::vector<float>& quadrature) {
    base_re_.clear();
    base_im_.clear();
    flush_filter(base_re_, base_im_);
    flush_detect(base_re_.data(), base_im_.data(), base_re_.size(), out, quadrature);
}

void Demodulator::flush_filter(std::vector<float>& re, std::vector<float>& im) {
    total_outputs_ = static_cast<uint64_t>(std::floor(inputs_ / step_));
    std::vector<float> tail(
        static_cast<size_t>(half_taps_ + hilbert_half_ + std::ceil(skip_total() * step_)) + 2,
        0.0f);
    filter(tail.data(), tail.size(), re, im);
    inputs_ -= tail.size();
}

void Demodulator::flush_detect(const float* re, const float* im, size_t n,
                               std::vector<float>& out, std::vector<float>& quadrature) {
    size_t before = out.size();
    uint64_t had = outputs_;
    detect(re, im, n, out, quadrature);
    const uint64_t total = total_outputs_;
    if (had + (out.size() - before) > total) {
        out.resize(before + (total - std::min(total, had)));
        quadrature.resize(out.size());
    }
    outputs_ = had + (out.size() - before);
}

std::vector<float> demodulate(const float* audio, size_t n, double rate) {
    Demodulator d(rate);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n / (rate / kSampleRate)) + 8);
    constexpr size_t kChunk = 1 << 16;
    for (size_t i = 0; i < n; i += kChunk) d.process(audio + i, std::min(kChunk, n - i), out);
    d.flush(out);
    return out;
}

namespace {

// The weak-pass filter at 4800 per second: cut-off 1450 Hz, which keeps the picture's
// coarser detail and drops the noise between there and 2080 Hz.
constexpr int kNarrowHalf = 12;
// Levels of a weak pass come from a copy smoothed further (to about 300 Hz): the noise
// would otherwise set black and white wherever its own peaks fall.
constexpr int kSmoothHalf = 7;
// Samples past a line its stats need: the filters, and the line below it at its lag.
constexpr int kReach = kNarrowHalf + kSmoothHalf + 4;  // 4: the largest line lag
constexpr int kLevelSpan = 4;                      // lines either side averaged for levels

struct NarrowKernel {
    float h[2 * kNarrowHalf + 1];
    NarrowKernel() {
        double fc = 1450.0 / kSampleRate, sum = 0;
        for (int k = -kNarrowHalf; k <= kNarrowHalf; ++k) {
            double v = 2.0 * fc * sinc(2.0 * fc * k) * kaiser(k / (kNarrowHalf + 1.0));
            h[k + kNarrowHalf] = static_cast<float>(v);
            sum += v;
        }
        for (float& v : h) v = static_cast<float>(v / sum);
    }
};
const NarrowKernel narrow_kernel;

// Quality of a line: noise against the picture's span (a clean pass about 0.01, a good
// real one 0.06). Above the first the narrow filter gives the better picture, and it is
// kept until the noise falls below the second; strong passes keep their full detail.
constexpr double kNarrowOn = 0.12, kNarrowOff = 0.10;
// The squelch opens on this many lines in a row that each look like the line before.
constexpr double kRhythmFound = 0.1;
constexpr int kRhythmLines = 4;
// Lines whose matches with the lines before come to less than this are not averaged.
constexpr double kLinesMatch = 0.05;

}  // namespace

namespace {

// How a line of the detector's output stands against the noise: `carrier` the in-phase
// mean over the quadrature's spread, `rhythm` the correlation with the line before
// (`prev`, n samples, or null).
struct LineMeasure {
    double mean = 0, noise = 0, rhythm = 0;
    bool apt() const { return mean > 0.4 * noise && rhythm > kRhythmFound; }
};

LineMeasure measure(const float* v, const float* q, const float* prev, size_t n) {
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

}  // namespace

float PassLevels::at(int64_t i) const {
    if (i < base_ || i >= total_) return 0.0f;
    return env_[static_cast<size_t>(i - base_)];
}

void PassLevels::copy_out(int64_t from, size_t n, float* to) const {
    const auto end = from + static_cast<int64_t>(n);
    if (from >= base_ && end <= total_) {
        std::memcpy(to, &env_[static_cast<size_t>(from - base_)], n * sizeof(float));
        return;
    }
    for (size_t i = 0; i < n; ++i) to[i] = at(from + static_cast<int64_t>(i));
}

// A weak pass's lines are averaged with their neighbours above and below (1:2:1) before
// the narrow filter: a line repeats its sync and wedges where the line before had them,
// so they stand out of the noise (by about 4 dB) where the line search needs them, and
// the scene, which changes little from one line to the next, keeps its shape. The
// neighbours are taken one line period away as the pass itself measures it, so a
// recorder's clock error does not smear the sync. A period of 0 leaves the line alone.
float PassLevels::vertical_at(int64_t i, int64_t period) const {
    const float c = at(i);
    const float up = i - period >= 0 ? at(i - period) : c;
    const float down = i + period < total_ ? at(i + period) : c;
    return 0.25f * up + 0.5f * c + 0.25f * down;
}

float PassLevels::narrow_at(int64_t i, int64_t period) const {
    float acc = 0;
    if (period == 0) {
        for (int k = -kNarrowHalf; k <= kNarrowHalf; ++k)
            acc += narrow_kernel.h[k + kNarrowHalf] * at(i + k);
        return acc;
    }
    if (i - kNarrowHalf - period >= base_ && i + kNarrowHalf + period < total_) {
        const float* x = &env_[static_cast<size_t>(i - kNarrowHalf - base_)];
        for (int k = 0; k <= 2 * kNarrowHalf; ++k)
            acc += narrow_kernel.h[k] * (0.25f * x[k - period] + 0.5f * x[k] + 0.25f * x[k + period]);
        return acc;
    }
    for (int k = -kNarrowHalf; k <= kNarrowHalf; ++k)
        acc += narrow_kernel.h[k + kNarrowHalf] * vertical_at(i + k, period);
    return acc;
}

// How well line k matches line k-1 at each lag d (line k starting d samples later than
// a whole line after it): one line's correlations, kept for the period estimate.
const std::array<float, PassLevels::kLags + 2>& PassLevels::match(size_t k) {
    Line& line = lines_[k];
    if (line.match_measured) return line.match;
    const int64_t start = static_cast<int64_t>(k) * kLineSamples;
    const int64_t end = std::min<int64_t>(start + kLineSamples, total_);
    const auto n = static_cast<size_t>(end - start);
    std::vector<float> a(n), b(n + 2 * kMaxLag);
    copy_out(start, n, a.data());
    copy_out(start - kLineSamples - kMaxLag, b.size(), b.data());
    // Means taken out; the energies tell how strongly the lines match at all.
    auto centre = [n](float* v) {
        double mean = 0;
        for (size_t i = 0; i < n; ++i) mean += v[i];
        mean /= static_cast<double>(std::max<size_t>(n, 1));
        float energy = 0;
        for (size_t i = 0; i < n; ++i) {
            v[i] -= static_cast<float>(mean);
            energy += v[i] * v[i];
        }
        return energy;
    };
    line.match[kLags] = centre(a.data());
    // The line before at lag 0 stands for all lags: its mean is the same to a few samples.
    std::vector<float> before(b.begin() + kMaxLag, b.begin() + kMaxLag + static_cast<long>(n));
    line.match[kLags + 1] = centre(before.data());
    for (int d = -kMaxLag; d <= kMaxLag; ++d) {
        // Sample i of line k against sample i - line - d of the line before.
        const float* y = b.data() + kMaxLag - d;
        float acc = 0;
        for (size_t i = 0; i < n; ++i) acc += a[i] * y[i];
        line.match[static_cast<size_t>(d + kMaxLag)] = acc;
    }
    line.match_measured = true;
    return line.match;
}

// The line period around line k, from the matches of the lines about it added up: a
// recorder's clock error moves every line alike, and noise averages out. The first lines
// look further ahead, as the sync's own cycles would otherwise pass for a lag.
int64_t PassLevels::period(size_t k) {
    std::array<double, kLags + 2> c{};
    const size_t first = k > kPeriodLines ? k - kPeriodLines : 1;
    const size_t last = std::min(std::max(k + 1, kStartLines - 1), lines_.size() - 1);
    for (size_t j = first; j <= last; ++j) {
        const auto& m = match(j);
        for (size_t d = 0; d < kLags + 2; ++d) c[d] += m[d];
    }
    size_t best = kMaxLag;
    for (size_t d = 0; d < kLags; ++d)
        if (c[d] > c[best]) best = d;
    // Lines of noise match at no lag (a few thousandths); a pass, even a weak one, over a
    // tenth. Where the lines do not match the averaging would only smear the noise.
    const double strength =
        c[kLags] > 0 && c[kLags + 1] > 0 ? c[best] / std::sqrt(c[kLags] * c[kLags + 1]) : 0.0;
    if (strength < kLinesMatch) return 0;
    // At the edge of the range the best match is not a lag the lines have (the sync's
    // own cycles repeat a little further out): the lines are then left unaveraged too.
    if (best == 0 || best + 1 == kLags) return 0;
    const double l = c[best - 1], m = c[best], r = c[best + 1];
    const double den = l - 2 * m + r;
    double shift = static_cast<double>(best) - kMaxLag;
    if (den < 0) shift += std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
    // To the nearest sample: half a sample off costs the sync little, and a neighbour
    // taken between samples would be smoothed by the interpolation itself.
    return kLineSamples + static_cast<int64_t>(std::lround(shift));
}

// Only weak stretches need the narrow filter's levels, so they are measured when asked.
void PassLevels::measure_narrow(size_t k) {
    Line& line = lines_[k];
    if (line.narrow_measured) return;
    const int64_t start = static_cast<int64_t>(k) * kLineSamples;
    const int64_t end = std::min<int64_t>(start + kLineSamples, total_);
    const auto n = static_cast<size_t>(end - start);
    std::vector<float> narrow(n + 2 * kSmoothHalf), smooth(n);
    const int64_t p = period(k);
    for (size_t i = 0; i < narrow.size(); ++i)
        narrow[i] = narrow_at(start + static_cast<int64_t>(i) - kSmoothHalf, p);
    float acc = 0;
    for (int j = 0; j < 2 * kSmoothHalf; ++j) acc += narrow[j];
    for (size_t i = 0; i < n; ++i) {
        acc += narrow[i + 2 * kSmoothHalf];
        smooth[i] = acc / (2 * kSmoothHalf + 1);
        acc -= narrow[i];
    }
    double b, w;
    percentiles(smooth.data(), n, 1, b, w);
    line.black_narrow = static_cast<float>(b);
    line.white_narrow = static_cast<float>(w);
    line.narrow_measured = true;
}

void PassLevels::measure_line() {
    const int64_t start = static_cast<int64_t>(lines_.size()) * kLineSamples;
    const int64_t end = std::min<int64_t>(start + kLineSamples, total_);
    const auto n = static_cast<size_t>(end - start);
    Line line{};
    std::vector<float> v(n), prev;
    copy_out(start, n, v.data());
    // The line rhythm: a line looks like the one before it (sync, wedges, the scene).
    if (start >= kLineSamples && n == static_cast<size_t>(kLineSamples)) {
        prev.resize(n);
        copy_out(start - kLineSamples, n, prev.data());
    }
    LineMeasure m = measure(v.data(), &quad_[static_cast<size_t>(start - base_)],
                            prev.empty() ? nullptr : prev.data(), n);
    line.mean = static_cast<float>(m.mean);
    line.noise = static_cast<float>(m.noise);
    line.rhythm = static_cast<float>(m.rhythm);
    double b, w;
    percentiles(v.data(), n, 1, b, w);
    line.black_wide = static_cast<float>(b);
    line.white_wide = static_cast<float>(w);
    lines_.push_back(line);
}

void PassLevels::emit_line(std::vector<uint8_t>& out) {
    const size_t k = emitted_;
    const size_t lo = k >= static_cast<size_t>(kLevelSpan) ? k - kLevelSpan : 0;
    const size_t hi = std::min(lines_.size() - 1, k + kLevelSpan);
    double bw = 0, ww = 0, bn = 0, wn = 0, quality = 0;
    for (size_t j = lo; j <= hi; ++j) {
        const Line& l = lines_[j];
        double span = l.white_wide - l.black_wide;
        quality += span > 1e-12 ? l.noise / span : 1.0;
    }
    const double count = static_cast<double>(hi - lo + 1);
    quality /= count;
    if (mode_ == DemodMode::Auto)
        narrow_now_ = narrow_now_ ? quality > kNarrowOff : quality > kNarrowOn;
    else
        narrow_now_ = mode_ == DemodMode::Narrow;
    for (size_t j = lo; j <= hi; ++j) {
        if (narrow_now_) measure_narrow(j);
        const Line& l = lines_[j];
        bw += l.black_wide;
        ww += l.white_wide;
        bn += l.black_narrow;
        wn += l.white_narrow;
    }
    narrow_.push_back(narrow_now_);
    const double black = (narrow_now_ ? bn : bw) / count, white = (narrow_now_ ? wn : ww) / count;
    const int64_t start = static_cast<int64_t>(k) * kLineSamples;
    const int64_t end = std::min<int64_t>(start + kLineSamples, total_);
    if (narrow_now_) {
        const int64_t p = period(k);
        for (int64_t i = start; i < end; ++i) out.push_back(level(narrow_at(i, p), black, white));
    } else {
        for (int64_t i = start; i < end; ++i) out.push_back(level(at(i), black, white));
    }
    ++emitted_;
    // Keep what the next line's filters, rhythm and line periods still reach back to.
    const size_t back = std::min<size_t>(emitted_, kLevelSpan + kPeriodLines + 5);
    int64_t keep = static_cast<int64_t>(emitted_ - back) * kLineSamples - kReach;
    // Dropped once as much is done with as is kept: each sample is moved about once.
    if (keep - base_ >= std::max<int64_t>(4 * kLineSamples, total_ - keep)) {
        auto drop = static_cast<size_t>(keep - base_);
        env_.erase(env_.begin(), env_.begin() + static_cast<long>(drop));
        quad_.erase(quad_.begin(), quad_.begin() + static_cast<long>(drop));
        base_ = keep;
    }
}

void PassLevels::push(const float* env, const float* quad, size_t n, std::vector<uint8_t>& out) {
    env_.insert(env_.end(), env, env + n);
    quad_.insert(quad_.end(), quad, quad + n);
    total_ += static_cast<int64_t>(n);
    while (static_cast<int64_t>(lines_.size() + 1) * kLineSamples + kReach <= total_)
        measure_line();
    while (emitted_ + kLevelSpan + 1 < lines_.size() && lines_.size() >= kStartLines)
        emit_line(out);
}

void PassLevels::finish(std::vector<uint8_t>& out) {
    while (static_cast<int64_t>(lines_.size()) * kLineSamples < total_) measure_line();
    while (emitted_ < lines_.size()) emit_line(out);
}

bool PassLevels::signal_found() const {
    // Noise gives line-to-line correlations within a few hundredths of zero, and no
    // carrier standing above it; a pass, even a weak one, gives both line after line.
    int run = 0;
    for (const Line& l : lines_) {
        LineMeasure m;
        m.mean = l.mean;
        m.noise = l.noise;
        m.rhythm = l.rhythm;
        run = m.apt() ? run + 1 : 0;
        if (run >= kRhythmLines) return true;
    }
    return false;
}

void StreamSquelch::process(std::vector<float>& env, std::vector<float>& quad) {
    env_.insert(env_.end(), env.begin(), env.end());
    quad_.insert(quad_.end(), quad.begin(), quad.end());
    env.clear();
    quad.clear();
    segments_.clear();
    const size_t line = kLineSamples;
    // Lines are judged as they complete and let out kRhythmLines lines later, so the
    // lines that open the squelch are heard too.
    while (env_.size() >= (judged_ + 1) * line) {
        const float* v = &env_[judged_ * line];
        LineMeasure m = measure(v, &quad_[judged_ * line], judged_ > 0 ? v - line : nullptr, line);
        run_ = m.apt() ? run_ + 1 : 0;
        quiet_ = m.apt() ? 0 : quiet_ + 1;
        if (run_ >= kRhythmLines) open_ = true;
        // Twenty lines without a sign of the signal: the pass has gone.
        if (quiet_ >= 20) open_ = false;
        if (!open_ && !ever_open_ && ++silent_ == 20 && !told_) {
            std::fprintf(stderr,
                         "%s: no APT signal found in the source (no 2400 Hz subcarrier "
                         "carrying lines); the card hears the quiet level until one comes\n",
                         name_.c_str());
            told_ = true;
        }
        ever_open_ = ever_open_ || open_;
        ++judged_;
        if (judged_ > static_cast<size_t>(kRhythmLines)) release(line, env, quad);
    }
}

void StreamSquelch::release(size_t n, std::vector<float>& env, std::vector<float>& quad) {
    n = std::min(n, env_.size());
    if (!segments_.empty() && segments_.back().second == open_)
        segments_.back().first += n;
    else
        segments_.emplace_back(n, open_);
    if (open_) {
        env.insert(env.end(), env_.begin(), env_.begin() + static_cast<long>(n));
        quad.insert(quad.end(), quad_.begin(), quad_.begin() + static_cast<long>(n));
    } else {
        env.insert(env.end(), n, 0.0f);
        quad.insert(quad.end(), n, 0.0f);
    }
    env_.erase(env_.begin(), env_.begin() + static_cast<long>(n));
    quad_.erase(quad_.begin(), quad_.begin() + static_cast<long>(n));
    if (judged_ > 0) --judged_;
}

void StreamSquelch::finish(std::vector<float>& env, std::vector<float>& quad) {
    env.clear();
    quad.clear();
    segments_.clear();
    release(env_.size(), env, quad);
}

double PassLevels::narrow_fraction() const {
    if (narrow_.empty()) return 0.0;
    return static_cast<double>(std::count(narrow_.begin(), narrow_.end(), true)) /
           static_cast<double>(narrow_.size());
}

void LevelAgc::update(const float* block, size_t n) {
    double black, white;
    percentiles(block, n, 1, black, white);
    if (!settled_) {
        black_ = black;
        white_ = white;
        settled_ = true;
    } else {
        // About ten lines (five seconds) to follow a change of the receiver's level.
        constexpr double kAlpha = 0.1;
        black_ += kAlpha * (black - black_);
        white_ += kAlpha * (white - white_);
    }
}

void LevelAgc::process(const float* in, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        block_.push_back(in[i]);
        if (settled_)
            out.push_back(level(in[i], black_, white_));
        else
            pending_.push_back(in[i]);
        if (block_.size() == static_cast<size_t>(kLineSamples)) {
            update(block_.data(), block_.size());
            block_.clear();
            // The first line waits for the first estimate, so it is not lost or garbled.
            for (float e : pending_) out.push_back(level(e, black_, white_));
            pending_.clear();
        }
    }
}

void LevelAgc::flush(const float* in, size_t n, std::vector<uint8_t>& out) {
    process(in, n, out);
    if (settled_ || pending_.empty()) return;
    update(pending_.data(), pending_.size());
    for (float e : pending_) out.push_back(level(e, black_, white_));
    pending_.clear();
}

namespace {

// Sync A as it looks at 4800 per second: seven cycles of 1040 Hz after four low words.
constexpr int kSyncLen = 40;

struct SyncTemplate {
    float t[kSyncLen];
    double norm = 0;
    SyncTemplate() {
        double mean = 0;
        for (int i = 0; i < kSyncLen; ++i) {
            int w = static_cast<int>((i + 0.5) * kWordRate / static_cast<double>(kSampleRate));
            t[i] = (w >= 4 && w < 32 && ((w - 4) % 4) < 2) ? 1.0f : -1.0f;
            mean += t[i];
        }
        mean /= kSyncLen;
        for (float& v : t) {
            v -= static_cast<float>(mean);
            norm += v * v;
        }
    }
};

// Normalised correlation of the kSyncLen samples at `at` with sync A, -1..1.
double sync_score(const uint8_t* at) {
    static const SyncTemplate tmpl;
    double s = 0, m = 0, e = 0;
    for (int i = 0; i < kSyncLen; ++i) m += at[i];
    m /= kSyncLen;
    for (int i = 0; i < kSyncLen; ++i) {
        double d = at[i] - m;
        s += tmpl.t[i] * d;
        e += d * d;
    }
    return e > 0 ? s / std::sqrt(e * tmpl.norm) : 0.0;
}

// The template takes two values only, on runs of samples: a window's correlation with it
// then follows from sums of the samples, by prefix sums, instead of a pass over the
// window per position.
struct SyncRuns {
    double high = 0, low = 0;  // the template's two values
    int highs = 0;             // samples at the high value
    int start[kSyncLen], end[kSyncLen];
    int runs = 0;
    explicit SyncRuns(const SyncTemplate& tmpl) {
        for (int i = 0; i < kSyncLen; ++i) {
            if (tmpl.t[i] > 0) {
                high = tmpl.t[i];
                ++highs;
                if (runs == 0 || end[runs - 1] != i) start[runs++] = i;
                end[runs - 1] = i + 1;
            } else {
                low = tmpl.t[i];
            }
        }
    }
};

// Where the best score of n consecutive positions from `at` beats `floor`: the offset of
// the first that has it, its score in `best` (sync_score's, to the last bit); false when
// none beats `floor`.
//
// Every position is first scored in exact arithmetic from the window's sums (integers),
// which differs from sync_score's rounding by far less than kSlack; only the positions
// within kSlack of the best of those are then scored by sync_score. A position that is
// not can be neither the best nor above `floor`.
bool find_sync(const uint8_t* at, size_t n, double floor, size_t& offset, double& best) {
    static const SyncTemplate tmpl;
    static const SyncRuns runs(tmpl);
    constexpr double kSlack = 1e-6;
    constexpr size_t kBlock = 512;
    int64_t sum[kBlock + kSyncLen], squares[kBlock + kSyncLen];
    std::vector<double> rough(n);
    double top = -2;
    for (size_t from = 0; from < n; from += kBlock) {
        const size_t count = std::min(kBlock, n - from);
        const uint8_t* p = at + from;
        sum[0] = squares[0] = 0;
        for (size_t i = 0; i + 1 < count + kSyncLen; ++i) {
            sum[i + 1] = sum[i] + p[i];
            squares[i + 1] = squares[i] + p[i] * p[i];
        }
        for (size_t j = 0; j < count; ++j) {
            const int64_t total = sum[j + kSyncLen] - sum[j];
            int64_t high = 0;
            for (int r = 0; r < runs.runs; ++r) high += sum[j + runs.end[r]] - sum[j + runs.start[r]];
            // Forty times the window's spread about its mean, and its correlation.
            const int64_t spread = kSyncLen * (squares[j + kSyncLen] - squares[j]) - total * total;
            double score = 0;
            if (spread > 0) {
                const double corr = runs.high * static_cast<double>(kSyncLen * high - total * runs.highs) +
                                    runs.low * static_cast<double>(kSyncLen * (total - high) -
                                                                   total * (kSyncLen - runs.highs));
                score = corr / std::sqrt(static_cast<double>(spread) * kSyncLen * tmpl.norm);
            }
            rough[from + j] = score;
            top = std::max(top, score);
        }
    }
    if (top <= floor - kSlack) return false;
    best = -1;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        if (rough[i] < top - kSlack) continue;
        const double sc = sync_score(at + i);
        if (sc > best) {
            best = sc;
            offset = i;
            found = true;
        }
    }
    return found && best > floor;
}

constexpr double kSyncFound = 0.7;  // noise and picture stay well below
constexpr double kMaxScatter = 4.0;  // samples: median of a line's burst against the last
constexpr int kTrackWindow = 24;    // samples either side of where the next burst is due

}  // namespace

void LineRateTracker::push(const uint8_t* samples, size_t n) {
    buf_.insert(buf_.end(), samples, samples + n);
    for (;;) {
        uint64_t lo = search_, hi = search_ + kLineSamples;
        if (tracking_) {
            lo = expect_ > kTrackWindow + base_ ? expect_ - kTrackWindow : base_;
            hi = expect_ + kTrackWindow;
        }
        lo = std::max(lo, base_);
        if (hi + kSyncLen + 1 > base_ + buf_.size()) break;
        double best = -1;
        size_t offset = 0;
        if (find_sync(&buf_[lo - base_], hi - lo, kSyncFound, offset, best)) {
            const uint64_t at = lo + offset;
            // A parabola through the peak and its neighbours places the burst to a fraction
            // of a sample.
            double pos = static_cast<double>(at);
            if (at > base_) {
                double l = sync_score(&buf_[at - 1 - base_]), r = sync_score(&buf_[at + 1 - base_]);
                double den = l - 2 * best + r;
                if (den < 0) pos += std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
            }
            if (seen_last_) {
                // A burst lost to noise in between leaves a gap of whole lines.
                double lines = std::round((pos - last_) / period_);
                double delta = lines >= 1 && lines <= 8 ? (pos - last_) / lines : 0;
                if (std::abs(delta - period_) < kTrackWindow) {
                    ++seen_;
                    // Averages at first, then follows with a time constant of 20 lines.
                    period_ += std::max(0.05, 1.0 / seen_) * (delta - period_);
                }
            }
            last_ = pos;
            seen_last_ = true;
            tracking_ = true;
            expect_ = at + static_cast<uint64_t>(std::lround(period_));
            search_ = expect_ + kTrackWindow;
        } else {
            tracking_ = false;
            search_ = hi;
        }
        uint64_t keep =
            std::min<uint64_t>(tracking_ ? expect_ - kTrackWindow : search_, base_ + buf_.size());
        if (keep > base_ + 4096) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(keep - base_));
            base_ = keep;
        }
    }
}

namespace {
// The loop's gains, per line: the share of a burst's misplacement taken out of the clock's
// phase over the next line, and the share added to its period. Together a damped loop
// that averages the bursts' placing over some twenty lines (noise hardly moves the
// picture) and still follows the slow Doppler swing of a pass.
constexpr double kPhaseGain = 0.15;
constexpr double kPeriodGain = 0.01;
// Bursts found a line apart, each on a whole line's search, before the clock takes them
// for sync A: a picture without it (METEOR) has the odd good match, never a row of them.
constexpr int kAcquireBursts = 3;
constexpr double kTrackFound = 0.5;    // a narrow window where the burst is due
constexpr double kConfirmSamples = 4;  // two bursts a line apart to within this
constexpr int kLostLines = 20;         // bursts missed in a row before a new search
}  // namespace

LineLock::LineLock(double period) : period_(period), step_(period / kLineSamples) {}

void LineLock::guess_period(double period) {
    if (tracking_) return;
    period_ = period;
    step_ = period / kLineSamples;
}

double LineLock::score_at(uint64_t at) const {
    return sync_score(&history_[at % kHistory]);
}

// The best-matching burst start in [lo, hi), to a fraction of a sample.
double LineLock::burst_at(uint64_t lo, uint64_t hi, double& best) const {
    best = -1;
    uint64_t at = lo;
    for (uint64_t i = lo; i < hi; ++i) {
        double sc = score_at(i);
        if (sc > best) {
            best = sc;
            at = i;
        }
    }
    double pos = static_cast<double>(at);
    if (at > lo && at + 1 < hi) {
        double l = score_at(at - 1), r = score_at(at + 1);
        double den = l - 2 * best + r;
        if (den < 0) pos += std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
    }
    return pos;
}

double LineLock::clock(uint8_t sample) {
    history_[count_ % kHistory] = history_[count_ % kHistory + kHistory] = sample;
    ++count_;
    if (!tracking_) {
        if (count_ >= search_ + kLineSamples + kTrackWindow + kSyncLen + 1) acquire();
    } else if (count_ >= static_cast<uint64_t>(expect_) + kTrackWindow + kSyncLen + 2) {
        track();
    }
    return step_;
}

void LineLock::acquire() {
    double best;
    // A line and a little more: a burst at the start of the line is also seen whole at
    // its end, so the search cannot settle on a part of it there.
    double pos = burst_at(search_, search_ + kLineSamples + kTrackWindow, best);
    search_ += kLineSamples;
    if (best <= kSyncFound) {
        chain_ = 0;
        return;
    }
    // Searches overlap: the same burst seen twice is no confirmation.
    double lines = std::round((pos - candidate_) / kLineSamples);
    if (chain_ > 0 && lines == 0) return;
    bool follows =
        chain_ > 0 && lines == 1 && std::abs(pos - candidate_ - kLineSamples) <= kConfirmSamples;
    chain_ = follows ? chain_ + 1 : 1;
    candidate_ = pos;
    if (chain_ < kAcquireBursts) return;
    // The clock keeps the burst where it found it: that is where the line search put it.
    tracking_ = true;
    missed_ = 0;
    chain_ = 0;
    expect_ = pos + kLineSamples;
}

void LineLock::track() {
    uint64_t due = static_cast<uint64_t>(expect_);
    double best;
    double pos =
        burst_at(due > kTrackWindow ? due - kTrackWindow : 0, due + kTrackWindow + 1, best);
    expect_ += kLineSamples;
    if (best > kTrackFound) {
        double error = pos - (expect_ - kLineSamples);
        missed_ = 0;
        // A recorder's clock is off by parts in a thousand at most.
        period_ =
            std::clamp(period_ + kPeriodGain * error, 0.99 * kLineSamples, 1.01 * kLineSamples);
        step_ = (period_ + kPhaseGain * error) / kLineSamples;
        return;
    }
    // Held: the clock runs on at its period.
    step_ = period_ / kLineSamples;
    if (++missed_ >= kLostLines) {
        tracking_ = false;
        search_ = count_;
        chain_ = 0;
    }
}

double measure_line_period(const std::vector<uint8_t>& samples) {
    return measure_line_period(samples.data(), samples.size());
}

double measure_line_period(const uint8_t* samples, size_t n) {
    constexpr int kLen = kSyncLen;
    std::vector<std::pair<double, double>> found;  // (line number, position)
    size_t pos = 0, expect = 0;
    bool tracking = false;
    for (;;) {
        size_t lo = pos, hi = pos + kLineSamples;
        if (tracking) {
            lo = expect > 24 ? expect - 24 : 0;
            hi = expect + 24;
        }
        if (hi + kLen > n) break;
        double best = -1;
        size_t offset = 0;
        tracking = find_sync(&samples[lo], hi - lo, kSyncFound, offset, best);
        if (tracking) {
            const size_t at = lo + offset;
            double line = 0;
            if (!found.empty())
                line = found.back().first +
                       std::round((static_cast<double>(at) - found.back().second) / kLineSamples);
            found.emplace_back(line, static_cast<double>(at));
            expect = at + kLineSamples;
        }
        pos = hi;
    }
    if (found.size() < 4) return kLineSamples;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto [x, y] : found) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    double k = static_cast<double>(found.size());
    double den = k * sxx - sx * sx;
    if (den <= 0) return kLineSamples;
    double period = (k * sxy - sx * sy) / den;
    // A recorder's clock is off by parts in a thousand at most; anything else is a misfit.
    if (std::abs(period - kLineSamples) > 0.01 * kLineSamples) return kLineSamples;
    // Bursts of neighbouring lines lie a period apart within a sample or two (a pass's
    // Doppler bends the whole row, not that); the odd matches in a picture without them
    // (METEOR, noise) do not, however well a straight line fits them.
    std::vector<double> steps;
    for (size_t i = 1; i < found.size(); ++i)
        if (found[i].first - found[i - 1].first == 1)
            steps.push_back(std::abs(found[i].second - found[i - 1].second - period));
    if (steps.size() < 3) return kLineSamples;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    if (steps[steps.size() / 2] > kMaxScatter) return kLineSamples;
    return period;
}

}  // namespace apt
