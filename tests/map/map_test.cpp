// Where a picture lies on the Earth: the reader of the shoreline files on a small file
// the test writes, the scan's geometry both ways, and the overlay's error measured on a
// scene placed by a forward projection of the test's own (scene_peer.py).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <netcdf.h>

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "map/apt_geometry.h"
#include "map/overlay.h"
#include "map/shorelines.h"
#include "orbit/tle.h"
#include "pass2png/mapping.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kTle = STATION_SOURCE_DIR "/tests/orbit/noaa.tle";

struct Segment {
    int bin, level;
    std::vector<map::LatLon> points;
};

int bin_of(const map::LatLon& p) {
    const double lon = p.lon < 0 ? p.lon + 360 : p.lon;
    const int row = std::clamp(static_cast<int>((90 - p.lat) / 10), 0, 17);
    return row * 36 + std::clamp(static_cast<int>(lon / 10), 0, 35);
}

// A polyline as the binned files hold it: a point every hundredth of a degree, cut into
// one segment per bin where it crosses a bin's edge (the crossing point ends one segment
// and begins the next).
std::vector<Segment> binned_segments(const map::Polyline& line, int level) {
    std::vector<map::LatLon> dense;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const map::LatLon a = line[i], b = line[i + 1];
        const int n = std::max(1, static_cast<int>(std::hypot(b.lat - a.lat, b.lon - a.lon) / 0.01));
        for (int k = 0; k < n; ++k)
            dense.push_back({a.lat + (b.lat - a.lat) * k / n, a.lon + (b.lon - a.lon) * k / n});
    }
    dense.push_back(line.back());
    std::vector<Segment> out = {{bin_of(dense[0]), level, {dense[0]}}};
    for (size_t i = 1; i < dense.size(); ++i) {
        const map::LatLon a = dense[i - 1], b = dense[i];
        if (bin_of(b) != out.back().bin) {
            // Where the step meets the edge it crosses: a parallel or a meridian.
            map::LatLon q = b;
            if (std::floor(a.lat / 10) != std::floor(b.lat / 10)) {
                const double edge = std::floor(std::max(a.lat, b.lat) / 10) * 10;
                q = {edge, a.lon + (b.lon - a.lon) * (edge - a.lat) / (b.lat - a.lat)};
            } else {
                const double edge = std::floor(std::max(a.lon, b.lon) / 10) * 10;
                q = {a.lat + (b.lat - a.lat) * (edge - a.lon) / (b.lon - a.lon), edge};
            }
            out.back().points.push_back(q);
            out.push_back({bin_of(b), level, {q}});
        }
        out.back().points.push_back(b);
    }
    return out;
}

// A binned file as gmt-gshhg lays it out: 10-degree bins numbered from the north-west,
// points in 1/65535 of a bin from the bin's south-west corner. `borders` picks the
// border file's tables; `leave_out` drops one variable, as a damaged file would.
void write_binned(const std::string& path, std::vector<Segment> segs, bool borders,
                  const std::string& leave_out = "") {
    // A bin's segments follow one another.
    std::stable_sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) { return a.bin < b.bin; });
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
            double lon = p.lon < 0 ? p.lon + 360 : p.lon;
            if (lon < west - 1) lon += 360;  // 360 east is 0 of the first bin's corner
            auto units = [](double v) { return static_cast<short>(static_cast<uint16_t>(std::clamp(std::lround(v / 10 * 65535), 0L, 65535L))); };
            dlon.push_back(units(lon - west));
            dlat.push_back(units(p.lat - south));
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
        const auto read = borders ? map::read_borders : map::read_shorelines;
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

struct Scene {
    std::string tle, raw;  // NOAA 19's set alone; the scene's file
    std::vector<uint8_t> pixels;  // kRows x 909
    std::vector<map::Polyline> islands;
};

