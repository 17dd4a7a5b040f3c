// streak's captures on the synthetic passes: alignment to the sync, the drawn picture,
// the HistogramFile against the samples in the file, and METEOR clock drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "tests/capture/program_run.h"

namespace {

using namespace station_test;

constexpr size_t kLine = 2400;

// Where the METEOR pulse train starts in each line: the first bright sample behind 40
// dark ones that opens at least nine dark-to-bright steps within 130 samples. The window
// runs into the next line, since the METEOR search starts lines inside the dark lead-in.
std::vector<int> meteor_offsets(const std::vector<uint8_t>& d) {
    std::vector<int> offsets;
    for (size_t base = 0; base + 2 * kLine <= d.size(); base += kLine) {
        const uint8_t* l = d.data() + base;
        int found = -1;
        for (size_t i = 40; i < kLine + 40 && found < 0; ++i) {
            if (l[i] <= 192 || l[i - 1] >= 64) continue;
            if (!std::all_of(l + i - 40, l + i, [](uint8_t v) { return v < 64; })) continue;
            int rises = 0;
            for (size_t j = i; j < i + 130; ++j) rises += l[j] < 64 && l[j + 1] > 192;
            if (rises >= 9) found = int(i);
        }
        offsets.push_back(found);
    }
    return offsets;
}

// streak's HistogramFile: 1032 bytes, every value as counted, the peak over all of
// them with its value, and every sample of the file counted (the ring holds a few more).
void expect_streak_histogram(const std::vector<uint8_t>& hst, const std::vector<uint8_t>& file) {
    ASSERT_EQ(hst.size(), 1032u);
    uint32_t in_file[256] = {};
    for (uint8_t b : file) ++in_file[b];
    uint32_t peak = 0;
    int peak_bin = 0;
    uint64_t extra = 0;
    for (int v = 0; v < 256; ++v) {
        uint32_t n = u32_at(hst, 4 * v);
        if (n > peak) {
            peak = n;
            peak_bin = v;
        }
        EXPECT_GE(n, in_file[v]) << v;
        extra += n - std::min(n, in_file[v]);
    }
    EXPECT_EQ(u32_at(hst, 1024), peak);
    EXPECT_EQ(int32_t(u32_at(hst, 1028)), peak_bin);
    EXPECT_LT(extra, 9600u) << "more counted than the file and the 4-line ring hold";
}

TEST(StreakCapture, NoaaPassIsAlignedToSyncAWithAMatchingHistogram) {
    TempDir dir("streak_cap");
    RunResult r =
        run_program(dir, "streak", "STATION_SIGNAL=synth:noaa,lines=150", "/n /l120 N.DAT");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "SYNCING................\rCAPTURE IN PROGRESS....[ N.DAT ] file created at 2400 "
              "samples/line with 120 lines\nHistory file [ N.hst ] created\n");
    std::vector<uint8_t> file = read_bytes(dir / "N.DAT");
    ASSERT_EQ(file.size(), 120 * kLine);
    std::vector<int> offsets = sync_offsets(file);
    EXPECT_EQ(std::set<int>(offsets.begin(), offsets.end()), std::set<int>{offsets[0]});
    EXPECT_NE(offsets[0], -1);
    expect_streak_histogram(read_bytes(dir / "N.hst"), file);
}

TEST(StreakCapture, TheLastOfNAndMChoosesTheSearchAndMKeepsTheNudge) {
    auto offsets = [](const char* args) {
        TempDir dir("streak_cap");
        RunResult r = run_program(dir, "streak", "STATION_SIGNAL=synth:noaa,lines=420", args);
        EXPECT_EQ(r.status, 0) << args << r.out;
        return sync_offsets(read_bytes(dir / "STRK.DAT"));
    };
    std::vector<int> noaa = offsets("/n /l400");
    std::vector<int> m_then_n = offsets("/m /n /l400");
    std::vector<int> n_then_m = offsets("/n /m /l400");
    ASSERT_EQ(noaa.size(), 400u);
    ASSERT_EQ(m_then_n.size(), 400u);
    ASSERT_EQ(n_then_m.size(), 400u);
    EXPECT_EQ(noaa.front(), noaa.back());
    // /m /n: the NOAA search starts the lines, then the nudge moves them.
    EXPECT_EQ(m_then_n.front(), noaa.front());
    EXPECT_NE(m_then_n.back(), m_then_n.front());
    // /n /m: the METEOR search starts them somewhere else in the NOAA line.
    EXPECT_NE(n_then_m.front(), noaa.front());
}

