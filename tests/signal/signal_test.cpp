#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/pass_levels.h"
#include "dsp/synth.h"
#include "internal.h"
#include "signal_fixtures.h"
#include "sources/audio_file.h"
#include "sources/source.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using signal_fixtures::pull_all;
using signal_fixtures::through_pipe;
using support::TempDir;
namespace fs = std::filesystem;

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
    TempDir dir("signal");
    std::string path = dir.str() + "/drift.wav";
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

// The carrier loop on a steady subcarrier off its nominal 2400 Hz, as a recorder's speed
// error puts it, and on one that sweeps through it: once settled, all of it is in phase
// (the envelope steady, the quadrature near nothing), at every kind of input rate.
TEST(Demod, TheCarrierLoopLocksOnAnOffsetSubcarrierAndFollowsASweep) {
    const struct {
        int rate;
        double offset_hz;  // at the start
        double sweep_hz;   // over the ten seconds
    } cases[] = {{11025, 0, 0},    {11025, 6, 0},  {11025, -6, 0}, {11025, -4, 8},
                 {48000, 5, 0},    {48000, 4, -8}, {8000, -5, 0},  {8000, -4, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, offset " + std::to_string(c.offset_hz) +
                     ", sweep " + std::to_string(c.sweep_hz));
        constexpr double kSeconds = 10, kAmplitude = 0.5;
        std::vector<float> audio(static_cast<size_t>(kSeconds * c.rate));
        for (size_t i = 0; i < audio.size(); ++i) {
            const double t = static_cast<double>(i) / c.rate;
            const double hz = apt::kSubcarrierHz + c.offset_hz + 0.5 * c.sweep_hz * t / kSeconds;
            audio[i] = static_cast<float>(kAmplitude * std::sin(2 * M_PI * hz * t + 0.7));
        }
        apt::Demodulator d(c.rate);
        std::vector<float> env, quad;
        d.process(audio.data(), audio.size(), env, quad);
        d.flush(env, quad);
        ASSERT_EQ(env.size(), static_cast<size_t>(kSeconds * apt::kSampleRate));
        // Settled within half a second; the filter's edge at the end of the audio left out.
        double lo = 1e9, hi = -1e9, worst_quad = 0;
        for (size_t i = apt::kSampleRate / 2; i + 100 < env.size(); ++i) {
            ASSERT_TRUE(std::isfinite(env[i]) && std::isfinite(quad[i])) << "at " << i;
            lo = std::min<double>(lo, env[i]);
            hi = std::max<double>(hi, env[i]);
            worst_quad = std::max<double>(worst_quad, std::abs(quad[i]));
        }
        EXPECT_GT(lo, 0.0);
        EXPECT_LT((hi - lo) / hi, 0.01) << "the envelope wanders: " << lo << " .. " << hi;
        EXPECT_LT(worst_quad / hi, 0.02) << "out of phase";
    }
}

// A recording is demodulated on two threads (the filter on one, the carrier loop and the
// levels on the other) in blocks of its own size: the same samples as in one piece.
TEST(Sources, ARecordingGivesWhatItsAudioDemodulatedInOnePieceGives) {
    TempDir dir("signal");
    apt::SynthOptions o;
    o.lines = 24;
    o.noise = 0.1;
    o.drift = 300;
    for (int rate : {8000, 11025}) {
        SCOPED_TRACE(rate);
        const std::string path = (dir / ("pass" + std::to_string(rate) + ".wav")).string();
        std::string error;
        ASSERT_TRUE(apt::write_wav_file(path, apt::synth_audio(o, rate), rate, error)) << error;
        std::vector<float> audio;
        int read_rate = 0;
        ASSERT_TRUE(apt::read_audio_file(path, audio, read_rate, error)) << error;
        auto source = apt::open_audio_file_source(path, error);
        ASSERT_TRUE(source) << error;
        const std::vector<uint8_t> want = apt::recording_to_samples(audio, rate);
        ASSERT_GT(want.size(), 20u * apt::kLineSamples);
        EXPECT_EQ(pull_all(*source), want);
    }
}

