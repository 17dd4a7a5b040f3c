// The engine's line searches over synthetic and demodulated signals, fed through scripted
// cards: they must lock where the satellite's line starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../signal/signal_fixtures.h"
#include "capture/sampling.h"
#include "capture/sync.h"
#include "dsp/apt.h"
#include "dsp/synth.h"
#include "fake_cards.h"
#include "pc/adaptor_cards.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "sources/audio_file.h"
#include "sources/source.h"
#include "tests/support/temp_dir.h"

namespace {

using signal_fixtures::correlation;
using signal_fixtures::first_sync_a;
using signal_fixtures::pull_all;
using signal_fixtures::through_pipe;

// Runs `search` on a card (the A&M card for the A&M searches, else WAVELOCK) that
// delivers `samples` from `from` on. Gives the index of the first sample the program
// would store (the search has read everything before it), or -1 when the samples end
// first. The machine boots here, after any pipe is done with standard input.
long lock_at(StartRoutine search, const std::vector<uint8_t>& samples, size_t from = 0) {
    pc::boot_for_tests();
    while (bios_key_waiting()) bios_read_key();
    capture_engine().sync_control_port = adaptor_ports(kDefaultAdaptorBase).control;
    capture_engine().ring.write_pos = 1234;
    capture_engine().ring.read_pos = 2400;
    const std::vector<uint8_t> rest(samples.begin() + static_cast<long>(from), samples.end());
    size_t taken = 0;
    // A search has no time-out: Esc, read only once the card has run dry, ends it.
    bios_push_key(key::Escape);
    if (search == noaa_search_am_designs || search == meteor_search_am_designs) {
        FakeAmDesigns card;
        card.add(rest);
        search();
        taken = rest.size() - card.waiting();
    } else {
        FakeWavelock card;
        card.add(rest);
        search();
        taken = card.taken();
    }
    const bool ended = capture_engine().sync_aborted == -1;
    while (bios_key_waiting()) bios_read_key();
    if (ended) {
        EXPECT_EQ(capture_engine().ring.write_pos, 1234)
            << "a search that did not lock moved the ring";
        return -1;
    }
    EXPECT_EQ(capture_engine().ring.write_pos, 0);
    EXPECT_EQ(capture_engine().ring.read_pos, 0);
    return static_cast<long>(from + taken);
}

// Sync A of one line: the number of rising edges within 30 samples from the first one
// found at or after `from` (before `to`); 0 when none starts there.
int sync_a_edges(const std::vector<uint8_t>& s, size_t from, size_t to) {
    size_t i = from;
    while (i < to && s[i] >= 64) ++i;
    while (i < to && s[i] <= 192) ++i;
    if (i >= to) return 0;
    size_t end = std::min(s.size(), i + 30);
    int m = 1;
    bool low = false;
    for (size_t k = i + 1; k < end; ++k) {
        if (!low && s[k] < 64) low = true;
        if (low && s[k] > 192) {
            ++m;
            low = false;
        }
    }
    return m;
}

// Every line's sync A resolved as the line search needs it: seven rising edges.
void expect_sync_resolved(const std::vector<uint8_t>& s, size_t first) {
    int lines = 0;
    for (size_t at = first; at + 40 < s.size(); at += apt::kLineSamples, ++lines)
        EXPECT_EQ(sync_a_edges(s, at, at + 10), 7) << "line at sample " << at;
    EXPECT_GT(lines, 3);
}

TEST(SignalLock, LengthPhaseAndTheLineSearch) {
    for (int phase : {0, 700, 2399}) {
        apt::SynthOptions o;
        o.lines = 5;
        o.phase = phase;
        std::vector<uint8_t> s = apt::synth_ideal_samples(o);
        EXPECT_EQ(s.size(), 5u * apt::kLineSamples);
        size_t sync = first_sync_a(phase);
        long lock = lock_at(noaa_search_wavelock, s);
        // The first rising edge is sample 5 of sync A; the search reads 29 samples more
        // for the burst, 10 to check and 20 to skip.
        EXPECT_EQ(lock, static_cast<long>(sync + 65)) << "phase " << phase;
        expect_sync_resolved(s, sync);
    }
}

TEST(SignalLock, NoisyPassStillLocks) {
    apt::SynthOptions o;
    o.lines = 10;
    o.noise = 0.04;
    std::vector<uint8_t> s = apt::synth_ideal_samples(o);
    EXPECT_EQ(lock_at(noaa_search_wavelock, s), 65);
}

TEST(SignalLock, MeteorLinesGiveTenBrightToDarkEdgesEachLine) {
    apt::SynthOptions o;
    o.format = apt::SynthFormat::Meteor;
    o.lines = 6;
    o.phase = 1000;
    o.noise = 0.02;
    std::vector<uint8_t> s = apt::synth_ideal_samples(o);
    long streak = lock_at(meteor_search_streak, s);
    // Ten edges of the first whole line's train, which starts at 1400 + 60.
    EXPECT_NEAR(static_cast<double>(streak), 1460 + 9 * 12 + 8 + 1, 1.0);
    EXPECT_EQ(lock_at(noaa_search_wavelock, s), -1) << "a METEOR line is not a NOAA line";
}

class RoundTrip : public testing::TestWithParam<int> {};

TEST_P(RoundTrip, WavDemodulatesToTheIdealSamples) {
    const int rate = GetParam();
    apt::SynthOptions o;
    o.lines = 12;
    o.phase = 333;
    o.noise = 0.01;
    o.seed = 9;
    const support::TempDir dir("roundtrip");
    const std::string path = (dir / "pass.wav").string();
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
    long lock = lock_at(noaa_search_wavelock, got);
    EXPECT_GE(lock, 0);
    EXPECT_EQ((lock + o.phase) % apt::kLineSamples, 65);
}

INSTANTIATE_TEST_SUITE_P(Rates, RoundTrip, testing::Values(11025, 20800, 48000));

TEST(SignalLock, PipeDemodulatesSigned16BitMonoLosesNothingAndEnds) {
    apt::SynthOptions o;
    o.lines = 150;  // more than the minute a pipe may run ahead
    std::vector<uint8_t> got = through_pipe(apt::synth_audio(o, 8000), 8000, false, true);
    std::vector<uint8_t> ideal = apt::synth_ideal_samples(o);
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(ideal.size()), 2.0);
    EXPECT_GT(correlation(got, ideal, std::min(got.size(), ideal.size())), 0.95);
    // The slow gain has settled after a few lines; from then the search finds sync A.
    EXPECT_EQ(lock_at(noaa_search_wavelock, got, 4 * 2400), 4 * 2400 + 65);
}

