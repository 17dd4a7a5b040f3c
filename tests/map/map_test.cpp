// Where a picture lies on the Earth: the reader of the shoreline files on a small file
// the test writes, the scan's geometry both ways, and the overlay's error measured on a
// scene placed by a forward projection of the test's own (scene_peer.py).
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "map/apt_geometry.h"
#include "map/overlay.h"
#include "map/shorelines.h"
#include "orbit/tle.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kTle = STATION_SOURCE_DIR "/tests/orbit/noaa.tle";

struct Segment {
    int bin, level;
    std::vector<map::LatLon> points;
};

// A binned file as gmt-gshhg lays it out: 10-degree bins numbered from the north-west,
// points in 1/65535 of a bin from the bin's south-west corner. `borders` picks the
// border file's tables; `leave_out` drops one variable, as a damaged file would.
void write_binned(const std::string& path, const std::vector<Segment>& segs, bool borders,
                  const std::string& leave_out = "") {
    int id;
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    const int nbins = 36 * 18;
    std::vector<int> first_seg(nbins, 0), nseg(nbins, 0), first_pt, info, npts, level;
    std::vector<short> dlon, dlat;
    for (size_t s = 0; s < segs.size(); ++s) {
        const Segment& g = segs[s];
        if (nseg[g.bin]++ == 0) first_seg[g.bin] = static_cast<int>(s);
        first_pt.push_back(static_cast<int>(dlon.size()));
        const double west = (g.bin % 36) * 10.0, south = 90 - (g.bin / 36 + 1) * 10.0;
        for (const map::LatLon& p : g.points) {
            const double lon = p.lon < 0 ? p.lon + 360 : p.lon;
            dlon.push_back(static_cast<short>(static_cast<uint16_t>(std::lround((lon - west) / 10 * 65535))));
            dlat.push_back(static_cast<short>(static_cast<uint16_t>(std::lround((p.lat - south) / 10 * 65535))));
        }
        const int n = static_cast<int>(g.points.size());
        info.push_back(n << 9 | g.level << 6);
        npts.push_back(n);
        level.push_back(g.level);
    }
    int dbin, dseg, dpt;
    nc_def_dim(id, "Dimension_of_bin_arrays", nbins, &dbin);
    nc_def_dim(id, "Dimension_of_segment_arrays", segs.size(), &dseg);
    nc_def_dim(id, "Dimension_of_point_arrays", dlon.size(), &dpt);
    struct Var {
        const char* name;
        nc_type type;
        int dim;  // -1: a scalar
        const void* data;
    };
    const int size = 600, nx = 36, ny = 18;
    std::vector<Var> vars = {
        {"Bin_size_in_minutes", NC_INT, -1, &size},
        {"N_bins_in_360_longitude_range", NC_INT, -1, &nx},
        {"N_bins_in_180_degree_latitude_range", NC_INT, -1, &ny},
        {"Id_of_first_segment_in_a_bin", NC_INT, dbin, first_seg.data()},
        {"N_segments_in_a_bin", NC_INT, dbin, nseg.data()},
        {"Id_of_first_point_in_a_segment", NC_INT, dseg, first_pt.data()},
        {"Relative_longitude_from_SW_corner_of_bin", NC_SHORT, dpt, dlon.data()},
        {"Relative_latitude_from_SW_corner_of_bin", NC_SHORT, dpt, dlat.data()}};
    if (borders) {
        vars.push_back({"N_points_for_a_segment", NC_INT, dseg, npts.data()});
        vars.push_back({"Hierarchial_level_of_a_segment", NC_INT, dseg, level.data()});
    } else {
        vars.push_back({"Embedded_npts_levels_exit_entry_for_a_segment", NC_INT, dseg, info.data()});
    }
    std::vector<int> ids;
    for (const Var& v : vars) {
        int var = -1;
        if (v.name != leave_out) nc_def_var(id, v.name, v.type, v.dim < 0 ? 0 : 1, &v.dim, &var);
        ids.push_back(var);
    }
    nc_enddef(id);
    for (size_t i = 0; i < vars.size(); ++i)
        if (ids[i] >= 0) nc_put_var(id, ids[i], vars[i].data);
    nc_close(id);
}