TEST(StreakCapture, RecordedNoaaPassIsAlignedToSyncA) {
    TempDir dir("streak_cap");
    ASSERT_TRUE(write_recording(dir / "pass.wav", "noaa,lines=200"));
    RunResult r = run_program(dir, "streak", "STATION_SIGNAL=pass.wav", "/n /l150 W.DAT");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<uint8_t> file = read_bytes(dir / "W.DAT");
    ASSERT_EQ(file.size(), 150 * kLine);
    std::vector<int> offsets = sync_offsets(file);
    EXPECT_EQ(std::set<int>(offsets.begin(), offsets.end()), std::set<int>{offsets[0]});
    EXPECT_NE(offsets[0], -1);
    expect_streak_histogram(read_bytes(dir / "W.hst"), file);
}

TEST(StreakCapture, MeteorPassIsAlignedToThePulseTrain) {
    // With the card's lock every line starts at one place; with the nudge the start
    // settles by a few samples (the train's bright bar moves to ring position 16).
    for (const char* args : {"/m /p /l120", "/m /l120"}) {
        TempDir dir("streak_cap");
        RunResult r = run_program(dir, "streak", "STATION_SIGNAL=synth:meteor,lines=150", args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<uint8_t> file = read_bytes(dir / "STRK.DAT");
        ASSERT_EQ(file.size(), 120 * kLine);
        std::vector<int> offsets = meteor_offsets(file);
        EXPECT_EQ(std::count(offsets.begin(), offsets.end(), -1), 0) << args;
        auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
        // One sample of slack for the smeared edge the demodulated synthetic signal has.
        EXPECT_LE(*hi - *lo, std::string(args).find("/p") != std::string::npos ? 1 : 8) << args;
        expect_streak_histogram(read_bytes(dir / "STRK.hst"), file);
    }
}

// How far the line start wanders over a long METEOR pass whose line rate the card's
// clock does not follow exactly (10 ppm slow lines: 24 samples in 1000 lines).
struct Wander {
    int spread;       // largest minus smallest offset over the pass
    int late_spread;  // the same over its last 300 lines
    int net;          // last minus first
};
Wander meteor_wander(const std::string& args) {
    TempDir dir("streak_drift");
    RunResult r = run_program(dir, "streak", "STATION_SIGNAL=synth:meteor,lines=1000,drift=-10",
                              args + " /l990");
    EXPECT_EQ(r.status, 0) << args << r.out;
    std::vector<int> o = meteor_offsets(read_bytes(dir / "STRK.DAT"));
    EXPECT_GT(o.size(), 900u);
    if (o.size() < 400) return {};
    EXPECT_EQ(std::count(o.begin(), o.end(), -1), 0) << args;
    auto [lo, hi] = std::minmax_element(o.begin(), o.end());
    auto [llo, lhi] = std::minmax_element(o.end() - 300, o.end());
    return {*hi - *lo, *lhi - *llo, o.back() - o.front()};
}

TEST(StreakCapture, MeteorDriftIsHeldByTheNudgeOrTheCardsLockAndShowsWithoutEither) {
    Wander nudge = meteor_wander("/m");
    // The nudge settles the train's bright bar at ring position 16, then holds it.
    EXPECT_LE(nudge.spread, 8);
    EXPECT_LE(nudge.late_spread, 2);
    Wander locked = meteor_wander("/m /p");
    EXPECT_EQ(locked.spread, 0);
    // Without either (no /m, so no nudge, and no lock) the line start follows the drift.
    Wander none = meteor_wander("/s6");
    EXPECT_GE(none.net, 20);
}

// Recorded NOAA passes through the card's lock (/p): where sync A lands in each line of
// the CaptureFile over 300 lines, as medians of ten lines (noise scatters single lines by
// about a sample). `wander`: largest minus smallest median; `held`: the largest distance
// of a median from the first, where the lock put the picture.
struct LockedPass {
    double wander = 1e9, held = 1e9;
};
LockedPass locked_pass(const std::string& format, const std::string& args) {
    TempDir dir("streak_lock");
    if (!write_recording(dir / "pass.wav", "noaa,lines=320," + format)) {
        ADD_FAILURE() << "aptsynth " << format;
        return {};
    }
    RunResult r = run_program(dir, "streak", "STATION_SIGNAL=pass.wav", args + " /l300 L.DAT");
    EXPECT_EQ(r.status, 0) << format << " " << args << r.out << r.err;
    std::vector<double> m = run_medians(sync_a_positions(read_bytes(dir / "L.DAT")), 10);
    EXPECT_GE(m.size(), 29u) << format << " " << args;
    if (m.empty()) return {};
    auto [lo, hi] = std::minmax_element(m.begin(), m.end());
    LockedPass p{*hi - *lo, 0};
    for (double v : m) p.held = std::max(p.held, std::abs(v - m.front()));
    return p;
}

TEST(StreakCapture, TheCardsLockHoldsSyncAThroughNoiseDriftAndDoppler) {
    struct Case {
        const char* format;
        double max_wander;  // over the pass, largest minus smallest
        double max_held;    // from where the lock put it
    };
    const Case cases[] = {
        // No drift at all: noise alone must not walk the picture.
        {"noise=0.3", 2, 2},
        {"noise=0.3,seed=2", 2, 2},
        {"noise=0.3,seed=3,phase=900", 2, 2},
        // A recorder's clock 800 ppm fast: 1.9 samples a line for the loop to take out.
        {"noise=0.3,drift=800", 2, 2},
        // The pass's Doppler, S-shaped through +-100 ppm: unlocked, 27 samples at the
        // middle of these 300 lines.
        {"noise=0.3,doppler=100", 4, 2},
        {"noise=0.3,doppler=-100,seed=5", 4, 2},
        {"noise=0.1,doppler=100,drift=-600,seed=4", 4, 2},
    };
    for (const Case& c : cases) {
        LockedPass p = locked_pass(c.format, "/n /p");
        EXPECT_LE(p.wander, c.max_wander) << c.format;
        EXPECT_LE(p.held, c.max_held) << c.format;
    }
    // Without the lock the Doppler shows: the same measure sees it.
    EXPECT_GE(locked_pass("noise=0.3,doppler=100", "/n").held, 20);
}

// Weak passes recorded at 11025 Hz (noise 0.5 there is as weak as noise 1.0 at 48 kHz):
// the search locks within the pass's first 20 lines, so /l120 of 140 lines gets them
// all, and sync A stays where the lock put it. Whether the search takes a given line is
// down to that line's noise, so each kind of pass is tried with eight seeds, six of which
// must lock in time.
TEST(StreakCapture, WeakPassesLockWithinTheirFirstTwentyLinesAndHoldSyncA) {
    const char* kinds[] = {"noise=0.5", "noise=0.5,drift=800", "noise=0.5,doppler=100"};
    for (const char* kind : kinds) {
        int early = 0;
        constexpr int kSeeds = 8;
        for (int seed = 1; seed <= kSeeds; ++seed) {
            const std::string format =
                std::string("noaa,lines=140,") + kind + ",seed=" + std::to_string(seed);
            TempDir dir("streak_weak");
            ASSERT_EQ(support::run({.program = "aptsynth",
                                    .args = {(dir / "pass.wav").string(), "11025", format}})
                          .status,
                      0);
            RunResult r = run_program(dir, "streak", "STATION_SIGNAL=pass.wav", "/n /l120 W.DAT");
            EXPECT_EQ(r.status, 0) << format << r.out << r.err;
            std::vector<uint8_t> file = read_bytes(dir / "W.DAT");
            early += file.size() == 120 * kLine;
            std::vector<double> at = sync_a_positions(file);
            if (at.size() < 40) continue;
            // Without /p drift and Doppler move it over the pass: each line is measured
            // against the median of the ten lines about it.
            size_t held = 0;
            for (size_t i = 0; i < at.size(); ++i) {
                size_t lo = i >= 5 ? i - 5 : 0, hi = std::min(at.size(), lo + 10);
                std::vector<double> w(at.begin() + long(lo), at.begin() + long(hi));
                std::nth_element(w.begin(), w.begin() + long(w.size() / 2), w.end());
                held += std::abs(at[i] - w[w.size() / 2]) <= 3;
            }
            EXPECT_GE(double(held), 0.8 * double(at.size())) << format;
        }
        EXPECT_GE(early, kSeeds - 2) << kind << ": locked within 20 lines in " << early << " of "
                                     << kSeeds;
    }
}

// The same weak passes fed through pipe:RATE (in virtual time, so the pipe is read as it
// is used) are captured as the recordings are: the live path levels and filters them as
// a recording is levelled, so the search locks within a few lines of where it locks on
// the recording, sync A is in place from there on and the pictures are the same.
TEST(StreakCapture, WeakPassesThroughThePipeAreCapturedAsTheirRecordingsAre) {
    struct Case {
        int rate;
        const char* format;
    } cases[] = {{11025, "noaa,lines=140,noise=0.5,seed=1"},
                 {11025, "noaa,lines=140,noise=0.5,seed=2"},
                 {48000, "noaa,lines=140,noise=0.7,seed=1"}};
    for (const Case& c : cases) {
        TempDir dir("streak_pipe");
        const std::string rate = std::to_string(c.rate);
        ASSERT_EQ(support::run({.program = "aptsynth",
                                .args = {(dir / "pass.wav").string(), rate, c.format}})
                      .status,
                  0);
        ASSERT_EQ(support::run({.program = "sox",
                                .args = {(dir / "pass.wav").string(), "-t", "raw", "-e", "signed",
                                         "-b", "16", "-c", "1", (dir / "pass.raw").string()}})
                      .status,
                  0);
        RunResult from_file = run_program(dir, "streak", "STATION_SIGNAL=pass.wav", "/n /l200 F.DAT");
        support::Run spec = support::station_run("streak", {"/n", "/l200", "P.DAT"},
                                                 {"STATION_SIGNAL=pipe:" + rate});
        spec.dir = dir.path();
        spec.input = dir / "pass.raw";
        RunResult from_pipe = support::run(spec);
        EXPECT_EQ(from_file.status, 0) << c.format << from_file.err;
        EXPECT_EQ(from_pipe.status, 0) << c.format << from_pipe.err;
        const std::vector<uint8_t> f = read_bytes(dir / "F.DAT"), p = read_bytes(dir / "P.DAT");
        // Each runs to the end of the pass: how many lines it has says where it locked.
        const int p_lines = int(p.size() / kLine), f_lines = int(f.size() / kLine);
        ASSERT_GT(f_lines, 100) << c.format;
        EXPECT_GE(p_lines, f_lines - 5) << c.format;
        ASSERT_GT(p_lines, 100) << c.format;
        // Sync A in place from the first lines on.
        const std::vector<double> at = sync_a_positions(p);
        ASSERT_GT(at.size(), 100u);
        std::vector<double> sorted = at;
        std::nth_element(sorted.begin(), sorted.begin() + long(at.size() / 2), sorted.end());
        const double where = sorted[at.size() / 2];
        size_t first_in_place = 0;
        while (first_in_place < at.size() && std::abs(at[first_in_place] - where) > 3)
            ++first_in_place;
        EXPECT_LE(first_in_place, 5u) << c.format;
        // The pictures line by line, from their sync A on, at the row offset where they
        // agree best (the two may start a line or two apart).
        const double f_where = [&] {
            std::vector<double> v = sync_a_positions(f);
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            return v[v.size() / 2];
        }();
        auto correlation_at = [&](int shift) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
            for (int k = 10; k < std::min(p_lines, f_lines) - 10; ++k) {
                const int j = k + shift + (f_lines - p_lines);
                if (j < 0 || j >= f_lines) continue;
                for (size_t i = 0; i < kLine; i += 2) {
                    const double a = p[size_t(k) * kLine + (size_t(where) + i) % kLine];
                    const double b = f[size_t(j) * kLine + (size_t(f_where) + i) % kLine];
                    sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, n += 1;
                }
            }
            const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
            return (sab - sa * sb / n) / std::sqrt(va * vb);
        };
        double best = -1;
        for (int shift = -8; shift <= 8; ++shift) best = std::max(best, correlation_at(shift));
        EXPECT_GT(best, 0.95) << c.format;
    }
}

