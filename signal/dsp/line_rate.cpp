#include "dsp/line_rate.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/apt.h"
#include "dsp/sync.h"

namespace apt {
namespace {

constexpr double kMaxScatter = 4.0;  // samples: median of a line's burst against the last
constexpr int kTrackWindow = 24;    // samples either side of where the next burst is due

}  // namespace

void SyncAFollower::window(uint64_t base, uint64_t& lo, uint64_t& hi) const {
    lo = search;
    hi = search + kLineSamples;
    if (tracking) {
        lo = expect > kTrackWindow + base ? expect - kTrackWindow : base;
        hi = expect + kTrackWindow;
    }
    lo = std::max(lo, base);
}

bool SyncAFollower::look(const uint8_t* s, uint64_t base, uint64_t lo, uint64_t hi,
                         uint64_t& at, double& best) {
    best = -1;
    size_t offset = 0;
    if (find_sync_a(s + (lo - base), hi - lo, kSyncAFound, offset, best)) {
        at = lo + offset;
        return true;
    }
    tracking = false;
    search = hi;
    return false;
}

void SyncAFollower::found(uint64_t at, int64_t period) {
    tracking = true;
    expect = at + static_cast<uint64_t>(period);
    search = expect + kTrackWindow;
}

void LineRateTracker::push(const uint8_t* samples, size_t n) {
    buf_.insert(buf_.end(), samples, samples + n);
    for (;;) {
        uint64_t lo, hi;
        follow_.window(base_, lo, hi);
        // One sample past the window's last burst, for the parabola below.
        if (hi + kSyncASamples + 1 > base_ + buf_.size()) break;
        double best;
        uint64_t at;
        if (follow_.look(buf_.data(), base_, lo, hi, at, best)) {
            // A parabola through the peak and its neighbours places the burst to a fraction
            // of a sample.
            double pos = static_cast<double>(at);
            if (at > base_) {
                double l = sync_a_score(&buf_[at - 1 - base_]), r = sync_a_score(&buf_[at + 1 - base_]);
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
            follow_.found(at, std::lround(period_));
        }
        uint64_t keep = std::min<uint64_t>(
            follow_.tracking ? follow_.expect - kTrackWindow : follow_.search, base_ + buf_.size());
        if (keep > base_ + 4096) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(keep - base_));
            base_ = keep;
        }
    }
}

double measure_line_period(const std::vector<uint8_t>& samples) {
    return measure_line_period(samples.data(), samples.size());
}

double measure_line_period(const uint8_t* samples, size_t n) {
    std::vector<std::pair<double, double>> found;  // (line number, position)
    SyncAFollower follow;
    for (;;) {
        uint64_t lo, hi;
        follow.window(0, lo, hi);
        if (hi + kSyncASamples > n) break;
        double best;
        uint64_t at;
        if (!follow.look(samples, 0, lo, hi, at, best)) continue;
        double line = 0;
        if (!found.empty())
            line = found.back().first +
                   std::round((static_cast<double>(at) - found.back().second) / kLineSamples);
        found.emplace_back(line, static_cast<double>(at));
        // The whole stream is fitted below: each burst is looked for a nominal line on.
        follow.found(at, kLineSamples);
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
