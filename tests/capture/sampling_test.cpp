// The sampling handler and the ring, driven tick by tick on scripted streams.
#include "capture/sampling.h"

#include <gtest/gtest.h>

#include <cstring>

#include "capture/histogram_file.h"
#include "fake_cards.h"
#include "pc/machine.h"

namespace {

// Drives the sampling handlers by direct calls instead of a timer, so each call is one tick and
// ring positions can be predicted exactly. A test constructs a fake card, queues samples on it and
// calls the handler, which takes no arguments: results show up in the shared capture_engine(), in
// its ring, histogram and vote counters. The engine outlives a test, so SetUp must put it back to
// a known state first. The fixtures derived from this one add the two automatic phase corrections,
// each of which acts on samples meant for particular ring positions.
class Sampling : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        capture_engine().setup = SamplingSetup{};
        // Has to follow the assignment above, which replaces the whole setup. With no correction,
        // samples land at consecutive positions and the plain tests can compute write_pos by
        // adding.
        capture_engine().setup.correction = PhaseCorrection::none;
        capture_engine().ring.ring_size = kSkyvueRingSize;
        capture_engine().ring.write_pos = 0;
        capture_engine().ring.read_pos = 0;
        // 0xEE marks places no sample has been written to; the one-shot test relies on it to show
        // that a position was skipped.
        memset(capture_engine().ring.bytes, 0xEE, sizeof capture_engine().ring.bytes);
        capture_engine().histogram = Histogram{};
        // The loss tests compare ring_lost_samples() with exact values, so the count must start
        // from zero.
        reset_ring_loss();
    }
    // Stores `n` samples through the handler with its correction, one tick per sample
    // so nothing else limits what is stored.
    void feed(FakeWavelock& card, const std::vector<uint8_t>& samples) {
        card.add(samples);
        while (card.waiting() > 0) sampling_handler_wavelock();
    }
};