// The scene of islands scene_peer.py places on the Earth under the pass from kStart.
Scene make_scene(const support::TempDir& dir) {
    Scene sc;
    sc.tle = (dir.path() / "noaa19.tle").string();
    {
        std::ifstream in(kTle);
        std::ofstream out(sc.tle);
        std::string line;
        for (int i = 0; std::getline(in, line); ++i)
            if (i >= 6) out << line << "\n";
    }
    sc.raw = (dir.path() / "scene.raw").string();
    const std::string islands_path = (dir.path() / "islands.txt").string();
    const auto r = support::run({.program = "/usr/bin/python3",
                                 .args = {STATION_SOURCE_DIR "/tests/map/scene_peer.py", sc.tle,
                                          std::to_string(kStart), std::to_string(kRows), sc.raw, islands_path}});
    EXPECT_EQ(r.status, 0) << r.err;
    sc.pixels = support::read_bytes(sc.raw);
    std::istringstream in(support::read_text(islands_path));
    sc.islands.emplace_back();
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            sc.islands.emplace_back();
            continue;
        }
        std::istringstream f(line);
        map::LatLon p;
        f >> p.lat >> p.lon;
        sc.islands.back().push_back(p);
    }
    while (!sc.islands.empty() && sc.islands.back().empty()) sc.islands.pop_back();
    return sc;
}

// How far the drawn coast lies from the scene's own: for each coast pixel in channel A
// (its word 0..908, its row), the distance in words to the nearest land pixel with sea
// beside it, split between the swath's middle and its outer fifths.
struct CoastError {
    double centre = 0, edge = 0;
    int pixels = 0;
    std::vector<int> per_island = std::vector<int>(5, 0);  // islands at words 40, 240, 454, 668, 868
};

CoastError coast_error(const std::vector<std::pair<int, int>>& coast, const std::function<bool(int, int)>& land) {
    auto shore = [&](int row, int word) {
        return land(row, word) &&
               (!land(row - 1, word) || !land(row + 1, word) || !land(row, word - 1) || !land(row, word + 1));
    };
    CoastError e;
    for (const auto& [row, word] : coast) {
        double nearest = 99;
        for (int dr = -8; dr <= 8; ++dr)
            for (int dw = -8; dw <= 8; ++dw)
                if (shore(row + dr, word + dw)) nearest = std::min(nearest, std::hypot(dr, dw));
        ++e.per_island[static_cast<size_t>(std::clamp((word + 60) / 210, 0, 4))];
        double& worst = std::abs(word - 454) < 300 ? e.centre : e.edge;
        worst = std::max(worst, nearest);
        ++e.pixels;
    }
    return e;
}

TEST(Overlay, CoastlineLiesOnTheSceneWithinTwoWordsAtTheCentreAndFiveAtTheEdges) {
    const support::TempDir dir("overlay");
    const Scene scene = make_scene(dir);
    ASSERT_EQ(scene.pixels.size(), static_cast<size_t>(kRows) * map::kChannelWords);
    ASSERT_EQ(scene.islands.size(), 5u);
    map::MapLayers layers;
    layers.grid_step_deg = 0;
    layers.coasts = scene.islands;
    const map::PassGeometry g(noaa19(), row_times(kStart, kRows));
    const auto marks = map::map_marks(g, layers);

    std::vector<std::pair<int, int>> coast;
    int in_b = 0;
    for (const map::Mark& m : marks) {
        ASSERT_EQ(m.kind, map::MarkKind::coast);
        if (m.column >= map::kChannelBFirst)
            ++in_b;
        else
            coast.push_back({m.row, m.column - map::kChannelAFirst});
    }
    EXPECT_EQ(static_cast<int>(coast.size()), in_b);  // the same coast over both channels
    const CoastError e = coast_error(coast, [&](int row, int word) {
        return row >= 0 && row < kRows && word >= 0 && word < map::kChannelWords &&
               scene.pixels[static_cast<size_t>(row) * map::kChannelWords + static_cast<size_t>(word)] > 100;
    });
    for (int hits : e.per_island) EXPECT_GT(hits, 20);
    EXPECT_LE(e.centre, 2.0);
    EXPECT_LE(e.edge, 5.0);
    RecordProperty("worst_centre_words", std::to_string(e.centre));
    RecordProperty("worst_edge_words", std::to_string(e.edge));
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

// A PNG as RGB, through libpng's simple reader.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int row, int column) const {
        return &pixels[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) * 3];
    }
};