TEST(Shorelines, ReadsBinnedSegmentsByLevel) {
    const support::TempDir dir("shorelines");
    // One coast west of the Channel's mouth (bin 108: 50..60 N, 0..10 E) and a lake west
    // of Greenwich in the south (bin 467: 40..30 S, 350..360 E).
    const std::vector<Segment> segs = {{108, 1, {{51.0, 1.0}, {52.5, 2.5}, {55.0, 5.0}}},
                                       {467, 2, {{-35.0, -5.0}, {-31.0, -1.0}}}};
    for (bool borders : {false, true}) {
        SCOPED_TRACE(borders ? "borders" : "shorelines");
        const std::string path = (dir.path() / "fixture.nc").string();
        write_binned(path, segs, borders);
        auto read = borders ? map::read_borders : map::read_shorelines;
        std::vector<map::Polyline> lines;
        std::string error;
        ASSERT_TRUE(read(path, 1, lines, error)) << error;
        ASSERT_EQ(lines.size(), 1u);
        lines.clear();
        ASSERT_TRUE(read(path, 2, lines, error)) << error;
        ASSERT_EQ(lines.size(), 2u);
        for (size_t s = 0; s < 2; ++s) {
            ASSERT_EQ(lines[s].size(), segs[s].points.size());
            for (size_t i = 0; i < lines[s].size(); ++i) {
                EXPECT_NEAR(lines[s][i].lat, segs[s].points[i].lat, 1e-3);
                EXPECT_NEAR(lines[s][i].lon, segs[s].points[i].lon, 1e-3);  // west: negative
            }
        }
        write_binned(path, segs, borders, "Relative_latitude_from_SW_corner_of_bin");
        EXPECT_FALSE(read(path, 2, lines, error));
        EXPECT_NE(error.find("Relative_latitude_from_SW_corner_of_bin"), std::string::npos) << error;
    }
    std::vector<map::Polyline> lines;
    std::string error;
    EXPECT_FALSE(map::read_shorelines((dir.path() / "none.nc").string(), 1, lines, error));
    EXPECT_NE(error.find("none.nc"), std::string::npos) << error;
}

orbit::Sgp4 noaa19() {
    std::vector<orbit::Tle> sets;
    std::string error;
    EXPECT_TRUE(orbit::read_tle_file(kTle, sets, error)) << error;
    orbit::Sgp4 sat;
    EXPECT_TRUE(sat.init(*orbit::find_satellite(sets, "NOAA 19"), error)) << error;
    return sat;
}

// Part of NOAA 19's southbound pass over western Europe on 2021-10-03 from 08:36:00 UTC.
constexpr double kStart = 1633250160;
constexpr int kRows = 400;

std::vector<double> row_times(double start, int rows) {
    std::vector<double> t;
    for (int r = 0; r < rows; ++r) t.push_back(start + 0.5 * r);
    return t;
}

TEST(AptGeometry, WordsAndGroundPointsBothWays) {
    const map::PassGeometry g(noaa19(), row_times(kStart, kRows));
    ASSERT_TRUE(g.ok());
    EXPECT_FALSE(g.northbound());
    const map::PassGeometry up(noaa19(), row_times(kStart + 3000, 10));  // half an orbit on
    EXPECT_TRUE(up.northbound());
    for (int row : {0, 200, 399})
        for (double word : {0.0, 100.5, 454.0, 800.0, 908.0}) {
            const auto p = g.locate(row, word);
            ASSERT_TRUE(p) << row << " " << word;
            const auto back = g.project(*p);
            ASSERT_TRUE(back) << row << " " << word << " at " << p->lat << "," << p->lon;
            EXPECT_NEAR(back->row, row, 0.05);
            EXPECT_NEAR(back->word, word, 0.05);
        }
    // Southbound, word 0 is on the west, and the swath is about 3000 km wide from 870 km up.
    const auto west = g.locate(200, 0), nadir = g.locate(200, 454), east = g.locate(200, 908);
    EXPECT_LT(west->lon, nadir->lon);
    EXPECT_LT(nadir->lon, east->lon);
    const double km = std::acos(std::sin(west->lat * orbit::kDeg) * std::sin(east->lat * orbit::kDeg) +
                                std::cos(west->lat * orbit::kDeg) * std::cos(east->lat * orbit::kDeg) *
                                    std::cos((east->lon - west->lon) * orbit::kDeg)) * 6371;
    EXPECT_NEAR(km, 3000, 100);
    EXPECT_FALSE(g.locate(200, 909.5));
    EXPECT_FALSE(g.project({-nadir->lat, nadir->lon + 180}));  // the far side of the Earth
    EXPECT_FALSE(g.project({nadir->lat, nadir->lon + 30}));    // beside the swath

    // A yaw of one degree moves the swath's edges along the track by about
    // 1450 km x sin(1 deg) = 25 km, some seven rows, and the centre not at all.
    const map::PassGeometry yawed(noaa19(), row_times(kStart, kRows), 1.0);
    const auto edge = yawed.project(*g.locate(200, 908));
    const auto centre = yawed.project(*g.locate(200, 454));
    ASSERT_TRUE(edge && centre);
    EXPECT_NEAR(centre->row, 200, 0.1);
    EXPECT_GT(std::fabs(edge->row - 200), 5);
    EXPECT_LT(std::fabs(edge->row - 200), 10);
}

