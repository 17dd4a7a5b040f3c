#include "map/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace map {
namespace {

// Points further apart than this in the picture are not joined: the line left the swath
// or the pass between them.
constexpr double kLongestJoin = 40;

// Lines of latitude and longitude as polylines, a point every quarter degree.
std::vector<Polyline> graticule(double step) {
    std::vector<Polyline> out;
    if (step <= 0) return out;
    constexpr double kPointStep = 0.25;
    for (double lat = -90 + step; lat < 90 - 1e-9; lat += step) {
        Polyline l;
        for (double lon = -180; lon <= 180 + 1e-9; lon += kPointStep) l.push_back({lat, lon});
        out.push_back(std::move(l));
    }
    for (double lon = -180; lon < 180 - 1e-9; lon += step) {
        Polyline l;
        for (double lat = -90; lat <= 90 + 1e-9; lat += kPointStep) l.push_back({lat, lon});
        out.push_back(std::move(l));
    }
    return out;
}

void add_pixel(std::vector<Mark>& out, int row, double word, int rows, MarkKind kind) {
    const int w = static_cast<int>(std::lround(word));
    if (row < 0 || row >= rows || w < 0 || w >= kChannelWords) return;
    out.push_back({row, kChannelAFirst + w, kind});
    out.push_back({row, kChannelBFirst + w, kind});
}

// A straight piece between two picture points, one pixel for each row or word crossed.
void add_segment(std::vector<Mark>& out, const GridPoint& a, const GridPoint& b, int rows, MarkKind kind) {
    const double dr = b.row - a.row, dw = b.word - a.word;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dr), std::fabs(dw)))));
    for (int i = 0; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        add_pixel(out, static_cast<int>(std::lround(a.row + f * dr)), a.word + f * dw, rows, kind);
    }
}

// Where a line leaves the picture between a point in it and one outside: the last
// point in it, found by halving the step, so coasts reach the swath's edges.
GridPoint edge_point(const PassGeometry& g, LatLon in, LatLon out, GridPoint at) {
    for (int i = 0; i < 12; ++i) {
        const LatLon mid{(in.lat + out.lat) / 2, (in.lon + out.lon) / 2};
        if (const auto p = g.project(mid)) {
            in = mid;
            at = *p;
        } else {
            out = mid;
        }
    }
    return at;
}

void add_lines(std::vector<Mark>& out, const PassGeometry& g, const std::vector<Polyline>& lines, MarkKind kind) {
    for (const Polyline& line : lines) {
        std::optional<GridPoint> prev;
        for (size_t i = 0; i < line.size(); ++i) {
            const std::optional<GridPoint> here = g.project(line[i]);
            // Neighbours across the date line are not joined by the short way round here.
            const bool near = i > 0 && std::fabs(line[i].lon - line[i - 1].lon) < 10;
            if (here && prev && std::hypot(here->row - prev->row, here->word - prev->word) < kLongestJoin) {
                add_segment(out, *prev, *here, g.rows(), kind);
            } else if (here && !prev && near) {
                add_segment(out, edge_point(g, line[i], line[i - 1], *here), *here, g.rows(), kind);
            } else if (!here && prev && near) {
                add_segment(out, *prev, edge_point(g, line[i - 1], line[i], *prev), g.rows(), kind);
            } else if (here) {
                add_pixel(out, static_cast<int>(std::lround(here->row)), here->word, g.rows(), kind);
            }
            prev = here;
        }
    }
}

}  // namespace

bool load_map_layers(MapLayers& layers, std::string& error, const std::string& shorelines) {
    for (const std::string& f : {shorelines, std::string(kBorderFile)})
        if (!std::filesystem::exists(f)) {
            error = "no map at " + f + " (install the package gmt-gshhg-low)";
            return false;
        }
    layers.coasts.clear();
    layers.borders.clear();
    // Lakes too (level 2): the large ones are as plain in a picture as the sea's edge.
    return read_shorelines(shorelines, 2, layers.coasts, error) &&
           read_borders(kBorderFile, 1, layers.borders, error);
}

std::vector<Mark> map_marks(const PassGeometry& g, const MapLayers& layers) {
    std::vector<Mark> out;
    add_lines(out, g, graticule(layers.grid_step_deg), MarkKind::grid);
    add_lines(out, g, layers.borders, MarkKind::border);
    add_lines(out, g, layers.coasts, MarkKind::coast);
    return out;
}

void paint_mark(uint8_t* px, MarkKind kind) {
    switch (kind) {
        case MarkKind::coast: px[0] = 255, px[1] = 230, px[2] = 0; break;
        case MarkKind::border: px[0] = 255, px[1] = 60, px[2] = 40; break;
        case MarkKind::grid:
            px[0] = static_cast<uint8_t>(px[0] / 2), px[1] = static_cast<uint8_t>(128 + px[1] / 2),
            px[2] = static_cast<uint8_t>(128 + px[2] / 2);
            break;
    }
}

void paint_marks(std::vector<uint8_t>& rgb, int width, int height, const std::vector<Mark>& marks) {
    for (const Mark& m : marks) {
        if (m.row < 0 || m.row >= height || m.column < 0 || m.column >= width) continue;
        paint_mark(&rgb[(static_cast<size_t>(m.row) * static_cast<size_t>(width) + static_cast<size_t>(m.column)) * 3],
                   m.kind);
    }
}

}  // namespace map
