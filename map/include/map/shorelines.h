// Coastlines and borders as polylines of latitude and longitude, read from the binned
// netCDF files of Debian's gmt-gshhg packages at run time.
#pragma once

#include <string>
#include <vector>

#include "map/apt_geometry.h"

namespace map {

using Polyline = std::vector<LatLon>;

// Where Debian puts them (gmt-gshhg-low): shorelines, and national borders.
constexpr const char* kShorelineFile = "/usr/share/gmt-gshhg/binned_GSHHS_l.nc";
constexpr const char* kBorderFile = "/usr/share/gmt-gshhg/binned_border_l.nc";

// The segments of a binned shoreline file whose level is at most `max_level` (1 the
// land's edge against the sea, 2 lakes, 3 islands in lakes, 4 ponds). False with
// `error` set when the file cannot be read or is not such a file.
bool read_shorelines(const std::string& path, int max_level, std::vector<Polyline>& out, std::string& error);
// The segments of a binned border file up to `max_level` (1 national borders, 2 the
// states of large countries, 3 marine boundaries).
bool read_borders(const std::string& path, int max_level, std::vector<Polyline>& out, std::string& error);

// The layout both files share, for a test to write a small file of its own: bins of
// `bin_minutes` from the north-west, points in 1/65535 of a bin from its south-west corner.
struct BinnedLayout {
    static constexpr double kUnits = 65535.0;
};

}  // namespace map
