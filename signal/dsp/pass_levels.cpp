#include "dsp/pass_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/filter_design.h"
#include "dsp/levels.h"
#include "dsp/line_stats.h"

namespace apt {
namespace {

// The weak-pass filter at 4800 per second: cut-off 1450 Hz, which keeps the picture's
// coarser detail and drops the noise between there and 2080 Hz.
constexpr int kNarrowHalf = 12;
// Levels of a weak pass come from a copy smoothed further (to about 300 Hz): the noise
// would otherwise set black and white wherever its own peaks fall.
constexpr int kSmoothHalf = 7;
// Samples past a line its stats need: the filters, and the line below it at its lag.
constexpr int kReach = kNarrowHalf + kSmoothHalf + 4;  // 4: the largest line lag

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
// Lines whose matches with the lines before come to less than this are not averaged.
constexpr double kLinesMatch = 0.05;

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
    const size_t last = std::min(std::max(k + 1, start_lines_ - 1), lines_.size() - 1);
    for (size_t j = first; j <= last; ++j) {
        const auto& m = match(j);
        for (size_t d = 0; d < kLags + 2; ++d) c[d] += m[d];
    }
    // A stream that cannot wait for the lines ahead (a live one) has few lines to go by
    // at first, too few to tell its lag from the sync's own cycles: a sample either way
    // of a whole line is looked at until it has as many as a recording starts with.
    const bool few = start_lines_ < kStartLines && last + 2 - first < kStartLines;
    size_t best = kMaxLag;
    for (size_t d = few ? kMaxLag - 1 : 0; d < (few ? kMaxLag + 2 : kLags); ++d)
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
    LineMeasure m = measure_line_stats(v.data(), &quad_[static_cast<size_t>(start - base_)],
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
    const size_t hi = std::min(lines_.size() - 1, k + ahead_);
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
    while (emitted_ + ahead_ + 1 < lines_.size() && lines_.size() >= start_lines_)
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

double PassLevels::narrow_fraction() const {
    if (narrow_.empty()) return 0.0;
    return static_cast<double>(std::count(narrow_.begin(), narrow_.end(), true)) /
           static_cast<double>(narrow_.size());
}

namespace {

// Audio in, the adaptor's levels out, holding only a few lines of work in between.
struct RecordingPath {
    Demodulator demod;
    PassLevels levels;
    std::vector<float> envelope, quadrature;
    RecordingPath(double rate, DemodMode mode) : demod(rate), levels(mode) {}
    void feed(const float* audio, size_t n, std::vector<uint8_t>& out) {
        envelope.clear();
        quadrature.clear();
        demod.process(audio, n, envelope, quadrature);
        levels.push(envelope.data(), quadrature.data(), envelope.size(), out);
    }
    void finish(std::vector<uint8_t>& out) {
        envelope.clear();
        quadrature.clear();
        demod.flush(envelope, quadrature);
        levels.push(envelope.data(), quadrature.data(), envelope.size(), out);
        levels.finish(out);
    }
};

}  // namespace

std::vector<uint8_t> recording_to_samples(const std::vector<float>& audio, int rate,
                                          DemodMode mode) {
    RecordingPath path(rate, mode);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(static_cast<double>(audio.size()) * kSampleRate / rate) + 16);
    constexpr size_t kChunk = 1 << 15;
    for (size_t i = 0; i < audio.size(); i += kChunk)
        path.feed(audio.data() + i, std::min(kChunk, audio.size() - i), out);
    path.finish(out);
    return out;
}

}  // namespace apt
