#include "dsp/demod.h"

#include <algorithm>
#include <cmath>

#include "dsp/apt.h"

namespace apt {
namespace {

constexpr double kCutoffHz = 2200.0;    // passes the word rate's 2080 Hz, stops short of 2400
constexpr double kHalfWidthS = 0.0025;  // kernel half-width

bool low_rate(double rate) {
    return rate < 2.0 * (kSubcarrierHz + kCutoffHz);
}

}  // namespace

Demodulator::Demodulator(double input_rate)
    : mixer_(input_rate, kSubcarrierHz),
      analytic_(low_rate(input_rate) ? std::optional<AnalyticFilter>(input_rate) : std::nullopt),
      // Twice the low-pass: the mix-down halves a real subcarrier's amplitude. The analytic
      // filter's delay is taken out here, so outputs keep their places.
      resampler_(input_rate, kSampleRate, kCutoffHz, kHalfWidthS, 2.0,
                 analytic_ ? analytic_->delay() : 0),
      sideband_(low_rate(input_rate) ? std::optional<SidebandFilter>(input_rate) : std::nullopt) {}

void Demodulator::mix(const float* in, size_t n) {
    mixed_re_.resize(n);
    mixed_im_.resize(n);
    float* re = mixed_re_.data();
    float* im = mixed_im_.data();
    if (!analytic_) {
        mixer_.mix(in, n, re, im);
        return;
    }
    // The analytic signal (the real part delayed to match), turned down.
    analytic_->process(in, n, re, im);
    for (size_t i = 0; i < n; ++i) {
        const float delayed = re[i], acc = im[i];
        std::complex<float> rot = mixer_.next();
        re[i] = delayed * rot.real() - acc * rot.imag();
        im[i] = delayed * rot.imag() + acc * rot.real();
    }
}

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
    // A sample that is no number (a damaged float recording) would reach every output
    // after it, through the filters' history and the carrier loop: it is taken as silence,
    // so it costs only the outputs its filters reach.
    bool bad = false;
    for (size_t i = 0; i < n; ++i) bad |= !std::isfinite(in[i]);
    if (bad) {
        finite_.assign(in, in + n);
        for (float& v : finite_)
            if (!std::isfinite(v)) v = 0.0f;
        in = finite_.data();
    }
    mix(in, n);
    resampler_.push(mixed_re_.data(), mixed_im_.data(), n, re, im);
}

void Demodulator::detect(const float* re, const float* im, size_t n, std::vector<float>& out,
                         std::vector<float>& quadrature) {
    size_t i = 0;
    // The sideband filter's path, and the first outputs until the loop has a phase.
    for (; i < n && (sideband_ || !carrier_locked_); ++i)
        if (detect_one(re[i], im[i], out, quadrature)) ++outputs_;
    if (i == n) return;
    // The loop's own, as detect_one() does it without the sideband filter.
    const size_t at = out.size();
    out.resize(at + (n - i));
    quadrature.resize(at + (n - i));
    outputs_ += n - i;
    loop_.run(re + i, im + i, n - i, out.data() + at, quadrature.data() + at);
}

bool Demodulator::detect_one(float re, float im, std::vector<float>& out,
                             std::vector<float>& quadrature) {
    // Coherent detection: a phase-locked loop follows the subcarrier (a recorder's speed
    // error moves it a few hertz), and the part of the baseband in phase with it is the
    // signal. The quadrature part is noise only: it halves the noise against an envelope
    // detector and tells how much noise there is.
    std::complex<double> z(re, im);
    std::complex<double> vestigial{0.0, 0.0};  // what the sideband filter takes away
    if (sideband_ && !sideband_->push(re, im, z, vestigial)) return false;
    if (!carrier_locked_) {
        if (!loop_.seed(z.real(), z.imag())) {
            out.push_back(0.0f);
            quadrature.push_back(0.0f);
            return true;
        }
        carrier_locked_ = true;
    }
    const double tr = loop_.tr, ti = loop_.ti;
    double vr, vi;
    loop_.step(z.real(), z.imag(), vr, vi);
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
    const double step = resampler_.step();
    total_outputs_ = static_cast<uint64_t>(std::floor(inputs_ / step));
    const int delays = (analytic_ ? analytic_->delay() : 0);
    const int skip = sideband_ ? SidebandFilter::kHalf : 0;
    std::vector<float> tail(
        static_cast<size_t>(resampler_.half_taps() + delays + std::ceil(skip * step)) + 2, 0.0f);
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

}  // namespace apt
