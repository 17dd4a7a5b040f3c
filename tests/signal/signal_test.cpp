#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "signal/apt.h"
#include "signal/audio_file.h"
#include "signal/demod.h"
#include "signal/source.h"
#include "signal/synth.h"
#include "signal_fixtures.h"

namespace {

using signal_fixtures::pull_all;
using signal_fixtures::TempDir;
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
    TempDir dir;
    std::string path = dir.path + "/drift.wav";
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

// A 16-bit mono WAV header claiming `rate`, with a few samples after it.
void write_wav_header(const std::string& path, uint32_t rate) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + 64);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(64);
    b.resize(b.size() + 64, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

TEST(Sources, BadSettingsNameTheSettingAndWhy) {
    TempDir dir;
    std::string low = dir.path + "/low.wav", text = dir.path + "/text.wav",
                huge = dir.path + "/huge.wav", fifo = dir.path + "/fifo", error;
    ASSERT_TRUE(apt::write_wav_file(low, std::vector<float>(6000, 0.1f), 6000, error));
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not audio\n", f);
    std::fclose(f);
    write_wav_header(huge, 100000000);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string setting, why;
    } cases[] = {
        {"/no/such/file.wav", "cannot read"},
        {text, "cannot read"},
        {low, "below 8000 Hz"},
        {huge, "above 384000 Hz"},
        {"raw:/no/such/file", "cannot open"},
        {"raw:", "needs a file"},
        {"raw:" + dir.path, "not a regular file but a directory"},
        {"raw:/dev/zero", "not a regular file"},
        {"raw:" + fifo, "not a regular file"},
        {"pipe:abc", "sample rate"},
        {"pipe:4000", "below 8000 Hz"},
        {"pipe:9999999", "above 384000 Hz"},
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

TEST(Sources, RawReplaysAStoredCaptureByteForByte) {
    TempDir dir;
    std::string path = dir.path + "/replay.raw", error;
    std::vector<uint8_t> bytes(3 * apt::kLineSamples + 17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 300);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    for (bool locked : {false, true}) {
        auto source = apt::open_source("raw:" + path, error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(pull_all(*source, locked), bytes);
    }
}

// Run in a child started with descriptor 0 closed: the first file opened takes it.
TEST(Sources, PipeRefusesAStandardInputThatWasClosedAtStart) {
    if (!std::getenv("SIGNAL_TEST_STDIN_CLOSED")) GTEST_SKIP() << "run by the test below";
    int fd = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_EQ(fd, 0) << "descriptor 0 should have been free";
    std::string error;
    EXPECT_FALSE(apt::open_source("pipe:11025", error));
    EXPECT_EQ(error, "STATION_SIGNAL=pipe:11025: standard input is closed; pipe: reads the "
                     "audio from standard input");
}

TEST(Sources, PipeRefusesAClosedStandardInput) {
    if (std::getenv("SIGNAL_TEST_STDIN_CLOSED")) GTEST_SKIP();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(0);
        setenv("SIGNAL_TEST_STDIN_CLOSED", "1", 1);
        const char* args[] = {"test_signal",
                              "--gtest_filter=Sources.PipeRefusesAStandardInputThatWasClosedAtStart",
                              nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Closed now, in this process: refused as well.
    int saved = dup(0);
    ::close(0);
    std::string error;
    EXPECT_FALSE(apt::open_source("pipe:11025", error));
    dup2(saved, 0);
    ::close(saved);
    EXPECT_NE(error.find("standard input is closed"), std::string::npos) << error;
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