// The machine's clock as far as the cards see it: it runs on whenever a poll waits.
struct IdleClock : pc::CardClock {
    uint64_t samples = 0;
    bool ended = false;
    uint64_t now() override { return samples; }
    bool virtual_time() override { return true; }
    void idle_until(uint64_t s) override { samples = std::max(samples, s); }
    void end_of_signal() override { ended = true; }
};

// Everything the A&M card sends for a synthetic pass, read as a polling program does.
std::vector<uint8_t> am_bytes(const apt::SynthOptions& o) {
    IdleClock clock;
    pc::AdaptorCards cards(apt::make_synth_source(o), clock);
    cards.am_out(pc::AdaptorCards::kAmStatus, 0);
    std::vector<uint8_t> bytes;
    while (!clock.ended)
        if (cards.am_in(pc::AdaptorCards::kAmStatus) & 0x80)
            bytes.push_back(cards.am_in(pc::AdaptorCards::kAmData));
    return bytes;
}

TEST(SignalLock, AmDesignsPassesAreFoundByTheByteCountingSearches) {
    apt::SynthOptions noaa;
    noaa.lines = 5;
    noaa.phase = 1500;
    noaa.noise = 0.02;
    apt::SynthOptions meteor = noaa;
    meteor.format = apt::SynthFormat::Meteor;
    std::vector<uint8_t> n = am_bytes(noaa), m = am_bytes(meteor);
    EXPECT_EQ(n.size(), 2u * 5 * 2400);
    // The NOAA search ends on the next line's first high sample (sample 5 of sync A).
    long lock = lock_at(noaa_search_am_designs, n);
    EXPECT_GE(lock, 0);
    EXPECT_EQ((lock / 2 + noaa.phase) % 2400, 5);
    // The METEOR search ends 405 bytes after the next line's pulse train begins.
    lock = lock_at(meteor_search_am_designs, m);
    EXPECT_GE(lock, 0);
    EXPECT_NEAR(static_cast<double>((lock / 2 + meteor.phase) % 2400), 263, 1.0);
    EXPECT_EQ(lock_at(meteor_search_am_designs, n), -1);
    EXPECT_EQ(lock_at(noaa_search_am_designs, m), -1);
}

}  // namespace
