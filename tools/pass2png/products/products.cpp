#include "pass2png/products/products.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/apt.h"

namespace pass2png {
namespace {

using apt::AvhrrChannel;
constexpr int kArea = apt::noaa::kPictureWords;
constexpr int kAreaStart[2] = {apt::noaa::kChannelA, apt::noaa::kChannelB};
constexpr double kZeroCelsius = 273.15;

// Rounded half away from zero as lround would, without a call a pixel; not a number is 0.
uint8_t clamp8(double v) { return v > 0 ? (v < 255 ? uint8_t(v + 0.5) : 255) : 0; }

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

struct Stop {
    double at, r, g, b;
};
template <size_t N>
std::array<uint8_t, 3> through(const Stop (&stops)[N], double x) {
    size_t k = 0;
    while (k + 2 < N && x > stops[k + 1].at) ++k;
    const Stop &a = stops[k], &b = stops[k + 1];
    const double t = std::clamp((x - a.at) / (b.at - a.at), 0.0, 1.0);
    return {clamp8(a.r + t * (b.r - a.r)), clamp8(a.g + t * (b.g - a.g)), clamp8(a.b + t * (b.b - a.b))};
}

// The temperature scale, coldest first: the legend runs over this range.
constexpr double kScaleLow = -80, kScaleHigh = 40;
constexpr Stop kTemperatureStops[] = {{-80, 255, 255, 255}, {-60, 170, 70, 210}, {-40, 40, 60, 220},
                                      {-20, 0, 190, 220},  {0, 40, 175, 60},    {20, 240, 220, 40},
                                      {40, 200, 30, 30}};
// Cold cloud tops, from the edge of likely rain to the coldest convective tops.
constexpr double kRainEdge = -30;
// (Degrees below zero, so the stops rise.)
constexpr Stop kRainStops[] = {{30, 110, 180, 255}, {45, 40, 200, 60}, {55, 250, 230, 40},
                               {65, 230, 40, 30},   {75, 210, 40, 210}};

// Digits, minus and C in 3 x 5 cells, a row of three bits per line.
const uint8_t* glyph(char ch) {
    static const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7},
                                           {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
                                           {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7},
                                           {7, 5, 7, 1, 7}};
    static const uint8_t kMinus[5] = {0, 0, 7, 0, 0}, kC[5] = {7, 4, 4, 4, 7}, kDegree[5] = {2, 5, 2, 0, 0};
    if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
    if (ch == '-') return kMinus;
    if (ch == 'C') return kC;
    if (ch == 'o') return kDegree;
    return nullptr;
}

void put(Picture& p, int x, int y, std::array<uint8_t, 3> c) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    std::copy(c.begin(), c.end(), p.pixels.begin() + (long(y) * p.width + x) * 3);
}

void text(Picture& p, int x, int y, const std::string& s, int scale) {
    for (char ch : s) {
        if (const uint8_t* g = glyph(ch))
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 3; ++c)
                    if (g[r] & (4 >> c))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                put(p, x + c * scale + dx, y + r * scale + dy, {255, 255, 255});
        x += 4 * scale;
    }
}

uint8_t& word(Picture& p, int x, int y) { return p.pixels[size_t(y) * size_t(p.width) + size_t(x)]; }
uint8_t word(const Picture& p, int x, int y) { return p.pixels[size_t(y) * size_t(p.width) + size_t(x)]; }

}  // namespace

