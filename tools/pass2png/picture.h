// Views of the picture pass2png writes: one channel, a turn for an ascending pass, an
// enhancement curve from the station's curve library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/apt.h"

namespace pass2png {

constexpr int kRowSamples = apt::kLineSamples;
constexpr int kGridWords = apt::kWordsPerLine;

struct Picture {
    int width = 0, height = 0;
    int channels = 1;  // 1 grey, 3 RGB
    int depth = 8;     // bits a sample: 8, or 16 (two bytes each, high first)
    std::vector<uint8_t> pixels;
};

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
