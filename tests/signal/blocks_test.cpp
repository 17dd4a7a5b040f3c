// The signal blocks one by one, each against the contract it states.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/analytic.h"
#include "dsp/apt.h"
#include "dsp/carrier_loop.h"
#include "dsp/line_lock.h"
#include "dsp/resampler.h"
#include "dsp/sync.h"
#include "dsp/synth.h"

namespace {

// A tone a few hertz off the carrier, at an arbitrary phase: once locked the loop turns
// with it, the whole of the tone in phase and none in quadrature, at any level.
TEST(CarrierLoop, LocksOnAnOffsetToneWithItsAmplitudeInPhaseAtAnyLevel) {
    for (double amplitude : {1e-3, 1.0, 300.0}) {
        for (double offset_hz : {-4.0, 0.0, 2.5}) {
            SCOPED_TRACE(testing::Message() << amplitude << " at " << offset_hz << " Hz");
            const size_t n = apt::kSampleRate;  // one second
            std::vector<float> re(n), im(n), out(n), quad(n);
            for (size_t i = 0; i < n; ++i) {
                const double phase = 1.1 + 2 * M_PI * offset_hz * static_cast<double>(i) / apt::kSampleRate;
                re[i] = static_cast<float>(amplitude * std::cos(phase));
                im[i] = static_cast<float>(amplitude * std::sin(phase));
            }
            apt::CarrierLoop loop;
            // Seeded a quarter turn off, as a first sample in noise might put it.
            ASSERT_TRUE(loop.seed(-im[0], re[0]));
            loop.run(re.data(), im.data(), n, out.data(), quad.data());
            for (size_t i = n / 2; i < n; ++i) {
                ASSERT_NEAR(out[i], amplitude, 0.01 * amplitude) << i;
                ASSERT_NEAR(quad[i], 0.0, 0.01 * amplitude) << i;
            }
            EXPECT_NEAR(loop.rate, 2 * M_PI * offset_hz / apt::kSampleRate, 1e-5);
        }
    }
    apt::CarrierLoop loop;
    EXPECT_FALSE(loop.seed(0, 0)) << "no phase to start on";
}

// The complex tone `hz` through the recording path's low-pass, from 11025 Hz to 4800:
// its gain, and its phase against where the tone stands at each output's own time.
void tone_response(double hz, double& gain, double& phase_error) {
    constexpr double kRate = 11025;
    apt::PolyphaseResampler r(kRate, apt::kSampleRate, 2200.0, 0.0025, 1.0);
    const size_t n = 11025;
    std::vector<float> re(n), im(n), out_re, out_im;
    for (size_t i = 0; i < n; ++i) {
        re[i] = static_cast<float>(std::cos(2 * M_PI * hz * static_cast<double>(i) / kRate));
        im[i] = static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate));
    }
    r.push(re.data(), im.data(), n, out_re, out_im);
    ASSERT_GT(out_re.size(), 4000u);
    gain = 0;
    phase_error = 0;
    size_t count = 0;
    for (size_t k = 500; k < 4000; ++k, ++count) {
        const std::complex<double> got(out_re[k], out_im[k]);
        const double want = 2 * M_PI * hz * static_cast<double>(k) / apt::kSampleRate;
        gain += std::abs(got);
        phase_error = std::max(phase_error, std::abs(std::arg(got * std::polar(1.0, -want))));
    }
    gain /= static_cast<double>(count);
}

// Flat over the word rate's detail, its outputs in their places (no delay), and the
// subcarrier's mirror and beyond stopped.
TEST(PolyphaseResampler, PassesTheWordRatesDetailInPlaceAndStopsBeyondTheCutOff) {
    for (double hz : {0.0, 300.0, -700.0, 1200.0, -1600.0}) {
        SCOPED_TRACE(hz);
        double gain, phase_error;
        tone_response(hz, gain, phase_error);
        EXPECT_NEAR(gain, 1.0, 0.01);
        EXPECT_LT(phase_error, 0.01);
    }
    for (double hz : {2800.0, -3200.0, 4800.0}) {
        SCOPED_TRACE(hz);
        double gain, phase_error;
        tone_response(hz, gain, phase_error);
        EXPECT_LT(gain, 0.01);
    }
}

// A real tone comes out as the positive frequency alone: a steady unit phasor, whatever
// the tone's frequency inside the band.
TEST(AnalyticFilter, TurnsARealToneIntoASteadyPhasor) {
    constexpr double kRate = 8000;
    for (double hz : {1000.0, 2400.0, 3300.0}) {
        SCOPED_TRACE(hz);
        apt::AnalyticFilter f(kRate);
        const size_t n = 4000;
        std::vector<float> in(n), re(n), im(n);
        for (size_t i = 0; i < n; ++i)
            in[i] = static_cast<float>(std::cos(2 * M_PI * hz * static_cast<double>(i) / kRate));
        f.process(in.data(), n, re.data(), im.data());
        for (size_t i = 200; i < n; ++i) {
            ASSERT_NEAR(std::hypot(re[i], im[i]), 1.0, 0.02) << i;
            // re is the input delayed by the filter's delay.
            ASSERT_FLOAT_EQ(re[i], in[i - static_cast<size_t>(f.delay())]) << i;
        }
    }
}

// A stream whose lines are 600 ppm short (1.44 samples), read by a locked reader that
// starts at the nominal period: the lock takes the stream's period and, once settled (its
// period follows over some fifty lines), keeps sync A in its column, where an unlocked
// read walks 1.44 samples a line.
TEST(LockedReader, FollowsAStreamWithAKnownRateError) {
    apt::SynthOptions o;
    o.lines = 100;
    o.drift = 600;
    o.phase = 1200;  // sync A mid-line, whole in every line however it walks
    const std::vector<uint8_t> stream = apt::synth_ideal_samples(o);
    apt::LockedReader reader(apt::kLineSamples);
    std::vector<uint8_t> card;
    for (size_t at = 0; at < stream.size();) {
        const bool has_after = at + 1 < stream.size();
        const uint8_t v = reader.sample(stream[at], has_after ? stream[at + 1] : 0, has_after);
        card.push_back(v);
        at += reader.clock(v);
    }
    EXPECT_TRUE(reader.lock().locked());
    EXPECT_NEAR(reader.lock().period(), apt::kLineSamples / (1 + 600e-6), 0.05);
    std::vector<long> columns;
    for (size_t line = 0; (line + 1) * apt::kLineSamples + apt::kSyncASamples <= card.size(); ++line) {
        size_t offset = 0;
        double best = 0;
        // The ideal samples fall between the words differently on every line: where it
        // fits best, whatever the score.
        ASSERT_TRUE(apt::find_sync_a(card.data() + line * apt::kLineSamples, apt::kLineSamples,
                                     -1.0, offset, best))
            << line;
        columns.push_back(static_cast<long>(offset));
    }
    ASSERT_GT(columns.size(), 95u);
    for (size_t line = 50; line < columns.size(); ++line)
        EXPECT_LE(std::abs(columns[line] - columns[50]), 1) << line;
}

}  // namespace
