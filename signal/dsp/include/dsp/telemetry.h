// The telemetry frame beside each channel of a NOAA APT line: 16 wedges of 8 lines, a
// frame every 128 lines. Wedges 1-8 are a grey scale in eighths of full scale, 9 the
// zero level, 10-13 the blackbody's four platinum thermometers, 14 the patch
// temperature, 15 the channel's back scan (its view of the blackbody), 16 the wedge of
// the grey scale that names the channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/calibration.h"

namespace apt {

struct Telemetry {
    bool ok = false;
    std::string problem;  // why not, as one line for a person
    int frames = 0;       // whole frames read
    int phase = 0;        // the first line of a frame's wedge 1 (0..127)
    // Each wedge's level (0..255), averaged over the frames: [0] beside channel A, [1]
    // beside channel B; wedge n at index n - 1.
    double wedge[2][16] = {};
    AvhrrChannel channel[2] = {AvhrrChannel::none, AvhrrChannel::none};
    double space[2] = {};  // the level of each channel's space view (the median line)

    // A level of the line as the instrument's count (0..1023): wedge 9 is 0 and wedge n
    // (1..8) n eighths of full scale, linear between them and beyond.
    double count(double level) const;
    // The four thermometers' counts.
    void prt_counts(double out[4]) const;
};

// Reads the telemetry of a pass laid out on the word grid: `height` rows of 2080 words
// from sync A on.
Telemetry read_telemetry(const uint8_t* rows, int height);

// The level an instrument count gives on an ideal line (the wedges at 31 + 32 (n - 1)),
// for a synthetic pass; the inverse of Telemetry::count on such a line.
double ideal_level(double count);

}  // namespace apt
