// The recording loop in virtual time: the timer tick runs the real handler on a fake
// card whose lines are numbered, so the file shows which lines were kept.
#include "capture/capture_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "capture/histogram_file.h"
#include "capture/sampling.h"
#include "capture/sync.h"
#include "fake_cards.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Loop : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        while (bios_key_waiting()) bios_read_key();
        path_ = (dir_ / "pass.dat").string();
        capture_engine().histogram = Histogram{};
        capture_engine().setup = SamplingSetup{};
        capture_engine().setup.correction = PhaseCorrection::none;
        capture_engine().ring.ring_size = kSkyvueRingSize;
        reset_ring_loss();
        save_tick_vector();
        no_search();
        // Made after the boot, so the fake hides the machine's own card.
        card_ = std::make_unique<FakeWavelock>();
        for (int k = 0; k < 60; ++k) card_->add(uint8_t(k + 1), kLineLength);
    }
    void TearDown() override { remove_sampling_handler(); }
    // Runs the loop; `on_line` may push keys after a given line.
    CaptureLoopResult run(int16_t lines, std::function<void(int16_t, bool)> on_line) {
        FILE* f = dos_fopen(path_, "wb");
        EXPECT_NE(f, nullptr);
        CaptureLoopSetup s;
        s.file = f;
        s.lines_to_capture = lines;
        s.draw = false;
        s.after_line = std::move(on_line);
        install_sampling_handler();
        CaptureLoopResult r = run_capture_loop(s);
        remove_sampling_handler();
        fclose(f);
        return r;
    }
    // The value each stored line holds (its number on the fake card, from 1).
    std::vector<int> line_values() {
        std::vector<uint8_t> bytes = read_all(path_);
        EXPECT_EQ(bytes.size() % kLineLength, 0u);
        std::vector<int> values;
        for (size_t i = 0; i + kLineLength <= bytes.size(); i += kLineLength) {
            bool uniform = std::all_of(bytes.begin() + i, bytes.begin() + i + kLineLength,
                                       [&](uint8_t b) { return b == bytes[i]; });
            values.push_back(uniform ? bytes[i] : -1);
        }
        return values;
    }

    support::TempDir temp_{"capture_loop"};
    const fs::path dir_ = temp_.path();
    std::string path_;
    std::unique_ptr<FakeWavelock> card_;
};

TEST_F(Loop, WritesTheAskedNumberOfWholeLinesInOrder) {
    CaptureLoopResult r = run(5, nullptr);
    EXPECT_EQ(r.lines_written, 5);
    EXPECT_FALSE(r.escaped);
    EXPECT_EQ(line_values(), (std::vector<int>{1, 2, 3, 4, 5}));
}

class Rewind : public Loop, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(Rewind, KeepsOnlyTheLinesWrittenSinceAndTheHistogramCountsAll) {
    bool rewound = false;
    CaptureLoopResult r = run(100, [&](int16_t lines, bool now_rewound) {
        if (now_rewound) rewound = true;
        if (!rewound && lines == 5) bios_push_key(GetParam());
        if (rewound && lines == 3) bios_push_key(key::Escape);
    });
    EXPECT_TRUE(r.rewound);
    EXPECT_TRUE(r.escaped);
    // The keys are taken as soon as the loop looks (after the line in hand, or while it
    // waits for the next); the file holds exactly the lines written after the rewind.
    std::vector<int> values = line_values();
    ASSERT_GE(r.lines_written, 3);
    ASSERT_LE(r.lines_written, 4);
    ASSERT_EQ(values.size(), size_t(r.lines_written));
    EXPECT_TRUE(values[0] == 6 || values[0] == 7) << values[0];
    for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i], values[0] + int(i));
    for (int k = 1; k < values.back(); ++k)
        EXPECT_EQ(capture_engine().histogram.counts[k], kLineLength) << "line " << k << " counted";
}

INSTANTIATE_TEST_SUITE_P(Keys, Rewind, ::testing::Values(uint16_t('R'), uint16_t('r'), key::Ins));

TEST_F(Loop, PlusMovesTheFollowingSamples120PlacesOn) {
    CaptureLoopResult r = run(4, [](int16_t lines, bool) {
        if (lines == 1) bios_push_key('+');
    });
    EXPECT_EQ(r.lines_written, 4);
    std::vector<uint8_t> bytes = read_all(path_);
    ASSERT_EQ(bytes.size(), 4u * kLineLength);
    // Somewhere in a later line the card's line boundary now sits 120 places further:
    // a line of the file starts with the tail of one card line (120 samples of it)
    // followed by the next.
    bool found = false;
    for (size_t i = kLineLength; i < bytes.size(); i += kLineLength) {
        if (bytes[i] != bytes[i + 120] && bytes[i + 119] == bytes[i] &&
            bytes[i + 120] == bytes[i] + 1)
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(Loop, EscWhileWaitingForALineEndsTheRun) {
    // Two lines on the card, then nothing: an operator's Esc must still end the run.
    FakeWavelock quiet;
    quiet.add(1, 2 * kLineLength + 1);
    CaptureLoopResult r = run(100, [](int16_t lines, bool) {
        if (lines == 2) bios_push_key(key::Escape);
    });
    EXPECT_TRUE(r.escaped);
    EXPECT_EQ(r.lines_written, 2);
    EXPECT_EQ(read_all(path_).size(), 2u * kLineLength);
}

TEST_F(Loop, AForegroundThatFallsBehindTheRingLosesSamplesAndKnowsHowMany) {
    // A disk that stalls for 40 ticks after the first line: the handler fills the 12-line
    // ring and goes on over lines nobody has taken.
    CaptureLoopResult r = run(20, [](int16_t lines, bool) {
        if (lines == 1)
            for (int i = 0; i < 40; ++i) sampling_handler_wavelock();
    });
    EXPECT_EQ(r.lines_written, 20);
    EXPECT_GT(ring_lost_samples(), 0u);
    EXPECT_LT(ring_lost_samples(), 40u * 1000);
}

TEST_F(Loop, AFullDiskEndsTheRunOnTheWholeLinesThatReachedIt) {
    // The limit is the room left on the disk. 13000 bytes end inside line 6 (and inside
    // stdio's buffer); with 2000 bytes the rewind's own flush of line 1 fails.
    struct Case {
        rlim_t room;
        int16_t rewind_after;  // 0: no rewind
        int16_t lines;
    } cases[] = {{13000, 0, 5}, {2000, 1, 0}};
    for (const Case& c : cases) {
        CaptureLoopResult r;
        {
            station_test::FileSizeLimit limit(c.room);
            ASSERT_TRUE(limit.ok());
            r = run(20, [&](int16_t lines, bool) {
                if (lines == c.rewind_after) bios_push_key('R');
            });
        }
        EXPECT_TRUE(r.write_failed) << c.room;
        EXPECT_EQ(r.write_error, EFBIG) << c.room;
        EXPECT_FALSE(r.rewound) << c.room;
        EXPECT_EQ(r.lines_written, c.lines) << c.room;
        std::vector<int> expected;
        for (int k = 1; k <= c.lines; ++k) expected.push_back(k);
        // The first case starts on the card's first line; the second stores none.
        EXPECT_EQ(line_values(), expected) << c.room;
    }
}

TEST_F(Loop, NothingToCaptureLeavesAnEmptyFile) {
    CaptureLoopResult r = run(-5, nullptr);
    EXPECT_EQ(r.lines_written, 0);
    EXPECT_EQ(read_all(path_).size(), 0u);
}

}  // namespace