// The 1200 queued samples exceed the 1000 one tick may take. The second tick picks up the
// remaining 200 and the 10 newer ones, ending at 1210, and the memcmp shows that order survived
// the split.
TEST_F(Sampling, TickTakesAtMostMaxPerTickAndLeavesTheRestQueued) {
    FakeWavelock card;
    std::vector<uint8_t> samples(1200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
    card.add(samples);
    sampling_handler_wavelock();
    EXPECT_EQ(capture_engine().ring.write_pos, 1000);
    EXPECT_EQ(card.waiting(), 200u);
    card.add(0x55, 10);  // newer samples queue behind the old ones
    sampling_handler_wavelock();
    EXPECT_EQ(capture_engine().ring.write_pos, 1210);
    EXPECT_EQ(0, memcmp(capture_engine().ring.bytes, samples.data(), samples.size()));
    EXPECT_EQ(capture_engine().ring.bytes[1200], 0x55);
    // Every read is framed by the idle value, the data read by the strobe.
    EXPECT_EQ(card.controls()[0], 0xE0);
    EXPECT_EQ(card.controls()[1], 0x60);
    EXPECT_EQ(card.controls()[2], 0xE0);
}

TEST_F(Sampling, EmptyFifoStoresAndCountsNothing) {
    FakeWavelock card;
    // A start position other than zero, so that a handler resetting write_pos would be noticed as
    // well as one advancing it.
    capture_engine().ring.write_pos = 123;
    capture_engine().ring.read_pos = 0;
    sampling_handler_wavelock();
    EXPECT_EQ(capture_engine().ring.write_pos, 123);
    for (uint32_t c : capture_engine().histogram.counts) EXPECT_EQ(c, 0u);
}

// 70000 is 65536 + 4464, so a 16-bit counter would end at 4464. Lines are released after each tick
// to keep the ring from overrunning, which the zero loss confirms.
TEST_F(Sampling, CountsCarryBeyondSixteenBits) {
    FakeWavelock card;
    card.add(255, 70000);
    while (card.waiting() > 0) {
        sampling_handler_wavelock();
        while (scan_line_ready()) release_scan_line();
    }
    EXPECT_EQ(capture_engine().histogram.counts[255], 70000u);
    EXPECT_EQ(capture_engine().histogram.counts[254], 0u);
    EXPECT_EQ(ring_lost_samples(), 0u);
}

// While write_pos equals the end of the line, the line is held back; the one further sample makes
// it ready. Three ticks are needed because a line is longer than two ticks' worth of 1000.
TEST_F(Sampling, LineIsReadyOnlyOnceASampleBeyondItIsStored) {
    FakeWavelock card;
    card.add(1, kLineLength);
    sampling_handler_wavelock();
    sampling_handler_wavelock();
    sampling_handler_wavelock();
    EXPECT_EQ(capture_engine().ring.write_pos, kLineLength);
    EXPECT_FALSE(scan_line_ready());
    card.add(2, 1);
    sampling_handler_wavelock();
    EXPECT_TRUE(scan_line_ready());
    EXPECT_EQ(scan_line_at_read_pos(), capture_engine().ring.bytes);
    release_scan_line();
    EXPECT_EQ(capture_engine().ring.read_pos, kLineLength);
    EXPECT_FALSE(scan_line_ready());
}

// The last line of the ring needs no sample beyond it: storing its final sample already wraps
// write_pos to 0, past the line's end. One sample earlier, at ring size - 1, it is still not
// ready.
TEST_F(Sampling, LineEndingAtTheRingEndIsTakenOnceWritePosWraps) {
    FakeWavelock card;
    capture_engine().ring.ring_size = kStreakRingSize;
    capture_engine().ring.read_pos = kStreakRingSize - kLineLength;
    capture_engine().ring.write_pos = kStreakRingSize - kLineLength;
    card.add(9, kLineLength - 1);
    while (card.waiting()) sampling_handler_wavelock();
    EXPECT_EQ(capture_engine().ring.write_pos, kStreakRingSize - 1);
    EXPECT_FALSE(scan_line_ready());
    card.add(10, 1);
    sampling_handler_wavelock();
    EXPECT_EQ(capture_engine().ring.write_pos, 0);
    EXPECT_TRUE(scan_line_ready());
    EXPECT_EQ(capture_engine().ring.bytes[kStreakRingSize - 1], 10);
    release_scan_line();
    EXPECT_EQ(capture_engine().ring.read_pos, 0);
}

// Nothing is released here. The first ring's worth overwrites nothing unread, so only the 50
// samples after it count as lost, yet the histogram counts every stored sample, overwritten or
// not.
TEST_F(Sampling, FullRingStopsTheTickAndLaterOverwritesAreCountedAsLost) {
    FakeWavelock card;
    capture_engine().ring.ring_size = kStreakRingSize;
    card.add(3, kStreakRingSize + 50);
    for (int i = 0; i < 12; ++i) sampling_handler_wavelock();
    // The tick that filled the ring stopped there; the next ones go on over old data.
    EXPECT_EQ(capture_engine().ring.write_pos, 50);
    EXPECT_EQ(ring_lost_samples(), 50u);
    EXPECT_EQ(capture_engine().histogram.counts[3], uint32_t(kStreakRingSize + 50));
}

// Five times the ring's size passes through, so write_pos wraps repeatedly; releasing ready lines
// after each tick is what keeps the loss at zero.
TEST_F(Sampling, NoLossWhileTheForegroundKeepsUp) {
    FakeWavelock card;
    capture_engine().ring.ring_size = kStreakRingSize;
    card.add(3, 5 * kStreakRingSize);
    while (card.waiting()) {
        sampling_handler_wavelock();
        while (scan_line_ready()) release_scan_line();
    }
    EXPECT_EQ(ring_lost_samples(), 0u);
}

// The first byte of a pair is discarded entirely: it reaches neither the ring nor the histogram,
// so three pairs advance write_pos by 3.
TEST_F(Sampling, AmDesignsStoresTheSecondByteOfEachPair) {
    FakeAmDesigns card;
    capture_engine().setup.interface_type = kAmDesigns;
    card.add({10, 11, 20, 21, 30, 31});
    sampling_handler_am_designs();
    EXPECT_EQ(capture_engine().ring.write_pos, 3);
    EXPECT_EQ(capture_engine().ring.bytes[0], 11);
    EXPECT_EQ(capture_engine().ring.bytes[1], 21);
    EXPECT_EQ(capture_engine().ring.bytes[2], 31);
    EXPECT_EQ(capture_engine().histogram.counts[11], 1u);
    EXPECT_EQ(capture_engine().histogram.counts[10], 0u);
}

// The lone 20 is read from the card but not stored, so the queue ends empty and only 11 is in the
// ring.
TEST_F(Sampling, AmDesignsHalfPairIsDroppedInsteadOfHangingTheTick) {
    FakeAmDesigns card;
    card.add({10, 11, 20});
    sampling_handler_am_designs();
    EXPECT_EQ(capture_engine().ring.write_pos, 1);
    EXPECT_EQ(card.waiting(), 0u);
}

// 28750 + 120 = 28870, which is 70 past the 28800-byte ring that SetUp selects.
TEST_F(Sampling, PlusShiftsWritePosBy120AndWrapsAtTheRingEnd) {
    capture_engine().ring.write_pos = 28750;
    manual_phase_shift();
    EXPECT_EQ(capture_engine().ring.write_pos, 70);
    capture_engine().ring.write_pos = 100;
    manual_phase_shift();
    EXPECT_EQ(capture_engine().ring.write_pos, 220);
}

// ---- skyvue's one-shot check ---------------------------------------------------------

struct OneShotCase {
    const char* name;
    // 0 lets the check run, -1 means it is off; every case must end at -1.
    int16_t armed;
    uint8_t votes_before;
    uint8_t at_2192, at_2200;
    // Where the sample meant for 2200 ends up (-1 dropped), and the state after.
    int lands_2192, lands_2200;
    // The votes start over at 8 after a shift, and also when they are voted down to 0.
    uint8_t votes_after;
    uint16_t write_pos_after;  // after the samples for 2192..2200 and one more
};

class OneShot : public Sampling, public ::testing::WithParamInterface<OneShotCase> {};

// Ten samples are fed from position 2192: the first is meant for 2192, seven dark fillers follow,
// the ninth is meant for 2200 and the tenth shows where writing goes on. In bright_2192 the first
// lands at 2193, pushing the ninth to 2201 and write_pos to 2203. In dark_both the ninth is
// dropped, so the tenth takes 2200 and write_pos ends at 2201.
TEST_P(OneShot, ShiftsAtMostOnceInTheFirstLine) {
    const OneShotCase& c = GetParam();
    FakeWavelock card;
    capture_engine().setup.correction = PhaseCorrection::one_shot_check;
    capture_engine().check_armed = c.armed;
    capture_engine().check_votes = c.votes_before;
    capture_engine().ring.write_pos = 2192;
    std::vector<uint8_t> samples = {c.at_2192, 60, 61, 62, 63, 64, 65, 66, c.at_2200, 77};
    feed(card, samples);
    EXPECT_EQ(capture_engine().check_armed, -1) << c.name;
    EXPECT_EQ(capture_engine().check_votes, c.votes_after) << c.name;
    EXPECT_EQ(capture_engine().ring.write_pos, c.write_pos_after) << c.name;
    if (c.lands_2192 == 2193) {
        EXPECT_EQ(capture_engine().ring.bytes[2192], 0xEE) << "old contents kept";
    }
    EXPECT_EQ(capture_engine().ring.bytes[c.lands_2192], c.at_2192) << c.name;
    if (c.lands_2200 >= 0) {
        EXPECT_EQ(capture_engine().ring.bytes[c.lands_2200], c.at_2200) << c.name;
    }
    uint32_t counted = 0;
    for (uint32_t n : capture_engine().histogram.counts) counted += n;
    // Nine samples are counted when the one for 2200 is dropped, otherwise all ten.
    EXPECT_EQ(counted, samples.size() - (c.lands_2200 < 0 ? 1 : 0))
        << "a dropped sample is not counted";
}

// Values follow the field order of OneShotCase. The names become part of the test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OneShot,
                         ::testing::Values(
                             // Bright at 2192: one place on, 2200 no longer looked at.
                             OneShotCase{"bright_2192", 0, 3, 200, 100, 2193, 2201, 8, 2203},
                             // Dark at both: 2192 stored as usual, 2200 dropped and voted down.
                             OneShotCase{"dark_both", 0, 8, 100, 100, 2192, -1, 7, 2201},
                             OneShotCase{"votes_wrap_to_8", 0, 1, 100, 100, 2192, -1, 8, 2201},
                             // Bright at 2200: dropped unless the votes reach 16.
                             OneShotCase{"bright_2200_votes_up", 0, 8, 100, 200, 2192, -1, 9, 2201},
                             OneShotCase{"bright_2200_shifts", 0, 15, 100, 200, 2192, 2201, 8,
                                         2203},
                             // Disarmed (METEOR): neither position examined.
                             OneShotCase{"disarmed", -1, 5, 200, 100, 2192, 2200, 5, 2202}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- streak's phase nudge -----------------------------------------------------------

class Nudge : public Sampling {
  protected:
    // The base SetUp must run first, as it resets the setup and the ring size chosen here.
    void SetUp() override {
        Sampling::SetUp();
        capture_engine().setup.correction = PhaseCorrection::phase_nudge;
        capture_engine().ring.ring_size = kStreakRingSize;
        capture_engine().setup.phase_nudge_enabled = 1;
        // Midway between the two limits: eight bright votes bring it to 16, eight dark ones to 0,
        // and either restores 8.
        capture_engine().phase_votes = 8;
        capture_engine().phase_voted = 0;
    }
    // One vote: the sample meant for position 16, as once per pass through the ring.
    uint16_t vote(FakeWavelock& card, uint8_t value) {
        // The returned write_pos tells where the sample went: 17 means stored at 16 as usual, 16
        // means moved back to 15, and 18 means moved on to 17.
        capture_engine().ring.write_pos = 16;
        feed(card, {value});
        capture_engine().phase_voted = 0;  // the capture loop clears it after every line
        return capture_engine().ring.write_pos;
    }
};

// Seven bright votes take the count from 8 to 15 without moving anything; the eighth reaches 16,
// stores its sample at 15 and resets the count.
TEST_F(Nudge, BrightSamplesMoveBackOneAtTheEighthVote) {
    FakeWavelock card;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(vote(card, 200), 17) << "vote " << i + 1;
    EXPECT_EQ(capture_engine().phase_votes, 15);
    EXPECT_EQ(vote(card, 200), 16);
    EXPECT_EQ(capture_engine().ring.bytes[15], 200);
    EXPECT_EQ(capture_engine().phase_votes, 8);
}

TEST_F(Nudge, DarkSamplesMoveOnOneAtTheEighthVote) {
    FakeWavelock card;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(vote(card, 100), 17);
    EXPECT_EQ(capture_engine().phase_votes, 1);
    // The earlier votes left 100 here; a distinct value proves that the shifted sample skips
    // position 16 without writing to it.
    capture_engine().ring.bytes[16] = 0x42;
    EXPECT_EQ(vote(card, 128), 18);  // 128 counts as dark
    EXPECT_EQ(capture_engine().ring.bytes[17], 128);
    EXPECT_EQ(capture_engine().ring.bytes[16], 0x42);
    EXPECT_EQ(capture_engine().phase_votes, 8);
}

TEST_F(Nudge, OneVotePerLineAndNoneWhenDisabled) {
    FakeWavelock card;
    capture_engine().ring.write_pos = 16;
    feed(card, {200});
    capture_engine().ring.write_pos = 16;  // capture_engine().phase_voted still set: no second vote
    feed(card, {200});
    EXPECT_EQ(capture_engine().phase_votes, 9);
    // Cleared so that the disabled setting alone can explain why the next bright sample leaves the
    // count at 9.
    capture_engine().phase_voted = 0;
    capture_engine().setup.phase_nudge_enabled = 0;
    vote(card, 200);
    EXPECT_EQ(capture_engine().phase_votes, 9);
}

}  // namespace
