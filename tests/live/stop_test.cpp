// A stop signal (SIGTERM here) reaches a program however it is held: by a pipe that
// stalls while the card waits for it in virtual time, or by a key script on a FIFO that
// nobody writes. The sound server that freezes is in sound_server_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "live_support.h"

namespace {

using namespace live_test;

// Far more than the program takes to act on it, far less than "never".
constexpr auto kActedOnWithin = 2s;

TEST(StopSignal, EndsACaptureHeldByAStalledPipeInVirtualTimeWithItsLinesKept) {
    support::TempDir dir("live");
    ASSERT_TRUE(make_pass(dir / "pass.wav", 11025, "noaa,lines=40,noise=0.02"));
    ASSERT_TRUE(sox({(dir / "pass.wav").string(), "-t", "raw", "-e", "signed", "-b", "16", "-c",
                     "1", (dir / "pass.raw").string()}));
    std::vector<uint8_t> pcm = read_bytes(dir / "pass.raw");
    pcm.resize(10 * 2 * 11025);  // ten seconds, then the feed stalls with its end open
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::thread feed([&] { ASSERT_EQ(write(fds[1], pcm.data(), pcm.size()), ssize_t(pcm.size())); });
    Background streak(live_run(dir.path(), "streak", {"PASS.DAT", "/n", "/l100"},
                               {"STATION_SPEED=max", "STATION_SIGNAL=pipe:11025"}),
                      fds[0]);
    close(fds[0]);
    feed.join();
    std::this_thread::sleep_for(1500ms);  // the ten seconds are taken long before
    ASSERT_TRUE(streak.running()) << read_text(dir / "stderr.txt");
    streak.signal(SIGTERM);
    const auto sent = Clock::now();
    EXPECT_EQ(streak.wait(10s), 0) << read_text(dir / "stderr.txt");
    EXPECT_LT(Clock::now() - sent, kActedOnWithin);
    close(fds[1]);
    // Ended on a whole line as at the Esc key, with the lines the ten seconds gave: 20,
    // less the sync search and what the squelch and the level control still hold.
    const std::string out = read_text(dir / "stdout.txt");
    const std::string tail = "[ PASS.DAT ] file created at 2400 samples/line with ";
    const size_t at = out.find(tail);
    ASSERT_NE(at, std::string::npos) << out;
    const int lines = std::atoi(out.c_str() + at + tail.size());
    EXPECT_GE(lines, 10) << out;
    EXPECT_LE(lines, 20) << out;
    EXPECT_EQ(fs::file_size(dir / "PASS.DAT"), size_t(lines) * 2400);
    EXPECT_EQ(fs::file_size(dir / "PASS.hst"), 1032u);
}

TEST(StopSignal, EndsAProgramWaitingForItsKeyScriptOnAFifoThatNobodyWrites) {
    support::TempDir dir("live");
    const fs::path fifo = dir / "keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Background streak(live_run(dir.path(), "streak", {},
                               {"STATION_SIGNAL=none", "STATION_KEYS=" + fifo.string()}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(streak.running());
    streak.signal(SIGTERM);
    const auto sent = Clock::now();
    // It had not begun: ended at once, as by a second signal, with one line saying why.
    EXPECT_EQ(streak.wait(10s), 128 + SIGTERM);
    EXPECT_LT(Clock::now() - sent, kActedOnWithin);
    const std::string err = read_text(dir / "stderr.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("STATION_KEYS: ")) << err;
    EXPECT_EQ(read_text(dir / "stdout.txt"), "");
}

// The same FIFO written late is an ordinary script: waiting for it is not an end.
TEST(StopSignal, AKeyScriptOnAFifoWrittenLateIsReadWhole) {
    support::TempDir dir("live");
    const fs::path fifo = dir / "keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Background streak(live_run(dir.path(), "streak", {},
                               {"STATION_SPEED=max", "STATION_SIGNAL=none",
                                "STATION_KEYS=" + fifo.string()}));
    std::this_thread::sleep_for(500ms);
    {
        const int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string keys = "wait 2\n";
        ASSERT_EQ(write(fd, keys.data(), keys.size()), ssize_t(keys.size()));
        std::this_thread::sleep_for(300ms);  // the rest in a second write
        ASSERT_EQ(write(fd, "Esc\n", 4), 4);
        close(fd);
    }
    EXPECT_EQ(streak.wait(10s), 0) << read_text(dir / "stderr.txt");
    EXPECT_NE(read_text(dir / "stdout.txt").find("monitor mode"), std::string::npos);
}

}  // namespace