void level_rows(Picture& grid, const apt::Telemetry& t) {
    using namespace apt::noaa;
    const int h = grid.height;
    if (h == 0 || !t.ok) return;
    // Each line's telemetry against the wedge it carries, as the whole pass reads it: the
    // telemetry is long and flat, so neither the receiver's filters nor where the words
    // fall on the samples change its level (they do change a short sync pulse's). Gain
    // and nothing else: the zero level is the zero wedge's, the same on every line.
    const double zero = (t.wedge[0][8] + t.wedge[1][8]) / 2;
    std::vector<double> measured(static_cast<size_t>(h)), expected(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const int w = ((y - t.phase) % kFrameLines + kFrameLines) % kFrameLines / kWedgeLines;
        double m = 0;
        for (int x = 5; x < 40; ++x) m += word(grid, kTelemetryA + x, y) + word(grid, kTelemetryB + x, y);
        // Wedge 16 and the back scan differ between the columns; the mean holds them too.
        const double e = (t.wedge[0][w] + t.wedge[1][w]) / 2;
        // A dark wedge says little about gain, and one near white may be clipped.
        if (e - zero < 40 || e > 240) continue;
        measured[size_t(y)] = m / 70 - zero;
        expected[size_t(y)] = e - zero;
    }
    // The gain over seven lines, so noise does not become gain; a receiver's gain wanders
    // slower than that.
    for (int y = 0; y < h; ++y) {
        double me = 0, ee = 0;
        for (int d = std::max(0, y - 3); d <= std::min(h - 1, y + 3); ++d)
            me += measured[size_t(d)] * expected[size_t(d)], ee += expected[size_t(d)] * expected[size_t(d)];
        const double gain = ee > 0 ? me / ee : 1;
        // A fade or a line without signal keeps its levels.
        if (gain < 0.5 || gain > 2) continue;
        for (int x = 0; x < grid.width; ++x)
            word(grid, x, y) = clamp8(zero + (word(grid, x, y) - zero) / gain);
    }
}

std::string Calibration::channels() const {
    if (!telemetry.ok) return "";
    return std::string("A=") + apt::avhrr_channel_name(telemetry.channel[0]) +
           " B=" + apt::avhrr_channel_name(telemetry.channel[1]);
}

Calibration calibrate(const Picture& grid, int satellite) {
    Calibration c;
    c.satellite = satellite;
    c.telemetry = apt::read_telemetry(grid.pixels.data(), grid.height);
    const apt::Telemetry& t = c.telemetry;
    if (!t.ok) {
        c.problem = t.problem;
        return c;
    }
    // Channel B is the thermal one on every satellite here, A by night (3B) may be too.
    for (int side : {1, 0})
        if (apt::is_thermal(t.channel[side]) && c.thermal_side < 0) c.thermal_side = side;
    for (int side : {0, 1})
        if (!apt::is_thermal(t.channel[side]) && c.visible_side < 0) c.visible_side = side;
    const apt::SatelliteCoefficients& sat = *apt::satellite_coefficients(satellite);
    if (c.visible_side >= 0) {
        const apt::VisibleCoefficients* v = apt::visible_coefficients(sat, t.channel[c.visible_side]);
        for (int level = 0; level < 256; ++level)
            c.albedo[size_t(level)] = std::clamp(apt::albedo_percent(v, t.count(level)), 0.0, 100.0);
    }
    if (c.thermal_side < 0) {
        c.problem = "no thermal channel in this pass (" + c.channels() + "), so no temperature";
        return c;
    }
    double prt[4];
    t.prt_counts(prt);
    c.blackbody_kelvin = apt::blackbody_kelvin(sat, prt);
    const double space = t.count(t.space[c.thermal_side]);
    const double blackbody = t.count(t.wedge[c.thermal_side][14]);
    // The instrument's blackbody sits near room temperature and its view is warmer (a
    // lower count) than space's; anything else is a misread frame.
    if (c.blackbody_kelvin < 260 || c.blackbody_kelvin > 320) {
        c.problem = "calibration failed: the thermometers read " +
                    std::to_string(std::lround(c.blackbody_kelvin)) + " K, not a blackbody's temperature";
        return c;
    }
    if (space <= blackbody + 100) {
        c.problem = "calibration failed: the space view (count " + std::to_string(std::lround(space)) +
                    ") is not colder than the back scan (count " + std::to_string(std::lround(blackbody)) + ")";
        return c;
    }
    const apt::ThermalCalibration cal(*apt::thermal_coefficients(sat, t.channel[c.thermal_side]), space,
                                      blackbody, c.blackbody_kelvin);
    for (int level = 0; level < 256; ++level) c.kelvin[size_t(level)] = cal.kelvin(t.count(level));
    return c;
}

std::array<uint8_t, 3> temperature_rgb(double celsius) { return through(kTemperatureStops, celsius); }

