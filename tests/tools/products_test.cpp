// The telemetry reader, the calibration and each product, on word grids made straight
// from the synthesiser's lines (no radio in between), so every level is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "pass2png/products/products.h"
#include "dsp/calibration.h"
#include "dsp/synth.h"
#include "dsp/telemetry.h"

namespace {

using namespace pass2png;
using apt::AvhrrChannel;

// `lines` lines of a pass with real telemetry, from line `first` on, on the word grid.
Picture grid_of(apt::SynthOptions o, long first, int lines) {
    o.real_telemetry = true;
    Picture p;
    p.width = 2080;
    p.height = lines;
    p.pixels.resize(size_t(2080) * size_t(lines));
    for (int y = 0; y < lines; ++y) apt::synth_line(o, first + y, &p.pixels[size_t(y) * 2080]);
    return p;
}

TEST(Telemetry, NamesEachChannelPairWhereverTheFrameStarts) {
    const AvhrrChannel pairs[][2] = {{AvhrrChannel::ch1, AvhrrChannel::ch4},
                                     {AvhrrChannel::ch2, AvhrrChannel::ch4},
                                     {AvhrrChannel::ch3a, AvhrrChannel::ch4},
                                     {AvhrrChannel::ch3b, AvhrrChannel::ch4},
                                     {AvhrrChannel::ch2, AvhrrChannel::ch5}};
    for (const auto& pair : pairs) {
        for (long first : {0L, 37L, 127L}) {
            apt::SynthOptions o;
            o.channel_a = pair[0];
            o.channel_b = pair[1];
            const Picture g = grid_of(o, first, 300);
            const apt::Telemetry t = apt::read_telemetry(g.pixels.data(), g.height);
            SCOPED_TRACE(std::string(apt::avhrr_channel_name(pair[0])) + "/" +
                         apt::avhrr_channel_name(pair[1]) + " from line " + std::to_string(first));
            ASSERT_TRUE(t.ok) << t.problem;
            EXPECT_EQ(t.channel[0], pair[0]);
            EXPECT_EQ(t.channel[1], pair[1]);
            EXPECT_EQ(t.phase, int((128 - first % 128) % 128));
            EXPECT_EQ(t.frames, (300 - t.phase) / 128);
            // The ideal grey scale reads back as counts, and the thermometers as sent.
            EXPECT_NEAR(t.count(t.wedge[0][3]), 512, 1);
            double prt[4];
            t.prt_counts(prt);
            EXPECT_NEAR(prt[2], o.prt, 4);
        }
    }
}

TEST(Telemetry, SaysWhyWhenAPassIsTooShortOrTooNoisy) {
    apt::SynthOptions o;
    Picture g = grid_of(o, 0, 100);
    apt::Telemetry t = apt::read_telemetry(g.pixels.data(), g.height);
    EXPECT_FALSE(t.ok);
    EXPECT_NE(t.problem.find("too short"), std::string::npos) << t.problem;

    // Noise on a signal a tenth as strong: the frames are there but cannot be read.
    g = grid_of(o, 0, 400);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 90);
    for (uint8_t& v : g.pixels) v = uint8_t(std::clamp(std::lround(115 + v / 10.0 + noise(rng)), 0L, 255L));
    t = apt::read_telemetry(g.pixels.data(), g.height);
    EXPECT_FALSE(t.ok);
    EXPECT_NE(t.problem.find("noisy"), std::string::npos) << t.problem;
}

TEST(Calibration, SatellitesAndTheirThermalChannels) {
    for (const char* name : {"19", "NOAA 19", "NOAA-19", "noaa19"}) EXPECT_EQ(apt::parse_satellite(name), 19) << name;
    EXPECT_EQ(apt::parse_satellite("NOAA 15"), 15);
    EXPECT_EQ(apt::parse_satellite("18"), 18);
    for (const char* name : {"17", "NOAA 20", "METEOR-M 2", "", "NOAA", "119"}) EXPECT_EQ(apt::parse_satellite(name), 0) << name;
    EXPECT_EQ(apt::satellite_name(18), "NOAA 18");

    for (int number : {15, 18, 19}) {
        const apt::SatelliteCoefficients& s = *apt::satellite_coefficients(number);
        const double prt[4] = {290, 290, 290, 290};
        const double bb = apt::blackbody_kelvin(s, prt);
        EXPECT_NEAR(bb, 291.5, 0.5) << number;  // the thermometers' d0 is near 276.6 K, d1 near 0.051
        for (AvhrrChannel ch : {AvhrrChannel::ch3b, AvhrrChannel::ch4, AvhrrChannel::ch5}) {
            SCOPED_TRACE(std::to_string(number) + " channel " + apt::avhrr_channel_name(ch));
            const apt::ThermalCalibration cal(*apt::thermal_coefficients(s, ch), 988, 380, bb);
            // The blackbody's own count reads as its temperature (the non-linear correction
            // is near zero there), space as far colder, and counts fall as scenes warm.
            EXPECT_NEAR(cal.kelvin(380), bb, 0.3);
            EXPECT_LT(cal.kelvin(900), bb - 30);
            EXPECT_GT(cal.kelvin(300), cal.kelvin(400));
            for (double k : {200.0, 250.0, 290.0, 310.0}) EXPECT_NEAR(cal.kelvin(cal.count(k)), k, 1e-6);
        }
        // Visible: about 0 % at the instrument's dark count, and the two gains meet.
        const apt::VisibleCoefficients* v = apt::visible_coefficients(s, AvhrrChannel::ch1);
        EXPECT_NEAR(apt::albedo_percent(v, 40), 0, 1.5);
        EXPECT_NEAR(apt::albedo_percent(v, v->cutoff - 1e-9), apt::albedo_percent(v, v->cutoff), 1.0);
    }
    EXPECT_FALSE(apt::thermal_coefficients(*apt::satellite_coefficients(19), AvhrrChannel::ch2));
}

