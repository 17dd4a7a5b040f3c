// Where each word of an APT picture lies on the Earth. The scanner sweeps across the
// track, perpendicular to the satellite's motion, at a steady angular rate: a channel's
// 909 words span +-55.4 degrees from nadir, word 0 on the right of the track (the west
// of a southbound pass). A row's scan is taken at the middle of its half second.
#pragma once

#include <optional>
#include <vector>

#include "orbit/earth.h"
#include "orbit/sgp4.h"

namespace map {

// The APT word grid, from sync A: sync A 39, space A 47, channel A 909, telemetry A 45,
// then the same for B.
constexpr int kGridWords = 2080;
constexpr int kChannelWords = 909;
constexpr int kChannelAFirst = 39 + 47;
constexpr int kChannelBFirst = 1040 + 39 + 47;
constexpr double kHalfSwathDeg = 55.4;
constexpr double kLineSeconds = 0.5;

struct LatLon {
    double lat = 0, lon = 0;  // degrees
};

// A place in the picture: row (from 0, fractional between rows) and word within a
// channel (0..908, fractional).
struct GridPoint {
    double row = 0, word = 0;
};

class PassGeometry {
  public:
    // `row_times`: when each row's line began, in unix seconds (UTC). `yaw_deg` turns the
    // scan about the nadir, clockwise seen from above, to correct a satellite's attitude.
    PassGeometry(const orbit::Sgp4& sat, const std::vector<double>& row_times, double yaw_deg = 0);

    // False when the orbit could not be propagated at some row (a decayed set).
    bool ok() const { return ok_; }
    int rows() const { return static_cast<int>(frames_.size()); }

    // The ground point under a word, where its ray meets the WGS-84 ellipsoid; none for a
    // word off the swath or a ray past the limb.
    std::optional<LatLon> locate(int row, double word) const;
    // Where a ground point lies in the picture; none when it is outside the rows or the
    // swath, or on the Earth's far side.
    std::optional<GridPoint> project(const LatLon& p) const;
    // The point under the satellite at a row.
    LatLon subsatellite(int row) const;
    // The satellite moves north from the first row to the last.
    bool northbound() const;

  private:
    // A row's scan in Earth-fixed coordinates: the satellite's position, its direction
    // of motion (x), the right of the track (y), and nadir (z).
    struct Frame {
        orbit::Vec3 p, x, y, z;
    };
    double scan_angle(const Frame& f, const orbit::Vec3& q) const;
    std::vector<Frame> frames_;
    bool ok_ = true;
};

// Word of a channel (0..908, fractional) to scan angle in degrees, positive to the right.
double word_to_angle(double word);
double angle_to_word(double angle_deg);

}  // namespace map
