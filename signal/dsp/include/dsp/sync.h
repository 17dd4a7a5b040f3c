// NOAA sync A at the adaptor's 4800 samples per second: its one template, its score and
// its finder, for every reader of lines (the line-rate tracker, the line lock, tools).
#pragma once

#include <cstddef>
#include <cstdint>

namespace apt {

// Samples the template spans: seven cycles of 1040 Hz after four low words.
constexpr int kSyncASamples = 40;
// A score above this is sync A: noise and picture stay well below.
constexpr double kSyncAFound = 0.7;

// The template's value (+1 high, -1 low, before its mean is taken out) at sample i.
float sync_a_level(int i);

// Normalised correlation of the kSyncASamples samples at `at` with sync A, -1..1.
double sync_a_score(const uint8_t* at);

// The best score of the n positions from `at` (each with kSyncASamples samples after it)
// when it beats `floor`: the offset of the first position that has it, its score in
// `best` (sync_a_score's, to the last bit). False when none beats `floor`.
bool find_sync_a(const uint8_t* at, size_t n, double floor, size_t& offset, double& best);

}  // namespace apt
