// streak's count of lost samples against what is missing from its file, when the disk
// stalls longer than the 4-line ring holds (two seconds) in real time. The signal is a
// replay of bytes in which every run of six is found once, so each sample of the file
// is traced back to its place in the signal, whatever order the ring left it in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <regex>
#include <unordered_map>

#include "live_support.h"

namespace {

using namespace live_test;

constexpr size_t kWindow = 6;

uint64_t window_key(const uint8_t* p) {
    uint64_t k = 0;
    for (size_t i = 0; i < kWindow; ++i) k = k << 8 | p[i];
    return k;
}

// How many places of the signal between the first and the last the file holds are in it
// nowhere; -1 when the file cannot be traced.
int64_t missing_from(const std::vector<uint8_t>& signal, const std::vector<uint8_t>& file) {
    std::unordered_map<uint64_t, int64_t> where;  // -1: found twice, no place
    for (size_t i = 0; i + kWindow <= signal.size(); ++i) {
        auto [it, added] = where.try_emplace(window_key(&signal[i]), int64_t(i));
        if (!added) it->second = -1;
    }
    std::vector<bool> held(signal.size(), false);
    int64_t first = -1, last = -1;
    for (size_t i = 0; i + kWindow <= file.size(); ++i) {
        auto it = where.find(window_key(&file[i]));
        if (it == where.end() || it->second < 0) continue;
        const int64_t at = it->second;
        for (size_t k = 0; k < kWindow; ++k) held[size_t(at) + k] = true;
        if (first < 0 || at < first) first = at;
        last = std::max(last, at + int64_t(kWindow) - 1);
    }
    if (first < 0) return -1;
    int64_t missing = 0;
    for (int64_t p = first; p <= last; ++p) missing += held[size_t(p)] ? 0 : 1;
    return missing;
}

// Reads the FIFO at `path` to its end through a pipe buffer of one page, so that the
// program blocks soon after the reading stops; stops for `stall` after `before` bytes.
std::vector<uint8_t> drain_with_stall(const fs::path& path, size_t before,
                                      std::chrono::milliseconds stall) {
    std::vector<uint8_t> got;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return got;
    fcntl(fd, F_SETPIPE_SZ, 4096);
    bool stalled = false;
    uint8_t buf[4096];
    for (;;) {
        if (!stalled && got.size() >= before) {
            std::this_thread::sleep_for(stall);
            stalled = true;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    close(fd);
    return got;
}

class RingLoss : public ::testing::TestWithParam<int> {};

TEST_P(RingLoss, TheCountToldIsWhatTheFileMisses) {
    support::TempDir dir("live");
    std::vector<uint8_t> signal(60 * 4800);
    std::mt19937 random(20250101);
    for (uint8_t& b : signal) b = uint8_t(random() >> 24);
    ASSERT_TRUE(support::write_bytes(dir / "signal.raw", signal));
    ASSERT_EQ(mkfifo((dir / "PASS.DAT").c_str(), 0644), 0);
    // The Other line type: the capture starts at once, no search.
    Background streak(live_run(dir.path(), "streak", {"PASS.DAT", "/l40"},
                               {"STATION_SIGNAL=raw:" + (dir / "signal.raw").string()}));
    // Stopping the reading costs the program's writes about 1.7 s of slack (a page of
    // pipe, a page of stdio) before it blocks.
    const std::vector<uint8_t> file =
        drain_with_stall(dir / "PASS.DAT", 5 * 2400, std::chrono::milliseconds(GetParam()));
    ASSERT_EQ(streak.wait(60s), 0) << read_text(dir / "stderr.txt");
    ASSERT_EQ(file.size(), 40u * 2400);
    const std::string out = read_text(dir / "stdout.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\n([0-9]+) samples lost\n$"))) << out;
    const int64_t told = std::stoll(m[1]);
    const int64_t missing = missing_from(signal, file);
    EXPECT_GE(missing, 9600) << "the stall outlasted the ring";
    EXPECT_EQ(told, missing) << out;
}

// Stalls of the program of about 2.5 and 4 seconds.
INSTANTIATE_TEST_SUITE_P(Stall, RingLoss, ::testing::Values(4200, 5700),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

}  // namespace
