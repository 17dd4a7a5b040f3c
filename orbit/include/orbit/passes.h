// When a satellite is above a place's horizon: acquisition and loss of signal, and the
// highest point between them.
#pragma once

#include <string>
#include <vector>

#include "orbit/earth.h"
#include "orbit/sgp4.h"

namespace orbit {

struct Pass {
    std::string satellite;  // the set's name line
    double aos = 0, los = 0;  // unix seconds, when the elevation crosses the minimum
    double max_time = 0;
    double max_elevation_deg = 0;
    double aos_azimuth_deg = 0, los_azimuth_deg = 0;
};

// The satellite's elevation over `place` at a time; -90 where the orbit cannot be
// propagated (decayed).
double elevation_at(const Sgp4& sat, const Geodetic& place, double unix_seconds);

// The passes of one satellite that are above `min_elevation_deg` at some time in
// [from, to): their times to a few milliseconds. A pass already under way at `from` is
// given with its real AOS, before `from`.
std::vector<Pass> find_passes(const Sgp4& sat, const std::string& name, const Geodetic& place,
                              double from, double to, double min_elevation_deg);

}  // namespace orbit
