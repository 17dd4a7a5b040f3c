// SGP4, the near-Earth propagator of the two-line element sets (Spacetrack Report No. 3
// as revised in 2006), with the WGS-72 constants the sets are fitted with.
#pragma once

#include <string>

#include "orbit/tle.h"

namespace orbit {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// Position (km) and velocity (km/s) in the TEME frame of the set's epoch.
struct State {
    Vec3 r, v;
};

class Sgp4 {
  public:
    // False with `error` set for an orbit of 225 minutes or more (deep space, which the
    // weather satellites this station receives never are) or elements out of range.
    bool init(const Tle& tle, std::string& error);
    // The state `minutes` after the epoch. False when the orbit has decayed or the
    // elements break down there (the eccentricity leaves [0, 1)).
    bool propagate(double minutes, State& out) const;
    // The same at a time in seconds since 1970 (UTC).
    bool at(double unix_seconds, State& out) const;
    double epoch_unix() const { return epoch_unix_; }
    double period_minutes() const;

  private:
    double epoch_unix_ = 0;
    double bstar_ = 0, ecco_ = 0, argpo_ = 0, inclo_ = 0, mo_ = 0, nodeo_ = 0, no_ = 0;
    bool simple_ = false;  // perigee below 220 km: the drag series stops at the first term
    double aycof_ = 0, con41_ = 0, cc1_ = 0, cc4_ = 0, cc5_ = 0, d2_ = 0, d3_ = 0, d4_ = 0,
           delmo_ = 0, eta_ = 0, argpdot_ = 0, omgcof_ = 0, sinmao_ = 0, t2cof_ = 0,
           t3cof_ = 0, t4cof_ = 0, t5cof_ = 0, x1mth2_ = 0, x7thm1_ = 0, mdot_ = 0,
           nodedot_ = 0, xlcof_ = 0, xmcof_ = 0, nodecf_ = 0;
};

}  // namespace orbit