// Where sync A begins in each line of a noise-free stream, from half a line before the
// line's start to half a line after: the first of seven rising edges (below 64, then
// above 192) within 34 samples, which sync B's wider pulses never make; 9999 for none.
std::vector<long> sync_edges(const std::vector<uint8_t>& s) {
    constexpr long kHalf = apt::kLineSamples / 2;
    std::vector<long> out;
    for (size_t line = 1; (line + 1) * apt::kLineSamples < s.size(); ++line) {
        const long base = static_cast<long>(line * apt::kLineSamples);
        std::vector<long> rises;
        bool low = false;
        for (long i = base - kHalf; i < base + kHalf; ++i) {
            if (s[i] < 64) low = true;
            if (s[i] > 192 && low) {
                rises.push_back(i - base);
                low = false;
            }
        }
        long found = 9999;
        for (size_t k = 0; k + 6 < rises.size() && found == 9999; ++k)
            if (rises[k + 6] - rises[k] < 34) found = rises[k];
        out.push_back(found);
    }
    return out;
}

TEST(Synth, DopplerSwingsTheLineRateOverThePassAndBackAndTheLockedClockIgnoresIt) {
    apt::SynthOptions o;
    o.lines = 600;
    o.doppler = 100;
    // The lines run early until the middle, by the integral of the rate's excess there,
    // width * (sqrt(10) - 1) / g(3) * 100 ppm with width 50 s (a sixth of the pass), then
    // fall back as the rate drops below the nominal, arriving on time at the end.
    const double mid = 50.0 * (std::sqrt(10.0) - 1.0) / (3.0 / std::sqrt(10.0)) * 100e-6;
    EXPECT_NEAR(apt::synth_doppler_time(o, 150.0) - 150.0, mid, 1e-9);
    EXPECT_NEAR(apt::synth_doppler_time(o, 300.0), 300.0, 1e-9);
    EXPECT_NEAR(apt::synth_doppler_time(o, 310.0), 310.0 - 10.0 * 100e-6, 1e-9)
        << "held at the end's rate";
    std::vector<long> e = sync_edges(apt::synth_ideal_samples(o));
    ASSERT_GE(e.size(), 590u);
    EXPECT_NEAR(e[0] - e[299], mid * apt::kSampleRate, 1.5);
    EXPECT_NEAR(e[0], e[597], 1.5);
    // Rising fastest at the start, flat at the middle.
    EXPECT_GT(e[0] - e[50], 2 * (e[250] - e[299]));

    auto locked = apt::make_synth_source(o);
    EXPECT_EQ(sync_edges(pull_all(*locked, true)), std::vector<long>(e.size(), e[0]));
    o.doppler = 0;
    EXPECT_EQ(apt::synth_doppler_time(o, 123.4), 123.4);
}

