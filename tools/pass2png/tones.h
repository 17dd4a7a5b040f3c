// Steady tones in the receiver's band (a birdie, a neighbour's carrier, hum's harmonics)
// taken out of the detector's output. Once the carrier loop holds the subcarrier, the
// quadrature carries only noise and interference; a tone there shows as a narrow peak,
// and the same tone, as strong, lies in the in-phase part, where it is fitted and taken
// away block by block. The picture's own content at that frequency is a sliver of its
// spectrum and goes with it.
#pragma once

#include <cstddef>
#include <vector>

namespace pass2png {

// The tones are looked for in a stretch of the quadrature every kLookEvery blocks (a tone
// is steady for seconds: one that comes up is taken from then on), and taken out of each
// block of both parts. Both are functions of their block alone, so blocks may be cleaned
// in any order, on any thread.
constexpr size_t kToneBlock = 4096;  // samples a block (0.85 s at 4800 a second)
constexpr size_t kToneLookEvery = 16;  // blocks: 14 s
constexpr size_t kShortestToneBlock = kToneBlock / 4;  // too short a block tells no tone apart

// The tones of n samples of the quadrature (radians a sample): its narrow peaks.
std::vector<double> find_tones(const float* quadrature, size_t n);
// `tones` fitted in a block of both parts (n samples each) and taken out of them.
void take_tones(float* in_phase, float* quadrature, size_t n, const std::vector<double>& tones);

}  // namespace pass2png
