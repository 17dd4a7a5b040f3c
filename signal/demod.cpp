#include "signal/demod.h"

#include <algorithm>
#include <cmath>

#include "signal/apt.h"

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

double kaiser(double x) {  // x in -1..1
    if (x <= -1.0 || x >= 1.0) return 0.0;
    return std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1.0 - x * x)) /
           std::cyl_bessel_i(0.0, kKaiserBeta);
}

double sinc(double x) {
    if (std::abs(x) < 1e-12) return 1.0;
    return std::sin(M_PI * x) / (M_PI * x);
}

void percentiles(const float* in, size_t n, size_t stride, double& black, double& white) {
    std::vector<float> v;
    v.reserve(n / stride + 1);
    for (size_t i = 0; i < n; i += stride) v.push_back(in[i]);
    if (v.empty()) {
        black = 0;
        white = 1;
        return;
    }
    auto lo = v.begin() + static_cast<long>(kBlackFraction * (v.size() - 1));
    std::nth_element(v.begin(), lo, v.end());
    black = *lo;
    auto hi = v.begin() + static_cast<long>(kWhiteFraction * (v.size() - 1));
    std::nth_element(v.begin(), hi, v.end());
    white = *hi;
}

uint8_t level(float e, double black, double white) {
    double span = white - black;
    if (!(span > 1e-12)) return 0;
    double v = (e - black) / span * 255.0;
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Demodulator::Demodulator(double input_rate)
    : rate_(input_rate),
      step_(input_rate / kSampleRate),
      half_taps_(std::max(2, static_cast<int>(std::ceil(kHalfWidthS * input_rate)))),
      phases_(kPhases),
      taps_(2 * half_taps_) {
    // kernel_[p][k] weights input sample floor(x) - H + 1 + k for an output at x whose
    // fractional part is p / phases.
    const double fc = kCutoffHz / rate_;
    kernel_.resize(static_cast<size_t>(phases_ + 1) * taps_);
    for (int p = 0; p <= phases_; ++p) {
        double frac = static_cast<double>(p) / phases_;
        for (int k = 0; k < taps_; ++k) {
            double t = frac + half_taps_ - 1 - k;
            // Twice the low-pass: the mix-down halves a real subcarrier's amplitude.
            kernel_[static_cast<size_t>(p) * taps_ + k] =
                static_cast<float>(4.0 * fc * sinc(2.0 * fc * t) * kaiser(t / half_taps_));
        }
    }
    double w = -2.0 * M_PI * kSubcarrierHz / rate_;
    rotor_step_ = std::complex<double>(std::cos(w), std::sin(w));
    history_.assign(half_taps_, {0.0f, 0.0f});
    next_out_ = half_taps_;
}

void Demodulator::process(const float* in, size_t n, std::vector<float>& out) {
    inputs_ += n;
    size_t base = history_.size();
    history_.resize(base + n);
    for (size_t i = 0; i < n; ++i) {
        history_[base + i] = std::complex<float>(static_cast<float>(in[i] * rotor_.real()),
                                                 static_cast<float>(in[i] * rotor_.imag()));
        rotor_ *= rotor_step_;
        if ((++rotor_count_ & 4095) == 0) rotor_ /= std::abs(rotor_);
    }
    const auto* h = reinterpret_cast<const float*>(history_.data());
    const double last = static_cast<double>(history_.size()) - half_taps_;
    while (next_out_ < last) {
        double fl = std::floor(next_out_);
        auto p = static_cast<int>(std::lround((next_out_ - fl) * phases_));
        const float* kern = &kernel_[static_cast<size_t>(p) * taps_];
        const float* x = h + 2 * (static_cast<long>(fl) - half_taps_ + 1);
        float re = 0, im = 0;
        for (int k = 0; k < taps_; ++k) {
            re += kern[k] * x[2 * k];
            im += kern[k] * x[2 * k + 1];
        }
        out.push_back(std::sqrt(re * re + im * im));
        ++outputs_;
        next_out_ += step_;
    }
    auto drop = static_cast<long>(std::floor(next_out_)) - half_taps_ + 1;
    if (drop > 0) {
        history_.erase(history_.begin(), history_.begin() + drop);
        next_out_ -= static_cast<double>(drop);
    }
}

void Demodulator::flush(std::vector<float>& out) {
    const auto total = static_cast<uint64_t>(std::floor(inputs_ / step_));
    size_t before = out.size();
    uint64_t had = outputs_;
    std::vector<float> tail(static_cast<size_t>(half_taps_) + 2, 0.0f);
    process(tail.data(), tail.size(), out);
    inputs_ -= tail.size();
    if (had + (out.size() - before) > total) out.resize(before + (total - std::min(total, had)));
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

std::vector<uint8_t> map_levels(const std::vector<float>& envelope) {
    double black, white;
    percentiles(envelope.data(), envelope.size(), envelope.size() > 1000000 ? 4 : 1, black, white);
    std::vector<uint8_t> out(envelope.size());
    for (size_t i = 0; i < envelope.size(); ++i) out[i] = level(envelope[i], black, white);
    return out;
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

constexpr double kSyncFound = 0.7;  // noise and picture stay well below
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
        uint64_t at = lo;
        for (uint64_t i = lo; i < hi; ++i) {
            double sc = sync_score(&buf_[i - base_]);
            if (sc > best) {
                best = sc;
                at = i;
            }
        }
        if (best > kSyncFound) {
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

std::vector<float> track_line_periods(const std::vector<uint8_t>& samples) {
    // The whole stream's period is good evidence: worth as much as the tracking window.
    LineRateTracker tracker(measure_line_period(samples), 20);
    std::vector<float> out;
    out.reserve(samples.size() / kLineSamples + 1);
    for (size_t at = 0; at < samples.size(); at += kLineSamples) {
        tracker.push(samples.data() + at, std::min<size_t>(kLineSamples, samples.size() - at));
        out.push_back(static_cast<float>(tracker.period()));
    }
    return out;
}

double measure_line_period(const std::vector<uint8_t>& samples) {
    auto score = [&](size_t at) { return sync_score(&samples[at]); };
    constexpr int kLen = kSyncLen;
    std::vector<std::pair<double, double>> found;  // (line number, position)
    const size_t n = samples.size();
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
        size_t at = lo;
        for (size_t i = lo; i < hi; ++i) {
            double s = score(i);
            if (s > best) {
                best = s;
                at = i;
            }
        }
        tracking = best > kSyncFound;
        if (tracking) {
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
    return period;
}

}  // namespace apt
