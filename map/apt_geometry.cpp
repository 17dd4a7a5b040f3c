#include "map/apt_geometry.h"

#include <cmath>

namespace map {
namespace {

using orbit::Vec3;

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(const Vec3& a) { return (1 / std::sqrt(dot(a, a))) * a; }

constexpr double kPolarRadius = orbit::kWgs84A * (1 - orbit::kWgs84F);

// The nearer meeting of a ray with the ellipsoid, by scaling the polar axis to a sphere.
std::optional<Vec3> hit_ellipsoid(const Vec3& p, const Vec3& d) {
    const double k = orbit::kWgs84A / kPolarRadius;
    const Vec3 ps{p.x, p.y, p.z * k}, ds{d.x, d.y, d.z * k};
    const double a = dot(ds, ds), b = 2 * dot(ps, ds);
    const double c = dot(ps, ps) - orbit::kWgs84A * orbit::kWgs84A;
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return std::nullopt;
    const double s = (-b - std::sqrt(disc)) / (2 * a);
    if (s <= 0) return std::nullopt;
    return p + s * d;
}

}  // namespace

double word_to_angle(double word) {
    const double centre = (kChannelWords - 1) / 2.0;
    return (centre - word) / centre * kHalfSwathDeg;
}

double angle_to_word(double angle) {
    const double centre = (kChannelWords - 1) / 2.0;
    return centre - angle / kHalfSwathDeg * centre;
}

PassGeometry::PassGeometry(const orbit::Sgp4& sat, const std::vector<double>& row_times, double yaw_deg) {
    const double cy = std::cos(yaw_deg * orbit::kDeg), sy = std::sin(yaw_deg * orbit::kDeg);
    frames_.reserve(row_times.size());
    for (double start : row_times) {
        const double t = start + kLineSeconds / 2;
        orbit::State s;
        if (!sat.at(t, s)) {
            ok_ = false;
            frames_.push_back({});
            continue;
        }
        // The scan plane is square to the motion through space (TEME), not to the track
        // over the turning ground; the frame is then turned with the Earth.
        const Vec3 z = unit(-1.0 * s.r);
        const Vec3 x0 = unit(s.v - dot(s.v, z) * z);
        const Vec3 y0 = cross(z, x0);
        const Vec3 x = cy * x0 + sy * y0;
        const Vec3 y = cross(z, x);
        frames_.push_back({orbit::teme_to_ecef(s.r, t), orbit::teme_to_ecef(x, t), orbit::teme_to_ecef(y, t),
                           orbit::teme_to_ecef(z, t)});
    }
}

std::optional<LatLon> PassGeometry::locate(int row, double word) const {
    if (row < 0 || row >= rows() || word < -0.5 || word > kChannelWords - 0.5) return std::nullopt;
    const Frame& f = frames_[static_cast<size_t>(row)];
    const double a = word_to_angle(word) * orbit::kDeg;
    const auto q = hit_ellipsoid(f.p, std::cos(a) * f.z + std::sin(a) * f.y);
    if (!q) return std::nullopt;
    const orbit::Geodetic g = orbit::ecef_to_geodetic(*q);
    return LatLon{g.lat_deg, g.lon_deg};
}

double PassGeometry::scan_angle(const Frame& f, const Vec3& q) const {
    const Vec3 d = q - f.p;
    return std::atan2(dot(d, f.y), dot(d, f.z)) / orbit::kDeg;
}

std::optional<GridPoint> PassGeometry::project(const LatLon& ll) const {
    if (rows() < 2 || !ok_) return std::nullopt;
    const Vec3 q = orbit::geodetic_to_ecef({ll.lat, ll.lon, 0});
    // How far ahead of a row's scan plane the point is: falls through zero as the
    // satellite passes it.
    auto ahead = [&](int r) { return dot(q - frames_[static_cast<size_t>(r)].p, frames_[static_cast<size_t>(r)].x); };
    int lo = 0, hi = rows() - 1;
    double f_lo = ahead(lo), f_hi = ahead(hi);
    // A millimetre's grace, so the first and last rows' own points are in.
    if (f_lo < -1e-6 || f_hi > 1e-6) return std::nullopt;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        const double f = ahead(mid);
        if (f >= 0)
            lo = mid, f_lo = f;
        else
            hi = mid, f_hi = f;
    }
    const double frac = f_lo == f_hi ? 0 : f_lo / (f_lo - f_hi);
    const Frame& a = frames_[static_cast<size_t>(lo)];
    const Frame& b = frames_[static_cast<size_t>(hi)];
    // In front of the scanner, not through the Earth.
    if (dot(q - a.p, a.z) <= 0) return std::nullopt;
    const double angle = scan_angle(a, q) * (1 - frac) + scan_angle(b, q) * frac;
    const double word = angle_to_word(angle);
    if (word < -0.5 || word > kChannelWords - 0.5) return std::nullopt;
    // A point on the far side of the Earth is hidden behind its limb.
    const Vec3 d = unit(q - a.p);
    const auto hit = hit_ellipsoid(a.p, d);
    if (!hit || dot(*hit - q, *hit - q) > 1.0) return std::nullopt;
    return GridPoint{lo + frac, word};
}

LatLon PassGeometry::subsatellite(int row) const {
    const orbit::Geodetic g = orbit::ecef_to_geodetic(frames_[static_cast<size_t>(row)].p);
    return {g.lat_deg, g.lon_deg};
}

bool PassGeometry::northbound() const {
    return rows() > 1 && subsatellite(rows() - 1).lat > subsatellite(0).lat;
}

}  // namespace map
