/*
 * Checks how the emulated machine keeps time: when the timer handler runs, and whether the tick
 * count, the time of day and the sample clock agree. The in-process tests count handler calls in
 * the shared g_handled and put the previous timer vector back afterwards, since the machine's
 * state outlives a single test. The ClockRuns tests start a separate program instead and judge its
 * exit status and output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "run_program.h"

namespace {

std::atomic<int> g_handled{0};
void count_tick() {
    ++g_handled;
}

class VirtualClock : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        if (!pc::virtual_time()) GTEST_SKIP() << "needs STATION_SPEED=max (ctest sets it)";
        saved_ = get_vector(kTimerTickVector);
        set_vector(kTimerTickVector, count_tick);
        // Zeroed after the handler is installed, so a tick that falls during set-up is not counted
        // in the test.
        g_handled = 0;
    }
    void TearDown() override { set_vector(kTimerTickVector, saved_); }
    pc::InterruptHandler saved_ = nullptr;
};

TEST_F(VirtualClock, TicksHeldWhileMaskedRunAtTheSti) {
    {
        InterruptsMasked outer;
        wait_for_interrupt();
        {
            InterruptsMasked inner;
            wait_for_interrupt();
        }
        wait_for_interrupt();  // the inner guard's end must not unmask
        EXPECT_EQ(g_handled, 0);
    }
    // Each of the three masked waits let one tick fall due. They are all delivered when the outer
    // guard goes out of scope, not merged into one call.
    EXPECT_EQ(g_handled, 3);
    wait_for_interrupt();
    EXPECT_EQ(g_handled, 4);
}

TEST_F(VirtualClock, PollingTheTickCountMovesTimeAndRunsTheHandler) {
    uint32_t start = bios_tick_count();
    int handled_at_start = g_handled;
    uint32_t now = start;
    int polls = 0;
    // The poll limit ends the loop if reads ever stop moving time, so the test fails instead of
    // hanging.
    while (now < start + 10 && polls < 1000000) {
        now = bios_tick_count();
        ++polls;
    }
    EXPECT_EQ(now, start + 10);
    EXPECT_EQ(g_handled - handled_at_start, 10) << "the handler runs at every tick the count shows";
    EXPECT_GT(polls, 10) << "a read is a small step, not a whole tick";
}

TEST_F(VirtualClock, TimeOfDayAndSampleClockFollowTheSameTime) {
    uint8_t h0, m0, s0, c0, h1, m1, s1, c1;
    // From a tick, wherever in one the tests before left the clock: 182 whole ticks are
    // 182 * 65536 / 1193182 s = 9.9965 s, 47983.4 samples.
    wait_for_interrupt();
    dos_get_time(h0, m0, s0, c0);
    uint64_t samples0 = pc::sample_clock();
    for (int i = 0; i < 182; ++i) wait_for_interrupt();
    dos_get_time(h1, m1, s1, c1);
    // Both readings are turned into hundredths of a second since midnight. The expected 9.9965 s
    // is thus about 1000, and the tolerance of 2 covers the rounding of the two readings.
    int elapsed = ((h1 * 60 + m1) * 60 + s1) * 100 + c1 - (((h0 * 60 + m0) * 60 + s0) * 100 + c0);
    EXPECT_NEAR(elapsed, 1000, 2);
    EXPECT_NEAR(static_cast<double>(pc::sample_clock() - samples0), 47983, 2);
}

TEST(Vectors, GetAndSetKeepWhatWasInstalled) {
    pc::InterruptHandler original = get_vector(kTimerTickVector);
    ASSERT_NE(original, nullptr) << "the default vector is an empty handler, not null";
    original();
    set_vector(kTimerTickVector, count_tick);
    EXPECT_EQ(get_vector(kTimerTickVector), count_tick);
    set_vector(kTimerTickVector, original);
    EXPECT_EQ(get_vector(kTimerTickVector), original);
}

const std::vector<std::string> kVirtual{"STATION_DISPLAY=none", "STATION_SPEED=max"};

TEST(ClockRuns, VirtualTimeIsReproducibleRunToRun) {
    // The expected ticks below follow from these waits: 464270 + 7 = 464277 when F1 is read, and 2
    // more give 464279 for Enter. The handler count moves in step, 3 to 10 to 12.
    ScriptFile keys("wait 7\nF1\nwait 2\nEnter\n");
    std::vector<std::string> settings = kVirtual;
    settings.push_back(keys.setting());
    settings.push_back("STATION_CLOCK=07:05:00");
    ProgramRun a = run_program("pc_keyprobe", {"cwwwcrcrc"}, settings);
    ProgramRun b = run_program("pc_keyprobe", {"cwwwcrcrc"}, settings);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    // 07:05:00 is tick 464267 (seconds x 1193182 / 65536, rounded up to a tick).
    // The waits of the script run from the first read, which follows three ticks.
    EXPECT_EQ(a.out,
              "mouse 0\n"
              "ticks 464267 handled 0\n"
              "ticks 464270 handled 3\n"
              "read 3B00\n"
              "ticks 464277 handled 10\n"
              "read 1C0D\n"
              "ticks 464279 handled 12\n");
}

TEST(ClockRuns, RealTimeHandlerNeverRunsInsideAMaskedSection) {
    // A fast clock so that many ticks fall due while the program masks.
    ProgramRun r =
        run_program("pc_keyprobe", {"xwwc"}, {"STATION_DISPLAY=none", "STATION_SPEED=50"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only this piece is searched for, because real time makes the rest of the output vary from
    // run to run.
    EXPECT_NE(r.out.find("violations 0 ticked 1\n"), std::string::npos) << r.out;
}

}  // namespace