// A recording whose line rate differs from the nominal one the card's clock starts at,
// with sync A bursts blotted out where `missing(line)` says (after the first lines, where
// the lock is found on a row of bursts), read locked: once the loop has pulled in, the
// bursts land at one place of the card's lines however many are
// missing (unlocked, 300 ppm would walk them 0.7 samples a line).
TEST(Demod, TheCardsLockHoldsThroughMissingBurstsAndFollowsTheRate) {
    struct Case {
        const char* what;
        double drift;
        bool (*missing)(long);
    };
    const Case cases[] = {
        {"every burst", 300, [](long) { return false; }},
        {"every other burst", 300, [](long l) { return l > 20 && l % 2 == 1; }},
        {"16 in a row", 300, [](long l) { return l >= 80 && l < 96; }},
        {"16 in a row, slow lines", -300, [](long l) { return l >= 80 && l < 96; }},
        // Past the point where the card gives up and searches whole lines again.
        {"40 in a row", 300, [](long l) { return l >= 80 && l < 120; }},
    };
    for (const Case& c : cases) {
        apt::SynthOptions o;
        o.lines = 200;
        o.drift = c.drift;
        std::vector<uint8_t> s = apt::recording_to_samples(apt::synth_audio(o, 11025), 11025);
        // Line l of the pass starts at this sample of the unlocked stream.
        auto start = [&](long l) { return static_cast<long>(l * 2400.0 / (1.0 + o.drift * 1e-6)); };
        for (long l = 1; l < o.lines; ++l)
            if (c.missing(l))
                std::fill(s.begin() + start(l) - 8, s.begin() + start(l) + 60, uint8_t{128});
        auto source = apt::make_buffer_source(s, apt::kLineSamples);
        std::vector<long> e = sync_edges(pull_all(*source, true));
        ASSERT_GT(e.size(), 180u) << c.what;
        // Where a burst is present, once the loop has pulled in.
        std::vector<long> seen;
        for (size_t k = 60; k < e.size(); ++k)
            if (e[k] != 9999) seen.push_back(e[k]);
        EXPECT_GT(seen.size(), 60u) << c.what;
        auto [lo, hi] = std::minmax_element(seen.begin(), seen.end());
        EXPECT_LE(*hi - *lo, 1) << c.what;
    }
}

// A 16-bit mono WAV header claiming `rate`, with a few samples after it.
void write_wav_header(const std::string& path, uint32_t rate) {
    std::vector<uint8_t> b;
    b.reserve(44 + 64);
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
    ASSERT_TRUE(support::write_bytes(path, b));
}

TEST(Sources, BadSettingsNameTheSettingAndWhy) {
    TempDir dir("signal");
    std::string low = dir.str() + "/low.wav", text = dir.str() + "/text.wav",
                huge = dir.str() + "/huge.wav", fifo = dir.str() + "/fifo", error;
    ASSERT_TRUE(apt::write_wav_file(low, std::vector<float>(6000, 0.1f), 6000, error));
    ASSERT_TRUE(support::write_text(text, "not audio\n"));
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
        {"raw:" + dir.str(), "not a regular file but a directory"},
        {"raw:/dev/zero", "not a regular file"},
        {"raw:" + fifo, "not a regular file"},
        {"pipe:abc", "sample rate"},
        {"pipe:4000", "below 8000 Hz"},
        {"pipe:9999999", "above 384000 Hz"},
        {"synth:goes", "unknown synthetic format"},
        {"synth:noaa,lines=x", "NAME=NUMBER"},
        {"synth:noaa,phase=2400", "out of range"},
        {"synth:noaa,doppler=20000", "out of range"},
        {"synth:meteor,speed=3", "unknown option"},
        {"synth:noaa,channel_a=6", "names no channel"},
        {"synth:noaa,sat=17", "out of range"},
        {"synth:noaa,sat=1e101", "out of range"},  // no int holds it
        {"synth:noaa,space=2000", "out of range"},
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
    apt::SynthOptions o;
    EXPECT_TRUE(apt::parse_synth_options("noaa,channel_a=3b,channel_b=5,sat=15,prt=300,back_scan=400,space=970", o, error)) << error;
    EXPECT_TRUE(o.real_telemetry);
    EXPECT_EQ(o.channel_a, apt::AvhrrChannel::ch3b);
    EXPECT_EQ(o.channel_b, apt::AvhrrChannel::ch5);
    EXPECT_EQ(o.satellite, 15);
    EXPECT_EQ(o.prt + o.back_scan + o.space, 300 + 400 + 970);
}

