// The line rate of a 4800 Hz stream, from its NOAA sync A bursts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace apt {

// The length of a line in samples, measured from the NOAA sync A bursts of a whole 4800 Hz
// stream (the tracker's search run over it, a straight line fitted to the bursts found);
// 2400 when fewer than a few lines can be found.
double measure_line_period(const std::vector<uint8_t>& samples);
double measure_line_period(const uint8_t* samples, size_t n);

// Where the next sync A burst is looked for: a whole line until one is found, then within
// a few samples of where the next is due, a line after the last.
struct SyncAFollower {
    uint64_t search = 0;  // start of the next full-line search
    uint64_t expect = 0;  // where the next burst should start while tracking
    bool tracking = false;
    // The window [lo, hi) of burst starts to look at next; none before `base`.
    void window(uint64_t base, uint64_t& lo, uint64_t& hi) const;
    // Looks for the burst in the window, over the stream's samples from `base` on at `s`
    // (kSyncASamples past hi must be there): true with its start and score when found.
    bool look(const uint8_t* s, uint64_t base, uint64_t lo, uint64_t hi, uint64_t& at,
              double& best);
    // After a burst found at `at`: the next is due `period` samples on.
    void found(uint64_t at, int64_t period);
};

// Follows the line rate of a 4800 Hz stream by its NOAA sync A bursts, as the phase-locked
// clock of an adaptor does: every burst found one line after the last refines the period,
// so a recorder's clock error and the slow Doppler change of a pass are both followed.
class LineRateTracker {
  public:
    // `weight`: how many lines' worth of evidence the initial period stands for.
    explicit LineRateTracker(double initial_period = 2400.0, int weight = 1)
        : seen_(weight), period_(initial_period) {}
    void push(const uint8_t* samples, size_t n);
    double period() const { return period_; }

  private:
    std::vector<uint8_t> buf_;  // the stream from sample base_ on
    uint64_t base_ = 0;
    SyncAFollower follow_;
    double last_ = 0;  // position of the last burst found
    bool seen_last_ = false;
    int seen_;  // observations so far, the initial period included
    double period_;
};

}  // namespace apt