class Products : public ::testing::Test {
  protected:
    apt::SynthOptions o;
    Picture grid = grid_of(o, 5, 260);
    Calibration cal = calibrate(grid, 19);
    double truth(int x, int y) const { return apt::synth_scene_kelvin(o, x, 5 + y); }
    static uint8_t at(const Picture& p, int x, int y, int c = 0) {
        return p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels) + size_t(c)];
    }
};

TEST_F(Products, TemperaturesAreTheScenes) {
    ASSERT_TRUE(cal.has_temperature()) << cal.problem;
    EXPECT_EQ(cal.channels(), "A=2 B=4");
    const Picture values = temperature_values(grid, cal);
    ASSERT_EQ(values.width, 909);
    ASSERT_EQ(values.depth, 16);
    double worst = 0;
    for (int y = 0; y < values.height; ++y)
        for (int x = 0; x < 909; ++x) {
            const size_t i = 2 * (size_t(y) * 909 + size_t(x));
            const double k = (values.pixels[i] * 256 + values.pixels[i + 1]) / 100.0;
            worst = std::max(worst, std::abs(k - truth(x, y)));
        }
    // One level of eight bits is 0.5 to 1.2 K of the thermal scale, warm to cold.
    EXPECT_LT(worst, 0.7);

    const Picture t = temperature_picture(grid, cal);
    ASSERT_EQ(t.channels, 3);
    ASSERT_EQ(t.width, 909 + 64);
    for (int x = 0; x < 909; x += 50) {
        const auto rgb = temperature_rgb(cal.kelvin[at(grid, 1126 + x, 100)] - 273.15);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(at(t, x, 100, c), rgb[size_t(c)]);
    }
    // The legend: warmest at the top, coldest at the bottom (room for half a label of
    // three lines, twice the size on a picture this tall, at each end).
    const auto top = temperature_rgb(40), bottom = temperature_rgb(-80);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(at(t, 909 + 10, 10, c), top[size_t(c)]);
        EXPECT_EQ(at(t, 909 + 10, t.height - 11, c), bottom[size_t(c)]);
    }
}

TEST_F(Products, NoTemperatureWithoutAThermalChannel) {
    o.channel_b = AvhrrChannel::ch2;
    const Calibration c = calibrate(grid_of(o, 0, 200), 19);
    EXPECT_FALSE(c.has_temperature());
    EXPECT_NE(c.problem.find("no thermal channel"), std::string::npos) << c.problem;
    // A back scan as cold as space is no calibration.
    o.channel_b = AvhrrChannel::ch4;
    o.back_scan = 980;
    const Calibration bad = calibrate(grid_of(o, 0, 200), 19);
    EXPECT_NE(bad.problem.find("calibration failed"), std::string::npos) << bad.problem;
}