TEST(Sources, RawReplaysAStoredCaptureByteForByte) {
    TempDir dir("signal");
    std::string path = dir.str() + "/replay.raw", error;
    std::vector<uint8_t> bytes(3 * apt::kLineSamples + 17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 300);
    ASSERT_TRUE(support::write_bytes(path, bytes));
    for (bool locked : {false, true}) {
        auto source = apt::open_source("raw:" + path, error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(pull_all(*source, locked), bytes);
    }
}

// The card takes samples in runs: a run must give exactly what as many single reads give,
// wherever the runs fall, the lock changes and the stream ends.
TEST(Sources, ReadsInRunsGiveWhatSingleReadsGive) {
    TempDir dir("signal");
    std::string path = (dir / "runs.raw").string(), error;
    std::vector<uint8_t> bytes(3 * apt::kLineSamples + 17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 100);
    ASSERT_TRUE(support::write_bytes(path, bytes));
    auto make = [&](int kind) -> std::unique_ptr<apt::SampleSource> {
        switch (kind) {
            case 0:
                return apt::make_buffer_source(bytes);
            case 1:
                return apt::make_buffer_source(bytes, 2403.5);
            case 2:
                return apt::open_source("raw:" + path, error);
            default:
                return apt::open_source("synth:noaa,lines=2,noise=0.1,seed=3", error);
        }
    };
    const size_t runs[] = {1, 7, 333, 4096, 0, 50};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        auto one = make(kind), many = make(kind);
        ASSERT_TRUE(one && many) << error;
        // The lock goes on and off between runs, so a buffer's step leaves it between
        // whole samples too.
        std::vector<uint8_t> singly, in_runs;
        apt::Pull stop = apt::Pull::Sample;
        for (size_t r = 0; stop == apt::Pull::Sample; ++r) {
            const bool locked = (r / 3) % 2 == 1;
            const size_t n = runs[r % std::size(runs)];
            std::vector<uint8_t> got(n);
            const size_t k = many->read(locked, true, got.data(), n, stop);
            ASSERT_LE(k, n);
            if (k < n) {
                EXPECT_EQ(stop, apt::Pull::End);
            }
            in_runs.insert(in_runs.end(), got.begin(), got.begin() + static_cast<long>(k));
            for (size_t i = 0; i < k; ++i) {
                uint8_t v = 0;
                ASSERT_EQ(one->next(locked, true, v), apt::Pull::Sample);
                singly.push_back(v);
            }
            if (stop == apt::Pull::End) {
                uint8_t v = 0;
                EXPECT_EQ(one->next(locked, true, v), apt::Pull::End);
            }
        }
        EXPECT_EQ(in_runs, singly);
        EXPECT_GT(in_runs.size(), size_t{1000});
    }
}

// Run by the test below, in a child started with descriptor 0 closed: the first file
// opened takes it. Anywhere else it has nothing to look at.
TEST(Sources, PipeRefusesAStandardInputThatWasClosedAtStart) {
    if (!std::getenv("STATION_TEST_STDIN_CLOSED"))
        GTEST_SKIP() << "run by PipeRefusesAClosedStandardInput";
    int fd = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_EQ(fd, 0) << "descriptor 0 should have been free";
    std::string error;
    EXPECT_FALSE(apt::open_source("pipe:11025", error));
    EXPECT_EQ(error,
              "STATION_SIGNAL=pipe:11025: standard input is closed; pipe: reads the "
              "audio from standard input");
    // A status of its own, so that a child which ran nothing cannot pass.
    if (!HasFailure()) _exit(42);
}

