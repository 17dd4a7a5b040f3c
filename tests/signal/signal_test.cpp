#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "searches.h"
#include "signal/apt.h"
#include "signal/audio_file.h"
#include "signal/demod.h"
#include "signal/source.h"
#include "signal/synth.h"

namespace {

// Where sync A begins in a stream that starts `phase` samples into a line.
size_t first_sync_a(int phase) {
    return phase == 0 ? 0 : apt::kLineSamples - phase;
}

std::vector<uint8_t> pull_all(apt::SampleSource& source, bool locked = false) {
    std::vector<uint8_t> out;
    uint8_t v;
    while (source.next(locked, true, v) == apt::Pull::Sample) out.push_back(v);
    return out;
}

double correlation(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t n) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Every line's sync A resolved as the line search needs it: seven rising edges.
void expect_sync_resolved(const std::vector<uint8_t>& s, size_t first) {
    int lines = 0;
    for (size_t at = first; at + 40 < s.size(); at += apt::kLineSamples, ++lines)
        EXPECT_EQ(searches::sync_a_edges(s, at, at + 10), 7) << "line at sample " << at;
    EXPECT_GT(lines, 3);
}

std::string temp_path(const std::string& name) {
    return testing::TempDir() + name;
}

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

TEST(Synth, LengthPhaseAndTheLineSearch) {
    for (int phase : {0, 700, 2399}) {
        apt::SynthOptions o;
        o.lines = 5;
        o.phase = phase;
        std::vector<uint8_t> s = apt::synth_ideal_samples(o);
        EXPECT_EQ(s.size(), 5u * apt::kLineSamples);
        size_t sync = first_sync_a(phase);
        long lock = searches::noaa_wavelock(s);
        // The first rising edge is sample 5 of sync A; the search reads 29 samples more
        // for the burst, 10 to check and 20 to skip.
        EXPECT_EQ(lock, static_cast<long>(sync + 65)) << "phase " << phase;
        expect_sync_resolved(s, sync);
    }
}

TEST(Synth, NoisyPassStillLocks) {
    apt::SynthOptions o;
    o.lines = 10;
    o.noise = 0.04;
    std::vector<uint8_t> s = apt::synth_ideal_samples(o);
    EXPECT_EQ(searches::noaa_wavelock(s), 65);
}

TEST(Synth, MeteorLinesGiveTenBrightToDarkEdgesEachLine) {
    apt::SynthOptions o;
    o.format = apt::SynthFormat::Meteor;
    o.lines = 6;
    o.phase = 1000;
    o.noise = 0.02;
    std::vector<uint8_t> s = apt::synth_ideal_samples(o);
    long streak = searches::meteor_streak(s);
    // Ten edges of the first whole line's train, which starts at 1400 + 60.
    EXPECT_NEAR(static_cast<double>(streak), 1460 + 9 * 12 + 8 + 1, 1.0);
    EXPECT_EQ(searches::noaa_wavelock(s), -1) << "a METEOR line is not a NOAA line";
}

class RoundTrip : public testing::TestWithParam<int> {};

TEST_P(RoundTrip, WavDemodulatesToTheIdealSamples) {
    const int rate = GetParam();
    apt::SynthOptions o;
    o.lines = 12;
    o.phase = 333;
    o.noise = 0.01;
    o.seed = 9;
    std::string path = temp_path("roundtrip" + std::to_string(rate) + ".wav");
    std::string error;
    ASSERT_TRUE(apt::write_wav_file(path, apt::synth_audio(o, rate), rate, error)) << error;
    auto source = apt::open_source(path, error);
    ASSERT_TRUE(source) << error;
    std::vector<uint8_t> got = pull_all(*source);
    o.noise = 0;
    std::vector<uint8_t> ideal = apt::synth_ideal_samples(o);
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(ideal.size()), 2.0);
    EXPECT_GT(correlation(got, ideal, std::min(got.size(), ideal.size())), 0.97);
    expect_sync_resolved(got, first_sync_a(o.phase));
    long lock = searches::noaa_wavelock(got);
    EXPECT_GE(lock, 0);
    EXPECT_EQ((lock + o.phase) % apt::kLineSamples, 65);
}

INSTANTIATE_TEST_SUITE_P(Rates, RoundTrip, testing::Values(11025, 20800, 48000));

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

// Feeds audio as signed 16-bit little-endian PCM to a pipe: source on standard input.
std::vector<uint8_t> through_pipe(const std::vector<float>& audio, int rate, bool locked,
                                  bool virtual_time = false) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    std::string error;
    auto source = apt::open_source("pipe:" + std::to_string(rate), error, virtual_time);
    EXPECT_TRUE(source) << error;
    std::thread writer([&] {
        std::vector<uint8_t> bytes;
        for (float v : audio) {
            auto s = static_cast<int16_t>(std::lround(v * 32767));
            bytes.push_back(static_cast<uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
        // Odd-sized writes: a sample may be split across two reads.
        for (size_t i = 0; i < bytes.size(); i += 1001)
            if (write(fds[1], bytes.data() + i, std::min<size_t>(1001, bytes.size() - i)) <= 0)
                break;
        close(fds[1]);
    });
    // A machine in virtual time may not read for a while: the pipe must wait for it.
    if (virtual_time) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint8_t> got = source ? pull_all(*source, locked) : std::vector<uint8_t>();
    writer.join();
    dup2(saved, 0);
    close(saved);
    return got;
}

TEST(Sources, PipeDemodulatesSigned16BitMonoLosesNothingAndEnds) {
    apt::SynthOptions o;
    o.lines = 150;  // more than the minute a pipe may run ahead
    std::vector<uint8_t> got = through_pipe(apt::synth_audio(o, 8000), 8000, false, true);
    std::vector<uint8_t> ideal = apt::synth_ideal_samples(o);
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(ideal.size()), 2.0);
    EXPECT_GT(correlation(got, ideal, std::min(got.size(), ideal.size())), 0.95);
    // The slow gain has settled after a few lines; from then the search finds sync A.
    EXPECT_EQ(searches::noaa_wavelock(got, 4 * 2400), 4 * 2400 + 65);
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
