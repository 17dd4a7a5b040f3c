// The line formats the decoder knows: where each line's sync lies, and which stretches
// of it give the line's black and white.
#pragma once

#include <utility>
#include <vector>

#include "pass2png/decoder.h"

namespace pass2png {

struct LineFormat {
    Format format;
    int units;                    // a line's units (NOAA words, METEOR samples)
    std::vector<float> sync;      // the sync's units from unit 0 of the line: 0 low, 1 high
    int sync_from;                // the sync's first unit in the line
    int cycle;                    // units of one of its cycles
    int black_from, black_to;     // units at black
    int white_from, white_to;     // units at white, or as often white as black
    bool white_is_mean;           // white_from..white_to are half white, half black
    int level_end;                // units up to which a line is read for its levels
    float black_level, white_level;  // the levels the format sends for them
    std::vector<std::pair<int, int>> picture;  // the stretches of units that show the scene
};

// NOAA: sync A's seven cycles of 1040 Hz, its seven low words after them black, the
// cycles themselves half white.
const LineFormat& noaa_format();
// METEOR as the station's synthesiser sends it: a dark stretch, a train of ten bright
// pulses, a white bar.
const LineFormat& meteor_format();

// The sync at 4800 samples a second, zero mean and unit length, so its dot product with
// samples less their mean, over their spread, is a correlation coefficient. NOAA's is the
// signal blocks' sync A template; METEOR's is made here from its pattern, sample i at
// unit (i * units / 2400) of the line past `sync_from`.
struct SyncTemplate {
    std::vector<float> taps;
    struct Run {
        size_t begin, end;  // taps [begin, end) ...
        double tap;         // ... all of this value
    };
    std::vector<Run> runs;
    double offset;  // samples from the line's start to the template's first
};
SyncTemplate sync_template(const LineFormat& f);

}  // namespace pass2png
