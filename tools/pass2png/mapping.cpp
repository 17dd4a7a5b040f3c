#include "pass2png/mapping.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include "map/overlay.h"
#include "orbit/earth.h"
#include "orbit/tle.h"

namespace pass2png {
namespace {

enum { kTle = 2000, kSatellite, kStart, kShift, kYaw, kCoastlines };

bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return *text && *end == '\0' && std::isfinite(out);
}

std::string degrees(const map::LatLon& p) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f,%.3f", p.lat, p.lon);
    return buf;
}

}  // namespace

const std::vector<option> kMapLongOptions = {{"tle", required_argument, nullptr, kTle},
                                             {"satellite", required_argument, nullptr, kSatellite},
                                             {"start", required_argument, nullptr, kStart},
                                             {"shift", required_argument, nullptr, kShift},
                                             {"yaw", required_argument, nullptr, kYaw},
                                             {"coastlines", required_argument, nullptr, kCoastlines}};

const char kMapUsage[] =
    "on the map:\n"
    "  --tle=FILE           draw coastlines, borders and a grid from the orbit in FILE,\n"
    "                       and turn a northbound pass\n"
    "  --satellite=NAME     which set of the file: 15, 18, 19, \"NOAA 19\", \"NOAA-19\";\n"
    "                       also the calibration's satellite (default 19)\n"
    "  --start=ISO          when the recording began, UTC (else from its name, else its\n"
    "                       modification time less its length)\n"
    "  --shift=SECONDS      added to that time, for a recorder's clock\n"
    "  --yaw=DEGREES        the scan turned clockwise seen from above, for the attitude\n"
    "  --coastlines=FILE    a binned shoreline file of gmt-gshhg (default the low\n"
    "                       resolution, binned_GSHHS_l.nc; _i is finer)\n";

int take_map_option(int code, const char* arg, MapOptions& o, std::string& note, std::string& error) {
    auto add = [&](const std::string& t) { note += (note.empty() ? "" : " ") + t; };
    double seconds;
    switch (code) {
        case kTle:
            o.tle = arg;
            add(std::string("--tle=") + std::filesystem::path(arg).filename().string());
            return 1;
        case kSatellite:
            // Also the calibration's satellite, so it needs no --tle.
            o.satellite = arg;
            add(std::string("--satellite=") + arg);
            return 1;
        case kStart:
            if (!orbit::parse_iso8601(arg, seconds)) {
                error = std::string("--start takes a UTC time such as 2027-01-02T10:15:00Z, not '") + arg + "'";
                return -1;
            }
            o.start = arg;
            o.given_timing = true;
            add(std::string("--start=") + arg);
            return 1;
        case kShift:
        case kYaw:
            if (!number(arg, code == kShift ? o.shift : o.yaw) || std::fabs(code == kShift ? o.shift : o.yaw) > 86400) {
                error = std::string(code == kShift ? "--shift takes seconds" : "--yaw takes degrees") + ", not '" + arg + "'";
                return -1;
            }
            o.given_timing = true;
            add(std::string(code == kShift ? "--shift=" : "--yaw=") + arg);
            return 1;
        case kCoastlines:
            o.coastlines = arg;
            o.given_timing = true;
            add(std::string("--coastlines=") + std::filesystem::path(arg).filename().string());
            return 1;
        default:
            return 0;
    }
}

std::string map_conflict(const MapOptions& o, bool raw) {
    if (o.tle.empty() && o.given_timing) return "--start, --shift, --yaw and --coastlines need --tle";
    if (!o.tle.empty() && raw) return "--tle needs the word grid; it cannot go with --raw";
    return "";
}

bool time_from_file_name(const std::string& name, double& unix_seconds) {
    // Eight digits of date, one separator, six of time; not inside a longer run of digits.
    static const std::regex kStamp(R"((^|[^0-9])((19|20)[0-9]{6})[_-]?([0-9]{6})($|[^0-9]))");
    std::smatch m;
    const std::string base = std::filesystem::path(name).filename().string();
    if (!std::regex_search(base, m, kStamp)) return false;
    const std::string d = m[2].str(), t = m[4].str();
    const std::string iso = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + t.substr(0, 2) +
                            ":" + t.substr(2, 2) + ":" + t.substr(4, 2) + "Z";
    const int hh = std::stoi(t.substr(0, 2)), mm = std::stoi(t.substr(2, 2)), ss = std::stoi(t.substr(4, 2));
    const int day = std::stoi(d.substr(6, 2));
    if (hh > 23 || mm > 59 || ss > 59 || day < 1) return false;
    return orbit::parse_iso8601(iso, unix_seconds);
}

