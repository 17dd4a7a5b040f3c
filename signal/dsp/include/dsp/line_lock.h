// The phase-locked sample clock of an adaptor card, and the reader that steps through a
// 4800 Hz stream by it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace apt {

// The sample clock of a phase-locked adaptor reading a 4800 Hz stream. A second-order loop
// compares where each NOAA sync A burst falls among the clock's own samples with where the
// clock expects it (one line after the last) and corrects both the clock's phase and its
// period, so the burst stays at the place of the line where the lock first found it. A
// burst not found where it is due (noise, a fade) leaves the clock running as it was.
class LineLock {
  public:
    // `period`: the stream's line length in its samples as first guessed (the clock runs
    // at that until a burst is found).
    explicit LineLock(double period = 2400.0);
    // The clock took `sample`; returns how far into the stream, in its samples, the next
    // sample lies.
    double clock(uint8_t sample);
    // A better first guess of the period, taken while no burst has been found yet.
    void guess_period(double period);
    double period() const { return period_; }
    bool locked() const { return tracking_; }

  private:
    void acquire();
    void track();
    double score_at(uint64_t at) const;
    double burst_at(uint64_t lo, uint64_t hi, double& best) const;

    // The clock's last samples, more than a line, each stored twice so that any span of
    // them lies in one piece.
    static constexpr size_t kHistory = 4096;
    uint8_t history_[2 * kHistory] = {};
    uint64_t count_ = 0;  // samples taken
    double period_;
    double step_;
    bool tracking_ = false;
    uint64_t search_ = 0;   // acquiring: start of the line being searched
    double candidate_ = 0;  // acquiring: the last burst found
    int chain_ = 0;         // acquiring: bursts found a line apart in a row, up to it
    double expect_ = 0;     // tracking: where the next burst is due, in samples taken
    int missed_ = 0;        // tracking: bursts not found in a row
};

// Reads a 4800 Hz stream as a phase-locked card does: each sample is taken where the
// card's clock (a LineLock) stands, between two of the stream's samples by linear
// interpolation, and the clock's step says how far the stream moves on. One reader for
// every stream, whole (a recording) or arriving (a pipe, a sound card).
class LockedReader {
  public:
    explicit LockedReader(double period = 2400.0) : lock_(period) {}
    // The card's loop starts anew at `period`, the reader where it stands.
    void restart(double period) { lock_ = LineLock(period); }
    // Back to a whole sample (the stream is read from its next sample on).
    void reset() { frac_ = 0.0; }
    // Between two samples: the next take needs the one after the next as well.
    bool between() const { return frac_ != 0.0; }
    // The card's sample where the reader stands: `at` is the stream's next sample and
    // `after` the one after it (used only between samples, and only when `has_after`).
    uint8_t sample(uint8_t at, uint8_t after, bool has_after) const {
        if (frac_ == 0.0 || !has_after) return at;
        return static_cast<uint8_t>(std::lround(at * (1.0 - frac_) + after * frac_));
    }
    // The card's clock took `sample`: how many whole samples (0 or more) the stream moves on.
    size_t clock(uint8_t sample);
    LineLock& lock() { return lock_; }
    const LineLock& lock() const { return lock_; }

  private:
    LineLock lock_;
    double frac_ = 0.0;  // where the clock stands past the stream's next sample
};

}  // namespace apt
