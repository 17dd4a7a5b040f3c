// Coastlines, borders and a latitude/longitude grid over both channels of an APT picture
// on the 2080-word grid, placed by the pass's geometry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "map/apt_geometry.h"
#include "map/shorelines.h"

namespace map {

struct MapLayers {
    std::vector<Polyline> coasts, borders;
    double grid_step_deg = 10;  // 0: no grid
};

// The shorelines and national borders of Debian's gmt-gshhg-low (or another binned
// shoreline file, such as the package's intermediate resolution). False with `error`
// saying which package to install when they are not there.
bool load_map_layers(MapLayers& layers, std::string& error, const std::string& shorelines = kShorelineFile);

enum class MarkKind : uint8_t { grid, border, coast };

// One pixel of the overlay: a row and a column of the 2080-word grid.
struct Mark {
    int row = 0, column = 0;
    MarkKind kind = MarkKind::coast;
};

// The overlay's pixels for both channels, the grid first so coasts are drawn over it.
std::vector<Mark> map_marks(const PassGeometry& geometry, const MapLayers& layers);

// Paints one mark's pixel (3 bytes, RGB).
void paint_mark(uint8_t* rgb, MarkKind kind);

// Paints marks into an RGB picture of `width` x `height` (3 bytes a pixel): coasts yellow,
// borders red, the grid a dim cyan.
void paint_marks(std::vector<uint8_t>& rgb, int width, int height, const std::vector<Mark>& marks);

}  // namespace map
