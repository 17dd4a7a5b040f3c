// The sync searches on scripted streams: each stream puts a marker where the first
// stored sample must come from, and the test checks the handler stores it at ring
// position 0.
#include "capture/sync.h"

#include <gtest/gtest.h>

#include <cstring>

#include "capture/histogram_file.h"
#include "capture/sampling.h"
#include "fake_cards.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kBlack = 20, kWhite = 240, kGrey = 128, kMarker = 99;

void append(Bytes& b, uint8_t value, size_t n) {
    b.insert(b.end(), n, value);
}

// A NOAA-like burst at WAVELOCK rate: low, low, high, high per cycle.
void burst(Bytes& b, int cycles) {
    for (int i = 0; i < cycles; ++i) {
        append(b, kBlack, 2);
        append(b, kWhite, 2);
    }
}

// A burst of seven and what follows it, with the marker where the line must start:
// 60 samples after the first rising edge (which is the burst's third sample).
size_t good_noaa_line(Bytes& b) {
    size_t start = b.size();
    burst(b, 7);
    append(b, kBlack, 34);
    b.push_back(kMarker);
    append(b, kGrey, 50);
    return start;
}

class Sync : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        while (bios_key_waiting()) bios_read_key();
        capture_engine().setup = SamplingSetup{};
        capture_engine().setup.correction = PhaseCorrection::none;
        capture_engine().setup.max_per_tick = 1;  // the handler takes just the marker
        capture_engine().ring.ring_size = kSkyvueRingSize;
        capture_engine().ring.write_pos = 1234;
        capture_engine().ring.read_pos = 2400;
        capture_engine().sync_control_port = adaptor_ports(kDefaultAdaptorBase).control;
        capture_engine().histogram = Histogram{};
    }
    // After a search: positions 0 and the next sample the handler stores is the marker.
    void expect_aligned(void (*handler)()) {
        ASSERT_EQ(capture_engine().sync_aborted, 0);
        ASSERT_EQ(capture_engine().ring.write_pos, 0);
        ASSERT_EQ(capture_engine().ring.read_pos, 0);
        handler();
        EXPECT_EQ(capture_engine().ring.bytes[0], kMarker);
    }
};

TEST_F(Sync, NoaaFindsSevenEdgesAndStartsTheLineBehindTheBurst) {
    FakeWavelock card;
    Bytes b;
    append(b, kGrey, 10);
    good_noaa_line(b);
    card.add(b);
    noaa_search_wavelock();
    expect_aligned(sampling_handler_wavelock);
}

TEST_F(Sync, NoaaStartsOverOnSixOrEightEdges) {
    for (int cycles : {6, 8}) {
        FakeWavelock card;
        Bytes b;
        append(b, kGrey, 10);
        burst(b, cycles);
        append(b, kBlack, 40);
        b.push_back(kGrey);  // would be the marker's place if this burst counted
        append(b, kBlack, 40);
        good_noaa_line(b);
        card.add(b);
        capture_engine().ring.write_pos = 5;
        noaa_search_wavelock();
        expect_aligned(sampling_handler_wavelock);
        EXPECT_EQ(card.waiting(), 50u) << cycles << " cycles";
    }
}

TEST_F(Sync, NoaaAcceptsSaturatedButNotMidGreyBehindTheBurst) {
    struct Case {
        uint8_t value;
        bool accepted;
    };
    for (Case c : {Case{230, true}, Case{224, true}, Case{127, true}, Case{150, false},
                   Case{128, false}, Case{223, false}}) {
        FakeWavelock card;
        Bytes b;
        append(b, kGrey, 10);
        size_t start = good_noaa_line(b);
        b[start + 35] = c.value;  // one of the ten samples checked after the burst
        good_noaa_line(b);
        card.add(b);
        noaa_search_wavelock();
        expect_aligned(sampling_handler_wavelock);
        // Accepted: aligned on the first line, so the second is still waiting.
        EXPECT_EQ(card.waiting() > 100, c.accepted) << int(c.value);
    }
}

TEST_F(Sync, EscEndsASearchWithoutTouchingThePositions) {
    FakeWavelock card;
    Bytes b;
    append(b, kGrey, 200);  // no burst at all
    card.add(b);
    bios_push_key('x');  // other keys are read and dropped
    bios_push_key(key::Escape);
    noaa_search_wavelock();
    EXPECT_EQ(capture_engine().sync_aborted, -1);
    EXPECT_EQ(capture_engine().ring.write_pos, 1234);
    EXPECT_EQ(capture_engine().ring.read_pos, 2400);
    EXPECT_FALSE(bios_key_waiting());
    // A new search starts with capture_engine().sync_aborted cleared.
    no_search();
    EXPECT_EQ(capture_engine().sync_aborted, 0);
    EXPECT_EQ(capture_engine().ring.write_pos, 0);
}