TEST(StreakCapture, OnARecordedMeteorPassTheCardFindsNoSyncAAndReadsAsUnlocked) {
    // The odd good match of sync A in a noisy METEOR picture must not capture the card's
    // clock (it would walk the picture), nor a line rate measured from such matches.
    for (const char* format :
         {"meteor,lines=320,noise=0.2,seed=5", "meteor,lines=320,noise=0.3,drift=200"}) {
        TempDir dir("streak_lock");
        ASSERT_TRUE(write_recording(dir / "pass.wav", format));
        for (const char* args : {"/p /l300 P.DAT", "/l300 U.DAT"}) {
            RunResult r = run_program(dir, "streak", "STATION_SIGNAL=pass.wav", args);
            ASSERT_EQ(r.status, 0) << format << " " << args << r.out << r.err;
        }
        std::vector<uint8_t> locked = read_bytes(dir / "P.DAT");
        EXPECT_EQ(locked.size(), 300 * kLine) << format;
        EXPECT_TRUE(locked == read_bytes(dir / "U.DAT")) << format;
    }
}

// What shot_facts.py prints about a screenshot ("drawn" or "colours").
std::string shot_facts(const std::string& what, const std::string& shot) {
    const support::RunResult r =
        support::run({.program = "/usr/bin/python3",
                      .args = {STATION_SOURCE_DIR "/tests/streak/shot_facts.py", what, shot}});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The drawn picture on the screen near the end of the capture: the right edge of the
// drawn rows and the lowest drawn row, from the screenshot.
struct Drawn {
    int right = -1, bottom = -1;
};
Drawn drawn_picture(const std::string& signal, const std::string& args) {
    TempDir dir("streak_draw");
    std::string shot = (dir / "shot.png").string();
    RunResult r = run_program(dir, "streak", "STATION_SIGNAL=" + signal + ",lines=300", args,
                              "wait 2000\nshot " + shot + "\n");
    EXPECT_EQ(r.status, 0) << args << r.out << r.err;
    Drawn d;
    std::istringstream facts(shot_facts("drawn", shot));
    if (!(facts >> d.right >> d.bottom)) d = {};
    if (const char* keep = getenv("STATION_KEEP_SHOTS")) {
        std::string name = args;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
        fs::copy_file(shot, fs::path(keep) / ("streak" + name + ".png"),
                      fs::copy_options::overwrite_existing);
    }
    return d;
}

TEST(StreakCapture, SubSampleFactorSetsRowWidthAndDrawInterval) {
    // About 215 lines are in when the shot is taken.
    Drawn noaa = drawn_picture("synth:noaa", "/n /l2000");
    EXPECT_EQ(noaa.right, 599) << "75 bytes of 8 pixels";
    Drawn meteor = drawn_picture("synth:meteor", "/m /l2000");
    EXPECT_EQ(meteor.right, 399) << "/m alone samples every sixth";
    Drawn meteor4 = drawn_picture("synth:meteor", "/m /s4 /l2000");
    EXPECT_EQ(meteor4.right, 599);
    Drawn sixth = drawn_picture("synth:noaa", "/n /s6 /l2000");
    EXPECT_EQ(sixth.right, 399);
    // /s6 draws every fourth line, the others every third.
    EXPECT_NEAR(noaa.bottom, meteor.bottom, 2);
    EXPECT_NEAR(noaa.bottom, meteor4.bottom, 2);
    EXPECT_NEAR(double(sixth.bottom) / noaa.bottom, 0.75, 0.03);
    for (const char* args : {"/n /s1 /l2000", "/n /s3 /l2000"}) {
        Drawn d = drawn_picture("synth:noaa", args);
        EXPECT_LE(d.right, 631) << args << ": rows are capped at 79 bytes";
        EXPECT_GE(d.right, 600) << args;
    }
}

TEST(StreakCapture, AscendingDrawsFromTheBottomMirrored) {
    Drawn d = drawn_picture("synth:noaa", "/n /a /l2000");
    EXPECT_EQ(d.bottom, 479);
}

TEST(StreakCapture, TheCaptureScreenIsSixteenGreysAt640x480) {
    TempDir dir("streak_draw");
    const std::string shot = (dir / "shot.png").string();
    RunResult r = run_program(dir, "streak", "STATION_SIGNAL=synth:noaa,lines=300", "/n /l2000",
                              "wait 2000\nshot " + shot + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Size, then each colour as "r,g,b", from the screenshot.
    std::istringstream facts(shot_facts("colours", shot));
    int w = 0, h = 0;
    ASSERT_TRUE(facts >> w >> h);
    std::set<int> levels;
    int red, green, blue;
    char comma1, comma2;
    while (facts >> red >> comma1 >> green >> comma2 >> blue) {
        EXPECT_TRUE(red == green && green == blue) << red << "," << green << "," << blue;
        levels.insert(red);
    }
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // DAC entry i is 4 i of 63 for the 16 pixel values (a 6-bit v shows as v << 2 | v >> 4);
    // the pass shows all of them.
    std::set<int> greys;
    for (int i = 0; i < 16; ++i) greys.insert((4 * i) << 2 | (4 * i) >> 4);
    EXPECT_EQ(levels, greys);
}

}  // namespace
