#include <gtest/gtest.h>

#include <cstdio>

#include "signal/apt.h"
#include "signal/audio_file.h"
#include "signal/demod.h"
#include "signal/source.h"
#include "signal/synth.h"
#include "signal_fixtures.h"

namespace {

using signal_fixtures::pull_all;
using signal_fixtures::temp_path;
using signal_fixtures::through_pipe;

TEST(Synth, NoaaLineFormat) {
    apt::SynthOptions o;
    std::vector<uint8_t> w(apt::kWordsPerLine);
    // Lines 16..23 carry the third grey wedge; lines 0 and 1 of a minute the marker.
    apt::synth_line(o, 16, w.data());
    const uint8_t sync_a[] = {0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(sync_a), std::end(sync_a), w.begin()));
    const uint8_t sync_b[] = {0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(sync_b), std::end(sync_b), w.begin() + apt::noaa::kSyncB));
    EXPECT_EQ(w[apt::noaa::kSpaceA], 0);
    EXPECT_EQ(w[apt::noaa::kSpaceB], 255);
    EXPECT_EQ(w[apt::noaa::kTelemetryA], 95);
    EXPECT_EQ(w[apt::noaa::kTelemetryB + 44], 95);
    apt::synth_line(o, 120, w.data());
    EXPECT_EQ(w[apt::noaa::kSpaceA], 255) << "minute marker";
    EXPECT_EQ(w[apt::noaa::kSpaceB], 0);
    apt::synth_line(o, 15 * 8, w.data());  // wedge 16 identifies the channel
    EXPECT_EQ(w[apt::noaa::kTelemetryA], 63);
    EXPECT_EQ(w[apt::noaa::kTelemetryB], 127);
}

TEST(Synth, SceneIsDeterministicPerSeedAndHasLandSeaAndCloud) {
    apt::SynthOptions a;
    a.lines = 40;
    apt::SynthOptions b = a;
    b.seed = 2;
    EXPECT_EQ(apt::synth_ideal_samples(a), apt::synth_ideal_samples(a));
    EXPECT_NE(apt::synth_ideal_samples(a), apt::synth_ideal_samples(b));
    // Over a pass the visible channel shows dark sea, mid land and bright cloud.
    a.lines = 600;
    int hist[3] = {};
    std::vector<uint8_t> w(apt::kWordsPerLine);
    for (long line = 0; line < a.lines; line += 10) {
        apt::synth_line(a, line, w.data());
        for (int x = 0; x < apt::noaa::kPictureWords; ++x) {
            uint8_t v = w[apt::noaa::kChannelA + x];
            ++hist[v < 50 ? 0 : v < 170 ? 1 : 2];
        }
    }
    for (int k = 0; k < 3; ++k) EXPECT_GT(hist[k], 60 * 909 / 20) << "class " << k;
}

TEST(Demod, PhaseLockFollowsTheRecordingsLineRate) {
    apt::SynthOptions o;
    o.lines = 30;
    o.drift = 800;  // lines 1.9 samples short: sync A walks across the picture
    std::string path = temp_path("drift.wav");
    std::string error;
    ASSERT_TRUE(apt::write_wav_file(path, apt::synth_audio(o, 11025), 11025, error)) << error;
    for (bool locked : {false, true}) {
        auto source = apt::open_source(path, error);
        ASSERT_TRUE(source) << error;
        std::vector<uint8_t> s = pull_all(*source, locked);
        // Where sync A's first rising edge falls in line 1 and line 28.
        auto edge = [&](size_t line) {
            size_t i = line * apt::kLineSamples - 80;
            while (s[i] >= 64) ++i;
            while (s[i] <= 192) ++i;
            return static_cast<long>(i - line * apt::kLineSamples);
        };
        long walk = edge(1) - edge(28);
        if (locked)
            EXPECT_LE(std::abs(walk), 1);
        else
            EXPECT_NEAR(static_cast<double>(walk), 27 * 2400 * 800e-6, 2.0);
    }
}

TEST(Sources, BadSettingsNameTheSettingAndWhy) {
    std::string low = temp_path("low.wav"), text = temp_path("text.wav"), error;
    ASSERT_TRUE(apt::write_wav_file(low, std::vector<float>(6000, 0.1f), 6000, error));
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not audio\n", f);
    std::fclose(f);
    const struct {
        std::string setting, why;
    } cases[] = {
        {"/no/such/file.wav", "cannot read"},
        {text, "cannot read"},
        {low, "below 8000 Hz"},
        {"raw:/no/such/file", "cannot open"},
        {"raw:", "needs a file"},
        {"pipe:abc", "sample rate"},
        {"pipe:4000", "below 8000 Hz"},
        {"synth:goes", "unknown synthetic format"},
        {"synth:noaa,lines=x", "NAME=NUMBER"},
        {"synth:noaa,phase=2400", "out of range"},
        {"synth:meteor,speed=3", "unknown option"},
    };
    for (const auto& c : cases) {
        auto s = apt::open_source(c.setting, error);
        EXPECT_FALSE(s) << c.setting;
        EXPECT_EQ(error.rfind("STATION_SIGNAL=" + c.setting + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(apt::open_source("none", error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(apt::open_source("synth:meteor,lines=3,noise=0.1,drift=-20,seed=4", error));
}

TEST(Sources, PipePhaseLockSettlesOnTheLineRate) {
    apt::SynthOptions o;
    o.lines = 120;
    o.drift = -600;  // lines 1.44 samples long
    std::vector<uint8_t> s = through_pipe(apt::synth_audio(o, 11025), 11025, true);
    // Sync A's first rising edge, line by line, once the lock has had a minute to settle.
    auto edge = [&](size_t line) {
        size_t i = line * apt::kLineSamples - 120;
        while (s[i] >= 64) ++i;
        while (s[i] <= 192) ++i;
        return static_cast<long>(i - line * apt::kLineSamples);
    };
    ASSERT_GT(s.size(), 119u * apt::kLineSamples);
    EXPECT_LE(std::abs(edge(118) - edge(98)), 2) << "unlocked it would walk 29 samples";
}

}  // namespace
