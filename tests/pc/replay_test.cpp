// A recording waits for the capture: skyvue's F2 gets the whole pass however long the
// person looked around first, and a second F2 gets it again, in virtual and real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/station_config.h"
#include "tests/capture/program_run.h"

namespace {

using namespace station_test;

constexpr size_t kLine = 2400;

void write_config(const TempDir& dir, int16_t max_lines) {
    StationConfig c = default_station_config();
    c.max_lines = max_lines;
    c.sync_type = kSyncNoaa;
    c.capture_pass = kDescending;
    c.real_time = 1;
    uint8_t bytes[kStationConfigSize];
    encode_station_config(c, bytes);
    support::write_bytes(dir / "skyvue.cfg", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

// F2, Esc out of the level set, Enter through the form and both choices.
std::string f2(const std::string& then) {
    return "F2\nwait 10\nEsc\nEnter\nEnter\nEnter\n" + then;
}

// The lines whose sync A sits where the first line's does: a capture that missed the
// start of the pass or lost its place has fewer.
size_t aligned_lines(const std::vector<uint8_t>& file) {
    std::vector<int> offsets = sync_offsets(file);
    if (offsets.empty() || offsets[0] < 0) return 0;
    size_t n = 0;
    for (int o : offsets) n += std::abs(o - offsets[0]) <= 2;
    return n;
}

struct Source {
    const char* name;
    std::string setting;
};

// The pass is 60 lines (30 s); the person waits 110 s (2000 ticks) before F2. Without the
// rewind the recording would have run out long before.
TEST(RecordingReplay, F2AfterALongWaitGetsTheWholePassAndASecondF2GetsItAgain) {
    TempDir dir("replay");
    ASSERT_TRUE(write_recording(dir / "pass.wav", "noaa,lines=60"));
    // The raw replay: the samples of the same pass as streak stores them.
    RunResult made = run_program(dir, "streak", "STATION_SIGNAL=pass.wav", "/n /l56 RAW.DAT");
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(fs::file_size(dir / "RAW.DAT"), 56 * kLine);
    for (const Source& s : {Source{"wav", "STATION_SIGNAL=pass.wav"},
                            Source{"raw", "STATION_SIGNAL=raw:RAW.DAT"}}) {
        SCOPED_TRACE(s.name);
        fs::remove(dir / "SAT.DAT");
        const size_t lines = s.name == std::string("wav") ? 50 : 45;
        write_config(dir, static_cast<int16_t>(lines));
        RunResult r = run_program(dir, "skyvue", s.setting, "",
                                  "wait 2000\n" + f2("wait 1000\n"));
        ASSERT_EQ(r.status, 3) << r.err;  // the script ends at the menu
        std::vector<uint8_t> first = read_bytes(dir / "SAT.DAT");
        ASSERT_EQ(first.size(), lines * kLine);
        EXPECT_EQ(aligned_lines(first), lines);

        // Once more in the same run, after another wait: the same pass again.
        fs::remove(dir / "SAT.DAT");
        r = run_program(dir, "skyvue", s.setting, "",
                        "wait 2000\n" + f2("wait 1000\nwait 2000\n" + f2("wait 1000\nF4\n")));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> second = read_bytes(dir / "SAT.DAT");
        EXPECT_EQ(second, first) << "the second F2 of a run sees the pass as the first did";
    }
}

// Real time at forty times: the wait before F2 (110 s of signal) is 2.75 s of wall time.
TEST(RecordingReplay, RealTimeF2AfterAWaitGetsTheWholePass) {
    TempDir dir("replay");
    ASSERT_TRUE(write_recording(dir / "pass.wav", "noaa,lines=40"));
    write_config(dir, 30);
    RunResult r = run_program(dir, "skyvue", "STATION_SPEED=40 STATION_SIGNAL=pass.wav", "",
                              "wait 2000\n" + f2("wait 700\nF4\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> file = read_bytes(dir / "SAT.DAT");
    ASSERT_EQ(file.size(), 30 * kLine);
    EXPECT_EQ(aligned_lines(file), 30u);
}

}  // namespace
