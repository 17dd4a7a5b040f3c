// From CaptureFile rows to the picture pass2png writes: sync A found on every line, the
// APT word grid, one channel, a turn for an ascending pass, an enhancement curve.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/apt.h"

namespace pass2png {

constexpr int kRowSamples = apt::kLineSamples;
constexpr int kGridWords = apt::kWordsPerLine;

// Where word 0 of sync A lies on each line, in samples from the start of the stream.
struct SyncTrack {
    std::vector<double> starts;
    long locked = 0;  // lines on which sync A itself was seen (the rest follow their neighbours)
};

// Follows sync A down the pass: found on the first line where it is plain, then line by
// line within a few samples of the line before, so a drifting clock is followed.
SyncTrack track_sync_a(const std::vector<uint8_t>& stream);

struct Picture {
    int width = 0, height = 0;
    int channels = 1;  // 1 grey, 3 RGB
    int depth = 8;     // bits a sample: 8, or 16 (two bytes each, high first)
    std::vector<uint8_t> pixels;
};

// Each line's 2080 words from its sync A on; a last line that runs past the end is dropped.
Picture word_grid(const std::vector<uint8_t>& stream, const SyncTrack& track);
// The rows as captured, 2400 samples each.
Picture raw_rows(const std::vector<uint8_t>& stream);
// Columns [first, first + count) of a grey picture.
Picture crop_columns(const Picture& p, int first, int count);
// Half a turn: the last pixel first.
void turn_half(Picture& p);

// An enhancement curve: 256 entries of red, green, blue.
using Curve = std::array<uint8_t, 768>;
bool curve_is_grey(const Curve& c);
// Grey in, grey (a grey curve) or RGB (a coloured one) out.
Picture apply_curve(const Picture& grey, const Curve& c);

// Looks `which` up in a curve library file: a number 1..10 (its place in the library) or
// a name (case-blind). False with `error` set when the file or the curve is not there.
bool load_curve(const std::string& library, const std::string& which, Curve& curve,
                std::string& name, std::string& error);

}  // namespace pass2png
