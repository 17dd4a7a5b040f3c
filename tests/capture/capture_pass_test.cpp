// The one capture pass both programs run, on a scripted card: what differs between them
// is only the data they hand it.
#include "capture/capture_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/histogram_file.h"
#include "capture/sampling.h"
#include "fake_cards.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

class Pass : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        while (bios_key_waiting()) bios_read_key();
        card_ = std::make_unique<FakeWavelock>();  // after the boot: it hides the machine's card
    }
    void TearDown() override { remove_sampling_handler(); }

    // A pass of `lines` lines from the card, nothing drawn, the hooks logged.
    CapturePassSetup setup(HistogramRule rule, int16_t lines) {
        CapturePassSetup s;
        s.file = dos_fopen((dir_ / "PASS.DAT").string(), "wb");
        EXPECT_NE(s.file, nullptr);
        s.sampling.correction = rule == HistogramRule::skyvue ? PhaseCorrection::one_shot_check
                                                              : PhaseCorrection::phase_nudge;
        s.ring_size = rule == HistogramRule::skyvue ? kSkyvueRingSize : kStreakRingSize;
        s.set_check_armed = true;
        s.check_armed = -1;  // the check would move samples of these flat lines
        s.search = no_search;
        s.loop.lines_to_capture = lines;
        s.loop.draw = false;
        s.histogram_path = (dir_ / "PASS.HST").string();
        s.histogram_rule = rule;
        s.before_search = [this] { hooks_ += "before "; };
        s.after_search = [this] { hooks_ += "after "; };
        s.recording = [this] { hooks_ += "recording"; };
        return s;
    }

    support::TempDir temp_{"capture_pass"};
    const std::filesystem::path dir_ = temp_.path();
    std::unique_ptr<FakeWavelock> card_;
    std::string hooks_;
};

TEST_F(Pass, EitherProgramsDataGivesItsLinesAndItsHistogramFile) {
    struct Case {
        const char* what;
        HistogramRule rule;
        size_t histogram_size;
        uint32_t count_of_one;  // skyvue zeroes the counts of 0, 1 and 255
    };
    const Case cases[] = {
        {.what = "skyvue",
         .rule = HistogramRule::skyvue,
         .histogram_size = 1028,
         .count_of_one = 0},
        {.what = "streak",
         .rule = HistogramRule::streak,
         .histogram_size = 1032,
         .count_of_one = kLineLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hooks_.clear();
        for (int k = 1; k <= 6; ++k) card_->add(uint8_t(k), kLineLength);
        const CapturePassResult r = run_capture_pass(setup(c.rule, 5));
        EXPECT_FALSE(r.aborted);
        EXPECT_TRUE(r.file_ok);
        EXPECT_EQ(r.loop.lines_written, 5);
        EXPECT_EQ(r.lost_samples, 0u);
        EXPECT_EQ(r.histogram_result, 0);
        EXPECT_EQ(hooks_, "before after recording");

        const std::vector<uint8_t> lines = support::read_bytes(dir_ / "PASS.DAT");
        ASSERT_EQ(lines.size(), 5u * kLineLength);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(lines[size_t(k) * kLineLength], k + 1) << k;
        const std::vector<uint8_t> hst = support::read_bytes(dir_ / "PASS.HST");
        ASSERT_EQ(hst.size(), c.histogram_size);
        Histogram h{};
        ASSERT_EQ(read_histogram_file((dir_ / "PASS.HST").string(), h), 0);
        EXPECT_EQ(h.counts[1], c.count_of_one);
        EXPECT_EQ(h.counts[2], kLineLength);
        card_.reset();  // the next case starts on a card of its own
        card_ = std::make_unique<FakeWavelock>();
    }
}

TEST_F(Pass, EscDuringTheSearchEndsThePassBeforeAnyLineOrHistogram) {
    CapturePassSetup s = setup(HistogramRule::streak, 5);
    s.search = noaa_search_wavelock;  // an empty card: the search waits, Esc ends it
    bios_push_key(key::Escape);
    const CapturePassResult r = run_capture_pass(s);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(hooks_, "before after ");
    EXPECT_EQ(std::filesystem::file_size(dir_ / "PASS.DAT"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "PASS.HST"));
}

}  // namespace
