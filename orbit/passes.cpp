#include "orbit/passes.h"

#include <cmath>

namespace orbit {
namespace {

// A low orbit's pass lasts at least a few minutes above 0 degrees, so a step of 20 s
// cannot step over one that rises above the minimum by more than a hair.
constexpr double kStep = 20.0;
// The longest pass a low orbit gives; a search that starts this much before `from` sees
// the rise of a pass already under way.
constexpr double kLongestPass = 30 * 60.0;

double crossing(const Sgp4& sat, const Geodetic& place, double min_el, double below, double above) {
    // Bisection between a time below the minimum and one above it.
    for (int i = 0; i < 40 && std::fabs(above - below) > 1e-3; ++i) {
        const double mid = 0.5 * (below + above);
        (elevation_at(sat, place, mid) >= min_el ? above : below) = mid;
    }
    return 0.5 * (below + above);
}

double azimuth_at(const Sgp4& sat, const Geodetic& place, double t) {
    State s;
    if (!sat.at(t, s)) return 0;
    return look_angles(place, teme_to_ecef(s.r, t)).azimuth_deg;
}

}  // namespace

double elevation_at(const Sgp4& sat, const Geodetic& place, double t) {
    State s;
    if (!sat.at(t, s)) return -90;
    return look_angles(place, teme_to_ecef(s.r, t)).elevation_deg;
}

std::vector<Pass> find_passes(const Sgp4& sat, const std::string& name, const Geodetic& place,
                              double from, double to, double min_el) {
    std::vector<Pass> out;
    double t = from - kLongestPass;
    double prev = elevation_at(sat, place, t);
    double rise = prev >= min_el ? NAN : 0;  // NAN: up when the search began, rise unknown
    bool up = prev >= min_el;
    while (t < to || up) {
        const double next_t = t + kStep;
        const double el = elevation_at(sat, place, next_t);
        if (!up && el >= min_el) {
            rise = crossing(sat, place, min_el, t, next_t);
            up = true;
        } else if (up && el < min_el) {
            const double set = crossing(sat, place, min_el, next_t, t);
            if (!std::isnan(rise) && set > from && rise < to) {
                Pass p;
                p.satellite = name;
                p.aos = rise;
                p.los = set;
                // Golden-section search for the top: elevation has one peak in a pass.
                double a = rise, b = set;
                const double g = 0.5 * (std::sqrt(5.0) - 1);
                double c = b - g * (b - a), d = a + g * (b - a);
                double fc = elevation_at(sat, place, c), fd = elevation_at(sat, place, d);
                while (b - a > 0.01) {
                    if (fc > fd) {
                        b = d, d = c, fd = fc, c = b - g * (b - a), fc = elevation_at(sat, place, c);
                    } else {
                        a = c, c = d, fc = fd, d = a + g * (b - a), fd = elevation_at(sat, place, d);
                    }
                }
                p.max_time = 0.5 * (a + b);
                p.max_elevation_deg = elevation_at(sat, place, p.max_time);
                p.aos_azimuth_deg = azimuth_at(sat, place, p.aos);
                p.los_azimuth_deg = azimuth_at(sat, place, p.los);
                out.push_back(p);
            }
            up = false;
            rise = 0;
        }
        t = next_t;
        if (t > to + 2 * kLongestPass) break;  // a satellite that never sets (none in LEO)
    }
    return out;
}

}  // namespace orbit
