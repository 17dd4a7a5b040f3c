// How a line of the detector's output stands against the noise, for the pass levels and
// the squelch alike.
#pragma once

#include <cstddef>

namespace apt {

// A line looks like the one before when their correlation is above this.
constexpr double kRhythmFound = 0.1;
// Lines in a row that carry the signal before it counts as found.
constexpr int kRhythmLines = 4;

// `mean`: the in-phase mean; `noise`: the quadrature's spread; `rhythm`: the correlation
// with the line before.
struct LineMeasure {
    double mean = 0, noise = 0, rhythm = 0;
    // A 2400 Hz subcarrier above the noise, carrying the line rhythm.
    bool apt() const { return mean > 0.4 * noise && rhythm > kRhythmFound; }
};

// The line of n in-phase samples `v` and quadrature samples `q`, against `prev` (the n
// in-phase samples of the line before, or null).
LineMeasure measure_line_stats(const float* v, const float* q, const float* prev, size_t n);

}  // namespace apt