TEST(Overlay, CoastlineLiesOnTheSceneWithinTwoWordsAtTheCentreAndFiveAtTheEdges) {
    const support::TempDir dir("overlay");
    const std::string tle = (dir.path() / "noaa19.tle").string();
    {
        std::ifstream in(kTle);
        std::ofstream out(tle);
        std::string line;
        for (int i = 0; std::getline(in, line); ++i)
            if (i >= 6) out << line << "\n";
    }
    const std::string scene_path = (dir.path() / "scene.raw").string();
    const std::string islands_path = (dir.path() / "islands.txt").string();
    const auto r = support::run({.program = "/usr/bin/python3",
                                 .args = {STATION_SOURCE_DIR "/tests/map/scene_peer.py", tle,
                                          std::to_string(kStart), std::to_string(kRows), scene_path, islands_path}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> scene = support::read_bytes(scene_path);
    ASSERT_EQ(scene.size(), static_cast<size_t>(kRows) * map::kChannelWords);

    map::MapLayers layers;
    layers.grid_step_deg = 0;
    std::istringstream in(support::read_text(islands_path));
    layers.coasts.emplace_back();
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            layers.coasts.emplace_back();
            continue;
        }
        std::istringstream f(line);
        map::LatLon p;
        f >> p.lat >> p.lon;
        layers.coasts.back().push_back(p);
    }
    const map::PassGeometry g(noaa19(), row_times(kStart, kRows));
    const auto marks = map::map_marks(g, layers);

    // The scene's coast: land pixels with sea beside them.
    auto land = [&](int row, int word) {
        return row >= 0 && row < kRows && word >= 0 && word < map::kChannelWords &&
               scene[static_cast<size_t>(row) * map::kChannelWords + static_cast<size_t>(word)] > 100;
    };
    auto edge = [&](int row, int word) {
        return land(row, word) && (!land(row - 1, word) || !land(row + 1, word) || !land(row, word - 1) ||
                                   !land(row, word + 1));
    };
    double worst_centre = 0, worst_edge = 0;
    int in_a = 0, in_b = 0;
    std::vector<int> islands_hit(5, 0);
    for (const map::Mark& m : marks) {
        ASSERT_EQ(m.kind, map::MarkKind::coast);
        if (m.column >= map::kChannelBFirst) {
            ++in_b;
            continue;
        }
        ++in_a;
        const int word = m.column - map::kChannelAFirst;
        double nearest = 99;
        for (int dr = -8; dr <= 8; ++dr)
            for (int dw = -8; dw <= 8; ++dw)
                if (edge(m.row + dr, word + dw)) nearest = std::min(nearest, std::hypot(dr, dw));
        // The islands sit at words 40, 240, 454, 668 and 868.
        ++islands_hit[static_cast<size_t>(std::min(4, (word + 60) / 210))];
        (std::abs(word - 454) < 300 ? worst_centre : worst_edge) =
            std::max(std::abs(word - 454) < 300 ? worst_centre : worst_edge, nearest);
    }
    EXPECT_EQ(in_a, in_b);  // the same coast over both channels
    for (int hits : islands_hit) EXPECT_GT(hits, 20);
    EXPECT_LE(worst_centre, 2.0);
    EXPECT_LE(worst_edge, 5.0);
    RecordProperty("worst_centre_words", std::to_string(worst_centre));
    RecordProperty("worst_edge_words", std::to_string(worst_edge));
}

TEST(Overlay, GridAndDebianShorelinesOverAPass) {
    map::MapLayers layers;
    std::string error;
    ASSERT_TRUE(map::load_map_layers(layers, error)) << error;
    EXPECT_GT(layers.coasts.size(), 1000u);
    EXPECT_GT(layers.borders.size(), 100u);
    const map::PassGeometry g(noaa19(), row_times(kStart, kRows));
    const auto marks = map::map_marks(g, layers);
    int kinds[3] = {};
    for (const map::Mark& m : marks) {
        ASSERT_GE(m.row, 0);
        ASSERT_LT(m.row, kRows);
        const bool in_a = m.column >= map::kChannelAFirst && m.column < map::kChannelAFirst + map::kChannelWords;
        const bool in_b = m.column >= map::kChannelBFirst && m.column < map::kChannelBFirst + map::kChannelWords;
        ASSERT_TRUE(in_a || in_b) << m.column;
        ++kinds[static_cast<int>(m.kind)];
    }
    // Britain, Ireland and France's coasts, France's borders and the 50th parallel lie
    // in these 200 seconds.
    EXPECT_GT(kinds[static_cast<int>(map::MarkKind::coast)], 2000);
    EXPECT_GT(kinds[static_cast<int>(map::MarkKind::border)], 100);
    EXPECT_GT(kinds[static_cast<int>(map::MarkKind::grid)], 1000);

    std::vector<uint8_t> rgb(static_cast<size_t>(map::kGridWords) * kRows * 3, 10);
    map::paint_marks(rgb, map::kGridWords, kRows, marks);
    const map::Mark& coast = marks.back();
    const size_t at = (static_cast<size_t>(coast.row) * map::kGridWords + static_cast<size_t>(coast.column)) * 3;
    EXPECT_EQ(rgb[at], 255);
    EXPECT_EQ(rgb[at + 2], 0);
}

}  // namespace
