#include "orbit/earth.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace orbit {

double julian_date(double unix_seconds) { return unix_seconds / 86400.0 + 2440587.5; }

double gmst(double unix_seconds) {
    // IAU 1982, in seconds of time, Julian centuries of UT1 from J2000.
    const double tut1 = (julian_date(unix_seconds) - 2451545.0) / 36525.0;
    double s = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
               (876600.0 * 3600 + 8640184.812866) * tut1 + 67310.54841;
    double r = std::fmod(s * kDeg / 240.0, 2 * kPi);
    if (r < 0) r += 2 * kPi;
    return r;
}

Vec3 teme_to_ecef(const Vec3& p, double unix_seconds) {
    const double g = gmst(unix_seconds);
    const double c = std::cos(g), s = std::sin(g);
    return {c * p.x + s * p.y, -s * p.x + c * p.y, p.z};
}

Vec3 teme_to_ecef_velocity(const Vec3& r, const Vec3& v, double unix_seconds) {
    constexpr double kEarthRate = 7.292115146706979e-5;  // rad/s, with the sidereal time's rate
    const Vec3 rot = teme_to_ecef(r, unix_seconds);
    const Vec3 vel = teme_to_ecef(v, unix_seconds);
    return {vel.x + kEarthRate * rot.y, vel.y - kEarthRate * rot.x, vel.z};
}

Geodetic ecef_to_geodetic(const Vec3& p) {
    constexpr double e2 = kWgs84F * (2 - kWgs84F);
    const double rxy = std::hypot(p.x, p.y);
    Geodetic g;
    g.lon_deg = std::atan2(p.y, p.x) / kDeg;
    // Fixed-point on the latitude: converges to well under a millimetre in a few steps
    // at any height a satellite or a place has.
    double lat = std::atan2(p.z, rxy * (1 - e2));
    double n = kWgs84A;
    for (int i = 0; i < 8; ++i) {
        const double s = std::sin(lat);
        n = kWgs84A / std::sqrt(1 - e2 * s * s);
        lat = std::atan2(p.z + n * e2 * s, rxy);
    }
    g.lat_deg = lat / kDeg;
    const double c = std::cos(lat);
    g.height_km = std::fabs(c) > 1e-9 ? rxy / c - n : std::fabs(p.z) - n * (1 - e2);
    return g;
}

Vec3 geodetic_to_ecef(const Geodetic& g) {
    constexpr double e2 = kWgs84F * (2 - kWgs84F);
    const double lat = g.lat_deg * kDeg, lon = g.lon_deg * kDeg;
    const double s = std::sin(lat);
    const double n = kWgs84A / std::sqrt(1 - e2 * s * s);
    return {(n + g.height_km) * std::cos(lat) * std::cos(lon),
            (n + g.height_km) * std::cos(lat) * std::sin(lon), (n * (1 - e2) + g.height_km) * s};
}

Look look_angles(const Geodetic& place, const Vec3& sat) {
    const Vec3 o = geodetic_to_ecef(place);
    const Vec3 d{sat.x - o.x, sat.y - o.y, sat.z - o.z};
    const double lat = place.lat_deg * kDeg, lon = place.lon_deg * kDeg;
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    const double east = -so * d.x + co * d.y;
    const double north = -sl * co * d.x - sl * so * d.y + cl * d.z;
    const double up = cl * co * d.x + cl * so * d.y + sl * d.z;
    Look l;
    l.range_km = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    l.elevation_deg = std::asin(up / l.range_km) / kDeg;
    l.azimuth_deg = std::atan2(east, north) / kDeg;
    if (l.azimuth_deg < 0) l.azimuth_deg += 360;
    return l;
}

bool parse_iso8601(const std::string& text, double& unix_seconds) {
    int y, mo, d, h = 0, mi = 0, consumed = 0;
    double s = 0;
    char sep = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3) return false;
    std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty()) {
        int more = 0;
        if (std::sscanf(rest.c_str(), "%c%2d:%2d%n", &sep, &h, &mi, &more) != 3 ||
            (sep != 'T' && sep != ' '))
            return false;
        rest = rest.substr(static_cast<size_t>(more));
        if (!rest.empty() && rest[0] == ':') {
            char* end = nullptr;
            s = std::strtod(rest.c_str() + 1, &end);
            if (end == rest.c_str() + 1) return false;
            rest = end;
        }
        if (rest == "Z" || rest == "+00:00") rest.clear();
    }
    if (!rest.empty() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s < 0 ||
        s >= 61)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    unix_seconds = static_cast<double>(timegm(&tm)) + s;
    return true;
}

std::string format_iso8601(double unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(std::floor(unix_seconds + 0.5));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace orbit
