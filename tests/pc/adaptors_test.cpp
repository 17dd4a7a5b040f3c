#include "pc/adaptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "dsp/synth.h"
#include "pc/adaptor_cards.h"
#include "pc/pc.h"
#include "sources/source.h"
#include "tests/support/temp_dir.h"

namespace {

// The machine as far as the cards see it: a clock tests set by hand.
struct FakeClock : pc::CardClock {
    uint64_t samples = 0;
    int escapes = 0;
    bool frozen = false;  // as inside an interrupt handler, where time cannot move
    bool real_time = false;  // time moves only when the test moves it, as in a handler
    uint64_t now() override { return samples; }
    bool virtual_time() override { return !real_time; }
    void idle_until(uint64_t s) override {
        if (!frozen && !real_time) samples = std::max(samples, s);
    }
    void end_of_signal() override { ++escapes; }
    bool operator_here = true;
    bool operator_present() override { return operator_here; }
};

std::vector<uint8_t> ramp(size_t n, int start = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
    return v;
}

// The reads of a polling program: idle, status, strobe, data, idle.
int wavelock_read(pc::AdaptorCards& cards, uint8_t idle = 0xE0, uint8_t strobe = 0x60) {
    cards.wavelock_out(2, idle);
    if (!(cards.wavelock_in(1) & 0x40)) return -1;
    cards.wavelock_out(2, strobe);
    int v = cards.wavelock_in(0);
    cards.wavelock_out(2, idle);
    return v;
}

TEST(Wavelock, ResetHoldsTheFifoEmptyUntilIdleThenStrobesPresentSamplesInOrder) {
    FakeClock clock;
    pc::AdaptorCards cards(apt::make_buffer_source(ramp(100, 10)), clock);
    cards.wavelock_out(3, 0x92);
    cards.wavelock_out(2, 0xA0);
    clock.samples = 3;  // samples 10, 11, 12 arrive while held in reset
    EXPECT_EQ(cards.wavelock_in(1) & 0x40, 0);
    EXPECT_EQ(clock.samples, 4u) << "an empty poll lets time run to the next sample";
    // Sample 13 came while still in reset too; the idle write lets the FIFO fill again.
    cards.wavelock_out(2, 0xE0);
    EXPECT_EQ(cards.wavelock_in(1) & 0x40, 0);
    clock.samples = 7;  // 14, 15, 16
    EXPECT_EQ(cards.wavelock_in(1), 0x40);
    cards.wavelock_out(2, 0x60);
    EXPECT_EQ(cards.wavelock_in(0), 14);
    EXPECT_EQ(cards.wavelock_in(0), 14) << "port A holds the presented byte";
    cards.wavelock_out(2, 0x60);  // no new falling edge: nothing more presented
    EXPECT_EQ(cards.wavelock_in(0), 14);
    EXPECT_EQ(wavelock_read(cards), 15);
    EXPECT_EQ(wavelock_read(cards), 16);
    EXPECT_EQ(wavelock_read(cards), -1);
    EXPECT_EQ(wavelock_read(cards), 17) << "the empty poll moved the clock one sample on";
    // A reset in the middle throws away what is queued.
    clock.samples += 5;
    cards.wavelock_out(2, 0xA0);
    cards.wavelock_out(2, 0xE0);
    EXPECT_EQ(wavelock_read(cards), -1);
    EXPECT_EQ(wavelock_read(cards), 23);
    EXPECT_EQ(cards.lost_samples(), 0u);
}

TEST(Wavelock, RunsFromPowerUpAndSettingTheModeClearsPortC) {
    FakeClock clock;
    pc::AdaptorCards cards(apt::make_buffer_source(ramp(10)), clock);
    clock.samples = 2;
    EXPECT_EQ(cards.wavelock_in(2), 0xFF) << "undriven port C lines float high";
    EXPECT_EQ(cards.wavelock_in(1), 0x40) << "the FIFO runs from power-up";
    cards.wavelock_out(2, 0x60);
    EXPECT_EQ(cards.wavelock_in(0), 0xFF) << "no strobe while port C is not an output";
    cards.wavelock_out(3, 0x92);
    EXPECT_EQ(cards.wavelock_in(2), 0x00);
    EXPECT_EQ(cards.wavelock_in(1) & 0x40, 0) << "port C bit 6 low: FIFO emptied";
    cards.wavelock_out(3, 0x0D);  // bit set: port C bit 6
    EXPECT_EQ(cards.wavelock_in(2), 0x40);
}

TEST(Wavelock, FullFifoLosesNewSamplesAndCountsThem) {
    FakeClock clock;
    const size_t extra = 300;
    pc::AdaptorCards cards(apt::make_buffer_source(ramp(pc::AdaptorCards::kFifoSamples + 1000)),
                           clock);
    cards.wavelock_out(3, 0x92);
    cards.wavelock_out(2, 0xA0);
    cards.wavelock_out(2, 0xE0);
    clock.samples = pc::AdaptorCards::kFifoSamples + extra;
    EXPECT_EQ(cards.lost_samples(), 0u) << "nothing is reported before a card is read";
    std::vector<uint8_t> got;
    for (int v; (v = wavelock_read(cards)) >= 0;) got.push_back(static_cast<uint8_t>(v));
    ASSERT_EQ(got.size(), pc::AdaptorCards::kFifoSamples);
    EXPECT_EQ(got, ramp(got.size())) << "the oldest samples stay, the newest are lost";
    EXPECT_EQ(cards.wavelock_lost(), extra);
    EXPECT_EQ(cards.lost_samples(), extra);
    cards.wavelock_out(3, 0x92);
    EXPECT_EQ(cards.lost_samples(), 0u) << "a new run starts its own count";
}

// A source on its own clock, as a sound card is: what has arrived, no more, and how
// often it was asked.
struct TrickleSource : apt::SampleSource {
    uint8_t next_value = 1;
    size_t arrived = 0;
    int asked = 0;
    apt::Pull next(bool, bool, uint8_t& out) override {
        ++asked;
        if (arrived == 0) return apt::Pull::NotYet;
        --arrived;
        out = next_value++;
        return apt::Pull::Sample;
    }
    bool live() const override { return true; }
};

TEST(Wavelock, ALiveSourceThatHasNoMoreIsAskedAgainWhenTheClockMoves) {
    FakeClock clock;
    clock.real_time = true;
    auto owned = std::make_unique<TrickleSource>();
    TrickleSource& source = *owned;
    pc::AdaptorCards cards(std::move(owned), clock);
    cards.wavelock_out(3, 0x92);
    cards.wavelock_out(2, 0xE0);
    clock.samples = 10;
    source.arrived = 4;
    std::vector<int> got;
    for (int v; (v = wavelock_read(cards)) >= 0;) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
    const int asked = source.asked;
    // Audio that comes within the same tick waits for the next: the handler's polls do
    // not each ask the source again.
    source.arrived = 3;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(wavelock_read(cards), -1);
    EXPECT_EQ(source.asked, asked);
    clock.samples = 11;
    for (int v; (v = wavelock_read(cards)) >= 0;) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << "nothing is left behind";
    EXPECT_EQ(cards.lost_samples(), 0u);
}

TEST(AmDesigns, EachSampleIsAPairOfItselfAndZeroClears) {
    FakeClock clock;
    pc::AdaptorCards cards(apt::make_buffer_source({0, 100, 201, 7}), clock);
    clock.samples = 3;
    std::vector<int> bytes;
    while (cards.am_in(0x34D) & 0x80) bytes.push_back(cards.am_in(0x34C));
    EXPECT_EQ(bytes, (std::vector<int>{0, 0, 100, 100, 201, 201}));
    EXPECT_EQ(clock.samples, 4u);
    ASSERT_EQ(cards.am_in(0x34D), 0x80);
    cards.am_out(0x34D, 0);
    EXPECT_EQ(cards.am_in(0x34D), 0);
}

TEST(AmDesigns, AHandlerWaitingForTheSecondByteOfAPairIsNotLeftWaiting) {
    FakeClock clock;
    pc::AdaptorCards cards(apt::make_buffer_source({10, 20, 30, 40}), clock);
    clock.samples = 2;
    for (int i = 0; i < 3; ++i) cards.am_in(0x34C);  // a reader one byte out of step
    clock.frozen = true;
    ASSERT_EQ(cards.am_in(0x34D), 0x80);
    EXPECT_EQ(cards.am_in(0x34C), 20);
    int polls = 0;
    while (!(cards.am_in(0x34D) & 0x80) && polls < 10) ++polls;
    EXPECT_EQ(polls, 1) << "the card runs a sample ahead of a clock that cannot move";
    EXPECT_EQ(cards.am_in(0x34C), 30);
    EXPECT_EQ(cards.am_in(0x34C), 30);
    clock.frozen = false;
    clock.samples = 4;
    EXPECT_EQ(cards.am_in(0x34C), 40) << "the clock catches up without repeating a sample";
    EXPECT_EQ(cards.am_in(0x34C), 40);
    EXPECT_EQ(cards.am_lost(), 0u);
}

TEST(AmDesigns, LostPairsAreCountedForTheCardBeingRead) {
    FakeClock clock;
    pc::AdaptorCards cards(apt::make_buffer_source(ramp(5000)), clock);
    cards.wavelock_out(3, 0x92);  // holds the WAVELOCK FIFO empty: nothing lost there
    clock.samples = pc::AdaptorCards::kFifoSamples + 10;
    cards.am_in(0x34C);
    EXPECT_EQ(cards.am_lost(), 10u);
    EXPECT_EQ(cards.wavelock_lost(), 0u);
    EXPECT_EQ(cards.lost_samples(), 10u);
}

// A program waiting on one card (a timed start, a sync search) leaves the other card
// alone: nothing fills it, nothing is lost there, and the losses reported are the used
// card's own.
TEST(Adaptors, OnlyTheCardInUseIsFedAndCountsItsLosses) {
    FakeClock clock;
    pc::AdaptorCards cards(apt::make_buffer_source(ramp(20000)), clock);
    cards.wavelock_out(3, 0x92);
    cards.wavelock_out(2, 0xE0);
    clock.samples = pc::AdaptorCards::kFifoSamples + 7;
    EXPECT_EQ(wavelock_read(cards), 1);
    EXPECT_EQ(cards.wavelock_lost(), 7u);
    EXPECT_EQ(cards.am_lost(), 0u);
    EXPECT_EQ(cards.lost_samples(), 7u);
    // Turning to the A&M card: it starts empty, and from then on only it is fed.
    EXPECT_EQ(cards.am_in(0x34D) & 0x80, 0);
    EXPECT_EQ(cards.lost_samples(), 0u);
    clock.samples += 3 * pc::AdaptorCards::kFifoSamples;
    EXPECT_EQ(cards.am_in(0x34D), 0x80);
    EXPECT_EQ(cards.wavelock_lost(), 7u);
    EXPECT_EQ(cards.lost_samples(), cards.am_lost());
    EXPECT_GT(cards.am_lost(), 0u);
}

// Everything the A&M card sends for a synthetic pass, read as a polling program does.
std::vector<uint8_t> am_bytes(const apt::SynthOptions& o) {
    FakeClock clock;
    pc::AdaptorCards cards(apt::make_synth_source(o), clock);
    cards.am_out(0x34D, 0);
    std::vector<uint8_t> bytes;
    while (clock.escapes == 0)
        if (cards.am_in(0x34D) & 0x80) bytes.push_back(cards.am_in(0x34C));
    return bytes;
}

// What the searches make of these bytes is tested with the engine's own searches
// (SignalLock.AmDesignsPassesAreFoundByTheByteCountingSearches).
TEST(AmDesigns, SynthPassesComeAsTwoBytesASample) {
    apt::SynthOptions noaa;
    noaa.lines = 5;
    noaa.phase = 1500;
    noaa.noise = 0.02;
    apt::SynthOptions meteor = noaa;
    meteor.format = apt::SynthFormat::Meteor;
    EXPECT_EQ(am_bytes(noaa).size(), 2u * 5 * 2400);
    EXPECT_EQ(am_bytes(meteor).size(), 2u * 5 * 2400);
}

TEST(Adaptors, RawReplayIsByteExactAndTheEndGivesOneEscape) {
    std::mt19937 rng(5);
    std::vector<uint8_t> data(7000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const support::TempDir dir("replay");
    const std::string path = (dir / "replay.raw").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    std::string error;
    auto source = apt::open_source("raw:" + path, error);
    ASSERT_TRUE(source) << error;
    FakeClock clock;
    pc::AdaptorCards cards(std::move(source), clock);
    cards.wavelock_out(3, 0x92);
    cards.wavelock_out(2, 0xA0);
    std::vector<uint8_t> got;
    for (int polls = 0; polls < 20000 && got.size() < data.size(); ++polls) {
        int v = wavelock_read(cards, 0xE1, 0x61);  // phase lock changes nothing in a replay
        if (v >= 0) got.push_back(static_cast<uint8_t>(v));
        if (polls % 7 == 0) clock.samples += 3;  // a program that reads in bursts
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(clock.escapes, 0) << "not before the card has gone quiet";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wavelock_read(cards), -1);
    EXPECT_EQ(clock.escapes, 1);
}

// A level meter throws the FIFO away after each sample it shows (the run bit dropped);
// a recording that ends under it starts again while someone can still press Esc. Set up
// again (as a capture does), the card plays it once and tells its end.
TEST(Adaptors, ALevelMeterHearsARecordingOverAndACaptureOnce) {
    const std::vector<uint8_t> data = ramp(300);
    for (bool operator_here : {true, false}) {
        SCOPED_TRACE(operator_here ? "an operator" : "nobody left to press Esc");
        FakeClock clock;
        clock.operator_here = operator_here;
        pc::AdaptorCards cards(apt::make_buffer_source(data), clock);
        cards.wavelock_out(3, 0x92);
        cards.wavelock_out(2, 0xA0);
        std::vector<uint8_t> meter;
        for (int polls = 0; polls < 3000 && meter.size() < 1000; ++polls) {
            int v = wavelock_read(cards);
            if (v >= 0) meter.push_back(static_cast<uint8_t>(v));
            cards.wavelock_out(2, 0xA0);  // the meter's discard
            cards.wavelock_out(2, 0xE0);
            ++clock.samples;
        }
        if (operator_here) {
            ASSERT_EQ(meter.size(), 1000u);
            // More than the recording holds, and only what it holds.
            for (uint8_t v : meter)
                ASSERT_NE(std::find(data.begin(), data.end(), v), data.end()) << int(v);
            EXPECT_EQ(clock.escapes, 0);
        } else {
            EXPECT_LE(meter.size(), data.size());
            EXPECT_EQ(clock.escapes, 1);
        }
        // The capture's set-up: the pass from its start, once, then one Esc.
        cards.wavelock_out(3, 0x92);
        cards.wavelock_out(2, 0xA0);
        const int before = clock.escapes;
        std::vector<uint8_t> got;
        for (int polls = 0; polls < 2000; ++polls) {
            int v = wavelock_read(cards);
            if (v >= 0) got.push_back(static_cast<uint8_t>(v));
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(clock.escapes, before + 1);
    }
}

TEST(Wavelock, PhaseLockTakesTheSourcesDriftOut) {
    apt::SynthOptions drifting;
    drifting.lines = 6;
    drifting.drift = 2000;  // 4.8 samples a line
    apt::SynthOptions steady = drifting;
    steady.drift = 0;
    const std::vector<uint8_t> with_drift = apt::synth_ideal_samples(drifting);
    const std::vector<uint8_t> without = apt::synth_ideal_samples(steady);
    for (bool lock : {false, true}) {
        FakeClock clock;
        pc::AdaptorCards cards(apt::make_synth_source(drifting), clock);
        cards.wavelock_out(3, 0x92);
        cards.wavelock_out(2, 0xA0);
        std::vector<uint8_t> got;
        while (got.size() < 5 * 2400) {
            int v = lock ? wavelock_read(cards, 0xE1, 0x61) : wavelock_read(cards);
            if (v >= 0) got.push_back(static_cast<uint8_t>(v));
        }
        const std::vector<uint8_t>& want = lock ? without : with_drift;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "lock " << lock;
    }
}

TEST(Adaptors, BothCardsOnTheBusAndNothingAtAnotherBase) {
    pc::boot_for_tests();
    outp(0x303, 0x92);
    outp(0x302, 0xA0);
    outp(0x302, 0xE0);
    // The machine may have run for a while in earlier tests with nobody reading the card,
    // its FIFO overflowing: only what is lost from here on is this test's. Reading the
    // data port makes this the card whose losses are counted.
    inp(0x300);
    const uint64_t lost_before = pc::adaptor_lost_samples();
    int polls = 0;
    while (!(inp(0x301) & 0x40) && polls < 10000) ++polls;
    EXPECT_LT(polls, 10000) << "virtual time runs on while the program polls";
    outp(0x302, 0x60);
    inp(0x300);
    outp(0x302, 0xE0);
    // The A&M card is fed from the moment the program turns to it.
    polls = 0;
    while (!(inp(0x34D) & 0x80) && polls < 10000) ++polls;
    EXPECT_LT(polls, 10000);
    EXPECT_EQ(inp(0x311), 0xFF);
    EXPECT_EQ(pc::adaptor_lost_samples(), lost_before);
}

}  // namespace
