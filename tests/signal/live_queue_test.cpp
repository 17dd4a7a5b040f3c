// The live queue between a live source's audio and the card, in virtual time: a clock of
// the test's own, both sides driven from the test's thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/apt.h"
#include "dsp/sync.h"
#include "dsp/synth.h"
#include "live_queue.h"

namespace {

struct TestClock : apt::LiveClock {
    double t = 100.0;
    double now() override { return t; }
};

TEST(LivePacing, DeliveriesComeOutAtTheCardsRateFromWhenTheyCameOrTheOneBeforeIsThrough) {
    struct Step {
        double at;       // seconds
        uint64_t comes;  // samples delivered then
        size_t due;      // of all still queued, due then
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a burst of four seconds",
         {{0, 19200, 0}, {0.5, 0, 2400}, {1, 0, 4800}, {4, 0, 19200}, {9, 0, 19200}}},
        {"a second delivery waits for the first",
         {{0, 4800, 0}, {0.2, 4800, 960}, {1.5, 0, 7200}, {2, 0, 9600}}},
        {"after a stall the delivery starts when it comes",
         {{0, 4800, 0}, {5, 9600, 4800}, {6, 0, 9600}, {7, 0, 14400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        apt::LivePacing pacing;
        size_t queued = 0;
        for (const Step& s : c.steps) {
            pacing.delivered(s.comes, 50 + s.at);
            queued += s.comes;
            EXPECT_EQ(pacing.due(queued, 50 + s.at), s.due) << "at " << s.at << " s";
        }
    }
    // What is taken out counts against what is due.
    apt::LivePacing pacing;
    pacing.delivered(4800, 0);
    pacing.removed(1000);
    EXPECT_EQ(pacing.due(3800, 0.5), 1400u);
    EXPECT_EQ(pacing.due(3800, 2), 3800u);
    // What is dropped before it was due takes its time with it: a source that keeps
    // pouring in faster than the card plays is still heard, from the drop on.
    apt::LivePacing flood;
    flood.delivered(48000, 0);  // ten seconds at once
    flood.dropped(24000, 1);    // the first five, one of them due already
    EXPECT_EQ(flood.due(24000, 1), 0u);
    EXPECT_EQ(flood.due(24000, 1.5), 2400u);
    flood.delivered(4800, 2);
    flood.dropped(4800, 2);
    EXPECT_EQ(flood.due(24000, 2.5), 2400u);
    EXPECT_EQ(flood.due(24000, 7), 24000u);
}

// Where sync A starts in each whole line of a stream, by the station's own finder.
std::vector<long> sync_columns(const std::vector<uint8_t>& s) {
    std::vector<long> out;
    for (size_t line = 0; (line + 1) * apt::kLineSamples + apt::kSyncASamples <= s.size(); ++line) {
        size_t offset = 0;
        double best = 0;
        const bool found = apt::find_sync_a(s.data() + line * apt::kLineSamples,
                                            apt::kLineSamples, apt::kSyncAFound, offset, best);
        out.push_back(found ? static_cast<long>(offset) : -1);
    }
    return out;
}

// A feed at the receiver's pace, 20 ms at a time, that stalls and then lets out what piled
// up at once: the card, reading on the same clock, gets every sample and never more than
// its own rate allows, so every line's sync A stays in one column.
TEST(LiveQueue, AStalledFeedHoldsTheCardAndItsBurstComesOutAtTheCardsRate) {
    constexpr int kRate = 11025;
    apt::SynthOptions o;
    o.lines = 40;
    o.noise = 0.02;
    const std::vector<float> audio = apt::synth_audio(o, kRate);
    TestClock clock;
    apt::LiveQueue queue(kRate, false, "test", clock);
    const size_t chunk = kRate / 50;
    const size_t stall_from = audio.size() / 2, stall_samples = 4 * kRate;

    std::vector<uint8_t> got;
    double most_in_a_tick = 0;
    uint64_t heard_at_end = 0;
    // The card takes what is due every tick of the clock (10 ms), as its FIFO does.
    auto card_tick = [&] {
        size_t n = 0;
        uint8_t v;
        while (queue.take(false, false, v) == apt::Pull::Sample) {
            got.push_back(v);
            ++n;
        }
        most_in_a_tick = std::max(most_in_a_tick, static_cast<double>(n));
    };
    size_t fed = 0;
    while (fed < audio.size()) {
        size_t n = std::min(chunk, audio.size() - fed);
        if (fed == stall_from) {
            // Four seconds with nothing, then all of them at once.
            for (int i = 0; i < 400; ++i) {
                clock.t += 0.01;
                card_tick();
            }
            n = std::min(stall_samples, audio.size() - fed);
        }
        queue.feed(audio.data() + fed, n);
        fed += n;
        for (int i = 0; i < 2; ++i) {
            clock.t += 0.01;
            card_tick();
        }
    }
    queue.finish();
    for (int i = 0; i < 3000; ++i) {
        clock.t += 0.01;
        card_tick();
    }
    uint8_t v;
    EXPECT_EQ(queue.take(false, false, v), apt::Pull::End);
    heard_at_end = queue.status().position;
    EXPECT_EQ(heard_at_end, got.size());
    // Each delivery at 4800 a second: a tick's 48 and the odd sample of a rounding.
    EXPECT_LE(most_in_a_tick, 50);
    // Every sample of the pass is there (the squelch's first lines are quiet).
    EXPECT_EQ(got.size(), audio.size() * apt::kSampleRate / kRate);
    const std::vector<long> columns = sync_columns(got);
    ASSERT_GT(columns.size(), 35u);
    size_t in_place = 0;
    long first = -1;
    for (long c : columns) {
        if (c < 0) continue;
        if (first < 0) first = c;
        in_place += std::abs(c - first) <= 1;
    }
    EXPECT_GE(in_place, columns.size() - 6) << "the squelch's first lines are quiet";
}

// A source that runs ahead of the card by more than a minute (a recording piped at full
// speed in real time) loses what is over, every sample of which is told.
TEST(LiveQueue, ABacklogOverAMinuteIsDroppedAndEverySampleOfItCounted) {
    constexpr int kRate = 11025;
    apt::SynthOptions o;
    o.lines = 150;  // 75 seconds, all at once
    o.noise = 0.02;
    const std::vector<float> audio = apt::synth_audio(o, kRate);
    TestClock clock;
    apt::LiveQueue queue(kRate, false, "test", clock);
    for (size_t fed = 0; fed < audio.size(); fed += kRate) {
        queue.feed(audio.data() + fed, std::min<size_t>(kRate, audio.size() - fed));
    }
    queue.finish();
    size_t got = 0;
    uint8_t v;
    for (int i = 0; i < 20000; ++i) {
        clock.t += 0.01;
        while (queue.take(false, false, v) == apt::Pull::Sample) ++got;
    }
    EXPECT_EQ(queue.take(false, false, v), apt::Pull::End);
    const uint64_t dropped = queue.status().dropped;
    EXPECT_GE(dropped, 10u * apt::kSampleRate);
    EXPECT_EQ(got + dropped, audio.size() * apt::kSampleRate / kRate);
}

// A line-locked card reads a pass whose line rate is 600 ppm off (lines 1.44 samples
// short) through the queue: once locked, sync A stays in its column.
TEST(LiveQueue, ALockedCardFollowsAKnownRateError) {
    constexpr int kRate = 11025;
    apt::SynthOptions o;
    o.lines = 90;
    o.drift = 600;
    const std::vector<float> audio = apt::synth_audio(o, kRate);
    TestClock clock;
    apt::LiveQueue queue(kRate, true, "test", clock);  // virtual time: all due at once
    queue.feed(audio.data(), audio.size());
    queue.finish();
    std::vector<uint8_t> got;
    uint8_t v;
    while (queue.take(true, true, v) == apt::Pull::Sample) got.push_back(v);
    const std::vector<long> columns = sync_columns(got);
    ASSERT_GT(columns.size(), 80u);
    // Unlocked it would walk 1.44 samples a line: over 40 lines nearly 58.
    for (size_t line = 40; line < 80; ++line)
        EXPECT_LE(std::abs(columns[line] - columns[40]), 2) << "line " << line;
}

}  // namespace
