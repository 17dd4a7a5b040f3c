// pass2png's decoder in-process: synthetic passes with what a receiver adds to them go in
// as audio, and the track and rows that come out are held against what was sent: where
// each line really begins, and the lines' words themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "aptsynth/impairments.h"
#include "dsp/apt.h"
#include "dsp/synth.h"
#include "pass2png/decoder.h"
#include "pass2png/envelope.h"
#include "pass2png/input.h"

namespace {

using pass2png::Envelope;
using pass2png::PassTrack;

struct Case {
    const char* name;
    int rate;
    std::string synth;  // the synthesiser's options and the impairments, as aptsynth takes them
    double min_corr;    // the least mean correlation of the picture channels with the truth
    double max_off = 0.25;  // words a line may lie off where it was sent
};

struct Decoded {
    apt::SynthOptions options;
    aptsynth::Impairments imp;
    PassTrack track;
    pass2png::Grid grid;
    double lead = 0;  // samples of the envelope before the pass's first line would start
};

Decoded decode(const Case& c, Envelope& env) {
    Decoded d;
    std::string text = c.synth, error;
    EXPECT_TRUE(aptsynth::take_impairments(text, d.imp, error)) << error;
    EXPECT_TRUE(apt::parse_synth_options(text, d.options, error)) << error;
    const std::vector<float> audio = aptsynth::impaired_audio(d.options, d.imp, c.rate);
    EXPECT_TRUE(pass2png::envelope_of_audio(audio.data(), audio.size(), c.rate, env, error)) << error;
    d.lead = (d.imp.silence_s + d.imp.pad_s) * apt::kSampleRate - d.options.phase;
    d.track = pass2png::find_pass(env, false);
    if (d.track.found) d.grid = pass2png::draw_grid(env, d.track, pass2png::layout_of(d.track, false));
    return d;
}

// The pass line a track line is, from where it starts; -1000 when it is none.
long pass_line(const Decoded& d, double start) {
    const double l = (start - d.lead) / apt::kLineSamples;
    return std::abs(l - std::round(l)) < 0.01 ? std::lround(l) : -1000;
}

template <typename B>
double correlation(const float* a, const B* b, int from, int to) {
    double ma = 0, mb = 0;
    for (int i = from; i < to; ++i) ma += a[i], mb += b[i];
    ma /= (to - from);
    mb /= (to - from);
    double ab = 0, aa = 0, bb = 0;
    for (int i = from; i < to; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The picture from the pass's first lines on, each of its lines where it was sent (to a
// quarter of a word), and its channels like the scene that was sent, whatever the
// receiver added to the audio.
TEST(Pass2PngDecoder, FindsEveryLineOfThePassUnderWhatAReceiverAdds) {
    const Case cases[] = {
        {"clean", 11025, "noaa,lines=200,seed=4,phase=700", 0.99},
        {"noise 0.7", 11025, "noaa,lines=200,seed=5,noise=0.7", 0.6},
        // A carrier loop run on through 100 s of noise had wandered off and took 20 lines
        // to pull this pass in.
        {"noise 0.7 after 100 s of noise", 11025, "noaa,lines=200,seed=2,noise=0.7,pad=100", 0.6, 0.5},
        {"noise 0.3, 48 kHz", 48000, "noaa,lines=200,seed=6,noise=0.3", 0.85},
        {"a tone at 1800 Hz as strong as the signal", 11025, "noaa,lines=200,seed=7,tone=1800", 0.85},
        {"a tone at 2900 Hz", 11025, "noaa,lines=200,seed=7,tone=2900", 0.85},
        {"clipped by 12 dB", 11025, "noaa,lines=200,seed=8,clip=12,noise=0.05", 0.6},
        {"10 s of silence first", 11025, "noaa,lines=200,seed=9,silence=10,phase=1500", 0.99},
        {"a drifting clock and Doppler", 20800, "noaa,lines=200,seed=3,drift=300,doppler=20,noise=0.1", 0.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Envelope env;
        const Decoded d = decode(c, env);
        ASSERT_TRUE(d.track.found) << d.track.reason;
        const pass2png::Grid& g = d.grid;
        ASSERT_EQ(g.layout.units, 2080);
        ASSERT_FALSE(g.rows.empty());
        // The first rows: a few lines' margin at most, then the pass from its line 0..2.
        long first = -1000;
        for (const pass2png::RowInfo& r : g.rows)
            if (long l = pass_line(d, r.start); l >= 0) {
                first = l;
                break;
            }
        EXPECT_GE(first, 0);
        EXPECT_LE(first, 2);
        double total = 0;
        int counted = 0;
        double worst = 0;  // words a line lies off where it was sent
        std::vector<uint8_t> truth(2080);
        // Drift and Doppler move the lines off the nominal grid; there only the words are held.
        const bool on_grid = d.options.drift == 0 && d.options.doppler == 0;
        for (size_t y = 0; y < g.rows.size(); ++y) {
            const double l = (g.rows[y].start - d.lead) / apt::kLineSamples;
            const long line = std::lround(l);
            if (line < 1 || line + 1 >= d.options.lines) continue;  // the ends are cut short
            if (on_grid) worst = std::max(worst, std::abs(l - double(line)) * 2080);
            apt::synth_line(d.options, line, truth.data());
            const float* row = &g.levels[y * 2080];
            total += (correlation(row, truth.data(), apt::noaa::kChannelA, apt::noaa::kTelemetryA) +
                      correlation(row, truth.data(), apt::noaa::kChannelB, apt::noaa::kTelemetryB)) / 2;
            ++counted;
        }
        ASSERT_GT(counted, d.options.lines - 10);
        EXPECT_LT(worst, c.max_off) << "lines off their place";
        EXPECT_GE(total / counted, c.min_corr);
    }
}

// A noise-free pass: its levels are those sent, row after row (no row lifted or dimmed by
// its neighbours, the wedges or the scene), and its finest detail is kept.
TEST(Pass2PngDecoder, LevelsHoldSteadyAndDetailStays) {
    Envelope env;
    const Decoded d = decode({"clean", 11025, "noaa,lines=300,seed=4", 1}, env);
    ASSERT_TRUE(d.track.found) << d.track.reason;
    const pass2png::Grid& g = d.grid;
    std::vector<uint8_t> truth(2080);
    std::vector<double> grey(16, 0), grey_n(16, 0);
    double lowest_row = 1e9, highest_row = -1e9, detail = 0;
    int rows = 0;
    for (size_t y = 0; y < g.rows.size(); ++y) {
        const long line = std::lround((g.rows[y].start - d.lead) / apt::kLineSamples);
        if (line < 2 || line + 2 >= d.options.lines) continue;
        apt::synth_line(d.options, line, truth.data());
        const float* row = &g.levels[y * 2080];
        double off = 0;
        int n = 0;
        std::vector<float> hp_row, hp_truth;
        for (int x = apt::noaa::kChannelA + 1; x + 1 < apt::noaa::kTelemetryA; ++x) {
            off += row[x] - truth[size_t(x)];
            ++n;
            if (truth[size_t(x)] >= 120 && truth[size_t(x)] <= 136) {
                grey[size_t(line / 8 % 16)] += row[x];
                grey_n[size_t(line / 8 % 16)] += 1;
            }
            hp_row.push_back(row[x] - 0.5f * (row[x - 1] + row[x + 1]));
            hp_truth.push_back(float(truth[size_t(x)] - 0.5 * (truth[size_t(x - 1)] + truth[size_t(x + 1)])));
        }
        lowest_row = std::min(lowest_row, off / n);
        highest_row = std::max(highest_row, off / n);
        detail += correlation(hp_row.data(), hp_truth.data(), 0, int(hp_row.size()));
        ++rows;
    }
    ASSERT_GT(rows, 280);
    // Rows agree within half a grey level of each other, and near what was sent.
    EXPECT_LT(highest_row - lowest_row, 1.0) << "rows lifted or dimmed against each other";
    EXPECT_LT(std::max(std::abs(lowest_row), std::abs(highest_row)), 3.0) << "levels off those sent";
    double lo = 1e9, hi = -1e9;
    for (int w = 0; w < 16; ++w) {
        ASSERT_GT(grey_n[size_t(w)], 0);
        lo = std::min(lo, grey[size_t(w)] / grey_n[size_t(w)]);
        hi = std::max(hi, grey[size_t(w)] / grey_n[size_t(w)]);
    }
    EXPECT_LT(hi - lo, 6.0) << "mid-grey follows the telemetry wedges";
    // Each word less its neighbours' mean, against the same of what was sent.
    EXPECT_GT(detail / rows, 0.7) << "the re-grid softens the finest detail";
}

// aptsynth's dip: the pass as it would be, but from dipat on down straight in decibels to
// dip's depth halfway through diplen and back up by its end; elsewhere the same to the bit.
TEST(Pass2PngDecoder, SynthesisersDipGoesDownAndComesBack) {
    std::string text = "noaa,lines=20,seed=2,dip=10,dipat=3,diplen=4", error;
    aptsynth::Impairments imp;
    apt::SynthOptions o;
    ASSERT_TRUE(aptsynth::take_impairments(text, imp, error)) << error;
    ASSERT_TRUE(apt::parse_synth_options(text, o, error)) << error;
    EXPECT_EQ(imp.dip_db, 10);
    const int rate = 8000;
    const std::vector<float> dipped = aptsynth::impaired_audio(o, imp, rate);
    const std::vector<float> plain = apt::synth_audio(o, rate);
    ASSERT_EQ(dipped.size(), plain.size());
    auto db_at = [&](double seconds) {  // the dipped audio's level against the plain's, a tenth of a second
        double a = 0, b = 0;
        for (size_t i = size_t(seconds * rate); i < size_t((seconds + 0.1) * rate); ++i)
            a += double(dipped[i]) * dipped[i], b += double(plain[i]) * plain[i];
        return 10 * std::log10(a / b);
    };
    EXPECT_NEAR(db_at(4.95), -10, 0.3);  // the bottom, at 5 s
    EXPECT_NEAR(db_at(3.95), -5, 0.3);   // halfway down
    EXPECT_NEAR(db_at(5.95), -5, 0.3);   // halfway back
    for (size_t i : {size_t(0), size_t(3 * rate - 1), size_t(7 * rate), plain.size() - 1})
        EXPECT_EQ(dipped[i], plain[i]) << "sample " << i;
    text = "noaa,dip=61";
    EXPECT_FALSE(aptsynth::take_impairments(text, imp, error));
}

// Where the signal fades (for good, or for a few seconds and back), each row keeps the
// levels that were sent: the levels follow the fade line by line and along the line.
TEST(Pass2PngDecoder, LevelsFollowAFade) {
    const Case cases[] = {
        {"10 dB for good, over 5 s", 11025, "noaa,lines=300,seed=4,fade=10", 0},
        {"10 dB and back, over 4 s", 11025, "noaa,lines=300,seed=4,dip=10,dipat=60,diplen=4", 0},
        {"10 dB and back, over 20 s", 11025, "noaa,lines=300,seed=4,dip=10,dipat=60,diplen=20", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Envelope env;
        const Decoded d = decode(c, env);
        ASSERT_TRUE(d.track.found) << d.track.reason;
        std::vector<uint8_t> truth(2080);
        double worst = 0;
        for (size_t y = 0; y < d.grid.rows.size(); ++y) {
            const long line = std::lround((d.grid.rows[y].start - d.lead) / apt::kLineSamples);
            if (line < 2 || line + 2 >= d.options.lines) continue;
            apt::synth_line(d.options, line, truth.data());
            const float* row = &d.grid.levels[y * 2080];
            double off = 0;
            int n = 0;
            for (int x = apt::noaa::kChannelA; x < apt::noaa::kTelemetryA; ++x, ++n) off += row[x] - truth[size_t(x)];
            for (int x = apt::noaa::kChannelB; x < apt::noaa::kTelemetryB; ++x, ++n) off += row[x] - truth[size_t(x)];
            worst = std::max(worst, std::abs(off / n));
        }
        EXPECT_LT(worst, 8.0) << "a row's levels off those sent";
    }
}

// A pass inside noise is cut out of it, a few lines' margin kept; noise alone, and a pass
// too faint and short to be one, give no pass and say why.
TEST(Pass2PngDecoder, CropsThePassOutOfTheNoiseAndRefusesNoise) {
    {
        Envelope env;
        const Decoded d = decode({"inside noise", 11025, "noaa,lines=120,seed=2,noise=0.3,pad=60", 0}, env);
        ASSERT_TRUE(d.track.found) << d.track.reason;
        const double first = (d.track.lines[d.track.first].start - d.lead) / apt::kLineSamples;
        const double last = (d.track.lines[d.track.last].start - d.lead) / apt::kLineSamples;
        EXPECT_GE(first, -10);
        EXPECT_LE(first, 0.5);
        EXPECT_GE(last, 119 - 0.5);
        EXPECT_LE(last, 119 + 10);
        // The whole recording with keep_all.
        const PassTrack all = pass2png::find_pass(env, true);
        EXPECT_EQ(all.first, 0u);
        EXPECT_EQ(all.last + 1, all.lines.size());
        EXPECT_GE(all.lines.size(), 120u + 2 * 120u);
    }
    {
        std::mt19937 random(4);
        std::normal_distribution<float> gauss(0.0f, 0.2f);
        std::vector<float> audio(11025 * 60);
        for (float& v : audio) v = std::clamp(gauss(random), -1.0f, 1.0f);
        Envelope env;
        std::string error;
        ASSERT_TRUE(pass2png::envelope_of_audio(audio.data(), audio.size(), 11025, env, error));
        const PassTrack t = pass2png::find_pass(env, false);
        EXPECT_FALSE(t.found);
        EXPECT_NE(t.reason.find("line sync"), std::string::npos) << t.reason;
    }
    {
        Envelope env;
        const Decoded d = decode({"faint and short", 11025, "noaa,lines=14,seed=2,noise=1,pad=4", 0}, env);
        EXPECT_FALSE(d.track.found);
        EXPECT_FALSE(d.track.reason.empty());
    }
}

// METEOR passes come out in their own layout: 2400 units a line from its start.
TEST(Pass2PngDecoder, DecodesMeteorInItsOwnLayout) {
    Envelope env;
    const Decoded d = decode({"meteor", 11025, "meteor,lines=60,seed=3,noise=0.05,phase=900", 0}, env);
    ASSERT_TRUE(d.track.found) << d.track.reason;
    EXPECT_EQ(d.track.format, pass2png::Format::Meteor);
    ASSERT_EQ(d.grid.layout.units, 2400);
    std::vector<uint8_t> truth(2400);
    int rows = 0;
    for (size_t y = 0; y < d.grid.rows.size(); ++y) {
        const double l = (d.grid.rows[y].start - d.lead) / apt::kLineSamples;
        const long line = std::lround(l);
        if (line < 1 || line + 1 >= d.options.lines) continue;
        EXPECT_LT(std::abs(l - double(line)) * 2400, 0.5) << "row " << y;
        apt::synth_line(d.options, line, truth.data());
        EXPECT_GT(correlation(&d.grid.levels[y * 2400], truth.data(), 200, 2400), 0.85) << "row " << y;
        ++rows;
    }
    EXPECT_GT(rows, 50);
}

// Past its memory the envelope goes to a working file and reads back the same, across the
// place where it spilled and outside the recording (zeros); the pass decoded from it is
// the same to the bit.
TEST(Pass2PngDecoder, EnvelopeSpillsToAFileAndReadsBackTheSame) {
    Envelope small(1000), large;
    std::vector<float> samples(25000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(0.01 * double(i)) + 0.001 * double(i));
    std::string error;
    for (size_t at = 0; at < samples.size(); at += 777) {
        const size_t n = std::min<size_t>(777, samples.size() - at);
        ASSERT_TRUE(small.append(&samples[at], n, error)) << error;
        ASSERT_TRUE(large.append(&samples[at], n, error)) << error;
    }
    ASSERT_TRUE(small.finish(error) && large.finish(error)) << error;
    EXPECT_TRUE(small.spilled());
    EXPECT_FALSE(large.spilled());
    ASSERT_EQ(small.size(), samples.size());
    std::vector<float> a(3000), b(3000);
    for (int64_t from : {int64_t(-500), int64_t(0), int64_t(900), int64_t(12345), int64_t(23500)}) {
        small.read(from, a.size(), a.data());
        for (size_t i = 0; i < a.size(); ++i) {
            const int64_t at = from + int64_t(i);
            b[i] = at >= 0 && at < int64_t(samples.size()) ? samples[size_t(at)] : 0.0f;
        }
        EXPECT_EQ(a, b) << "from " << from;
    }

    apt::SynthOptions o;
    o.lines = 60;
    o.noise = 0.1;
    const std::vector<float> audio = apt::synth_audio(o, 11025);
    Envelope spilled(20000), kept;
    ASSERT_TRUE(pass2png::envelope_of_audio(audio.data(), audio.size(), 11025, spilled, error));
    ASSERT_TRUE(pass2png::envelope_of_audio(audio.data(), audio.size(), 11025, kept, error));
    ASSERT_TRUE(spilled.spilled());
    const PassTrack ts = pass2png::find_pass(spilled, false), tk = pass2png::find_pass(kept, false);
    ASSERT_TRUE(ts.found && tk.found);
    const auto gs = pass2png::draw_grid(spilled, ts, pass2png::layout_of(ts, false));
    const auto gk = pass2png::draw_grid(kept, tk, pass2png::layout_of(tk, false));
    EXPECT_EQ(gs.levels, gk.levels);
}

}  // namespace

namespace {

// Inside a pass, the envelope demodulated in pieces on the workers is what one detector run
// over the whole recording gives, to a few parts in a million (each piece's warm-up has
// settled on the carrier), so its lines are found at the same places and its rows agree far
// within a grey level. In the noise around it each piece's loop starts afresh, so there and
// at the pass's first lines (which a fresh loop pulls in sooner) the two may differ. At the
// rates of all three detector paths (below 9.2 kHz the analytic signal and the sideband
// filter), with a tone, a pass rising out of noise and noise on either side, and a
// recording shorter than one piece.
TEST(Pass2PngDecoder, PiecesOnTheWorkersGiveWhatOneDetectorGives) {
    const struct {
        int rate;
        const char* synth;
    } cases[] = {
        {11025, "noaa,lines=200,seed=3,noise=0.3,pad=25"},
        {8000, "noaa,lines=160,seed=2,noise=0.2,tone=1800,tonedb=-6"},
        {48000, "noaa,lines=120,seed=6,rise=40,noise=0.1,pad=15"},
        {11025, "noaa,lines=4,seed=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + c.synth);
        std::string text = c.synth, error;
        apt::SynthOptions o;
        aptsynth::Impairments imp;
        ASSERT_TRUE(aptsynth::take_impairments(text, imp, error)) << error;
        ASSERT_TRUE(apt::parse_synth_options(text, o, error)) << error;
        const std::vector<float> audio = aptsynth::impaired_audio(o, imp, c.rate);
        Envelope pieces, whole;
        ASSERT_TRUE(pass2png::envelope_of_audio(audio.data(), audio.size(), c.rate, pieces, error));
        ASSERT_TRUE(pass2png::envelope_of_audio(audio.data(), audio.size(), c.rate, whole, error, true));
        ASSERT_EQ(pieces.size(), whole.size());
        EXPECT_EQ(pieces.quadrature_power().size(), whole.quadrature_power().size());
        const PassTrack tp = pass2png::find_pass(pieces, false), tw = pass2png::find_pass(whole, false);
        ASSERT_EQ(tp.found, tw.found);
        if (!tw.found) continue;
        // The same stretch of the recording as the pass, to a few lines.
        const double line_of_first = tw.lines[tw.first].start / tw.period;
        const double line_of_last = tw.lines[tw.last].start / tw.period;
        EXPECT_NEAR(tp.lines[tp.first].start / tp.period, line_of_first, 3);
        EXPECT_NEAR(tp.lines[tp.last].start / tp.period, line_of_last, 3);
        // The pass but its first and last few seconds (the track keeps a few lines' margin).
        const size_t from = tw.first + 5 + 8, to = tw.last - 5 - 2;
        ASSERT_LT(from, to);
        const size_t s0 = size_t(tw.lines[from].start), s1 = size_t(tw.lines[to].start);
        std::vector<float> a(s1 - s0), b(s1 - s0);
        pieces.read(s0, a.size(), a.data());
        whole.read(s0, b.size(), b.data());
        double power = 0, worst = 0;
        size_t worst_at = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            power += double(b[i]) * b[i];
            if (double(std::abs(a[i] - b[i])) > worst) worst = double(std::abs(a[i] - b[i])), worst_at = i;
        }
        EXPECT_LE(worst, 2e-3 * std::sqrt(power / double(b.size()))) << "line " << from + worst_at / 2400;
        // So the lines well inside are found at the same places (a line's start is fitted
        // over its neighbours: those the noise around the pass may move stay out).
        size_t compared = 0;
        for (size_t k = from + 16; k + 24 <= to; ++k) {
            const double at = tw.lines[k].start;
            const auto near = std::min_element(tp.lines.begin(), tp.lines.end(), [&](const auto& x, const auto& y) {
                return std::abs(x.start - at) < std::abs(y.start - at);
            });
            ASSERT_NEAR(near->start, at, 1e-3) << "line " << k;
            ++compared;
        }
        EXPECT_GT(compared, 40u);
    }
}

}  // namespace