TEST_F(Products, FalseColourPaletteSeparatesSeaLandAndCloud) {
    const auto sea = false_colour_rgb(3, 288), land = false_colour_rgb(14, 292),
               desert = false_colour_rgb(45, 310), cloud = false_colour_rgb(70, 230),
               low_cloud = false_colour_rgb(50, 278);
    EXPECT_GT(sea[2], sea[0] + 60);                            // blue
    EXPECT_GT(land[1], land[0] + 40);                          // green
    EXPECT_GT(land[1], land[2] + 40);
    EXPECT_GT(desert[0], desert[2] + 50);                      // tan, not cloud
    EXPECT_GT(std::min({cloud[0], cloud[1], cloud[2]}), 235);  // white
    EXPECT_LT(low_cloud[0], cloud[0]);                         // greyer when warm
    EXPECT_LT(std::abs(low_cloud[0] - low_cloud[2]), 20);
    // Cold tops are cloud even when the visible is dark (thin cirrus, dusk).
    EXPECT_GT(false_colour_rgb(5, 225)[0], 150);

    const Picture f = false_colour(grid, cal);
    ASSERT_EQ(f.width, 909);
    const auto rgb = false_colour_rgb(cal.albedo[at(grid, 86 + 300, 40)], cal.kelvin[at(grid, 1126 + 300, 40)]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(at(f, 300, 40, c), rgb[size_t(c)]);
}

TEST_F(Products, TurnKeepsSyncAndTelemetryInPlace) {
    Picture turned = grid;
    turn_channels(turned);
    const int h = grid.height;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < 2080; ++x) {
            const int area = x >= 1126 && x < 2035 ? 1126 : x >= 86 && x < 995 ? 86 : -1;
            if (area < 0)
                ASSERT_EQ(at(turned, x, y), at(grid, x, y));
            else
                ASSERT_EQ(at(turned, 2 * area + 908 - x, h - 1 - y), at(grid, x, y));
        }
    Picture odd = grid_of(o, 0, 7), again = odd;
    turn_channels(again);
    turn_channels(again);
    EXPECT_EQ(again.pixels, odd.pixels);
}

TEST_F(Products, EnhancementsWorkOnEachPictureAreaAlone) {
    Picture eq = grid, st = grid;
    equalise_histogram(eq);
    stretch_linear(st);
    for (int y = 0; y < grid.height; y += 7) {
        for (int x : {0, 10, 50, 1000, 1040, 1100, 2050}) {  // sync, space, telemetry
            EXPECT_EQ(at(eq, x, y), at(grid, x, y));
            EXPECT_EQ(at(st, x, y), at(grid, x, y));
        }
        // Order is kept within an area.
        for (int x = 87; x < 995; x += 13)
            if (at(grid, x, y) < at(grid, x - 1, y)) {
                EXPECT_LE(at(eq, x, y), at(eq, x - 1, y));
                EXPECT_LE(at(st, x, y), at(st, x - 1, y));
            }
    }
    // Equalised: spread over the whole range; stretched: the full range.
    std::vector<uint8_t> b;
    uint8_t lo = 255, hi = 0;
    for (int y = 0; y < grid.height; ++y)
        for (int x = 1126; x < 2035; ++x) {
            b.push_back(at(eq, x, y));
            lo = std::min(lo, at(st, x, y));
            hi = std::max(hi, at(st, x, y));
        }
    std::sort(b.begin(), b.end());
    EXPECT_LT(b[b.size() / 10], 40);
    EXPECT_GT(b[b.size() * 9 / 10], 215);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);

    // Denoise: a lone bright word goes, an edge stays.
    Picture d = grid;
    for (int y = 0; y < d.height; ++y)
        for (int x = 86; x < 995; ++x) d.pixels[size_t(y) * 2080 + size_t(x)] = x < 500 ? 40 : 200;
    d.pixels[size_t(100) * 2080 + 300] = 255;
    denoise(d);
    EXPECT_EQ(at(d, 300, 100), 40);
    EXPECT_EQ(at(d, 499, 100), 40);
    EXPECT_EQ(at(d, 500, 100), 200);
    EXPECT_EQ(at(d, 20, 100), at(grid, 20, 100));
}

TEST_F(Products, PrecipitationAndCrop) {
    const Picture p = precipitation_overlay(grid, grid, cal);
    ASSERT_EQ(p.channels, 3);
    int painted = 0;
    for (int y = 0; y < grid.height; y += 2)
        for (int x = 0; x < 909; x += 3) {
            const bool cold = truth(x, y) < 273.15 - 30 - 1, warm = truth(x, y) > 273.15 - 30 + 1;
            const bool grey_a = at(p, 86 + x, y, 0) == at(p, 86 + x, y, 1) && at(p, 86 + x, y, 1) == at(p, 86 + x, y, 2);
            const bool grey_b = at(p, 1126 + x, y, 0) == at(p, 1126 + x, y, 1) && at(p, 1126 + x, y, 1) == at(p, 1126 + x, y, 2);
            if (cold) {
                EXPECT_TRUE(!grey_a && !grey_b) << x << "," << y;
            }
            if (warm) {
                EXPECT_TRUE(grey_a && grey_b && at(p, 86 + x, y) == at(grid, 86 + x, y)) << x << "," << y;
            }
            painted += cold;
        }
    EXPECT_GT(painted, 50);  // the scene has cold tops to paint

    const Picture c = crop_telemetry(grid);
    ASSERT_EQ(c.width, 1818);
    for (int y = 0; y < grid.height; y += 9) {
        EXPECT_EQ(at(c, 0, y), at(grid, 86, y));
        EXPECT_EQ(at(c, 908, y), at(grid, 994, y));
        EXPECT_EQ(at(c, 909, y), at(grid, 1126, y));
        EXPECT_EQ(at(c, 1817, y), at(grid, 2034, y));
    }
}

}  // namespace