TEST_F(Sync, EscEndsTheAmDesignsSearchesToo) {
    FakeAmDesigns card;
    for (StartRoutine search : {noaa_search_am_designs, meteor_search_am_designs}) {
        bios_push_key(key::Escape);
        search();
        EXPECT_EQ(capture_engine().sync_aborted, -1);
        EXPECT_EQ(capture_engine().ring.write_pos, 1234);
    }
}

TEST_F(Sync, StreakMeteorKeepsItsEdgeCountAcrossFailedAttempts) {
    FakeWavelock card;
    Bytes b;
    auto edge = [&b] {
        b.push_back(kWhite);
        append(b, 100, 5);
        b.push_back(30);
    };
    auto give_up = [&b] {
        b.push_back(kWhite);
        append(b, 100, 25);  // no dark sample within 20
    };
    for (int i = 0; i < 5; ++i) edge();
    give_up();
    give_up();
    for (int i = 0; i < 4; ++i) edge();
    give_up();
    edge();
    b.push_back(kMarker);
    append(b, kGrey, 10);
    card.add(b);
    meteor_search_streak();
    expect_aligned(sampling_handler_wavelock);
}

TEST_F(Sync, StreakMeteorIgnoresTheDarkSampleAtTheTwentiethRead) {
    FakeWavelock card;
    Bytes b;
    for (int i = 0; i < 10; ++i) {
        b.push_back(kWhite);
        append(b, 100, 19);
        b.push_back(30);  // read number 20: not looked at
    }
    for (int i = 0; i < 10; ++i) {
        b.push_back(kWhite);
        b.push_back(30);
    }
    b.push_back(kMarker);
    card.add(b);
    meteor_search_streak();
    expect_aligned(sampling_handler_wavelock);
}

TEST_F(Sync, AmDesignsNoaaChecksTheFlatStretchAndTheNextBurst) {
    capture_engine().setup.interface_type = kAmDesigns;
    auto line = [](Bytes& b, uint8_t flat_value) {
        for (int i = 0; i < 7; ++i) {
            append(b, kBlack, 4);
            append(b, kWhite, 4);
        }
        // The first edge is the burst's fifth byte (n = 1); up to n = 4764 the line.
        size_t first_edge = b.size() - 56 + 4;
        while (b.size() < first_edge + 4700) b.push_back(100);
        append(b, flat_value, 32);
        append(b, 100, 32);
        append(b, kBlack, 4);
        b.push_back(kWhite);
    };
    FakeAmDesigns card;
    Bytes b;
    append(b, kGrey, 10);
    line(b, 140);  // the stretch before the next burst is not flat: start over
    append(b, 100, 100);
    line(b, 100);
    b.push_back(0);
    b.push_back(kMarker);
    append(b, 0, 20);
    card.add(b);
    noaa_search_am_designs();
    expect_aligned(sampling_handler_am_designs);
}

TEST_F(Sync, AmDesignsMeteorFindsTheTenPulsesAndTheNextDarkStretch) {
    capture_engine().setup.interface_type = kAmDesigns;
    FakeAmDesigns card;
    Bytes b;
    append(b, 100, 10);
    append(b, kBlack, 32);
    b.push_back(100);  // the rise
    b.push_back(200);  // n = 1
    for (int m = 0; m < 10; ++m) {
        append(b, 200, 10);
        b.insert(b.end(), {kBlack, kBlack, 200, 200});
    }
    while (b.size() < 43 + 4768) b.push_back(100);
    append(b, kBlack, 28);  // n = 4769 .. 4796
    b.push_back(200);
    append(b, 100, 405);
    b.push_back(0);
    b.push_back(kMarker);
    card.add(b);
    meteor_search_am_designs();
    expect_aligned(sampling_handler_am_designs);
}

TEST(StartRoutineTable, PicksBySyncAndInterfaceAndRefusesOthers) {
    EXPECT_EQ(start_routine_for(0, 0), &no_search);
    EXPECT_EQ(start_routine_for(0, 1), &noaa_search_wavelock);
    EXPECT_EQ(start_routine_for(0, 2), &no_search);
    EXPECT_EQ(start_routine_for(1, 0), &no_search);
    EXPECT_EQ(start_routine_for(1, 1), &noaa_search_am_designs);
    EXPECT_EQ(start_routine_for(1, 2), &meteor_search_am_designs);
    EXPECT_EQ(start_routine_for(2, 1), nullptr);
    EXPECT_EQ(start_routine_for(0, 3), nullptr);
    EXPECT_EQ(start_routine_for(-1, 0), nullptr);
}

}  // namespace
