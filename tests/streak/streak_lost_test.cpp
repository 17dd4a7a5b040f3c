// streak's lost-sample line on a disk that stalls. In virtual time the program cannot fall
// behind (time moves only when it waits), so this run is in real time at a speed factor
// and the CaptureFile is a named pipe that the test stops reading for a while: the
// program blocks in its write while the timer tick goes on filling the ring.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/capture/program_run.h"

namespace {

using namespace station_test;

// Reads the pipe at `path` to its end, pausing `stall` after the first `before` bytes.
size_t drain_with_stall(const fs::path& path, size_t before, std::chrono::milliseconds stall) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    size_t total = 0;
    bool stalled = false;
    char buf[8192];
    for (;;) {
        if (!stalled && total >= before) {
            std::this_thread::sleep_for(stall);
            stalled = true;
        }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        total += size_t(n);
    }
    close(fd);
    return total;
}

// A program that never opened the pipe must not leave the reader waiting for it.
void release_reader(const fs::path& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
}

TEST(StreakLost, AStalledDiskCostsSamplesAndOneLineAfterTheSummarySaysHowMany) {
    TempDir dir("streak_lost");
    ASSERT_EQ(mkfifo((dir / "PASS.DAT").c_str(), 0644), 0);
    RunResult r;
    std::thread program([&] {
        r = run_program(dir, "streak", "STATION_SPEED=40 STATION_SIGNAL=synth:noaa",
                        "pass.dat /n /l60");
        release_reader(dir / "PASS.DAT");
    });
    // At 40 times real time two seconds are 80 s of signal: far more than the pipe, the
    // 4-line ring and the card's FIFO can hold between them.
    size_t bytes = drain_with_stall(dir / "PASS.DAT", 5 * 2400, std::chrono::seconds(2));
    program.join();

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes, 60u * 2400);
    std::smatch m;
    const std::regex tail(
        "\\[ pass\\.dat \\] file created at 2400 samples/line with 60 lines\n"
        "History file \\[ pass\\.hst \\] created\n"
        "([0-9]+) samples lost\n$");
    ASSERT_TRUE(std::regex_search(r.out, m, tail)) << r.out;
    const uint64_t lost = std::stoull(m[1]);
    EXPECT_GT(lost, 20u * 4800) << "at least the stall's signal beyond what the buffers hold";
    // Every stored sample is counted in the HistogramFile: those taken into the file,
    // those stored over before they were taken, and at most a ring of untaken ones. The
    // report adds samples the card's FIFO dropped (never stored, so never counted): only
    // while a busy host holds the tick back, allowed here up to 10 s of signal.
    const std::vector<uint8_t> hst = read_bytes(dir / "pass.hst");
    ASSERT_EQ(hst.size(), 1032u);
    int64_t stored = 0;
    for (int v = 0; v < 256; ++v) stored += u32_at(hst, 4 * v);
    const int64_t taken = 60 * 2400;
    EXPECT_LE(stored - taken - int64_t(lost), 9600) << "stores over untaken samples not counted";
    EXPECT_LE(int64_t(lost), stored - taken + 10 * 4800) << "more told than the run lost";
}

}  // namespace