bool pass_start(const MapOptions& o, const std::string& path, double length_seconds, double& start,
                std::string& how, std::string& error) {
    if (!o.start.empty()) {
        orbit::parse_iso8601(o.start, start);
        how = "--start";
    } else if (time_from_file_name(path, start)) {
        how = "the file's name";
    } else {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            error = "cannot tell when " + path + " was recorded";
            return false;
        }
        start = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9 - length_seconds;
        how = "the file's modification time less its length";
    }
    if (o.shift != 0) {
        start += o.shift;
        char buf[64];
        std::snprintf(buf, sizeof buf, ", shifted by %g s", o.shift);
        how += buf;
    }
    return true;
}

namespace {

// The set --satellite names, or the file's only one.
bool choose_set(const MapOptions& o, orbit::Tle& tle, std::string& error) {
    std::vector<orbit::Tle> sets;
    if (!orbit::read_tle_file(o.tle, sets, error)) return false;
    if (!o.satellite.empty()) {
        const orbit::Tle* t = orbit::find_satellite(sets, o.satellite);
        if (!t) {
            error = "no satellite '" + o.satellite + "' in " + o.tle;
            return false;
        }
        tle = *t;
    } else if (sets.size() == 1) {
        tle = sets[0];
    } else {
        error = o.tle + " holds " + std::to_string(sets.size()) + " satellites: say which with --satellite";
        return false;
    }
    orbit::Sgp4 sat;
    if (!sat.init(tle, error)) {
        error = tle.name + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

std::string check_map(const MapOptions& o) {
    orbit::Tle tle;
    std::string error;
    if (!choose_set(o, tle, error)) return error;
    const std::string coasts = o.coastlines.empty() ? map::kShorelineFile : o.coastlines;
    for (const std::string& f : {coasts, std::string(map::kBorderFile)})
        if (!std::filesystem::exists(f)) return "no map at " + f + " (install the package gmt-gshhg-low)";
    return "";
}

std::vector<double> row_seconds(const std::vector<double>& sync_starts, int rows) {
    std::vector<double> out;
    for (double s : sync_starts)
        if (s > -kRowSamples / 2 && static_cast<int>(out.size()) < rows) out.push_back(s / 4800.0);
    return out;
}

MapPlan plan_map(const MapOptions& o, const std::vector<double>& row_seconds, double start,
                 const std::string& how) {
    MapPlan out;
    orbit::Tle tle;
    std::string error;
    if (!choose_set(o, tle, error)) {
        out.error = error;
        return out;
    }
    orbit::Sgp4 sat;
    sat.init(tle, error);
    std::vector<double> times;
    for (double s : row_seconds) times.push_back(start + s);
    const map::PassGeometry geometry(sat, times, o.yaw);
    if (!geometry.ok() || geometry.rows() == 0) {
        out.error = tle.name + ": the orbit cannot be followed over the pass (a set too old?)";
        return out;
    }
    map::MapLayers layers;
    if (!map::load_map_layers(layers, error, o.coastlines.empty() ? map::kShorelineFile : o.coastlines)) {
        out.error = error;
        return out;
    }
    out.rows.resize(row_seconds.size());
    for (const map::Mark& m : map::map_marks(geometry, layers)) out.rows[static_cast<size_t>(m.row)].push_back(m);
    out.northbound = geometry.northbound();
    out.text = {{"Satellite", tle.name},
                {"Start", orbit::format_iso8601(start)},
                {"Start from", how},
                {"Direction", out.northbound ? "northbound" : "southbound"},
                {"Track start", degrees(geometry.subsatellite(0))},
                {"Track end", degrees(geometry.subsatellite(geometry.rows() - 1))}};
    if (o.yaw != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g degrees", o.yaw);
        out.text.push_back({"Yaw", buf});
    }
    return out;
}

void MapPlan::paint_row(size_t row, uint8_t* rgb) const {
    if (row >= rows.size()) return;
    for (const map::Mark& m : rows[row]) map::paint_mark(rgb + static_cast<size_t>(m.column) * 3, m.kind);
}

void draw_map(const MapPlan& plan, Picture& picture) {
    if (picture.channels == 1) {
        std::vector<uint8_t> rgb;
        rgb.reserve(picture.pixels.size() * 3);
        for (uint8_t v : picture.pixels) rgb.insert(rgb.end(), {v, v, v});
        picture.pixels = std::move(rgb);
        picture.channels = 3;
    }
    const size_t stride = static_cast<size_t>(picture.width) * 3;
    for (size_t r = 0; r < static_cast<size_t>(picture.height); ++r) plan.paint_row(r, &picture.pixels[r * stride]);
}

}  // namespace pass2png
