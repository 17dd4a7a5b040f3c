// pass2png's decoder: the detector's 4800-a-second output of a whole recording in, the
// pass as rows on its line format's grid out (NOAA: 2080 words from sync A on; METEOR:
// 2400 units from the start of its line).
//
// It looks at the whole recording before it draws a line: the line sync is searched for
// everywhere, followed backwards and forwards from where it is plainest, the pass is the
// stretch whose lines carry it, and the levels come from what every line carries (its
// sync), held steady over a telemetry frame. Memory does not grow with the recording's
// length beyond a few numbers a line: the samples live in an Envelope, which spills to an
// unnamed working file, and rows go to a sink one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pass2png/envelope.h"

namespace pass2png {

enum class Format { Noaa, Meteor };

// What a row is laid out as.
struct Layout {
    Format format = Format::Noaa;
    int units = 2080;  // per row: NOAA words, or METEOR's 2400 samples (or 2400 with --raw)
    bool smooth = true;  // the picture's stretches smoothed as much as the pass's noise asks
};

struct RowInfo {
    long line = 0;        // the line's number in the recording (0: the one the recording starts in)
    double start = 0;     // where the line begins, in samples of the 4800-a-second envelope
    bool sync = false;    // its own sync was found (otherwise its place follows its neighbours)
    float fit = 0;        // how well the sync fits where the line has it (a correlation)
};

// What was found in a recording, before any row is drawn.
struct PassTrack {
    Format format = Format::Noaa;
    double period = 2400;              // samples a line, as measured
    std::vector<RowInfo> lines;        // every line of the recording, in order
    std::vector<float> black, white;   // levels of each line, steady over a frame
    size_t first = 0, last = 0;        // the pass: lines[first..last], both kept
    long sync_lines = 0;               // lines of the whole recording whose sync was found
    long pass_sync_lines = 0;          // of those, inside the pass
    double noise = 0;                  // the noise's standard deviation, in levels 0..255
    double mean_fit = 0;               // of the pass's syncs (a correlation)
    bool found = false;                // false: no pass (why in `reason`)
    std::string reason;
};

// Finds the pass in `env` (4800 samples a second). With `keep_all` the pass is every line
// of the recording; otherwise the lines before and after the pass, noise, are left out but
// for a few lines' margin. METEOR is looked for when there is no NOAA line sync.
PassTrack find_pass(const Envelope& env, bool keep_all);

// One row: `units` levels, 0 black .. 255 white (outside that where the signal is).
using RowSink = std::function<void(const RowInfo& info, const float* levels, int units)>;

// Draws rows first..last of `track` (all of the pass), in order or, with `reverse`, from
// the last line to the first (each row itself as it is, word 0 first). Each row's words
// are re-gridded from the envelope through a windowed-sinc interpolator.
void draw_rows(const Envelope& env, const PassTrack& track, const Layout& layout,
               bool reverse, const RowSink& sink);

// The pass as one plain value: rows of `layout.units` levels and what is known of each.
struct Grid {
    Layout layout;
    std::vector<float> levels;  // rows.size() * layout.units, row after row
    std::vector<RowInfo> rows;
};
Grid draw_grid(const Envelope& env, const PassTrack& track, const Layout& layout);

// The layout a track's format gives (`raw`: NOAA's 2400 samples a line instead of words).
Layout layout_of(const PassTrack& track, bool raw);

}  // namespace pass2png
