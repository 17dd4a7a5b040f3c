#include "dsp/line_lock.h"

#include <algorithm>
#include <cmath>

#include "dsp/apt.h"
#include "dsp/sync.h"

namespace apt {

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
constexpr int kTrackWindow = 24;       // samples either side of where the next burst is due
}  // namespace

LineLock::LineLock(double period) : period_(period), step_(period / kLineSamples) {}

void LineLock::guess_period(double period) {
    if (tracking_) return;
    period_ = period;
    step_ = period / kLineSamples;
}

double LineLock::score_at(uint64_t at) const {
    return sync_a_score(&history_[at % kHistory]);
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
        if (count_ >= search_ + kLineSamples + kTrackWindow + kSyncASamples + 1) acquire();
    } else if (count_ >= static_cast<uint64_t>(expect_) + kTrackWindow + kSyncASamples + 2) {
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
    if (best <= kSyncAFound) {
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

size_t LockedReader::clock(uint8_t sample) {
    const double step = lock_.clock(sample);
    // A step of exactly one sample keeps a clock at rest on whole samples, so a stream
    // read at its own rate comes out byte for byte.
    if (step == 1.0) return 1;
    frac_ += step;
    const double whole = std::floor(frac_);
    frac_ -= whole;
    return static_cast<size_t>(whole);
}

}  // namespace apt