Picture temperature_picture(const Picture& grid, const Calibration& c) {
    constexpr int kLegend = 64, kBar = 16;
    Picture p;
    p.width = kArea + kLegend;
    p.height = grid.height;
    p.channels = 3;
    p.pixels.assign(size_t(p.width) * size_t(p.height) * 3, 0);
    const int start = kAreaStart[c.thermal_side];
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < kArea; ++x) {
            const double k = c.kelvin[word(grid, start + x, y)];
            put(p, x, y, k > 0 ? temperature_rgb(k - kZeroCelsius) : std::array<uint8_t, 3>{0, 0, 0});
        }
    // The legend: the scale from warmest at the top to coldest at the bottom, a label
    // every 20 degrees where there is room for it.
    // Room above and below the scale for half a label.
    const int scale = p.height >= 240 ? 2 : 1;
    const int top = 4 + 3 * scale, bottom = p.height - 5 - 3 * scale;
    if (bottom <= top) return p;
    auto row_of = [&](double celsius) {
        return top + int(std::lround((kScaleHigh - celsius) / (kScaleHigh - kScaleLow) * (bottom - top)));
    };
    for (int y = top; y <= bottom; ++y) {
        const double celsius = kScaleHigh - (y - top) * (kScaleHigh - kScaleLow) / (bottom - top);
        for (int x = 0; x < kBar; ++x) put(p, kArea + 4 + x, y, temperature_rgb(celsius));
    }
    if ((bottom - top) / 6 >= 6 * scale)
        for (double celsius = kScaleHigh; celsius >= kScaleLow; celsius -= 20) {
            const int y = row_of(celsius);
            for (int x = 0; x < 3; ++x) put(p, kArea + 4 + kBar + x, y, {255, 255, 255});
            text(p, kArea + 4 + kBar + 5, y - 2 * scale, std::to_string(int(celsius)) + "oC", scale);
        }
    return p;
}

Picture temperature_values(const Picture& grid, const Calibration& c) {
    Picture p;
    p.width = kArea;
    p.height = grid.height;
    p.depth = 16;
    p.pixels.reserve(size_t(kArea) * size_t(p.height) * 2);
    const int start = kAreaStart[c.thermal_side];
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < kArea; ++x) {
            const double k = c.kelvin[word(grid, start + x, y)];
            const long v = k > 0 ? std::clamp(std::lround(k * 100), 1L, 65535L) : 0;
            p.pixels.push_back(uint8_t(v >> 8));  // PNG's 16-bit samples are big-endian
            p.pixels.push_back(uint8_t(v & 0xFF));
        }
    return p;
}

std::array<uint8_t, 3> false_colour_rgb(double albedo, double kelvin) {
    const bool known = kelvin > 0;
    // The ground: dark water blue; land green where dark (vegetation), tan as it brightens
    // (dry ground, desert), browner the warmer it is.
    const double land = smoothstep(6, 10, albedo);
    const double dry = std::max(smoothstep(18, 40, albedo), known ? 0.4 * smoothstep(295, 310, kelvin) : 0.0);
    const double sea_r = 10 + 2 * albedo, sea_g = 35 + 4 * albedo, sea_b = 95 + 6 * albedo;
    const double land_r = 50 + 130 * dry, land_g = 115 + 40 * dry, land_b = 45 + 60 * dry;
    double r = sea_r + land * (land_r - sea_r), g = sea_g + land * (land_g - sea_g),
           b = sea_b + land * (land_b - sea_b);
    // Cloud: bright and not warm (bright and hot is desert), or cold whatever its
    // brightness (thin cirrus, dusk); grey-white for low warm cloud, white for high cold
    // tops, a touch of blue for the coldest.
    const double bright = smoothstep(25, 55, albedo) * (known ? smoothstep(302, 285, kelvin) : 1.0);
    const double cold = known ? smoothstep(280, 250, kelvin) : 0.0;
    const double cloud = std::max(bright, cold);
    const double white = 195 + 60 * (known ? smoothstep(280, 230, kelvin) : 0.5);
    const double blue = known ? smoothstep(225, 205, kelvin) : 0.0;
    const double cr = white - 25 * blue, cg = white - 15 * blue, cb = std::min(255.0, white + 10 * blue);
    r += cloud * (cr - r), g += cloud * (cg - g), b += cloud * (cb - b);
    return {clamp8(r), clamp8(g), clamp8(b)};
}

Picture false_colour(const Picture& grid, const Calibration& c) {
    Picture p;
    p.width = kArea;
    p.height = grid.height;
    p.channels = 3;
    p.pixels.resize(size_t(kArea) * size_t(p.height) * 3);
    const int vis = kAreaStart[c.visible_side], thermal = kAreaStart[c.thermal_side];
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < kArea; ++x)
            put(p, x, y,
                false_colour_rgb(c.albedo[word(grid, vis + x, y)], c.kelvin[word(grid, thermal + x, y)]));
    return p;
}

