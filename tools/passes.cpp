// The next passes of the satellites in a TLE file over a place, one line a pass, or the
// streak command line that waits for the next one.
#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "orbit/earth.h"
#include "orbit/passes.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"

namespace {

const char kUsage[] =
        "usage: passes --tle=FILE --at=LAT,LON[,HEIGHT_M] [options]\n"
        "  --tle=FILE            element sets (a name line, then lines 1 and 2)\n"
        "  --at=LAT,LON[,H]      the place: degrees north and east, metres above the ellipsoid\n"
        "  --from=ISO            start looking at this time, UTC (default: now)\n"
        "  --hours=N             look this far ahead (default 24)\n"
        "  --min-elevation=DEG   passes that rise this high; AOS and LOS are taken there (default 0)\n"
        "  --satellite=NAME      only this one: 15, 18, 19, \"NOAA 19\", \"NOAA-19\"\n"
        "  --streak              print the streak command line that waits for the next pass\n"
        "  -h, --help, -V, --version\n"
        "one line a pass, fields apart by tabs: satellite, AOS, LOS (UTC), highest elevation\n"
        "in degrees, its time\n";

int wrong(const std::string& why) {
    std::fprintf(stderr, "passes: %s\nTry 'passes --help'.\n", why.c_str());
    return 2;
}

bool parse_number(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' && std::isfinite(out);
}

bool parse_place(const std::string& s, orbit::Geodetic& g) {
    std::vector<double> v;
    size_t start = 0;
    while (true) {
        const size_t comma = s.find(',', start);
        double x;
        if (!parse_number(s.substr(start, comma - start), x)) return false;
        v.push_back(x);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (v.size() < 2 || v.size() > 3 || std::fabs(v[0]) > 90 || std::fabs(v[1]) > 360) return false;
    g = {v[0], v[1], v.size() == 3 ? v[2] / 1000 : 0};
    return true;
}

// streak's capture file for a pass: the name's letters and digits, as DOS allows them.
std::string capture_name(const std::string& satellite) {
    std::string n;
    for (char c : satellite)
        if (std::isalnum(static_cast<unsigned char>(c)) && n.size() < 8)
            n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return (n.empty() ? "PASS" : n) + ".DAT";
}

// streak waits for a local time of day to the minute: the minute the pass rises in, and
// lines (two a second) from then until it sets.
std::string streak_line(const orbit::Pass& p) {
    const std::time_t start = static_cast<std::time_t>(std::floor(p.aos / 60) * 60);
    std::tm local{};
    localtime_r(&start, &local);
    const long lines = static_cast<long>(std::ceil((p.los - static_cast<double>(start)) * 2));
    char buf[128];
    std::snprintf(buf, sizeof buf, "streak %s /n /t%02d:%02d /l%ld", capture_name(p.satellite).c_str(),
                  local.tm_hour, local.tm_min, lines);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    enum { kTle = 1000, kAt, kFrom, kHours, kMinEl, kSatellite, kStreak };
    static const option kLong[] = {{"tle", required_argument, nullptr, kTle},
                                   {"at", required_argument, nullptr, kAt},
                                   {"from", required_argument, nullptr, kFrom},
                                   {"hours", required_argument, nullptr, kHours},
                                   {"min-elevation", required_argument, nullptr, kMinEl},
                                   {"satellite", required_argument, nullptr, kSatellite},
                                   {"streak", no_argument, nullptr, kStreak},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
    std::string tle_path, satellite;
    orbit::Geodetic place;
    bool have_place = false, streak = false;
    double from = static_cast<double>(std::time(nullptr)), hours = 24, min_el = 0;
    int c;
    while ((c = getopt_long(argc, argv, "hV", kLong, nullptr)) != -1) {
        const std::string arg = optarg ? optarg : "";
        switch (c) {
            case kTle: tle_path = arg; break;
            case kAt:
                if (!parse_place(arg, place)) return wrong("--at takes LAT,LON[,HEIGHT_M], not '" + arg + "'");
                have_place = true;
                break;
            case kFrom:
                if (!orbit::parse_iso8601(arg, from))
                    return wrong("--from takes a UTC time such as 2027-01-02T10:15:00Z, not '" + arg + "'");
                break;
            case kHours:
                if (!parse_number(arg, hours) || hours <= 0 || hours > 24 * 31)
                    return wrong("--hours takes a number of hours up to 744, not '" + arg + "'");
                break;
            case kMinEl:
                if (!parse_number(arg, min_el) || min_el < 0 || min_el >= 90)
                    return wrong("--min-elevation takes degrees from 0 to 90, not '" + arg + "'");
                break;
            case kSatellite: satellite = arg; break;
            case kStreak: streak = true; break;
            case 'h': std::fputs(kUsage, stdout); return 0;
            case 'V': std::printf("passes %s\n", STATION_VERSION); return 0;
            default: std::fputs("Try 'passes --help'.\n", stderr); return 2;
        }
    }
    if (optind != argc) return wrong(std::string("unexpected argument '") + argv[optind] + "'");
    if (tle_path.empty() || !have_place) return wrong("--tle and --at are needed");

    std::vector<orbit::Tle> sets;
    std::string error;
    if (!orbit::read_tle_file(tle_path, sets, error)) {
        std::fprintf(stderr, "passes: %s\n", error.c_str());
        return 1;
    }
    if (!satellite.empty()) {
        const orbit::Tle* t = orbit::find_satellite(sets, satellite);
        if (!t) {
            std::fprintf(stderr, "passes: no satellite '%s' in %s\n", satellite.c_str(), tle_path.c_str());
            return 1;
        }
        sets = {*t};
    }
    std::vector<orbit::Pass> all;
    for (const orbit::Tle& t : sets) {
        orbit::Sgp4 sat;
        if (!sat.init(t, error)) {
            std::fprintf(stderr, "passes: %s: %s, left out\n", t.name.c_str(), error.c_str());
            continue;
        }
        const auto p = orbit::find_passes(sat, t.name, place, from, from + hours * 3600, min_el);
        all.insert(all.end(), p.begin(), p.end());
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.aos < b.aos; });
    if (streak) {
        // The next pass that has not yet risen: streak cannot join one under way.
        for (const orbit::Pass& p : all)
            if (p.aos >= from) {
                std::printf("%s\n", streak_line(p).c_str());
                return 0;
            }
        std::fprintf(stderr, "passes: no pass rises in the next %g hours\n", hours);
        return 1;
    }
    for (const orbit::Pass& p : all)
        std::printf("%s\t%s\t%s\t%.1f\t%s\n", p.satellite.c_str(), orbit::format_iso8601(p.aos).c_str(),
                    orbit::format_iso8601(p.los).c_str(), p.max_elevation_deg,
                    orbit::format_iso8601(p.max_time).c_str());
    return 0;
}