Rgb read_png(const std::string& path) {
    Rgb out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

std::string png_text(const std::string& path) {
    const auto r = support::run(
        {.program = "/usr/bin/python3", .args = {STATION_SOURCE_DIR "/tests/tools/png_facts.py", "text", path}});
    return r.out;
}

bool is_coast(const uint8_t* px) { return px[0] == 255 && px[1] == 230 && px[2] == 0; }
bool is_grey(const uint8_t* px) { return px[0] == px[1] && px[1] == px[2]; }

support::RunResult pass2png(const std::vector<std::string>& args) {
    return support::run({.program = "pass2png", .args = args, .env = {"TZ=UTC"}, .time_limit_seconds = 120});
}

// The whole way: the scene through the synthesiser, the station's demodulation and
// capture, and pass2png's map drawn from the TLE and the time of the recording; the coast
// is measured against the scene as pass2png decodes it without the map.
TEST(MappedPass, CoastOnTheDecodedSceneWithinTwoWordsAtTheCentreAndFiveAtTheEdges) {
    const support::TempDir dir("mapped_pass");
    const Scene scene = make_scene(dir);
    ASSERT_EQ(scene.islands.size(), 5u);
    std::vector<Segment> segs;
    for (const map::Polyline& island : scene.islands)
        for (const Segment& s : binned_segments(island, 1)) segs.push_back(s);
    const std::string coasts = (dir.path() / "islands.nc").string();
    write_binned(coasts, segs, false);

    // Named as an SDR program names its recordings, in UTC.
    const std::string wav = (dir.path() / "noaa19_20211003_083600_137100000.wav").string();
    const auto synth = support::run({.program = "aptsynth",
                                     .args = {wav, "11025", "noaa,lines=" + std::to_string(kRows) + ",scene=" + scene.raw}});
    ASSERT_EQ(synth.status, 0) << synth.err;
    const std::string plain = (dir.path() / "plain.png").string(), mapped = (dir.path() / "mapped.png").string();
    auto r = pass2png({wav, plain});
    ASSERT_EQ(r.status, 0) << r.err;
    r = pass2png({wav, mapped, "--tle=" + scene.tle, "--coastlines=" + coasts});
    ASSERT_EQ(r.status, 0) << r.err;

    const Rgb grey = read_png(plain), map = read_png(mapped);
    ASSERT_EQ(grey.width, map::kGridWords);
    ASSERT_EQ(map.width, grey.width);
    ASSERT_EQ(map.height, grey.height);
    ASSERT_GT(grey.height, kRows - 5);
    std::vector<std::pair<int, int>> coast;
    int in_b = 0;
    for (int row = 0; row < map.height; ++row)
        for (int column = 0; column < map.width; ++column) {
            if (!is_coast(map.at(row, column))) continue;
            if (column >= map::kChannelBFirst)
                ++in_b;
            else
                coast.push_back({row, column - map::kChannelAFirst});
        }
    EXPECT_EQ(static_cast<int>(coast.size()), in_b);
    const CoastError e = coast_error(coast, [&](int row, int word) {
        return row >= 0 && row < grey.height && word >= 0 && word < map::kChannelWords &&
               grey.at(row, map::kChannelAFirst + word)[0] > 120;
    });
    for (int hits : e.per_island) EXPECT_GT(hits, 20);
    EXPECT_LE(e.centre, 2.0);
    EXPECT_LE(e.edge, 5.0);
    RecordProperty("worst_centre_words", std::to_string(e.centre));
    RecordProperty("worst_edge_words", std::to_string(e.edge));

    const std::string text = png_text(mapped);
    for (const char* chunk : {"Satellite=NOAA 19|", "Start=2021-10-03T08:36:00Z|", "Start from=the file's name|",
                              "Direction=southbound|", "Track start=63.4", "Track end=52.2"})
        EXPECT_NE(text.find(chunk), std::string::npos) << chunk << " in " << text;
}

TEST(MappedPass, ANorthboundPassIsTurnedByItself) {
    const support::TempDir dir("northbound");
    const std::string wav = (dir.path() / "pass.wav").string();
    ASSERT_EQ(support::run({.program = "aptsynth", .args = {wav, "11025", "noaa,lines=60"}}).status, 0);
    const std::string turned = (dir.path() / "turned.png").string(), mapped = (dir.path() / "mapped.png").string();
    ASSERT_EQ(pass2png({wav, turned, "--rotate"}).status, 0);
    // Fifty minutes after the southbound pass above, NOAA 19 comes north over the Pacific.
    const auto r = pass2png({wav, mapped, "--tle=" + kTle, "--satellite=NOAA-19", "--start=2021-10-03T09:26:00Z"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(png_text(mapped).find("Direction=northbound"), std::string::npos);
    const Rgb a = read_png(turned), b = read_png(mapped);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.width, b.width);
    int drawn = 0, same = 0;
    for (int row = 0; row < a.height; ++row)
        for (int column = 0; column < a.width; ++column) {
            if (!is_grey(b.at(row, column)))
                ++drawn;
            else if (b.at(row, column)[0] == a.at(row, column)[0])
                ++same;
        }
    EXPECT_GT(drawn, 100);  // the grid at least
    EXPECT_EQ(drawn + same, a.width * a.height);
}

TEST(MappedPass, OptionsThatCannotBeUsed) {
    const support::TempDir dir("map_options");
    const std::string wav = (dir.path() / "pass.wav").string();
    ASSERT_EQ(support::run({.program = "aptsynth", .args = {wav, "11025", "noaa,lines=20"}}).status, 0);
    const std::string out = (dir.path() / "out.png").string();
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--shift=3"}, 2, "need --tle"},
        {{"--tle=" + kTle, "--raw"}, 2, "cannot go with --raw"},
        {{"--tle=" + kTle, "--start=noon"}, 2, "--start takes"},
        {{"--tle=" + kTle, "--yaw=left"}, 2, "--yaw takes degrees"},
        {{"--tle=" + kTle}, 1, "holds 3 satellites: say which with --satellite"},
        {{"--tle=" + kTle, "--satellite=17"}, 1, "no satellite '17'"},
        {{"--tle=/nonexistent.tle", "--satellite=19"}, 1, "cannot read /nonexistent.tle"},
        {{"--tle=" + kTle, "--satellite=19", "--coastlines=/nonexistent.nc"}, 1,
         "no map at /nonexistent.nc (install the package gmt-gshhg-low)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {wav, out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = pass2png(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one clear line
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(MappedPass, TheStartFromTheOptionTheFileNameOrItsTime) {
    const struct {
        const char* name;
        const char* iso;  // nullptr: no time in it
    } names[] = {{"gqrx_20190825_182745_137100000.wav", "2019-08-25T18:27:45Z"},
                 {"NOAA19-20270102-101500.wav", "2027-01-02T10:15:00Z"},
                 {"/recordings/2019/pass_20190825182745.wav", "2019-08-25T18:27:45Z"},
                 {"pass_20191325_182745.wav", nullptr},   // month 13
                 {"pass_20190825_246000.wav", nullptr},   // hour 24
                 {"pass_120190825_182745.wav", nullptr},  // inside a longer number
                 {"pass.wav", nullptr}};
    for (const auto& n : names) {
        double t = 0;
        const bool found = pass2png::time_from_file_name(n.name, t);
        EXPECT_EQ(found, n.iso != nullptr) << n.name;
        if (found) {
            EXPECT_EQ(orbit::format_iso8601(t), n.iso) << n.name;
        }
    }

    const support::TempDir dir("pass_start");
    const std::string path = (dir.path() / "pass.wav").string();
    ASSERT_TRUE(support::write_text(path, "x"));
    double modified;
    ASSERT_TRUE(orbit::parse_iso8601("2027-01-02T10:27:00Z", modified));
    const timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    pass2png::MapOptions o;
    double start;
    std::string how, error;
    ASSERT_TRUE(pass2png::pass_start(o, path, 720, start, how, error)) << error;
    EXPECT_EQ(orbit::format_iso8601(start), "2027-01-02T10:15:00Z");
    EXPECT_EQ(how, "the file's modification time less its length");
    o.shift = -2.5;
    o.start = "2027-01-02T10:15:00Z";
    ASSERT_TRUE(pass2png::pass_start(o, path, 720, start, how, error));
    EXPECT_DOUBLE_EQ(start, modified - 720 - 2.5);
    EXPECT_EQ(how, "--start, shifted by -2.5 s");
}

}  // namespace