void equalise_histogram(Picture& grid) {
    for (int start : kAreaStart) {
        std::array<long, 256> count{};
        for (int y = 0; y < grid.height; ++y)
            for (int x = start; x < start + kArea; ++x) ++count[word(grid, x, y)];
        std::array<uint8_t, 256> map{};
        long below = 0;
        const long total = long(kArea) * grid.height;
        long first = 0;
        for (long n : count)
            if (n) {
                first = n;
                break;
            }
        for (int v = 0; v < 256; ++v) {
            below += count[size_t(v)];
            map[size_t(v)] = total > first ? clamp8(255.0 * double(below - first) / double(total - first)) : 0;
        }
        for (int y = 0; y < grid.height; ++y)
            for (int x = start; x < start + kArea; ++x) word(grid, x, y) = map[word(grid, x, y)];
    }
}

void stretch_linear(Picture& grid) {
    for (int start : kAreaStart) {
        std::array<long, 256> count{};
        for (int y = 0; y < grid.height; ++y)
            for (int x = start; x < start + kArea; ++x) ++count[word(grid, x, y)];
        const long total = long(kArea) * grid.height, cut = total / 200;
        int lo = 0, hi = 255;
        for (long n = 0; lo < 255 && n + count[size_t(lo)] <= cut; ++lo) n += count[size_t(lo)];
        for (long n = 0; hi > 0 && n + count[size_t(hi)] <= cut; --hi) n += count[size_t(hi)];
        if (hi <= lo) continue;
        for (int y = 0; y < grid.height; ++y)
            for (int x = start; x < start + kArea; ++x)
                word(grid, x, y) = clamp8(255.0 * (word(grid, x, y) - lo) / (hi - lo));
    }
}

void denoise(Picture& grid) {
    const Picture in = grid;
    for (int start : kAreaStart)
        for (int y = 0; y < grid.height; ++y)
            for (int x = 0; x < kArea; ++x) {
                uint8_t v[9];
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        v[n++] = word(in, start + std::clamp(x + dx, 0, kArea - 1),
                                      std::clamp(y + dy, 0, grid.height - 1));
                std::nth_element(v, v + 4, v + 9);
                word(grid, start + x, y) = v[4];
            }
}

void turn_channels(Picture& grid) {
    const int h = grid.height, n = grid.channels;
    auto at = [&](int x, int y) { return grid.pixels.begin() + (long(y) * grid.width + x) * n; };
    for (int start : kAreaStart)
        for (int y = 0; y < (h + 1) / 2; ++y)
            for (int x = 0; x < kArea; ++x) {
                const int ty = h - 1 - y, tx = kArea - 1 - x;
                // The middle row of an odd height turns on itself: each pair once.
                if (ty == y && tx <= x) continue;
                std::swap_ranges(at(start + x, y), at(start + x, y) + n, at(start + tx, ty));
            }
}

Picture precipitation_overlay(const Picture& shown, const Picture& grid, const Calibration& c) {
    Picture p;
    p.width = grid.width;
    p.height = grid.height;
    p.channels = 3;
    p.pixels.reserve(shown.pixels.size() * 3);
    for (uint8_t v : shown.pixels) p.pixels.insert(p.pixels.end(), {v, v, v});
    const int thermal = kAreaStart[c.thermal_side];
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < kArea; ++x) {
            const double k = c.kelvin[word(grid, thermal + x, y)];
            if (k <= 0 || k - kZeroCelsius > kRainEdge) continue;
            const auto rgb = through(kRainStops, -(k - kZeroCelsius));
            for (int start : kAreaStart) put(p, start + x, y, rgb);
        }
    return p;
}

Picture crop_telemetry(const Picture& grid) {
    Picture p;
    p.width = 2 * kArea;
    p.height = grid.height;
    p.channels = grid.channels;
    for (int y = 0; y < grid.height; ++y)
        for (int start : kAreaStart) {
            const auto row = grid.pixels.begin() + (long(y) * grid.width + start) * grid.channels;
            p.pixels.insert(p.pixels.end(), row, row + long(kArea) * grid.channels);
        }
    return p;
}

}  // namespace pass2png
