// Recordings that are damaged or barely there: they must cost what they hold and no more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/synth.h"
#include "signal_fixtures.h"
#include "sources/audio_file.h"
#include "sources/source.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using signal_fixtures::pull_all;
using support::TempDir;
namespace fs = std::filesystem;

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A mono WAV of 32-bit IEEE floats, written byte by byte (a NaN stays a NaN).
std::vector<uint8_t> float_wav(const std::vector<float>& audio, int rate) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    const auto data = static_cast<uint32_t>(audio.size() * 4);
    put32(b, 36 + data);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    put32(b, 16);
    put16(b, 3);  // IEEE float
    put16(b, 1);
    put32(b, static_cast<uint32_t>(rate));
    put32(b, static_cast<uint32_t>(rate) * 4);
    put16(b, 4);
    put16(b, 32);
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    put32(b, data);
    for (float v : audio) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(b, u);
    }
    return b;
}

// Below about 9.2 kHz the detector has its longest delays (the analytic and sideband
// filters): a recording shorter than them once ran the filter's history out of bounds.
TEST(DamagedInput, ARecordingShorterThanTheFiltersDelayGivesItsFewOutputs) {
    for (int rate : {8000, 8500, 9000, 9199}) {
        for (size_t n = 1; n <= 14; ++n) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(n) + " samples");
            std::vector<float> audio(n);
            for (size_t i = 0; i < n; ++i)
                audio[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 2400.0 * i / rate));
            apt::Demodulator d(rate);
            std::vector<float> out, quad;
            d.process(audio.data(), n, out, quad);
            d.flush(out, quad);
            EXPECT_EQ(out.size(), static_cast<size_t>(n * apt::kSampleRate / rate));
            EXPECT_EQ(quad.size(), out.size());
        }
    }
}

// A float recording with bad samples in the middle of a pass: what the filters reach of
// them may be lost, and every other sample of the pass (the neighbouring lines share its
// levels) comes within a level of what it is without them, in place.
TEST(DamagedInput, NonNumbersInAFloatRecordingCostOnlyTheirNeighbourhood) {
    constexpr int kRate = 11025;
    apt::SynthOptions o;
    o.lines = 60;
    o.noise = 0.05;
    const std::vector<float> clean = apt::synth_audio(o, kRate);
    TempDir dir("nan");
    auto samples_of = [&](const std::vector<float>& audio, const std::string& name) {
        const fs::path path = dir / name;
        EXPECT_TRUE(support::write_bytes(path, float_wav(audio, kRate)));
        std::string error;
        auto source = apt::open_source(path.string(), error);
        EXPECT_TRUE(source) << error;
        return source ? pull_all(*source) : std::vector<uint8_t>();
    };
    const std::vector<uint8_t> want = samples_of(clean, "clean.wav");
    ASSERT_GT(want.size(), 50u * apt::kLineSamples);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float bad;
        size_t count;
    };
    for (const Case& c : {Case{"a NaN", nan, 1}, Case{"an Inf", inf, 1},
                          Case{"minus Inf", -inf, 1}, Case{"100 NaNs", nan, 100}}) {
        SCOPED_TRACE(c.what);
        std::vector<float> audio = clean;
        const size_t at = audio.size() / 2;
        for (size_t i = at; i < at + c.count; ++i) audio[i] = c.bad;
        const std::vector<uint8_t> got = samples_of(audio, "bad.wav");
        ASSERT_EQ(got.size(), want.size());
        // The outputs the bad samples fall in, and what the filters reach either side.
        constexpr long kReach = 64;
        const long first = static_cast<long>(at * apt::kSampleRate / kRate) - kReach;
        const long last = static_cast<long>((at + c.count) * apt::kSampleRate / kRate) + kReach;
        long differ = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const auto k = static_cast<long>(i);
            if (k >= first && k <= last) continue;
            differ += std::abs(int(got[i]) - int(want[i])) > 1;
        }
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
