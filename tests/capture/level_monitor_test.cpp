// The level monitor's bars, numbers and queue discards, through a recording view.
#include "capture/level_monitor.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

// What the view was asked to do, with the samples and keys it hands out.
struct Recorder {
    std::deque<int> samples;                       // -1: the card has nothing
    std::deque<std::pair<size_t, uint16_t>> keys;  // key pushed once that many reads are done
    size_t reads = 0;
    int discards = 0;
    std::vector<int> discard_after_read;  // read count at each discard
    std::map<std::pair<int, int>, std::string> screen;
    int setups = 0;
};
Recorder* rec = nullptr;

void write(int row, int col, const char* text) {
    std::string& cell = rec->screen[{row, col}];
    cell = text;
}
int read_sample() {
    if (!rec->keys.empty() && rec->keys.front().first <= rec->reads) {
        bios_push_key(rec->keys.front().second);
        rec->keys.pop_front();
        return -1;  // the card is quiet while the key is taken
    }
    if (rec->samples.empty()) {
        if (!bios_key_waiting()) bios_push_key(key::Escape);  // never hang a test
        return -1;
    }
    ++rec->reads;
    int s = rec->samples.front();
    rec->samples.pop_front();
    return s;
}
void setup() {
    ++rec->setups;
}
void discard() {
    ++rec->discards;
    rec->discard_after_read.push_back(int(rec->reads));
}

// The skyvue places.
const LevelMonitorView kView = {write, read_sample, setup, discard, nullptr, nullptr, 1, 28,
                                3,     28,          1,     10,      2,       3,       38};

class LevelMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        while (bios_key_waiting()) bios_read_key();
        r_ = Recorder{};
        rec = &r_;
    }
    std::string at(int row, int col) { return r_.screen[{row, col}]; }
    Recorder r_;
};

std::string bar(char fill, int cell, char mark) {
    std::string b(16, fill);
    if (cell >= 0) b[cell] = mark;
    return b;
}

TEST_F(LevelMonitor, ExtremesShowAsArrowsAndRightAlignedNumbers) {
    r_.samples = {0, 255};
    run_level_monitor(kView);
    EXPECT_EQ(r_.setups, 1);
    EXPECT_EQ(at(1, 28), "Min Value");
    EXPECT_EQ(at(3, 28), "Max Value");
    EXPECT_EQ(at(1, 10), bar(' ', 0, char(0x19)));
    EXPECT_EQ(at(1, 38), "  0");
    EXPECT_EQ(at(3, 10), bar(' ', 15, char(0x18)));
    EXPECT_EQ(at(3, 38), "255");
    EXPECT_EQ(at(2, 10), bar(char(0xB0), 15, char(0xDB)));
}

TEST_F(LevelMonitor, NewLowestKeepsTheQueueAndEverythingElseDiscardsIt) {
    // 100: new lowest (no discard). 100 again: equal, not lower: may raise the highest
    // and discards. 50: new lowest. 60: discards.
    r_.samples = {100, 100, 50, 60};
    run_level_monitor(kView);
    EXPECT_EQ(r_.discard_after_read, (std::vector<int>{2, 4, 4})) << "the last is Esc's";
    EXPECT_EQ(at(1, 38), " 50");
    EXPECT_EQ(at(3, 38), "100");
    EXPECT_EQ(at(1, 10), bar(' ', 3, char(0x19)));
    EXPECT_EQ(at(2, 10), bar(char(0xB0), 3, char(0xDB))) << "the block moved to 60's band";
}

TEST_F(LevelMonitor, AnyKeyClearsLowestAndHighestOnlyEscEnds) {
    r_.samples = {30, 200, 120, 130};
    r_.keys = {{2, uint16_t(' ')}};
    run_level_monitor(kView);
    // After the space 120 is a new lowest and 130 a new highest again.
    EXPECT_EQ(at(1, 38), "120");
    EXPECT_EQ(at(3, 38), "130");
    EXPECT_EQ(at(1, 10), bar(' ', 7, char(0x19))) << "old arrow cleared by the key";
    EXPECT_EQ(at(3, 10), bar(' ', 8, char(0x18)));
    EXPECT_EQ(capture_engine().level.lowest, 255) << "Esc clears them too";
    EXPECT_EQ(capture_engine().level.highest, 0);
}

TEST_F(LevelMonitor, NoSamplesStillEndsOnEsc) {
    r_.samples = {};
    run_level_monitor(kView);
    EXPECT_EQ(r_.reads, 0u);
    EXPECT_EQ(r_.screen.count({2, 10}), 0u) << "no bar drawn without a sample";
}

}  // namespace
