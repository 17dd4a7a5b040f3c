// The Earth under an orbit: its turning (sidereal time), its shape (WGS-84), and how a
// satellite looks from a place on it.
#pragma once

#include "orbit/sgp4.h"

namespace orbit {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
constexpr double kWgs84A = 6378.137;             // equatorial radius, km
constexpr double kWgs84F = 1 / 298.257223563;    // flattening

double julian_date(double unix_seconds);
// Greenwich mean sidereal time (IAU 1982), radians, taking UT1 as UTC.
double gmst(double unix_seconds);

// TEME to Earth-fixed: a turn about the pole by sidereal time (polar motion left out, a
// few metres).
Vec3 teme_to_ecef(const Vec3& teme, double unix_seconds);
// The velocity seen from the turning Earth.
Vec3 teme_to_ecef_velocity(const Vec3& teme_r, const Vec3& teme_v, double unix_seconds);

struct Geodetic {
    double lat_deg = 0, lon_deg = 0;  // longitude in (-180, 180]
    double height_km = 0;
};
Geodetic ecef_to_geodetic(const Vec3& ecef);
Vec3 geodetic_to_ecef(const Geodetic& g);

struct Look {
    double azimuth_deg = 0;    // from north through east
    double elevation_deg = 0;  // above the horizon of the ellipsoid's normal
    double range_km = 0;
};
Look look_angles(const Geodetic& place, const Vec3& sat_ecef);

// Unix seconds from "2027-01-02T10:15:00Z" (also without Z, with a space for T, or a date
// alone); false when the text is not such a time.
bool parse_iso8601(const std::string& text, double& unix_seconds);
// "2027-01-02T10:15:03Z", rounded to the second.
std::string format_iso8601(double unix_seconds);

}  // namespace orbit
