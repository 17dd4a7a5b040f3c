// skyvue's run_capture in this process, on a fake card with NOAA-like lines, watching
// the screen while it records: the status window's texts and times, the drawn rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "capture/run_capture.h"
#include "capture/sampling.h"
#include "core/station_config.h"
#include "fake_cards.h"
#include "kit/kit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "program_run.h"

namespace {

using namespace station_test;

// A line whose burst opens it, then black behind it and a grey ramp: the NOAA search
// aligns on it.
std::vector<uint8_t> noaa_like_line(uint8_t level) {
    std::vector<uint8_t> l;
    for (int i = 0; i < 7; ++i) l.insert(l.end(), {20, 20, 240, 240});
    l.insert(l.end(), 60, 20);
    while (l.size() < 2400) l.push_back(uint8_t(level + l.size() % 64));
    return l;
}

class SkyvueRun : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        kit::init();
        while (bios_key_waiting()) bios_read_key();
        dir_ = std::make_unique<TempDir>("skyvue_run");
        old_cwd_ = fs::current_path();
        fs::current_path(dir_->path());
        card_ = std::make_unique<FakeWavelock>();
        for (int k = 0; k < 200; ++k) card_->add(noaa_like_line(uint8_t(64 + k % 64)));
    }
    void TearDown() override {
        card_.reset();
        fs::current_path(old_cwd_);
        dir_.reset();
    }
    void write_config(int16_t real_time, int16_t pass) {
        StationConfig c = default_station_config();
        c.sync_type = kSyncNoaa;
        c.real_time = real_time;
        c.capture_pass = pass;
        uint8_t bytes[kStationConfigSize];
        encode_station_config(c, bytes);
        support::write_bytes("skyvue.cfg", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    }
    // Esc out of the level set, Enter through the form and both choices.
    void push_form_keys() {
        for (uint16_t k : {key::Escape, key::Enter, key::Enter, key::Enter}) bios_push_key(k);
    }
    std::unique_ptr<TempDir> dir_;
    fs::path old_cwd_;
    std::unique_ptr<FakeWavelock> card_;
};

std::string screen_text(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(text_memory()[row * 80 + col + i] & 0xFF);
    return s;
}
uint8_t screen_attr(int row, int col) {
    return text_memory()[row * 80 + col] >> 8;
}

TEST_F(SkyvueRun, StatusWindowCountsLinesAndTimeFromElevenForty) {
    write_config(0, 0);
    push_form_keys();
    // The status window's inside starts at screen row 6, column 26.
    std::vector<std::pair<std::string, std::string>> updates;  // count, time as shown
    bool syncing_seen = false, rewound = false, cursor_shown = false;
    card_->on_status = [&] {
        if (screen_text(7, 35, 7) == "SYNCING" && screen_attr(7, 35) == 0xCE) syncing_seen = true;
        if (screen_text(7, 26, 9) == "STATUS - " && pc::vga_view().cursor_visible)
            cursor_shown = true;
        std::string count = screen_text(9, 43, 4), time = screen_text(10, 43, 5);
        if (time[2] != ':') return;
        if (updates.empty() || updates.back() != std::make_pair(count, time)) {
            updates.emplace_back(count, time);
            if (count == "6   " && !rewound) {
                bios_push_key('R');
                rewound = true;
            } else if (rewound && count == "4   ") {
                bios_push_key(key::Escape);
            }
        }
    };
    run_capture();
    card_->on_status = nullptr;
    EXPECT_TRUE(syncing_seen);
    EXPECT_FALSE(cursor_shown);  // no blinking cursor inside the status window
    ASSERT_GE(updates.size(), 6u);
    EXPECT_EQ(updates[0], std::make_pair(std::string("2   "), std::string("11:39")));
    EXPECT_EQ(updates[1], std::make_pair(std::string("4   "), std::string("11:38")));
    EXPECT_EQ(updates[2], std::make_pair(std::string("6   "), std::string("11:37")));
    // The R is read after the next line; the count starts again from 0 and the time from
    // 11:40 less the second of that update.
    size_t r = 3;
    if (updates[r].first == "8   ") ++r;
    EXPECT_EQ(updates[r], std::make_pair(std::string("0   "), std::string("11:39")));
    EXPECT_EQ(updates[r + 1], std::make_pair(std::string("2   "), std::string("11:38")));
    // Screen restored: the status window is gone.
    EXPECT_NE(screen_text(7, 26, 9), "STATUS - ");
    // The file holds the lines since the R, the histogram is there.
    uintmax_t size = fs::file_size("SAT.DAT");
    EXPECT_EQ(size % 2400, 0u);
    EXPECT_GE(size / 2400, 4u);
    EXPECT_LE(size / 2400, 5u);
    EXPECT_EQ(fs::file_size("SAT.HST"), 1028u);
}

TEST_F(SkyvueRun, RowsAreDrawnFromTheTopOrTheBottomNeverRowZeroOr480) {
    for (int16_t pass : {0, 1}) {
        write_config(1, pass);
        push_form_keys();
        std::map<int, size_t> first_drawn;  // row -> status read at which it appeared
        size_t reads = 0;
        const size_t taken_before = card_->taken();
        card_->on_status = [&] {
            ++reads;
            pc::VgaView v = pc::vga_view();
            if (v.mode != 0x12) return;
            for (int row : {0, 1, 2, 478, 479, 480}) {
                if (first_drawn.count(row)) continue;
                for (int b = 0; b < 72; ++b)
                    if (v.planes[0][row * 80 + b] | v.planes[1][row * 80 + b] |
                        v.planes[2][row * 80 + b] | v.planes[3][row * 80 + b]) {
                        first_drawn[row] = reads;
                        break;
                    }
            }
            if (card_->taken() - taken_before > 30 * 2400 && !bios_key_waiting())
                bios_push_key(key::Escape);
        };
        run_capture();
        card_->on_status = nullptr;
        EXPECT_EQ(first_drawn.count(0), 0u) << pass;
        EXPECT_EQ(first_drawn.count(480), 0u) << pass;
        int first = pass ? 479 : 1, second = pass ? 478 : 2;
        ASSERT_EQ(first_drawn.count(first), 1u) << pass;
        ASSERT_EQ(first_drawn.count(second), 1u) << pass;
        EXPECT_LT(first_drawn[first], first_drawn[second]) << pass;
        EXPECT_EQ(first_drawn.count(pass ? 1 : 479), 0u) << pass;
        while (bios_key_waiting()) bios_read_key();
    }
}

}  // namespace