TEST(Sources, PipeRefusesAClosedStandardInput) {
    const support::RunResult child = support::run(
        {.program = "/proc/self/exe",
         .args = {"--gtest_filter=Sources.PipeRefusesAStandardInputThatWasClosedAtStart"},
         .env = {"STATION_TEST_STDIN_CLOSED=1"},
         .input_closed = true});
    EXPECT_EQ(child.status, 42) << child.out << child.err;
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

namespace {

std::vector<uint8_t> through_file(const std::vector<float>& audio, int rate, std::string* err) {
    TempDir dir("signal");
    std::string path = dir.str() + "/pass.wav", error;
    EXPECT_TRUE(apt::write_wav_file(path, audio, rate, error)) << error;
    testing::internal::CaptureStderr();
    auto source = apt::open_source(path, error);
    std::string said = testing::internal::GetCapturedStderr();
    if (err) *err = said;
    EXPECT_TRUE(source) << error;
    return source ? pull_all(*source) : std::vector<uint8_t>();
}

std::vector<float> white_noise(int rate, double seconds, double sd, uint32_t seed) {
    std::vector<float> v(static_cast<size_t>(rate * seconds));
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (float& s : v) {
        // Sum of uniforms: near enough to Gaussian for a receiver's hiss.
        double acc = 0;
        for (int k = 0; k < 4; ++k) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            acc += static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
        }
        s = static_cast<float>(std::clamp(acc * sd * 1.732, -1.0, 1.0));
    }
    return v;
}

// A recording longer than the samples kept in memory goes on through a working file that
// has no name: the same samples, locked or not, squelched or not, and nothing left behind.
TEST(Sources, ARecordingBeyondTheMemoryBoundPlaysTheSameThroughAWorkingFile) {
    TempDir dir("signal");
    const fs::path work = dir / "tmp";
    fs::create_directory(work);
    apt::SynthOptions o;
    o.lines = 30;
    o.drift = 300;
    o.noise = 0.1;
    const std::string pass = (dir / "pass.wav").string(), noise = (dir / "noise.wav").string();
    std::string error;
    ASSERT_TRUE(apt::write_wav_file(pass, apt::synth_audio(o, 11025), 11025, error)) << error;
    ASSERT_TRUE(apt::write_wav_file(noise, white_noise(11025, 20, 0.3, 5), 11025, error)) << error;
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", work.c_str(), 1);
    for (const std::string& path : {pass, noise}) {
        for (bool locked : {false, true}) {
            SCOPED_TRACE(path + (locked ? ", locked" : ""));
            auto in_memory = apt::open_audio_file_source(path, error);
            ASSERT_TRUE(in_memory) << error;
            auto spilled = apt::open_audio_file_source(path, error, 3 * apt::kLineSamples);
            ASSERT_TRUE(spilled) << error;
            const std::vector<uint8_t> want = pull_all(*in_memory, locked);
            ASSERT_GT(want.size(), 10u * apt::kLineSamples);
            EXPECT_EQ(pull_all(*spilled, locked), want);
            EXPECT_EQ(spilled->status().length, in_memory->status().length);
            EXPECT_TRUE(fs::is_empty(work)) << "the working file has no name";
        }
    }
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// Mean and spread of channel A's picture over lines [from, to) of a stream that starts at
// a line's start.
std::pair<double, double> picture_stats(const std::vector<uint8_t>& s, size_t from, size_t to) {
    double sum = 0, sq = 0, n = 0;
    for (size_t line = from; line < to && (line + 1) * apt::kLineSamples <= s.size(); ++line)
        for (int x = 100; x < 1140; ++x) {
            double v = s[line * apt::kLineSamples + x];
            sum += v;
            sq += v * v;
            ++n;
        }
    double mean = sum / n;
    return {mean, std::sqrt(sq / n - mean * mean)};
}

}  // namespace

TEST(Squelch, NoiseIsRefusedAndTheCardHearsTheQuietLevel) {
    const struct {
        int rate;
        double sd;
    } cases[] = {{11025, 0.3}, {11025, 0.02}, {48000, 0.3}, {48000, 0.6}, {8000, 0.2}};
    uint32_t seed = 1;
    for (const auto& c : cases) {
        std::string said;
        std::vector<uint8_t> s = through_file(white_noise(c.rate, 40, c.sd, seed++), c.rate, &said);
        EXPECT_NEAR(static_cast<double>(s.size()), 40.0 * apt::kSampleRate, 2.0);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 0; }))
            << c.rate << " Hz, noise " << c.sd;
        EXPECT_NE(said.find("no APT signal found in the source"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST(Squelch, StaysOpenOnWeakPasses) {
    for (int rate : {11025, 48000})
        for (double noise : {0.0, 0.3, 0.5}) {
            apt::SynthOptions o;
            o.lines = 40;
            o.noise = noise;
            o.seed = 5;
            std::string said;
            std::vector<uint8_t> s = through_file(apt::synth_audio(o, rate), rate, &said);
            EXPECT_EQ(said, "") << rate << " Hz, noise " << noise;
            apt::SynthOptions clean = o;
            clean.noise = 0;
            std::vector<uint8_t> ideal = apt::synth_ideal_samples(clean);
            size_t n = std::min(s.size(), ideal.size());
            EXPECT_GT(signal_fixtures::correlation(s, ideal, n), noise < 0.4 ? 0.6 : 0.4)
                << rate << " Hz, noise " << noise;
        }
}

TEST(Levels, FollowAPassThatFades) {
    apt::SynthOptions o;
    o.lines = 120;
    o.noise = 0.02;
    apt::SynthOptions faded = o;
    faded.fade = 10;
    std::vector<uint8_t> ideal = apt::synth_ideal_samples(o);
    std::vector<uint8_t> plain = through_file(apt::synth_audio(o, 11025), 11025, nullptr);
    std::vector<uint8_t> weak = through_file(apt::synth_audio(faded, 11025), 11025, nullptr);
    ASSERT_GE(weak.size(), 119u * apt::kLineSamples);
    // Past the fade (lines 65..70), against the clean pass and against the unfaded one.
    auto [im, is] = picture_stats(ideal, 75, 119);
    auto [pm, ps] = picture_stats(plain, 75, 119);
    auto [wm, ws] = picture_stats(weak, 75, 119);
    EXPECT_NEAR(pm, im, 0.2 * im);
    EXPECT_NEAR(ps, is, 0.2 * is);
    EXPECT_NEAR(wm, pm, 0.2 * pm) << "the faded half went dark";
    EXPECT_NEAR(ws, ps, 0.2 * ps);
    // And before the fade nothing changed.
    auto [bm, bs] = picture_stats(weak, 5, 50);
    auto [cm, cs] = picture_stats(plain, 5, 50);
    EXPECT_NEAR(bm, cm, 0.05 * cm);
    EXPECT_NEAR(bs, cs, 0.05 * cs);
}

// Demodulates a pass with one filter setting, as STATION_DEMOD sets it.
std::vector<uint8_t> demod_as(const std::vector<float>& audio, int rate, const char* mode) {
    setenv("STATION_DEMOD", mode, 1);
    std::vector<uint8_t> s = through_file(audio, rate, nullptr);
    unsetenv("STATION_DEMOD");
    return s;
}

TEST(Demod, WeakPassesGetTheNarrowFilterStrongOnesKeepTheirDetail) {
    apt::SynthOptions o;
    o.lines = 60;
    o.seed = 3;
    std::vector<uint8_t> ideal = apt::synth_ideal_samples(o);
    auto fit = [&](const std::vector<uint8_t>& s) {
        return signal_fixtures::correlation(s, ideal, std::min(s.size(), ideal.size()));
    };
    for (double noise : {0.0, 0.05}) {
        o.noise = noise;
        std::vector<float> audio = apt::synth_audio(o, 11025);
        std::vector<uint8_t> wide = demod_as(audio, 11025, "wide");
        EXPECT_EQ(demod_as(audio, 11025, "auto"), wide) << "noise " << noise;
        EXPECT_GT(fit(wide), fit(demod_as(audio, 11025, "narrow"))) << "noise " << noise;
    }
    for (double noise : {0.3, 0.45}) {
        o.noise = noise;
        std::vector<float> audio = apt::synth_audio(o, 11025);
        std::vector<uint8_t> narrow = demod_as(audio, 11025, "narrow");
        EXPECT_EQ(demod_as(audio, 11025, "auto"), narrow) << "noise " << noise;
        EXPECT_GT(fit(narrow), fit(demod_as(audio, 11025, "wide")) + 0.02) << "noise " << noise;
    }
    // A wrong setting stops any source, not only recordings.
    setenv("STATION_DEMOD", "sharp", 1);
    std::string error;
    EXPECT_FALSE(apt::open_source("synth", error));
    unsetenv("STATION_DEMOD");
    EXPECT_EQ(error, "STATION_DEMOD=sharp: not one of auto, wide, narrow");
}

TEST(Demod, LowRatesGiveNoFalseTexture) {
    // Fine detail everywhere: the scene's own texture, close to the word rate.
    apt::SynthOptions o;
    o.lines = 30;
    std::vector<uint8_t> ideal = apt::synth_ideal_samples(o);
    auto texture = [&](int rate) {
        std::vector<uint8_t> s = through_file(apt::synth_audio(o, rate), rate, nullptr);
        double err = 0, n = 0;
        for (size_t line = 2; line < 28; ++line)
            for (int x = 100; x < 2300; ++x) {
                size_t i = line * apt::kLineSamples + x;
                double d = static_cast<double>(s[i]) - ideal[i];
                err += d * d;
                ++n;
            }
        return std::sqrt(err / n);
    };
    double at8000 = texture(8000), at11025 = texture(11025);
    EXPECT_LT(at8000, at11025) << "8000 Hz folds the upper sideband";
}

// A pass that fades into the noise for twenty seconds (the satellite behind a roof) and
// comes back is heard throughout: the squelch holds through a fade under half a minute.
TEST(Squelch, HoldsThroughAFadeOfTwentySeconds) {
    apt::SynthOptions o;
    o.lines = 120;
    o.noise = 0.05;
    std::vector<float> audio = apt::synth_audio(o, 11025);
    const std::vector<float> fade = white_noise(11025, 20, 0.05, 11);
    std::copy(fade.begin(), fade.end(), audio.begin() + 20 * 11025);
    std::vector<uint8_t> s = through_pipe(audio, 11025, false, true);
    ASSERT_GE(s.size(), 110u * apt::kLineSamples);
    // Any line of 600 samples all at the quiet level is the squelch, not the noise.
    size_t silenced = 0;
    for (size_t line = 10; line < 110; ++line)
        silenced += std::all_of(s.begin() + line * apt::kLineSamples,
                                s.begin() + line * apt::kLineSamples + 600,
                                [](uint8_t v) { return v == 0; });
    EXPECT_EQ(silenced, 0u);
}

TEST(Squelch, AStreamOfNoiseIsSilencedAndAPassAfterItHeard) {
    // Twenty seconds of noise, then a weak pass, then noise again: the squelch closes half
    // a minute after the pass.
    apt::SynthOptions o;
    o.lines = 60;
    o.noise = 0.3;
    std::vector<float> audio = white_noise(11025, 20, 0.2, 9);
    std::vector<float> pass = apt::synth_audio(o, 11025);
    audio.insert(audio.end(), pass.begin(), pass.end());
    std::vector<float> after = white_noise(11025, 40, 0.2, 10);
    audio.insert(audio.end(), after.begin(), after.end());
    testing::internal::CaptureStderr();
    std::vector<uint8_t> s = through_pipe(audio, 11025, false, true);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NEAR(static_cast<double>(s.size()), 90.0 * apt::kSampleRate, 4.0);
    auto quiet = [&](size_t from, size_t to) {
        return std::all_of(s.begin() + from * apt::kLineSamples, s.begin() + to * apt::kLineSamples,
                           [](uint8_t v) { return v == 0; });
    };
    EXPECT_TRUE(quiet(0, 40)) << "noise before the pass";
    EXPECT_FALSE(quiet(100, 150)) << "the first half minute after the pass";
    EXPECT_TRUE(quiet(165, 180)) << "noise well after the pass";
    apt::SynthOptions clean = o;
    clean.noise = 0;
    std::vector<uint8_t> ideal = apt::synth_ideal_samples(clean);
    std::vector<uint8_t> heard(s.begin() + 40 * apt::kLineSamples,
                               s.begin() + 100 * apt::kLineSamples);
    EXPECT_GT(signal_fixtures::correlation(heard, ideal, ideal.size()), 0.6);
    EXPECT_EQ(said,
              "STATION_SIGNAL=pipe:11025: no APT signal found in the source (no 2400 Hz "
              "subcarrier carrying lines); the card hears the quiet level until one comes\n");
}

// A pass rising out of the noise over its first 50 s: its single lines show the rhythm
// only some 55 lines in, yet a pipe read in virtual time gives the card the pass from
// where it began to show, as the recording does.
TEST(Squelch, APassRisingOutOfTheNoiseIsHeardFromItsFaintLinesInVirtualTime) {
    apt::SynthOptions o;
    o.lines = 140;
    o.seed = 3;
    std::vector<float> audio = apt::synth_audio(o, 11025);
    const std::vector<float> noise = white_noise(11025, 70, 0.3, 21);
    const double rise = 100 * 11025 / 2.0;
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::clamp(audio[i] * static_cast<float>(std::min(1.0, i / rise)) + noise[i],
                              -1.0f, 1.0f);
    testing::internal::CaptureStderr();  // ten seconds of nothing found before it shows
    std::vector<uint8_t> s = through_pipe(audio, 11025, false, true);
    testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> file = through_file(audio, 11025, nullptr);
    ASSERT_GE(s.size(), 130u * apt::kLineSamples);
    const auto heard = std::find_if(s.begin(), s.end(), [](uint8_t v) { return v != 0; });
    const auto first = static_cast<size_t>(heard - s.begin()) / apt::kLineSamples;
    EXPECT_LE(first, 20u) << "heard from line " << first;
    // What it lets through is the recording's picture.
    const size_t from = (first + 1) * apt::kLineSamples, n = 130 * apt::kLineSamples - from;
    const std::vector<uint8_t> live(s.begin() + from, s.end()),
        recorded(file.begin() + from, file.end());
    EXPECT_GT(signal_fixtures::correlation(live, recorded, n), 0.9);
}

// A pass rising from its first line under noise of 0.3, at both rates and on eight seeds
// of each: the squelch follows the rise back to within a few lines of where it began, so
// the card's search starts on the lines a recording gives it.
TEST(Squelch, APassRisingFromItsFirstLineIsHeardFromWithinAFewLinesOfIt) {
    for (int rate : {11025, 48000}) {
        std::string firsts;
        int near = 0;
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            apt::SynthOptions o;
            o.lines = 70;
            o.seed = seed;
            std::vector<float> audio = apt::synth_audio(o, rate);
            const std::vector<float> noise = white_noise(rate, 35, 0.3, 40 + seed);
            const double rise = 100 * rate / 2.0;
            for (size_t i = 0; i < audio.size(); ++i)
                audio[i] = std::clamp(
                    audio[i] * static_cast<float>(std::min(1.0, i / rise)) + noise[i], -1.0f, 1.0f);
            testing::internal::CaptureStderr();
            const std::vector<uint8_t> s = through_pipe(audio, rate, false, true);
            testing::internal::GetCapturedStderr();
            const auto heard = std::find_if(s.begin(), s.end(), [](uint8_t v) { return v != 0; });
            const size_t first = static_cast<size_t>(heard - s.begin()) / apt::kLineSamples;
            near += first <= 4;
            firsts += " " + std::to_string(first);
        }
        // A seed or two whose first matches stand out of the noise late stay later.
        EXPECT_GE(near, 6) << rate << " Hz, heard from line" << firsts;
    }
}
