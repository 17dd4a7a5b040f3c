// The SDR pipe at its real pace: streak in real time on pipe:RATE, fed a few milliseconds
// at a time on a schedule, as rtl_fm delivers its audio; then a feed that stalls and one
// that closes.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

#include "live_support.h"

namespace {

using namespace live_test;

// rtl_fm's usual output rate, a whole number of samples to a line.
constexpr int kRate = 48000;

// A synthetic pass as the signed 16-bit mono PCM a receiver writes to its pipe.
std::vector<uint8_t> pass_pcm(const support::TempDir& dir, int lines) {
    if (!make_pass(dir / "pass.wav", kRate, "noaa,noise=0.02,lines=" + std::to_string(lines)))
        return {};
    if (!sox({(dir / "pass.wav").string(), "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
              (dir / "pass.raw").string()}))
        return {};
    return read_bytes(dir / "pass.raw");
}

constexpr size_t kBytesPerSecond = 2 * kRate;

struct PipeRun {
    int status = -1;
    double seconds = 0;
    std::string out, err;
    std::vector<uint8_t> file;
};

// streak on the pipe whose ends are `fds`, fed by `writer` from the write end.
PipeRun capture_from(const support::TempDir& dir, PacedWriter& writer, const int fds[2],
                     const std::string& lines) {
    auto start = Clock::now();
    PipeRun r;
    {
        Background streak(live_run(dir.path(), "streak", {"PASS.DAT", "/n", "/l" + lines},
                                   {"STATION_SIGNAL=pipe:" + std::to_string(kRate)}),
                          fds[0]);
        close(fds[0]);
        writer.start();
        r.status = streak.wait(90s);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    r.out = read_text(dir / "stdout.txt");
    r.err = read_text(dir / "stderr.txt");
    r.file = read_bytes(dir / "PASS.DAT");
    return r;
}

TEST(SdrPipe, AFeedAtTheRealRateIsRecordedWithEveryLineInPlace) {
    support::TempDir dir("live");
    std::vector<uint8_t> pcm = pass_pcm(dir, 50);
    ASSERT_FALSE(pcm.empty());
    int fds[2];
    // Close-on-exec: streak must not hold the write end, or it never sees the pipe close.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    PacedWriter writer(pcm, kRate, fds[1]);
    PipeRun r = capture_from(dir, writer, fds, "40");
    ASSERT_EQ(r.status, 0) << r.err;
    // No line after the summary: the card lost no sample on the way.
    EXPECT_TRUE(r.out.ends_with("[ PASS.DAT ] file created at 2400 samples/line with 40 lines\n"
                                "History file [ PASS.hst ] created\n"))
        << r.out;
    ASSERT_EQ(r.file.size(), 40u * 2400);
    std::vector<int> offsets = sync_offsets(r.file);
    EXPECT_NE(offsets[0], -1);
    EXPECT_EQ(misplaced(offsets), "") << "sync A at " << offsets[0] << " in line 0";
}

// A recording piped at full speed in real time runs more than a minute ahead of the card:
// the excess is dropped, and the run says so and how much.
TEST(SdrPipe, AudioMoreThanAMinuteAheadIsDroppedAndTold) {
    support::TempDir dir("live");
    std::vector<uint8_t> pcm = pass_pcm(dir, 150);  // 75 seconds
    ASSERT_FALSE(pcm.empty());
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    Background streak(live_run(dir.path(), "streak", {"PASS.DAT", "/n", "/l400"},
                               {"STATION_SIGNAL=pipe:" + std::to_string(kRate)}),
                      fds[0]);
    close(fds[0]);
    ASSERT_EQ(write(fds[1], pcm.data(), pcm.size()), ssize_t(pcm.size()));
    std::this_thread::sleep_for(2s);
    streak.signal(SIGTERM);
    const int status = streak.wait(10s);
    EXPECT_TRUE(status == 0 || status == 255) << status;  // in the capture, or the search
    close(fds[1]);
    const std::string err = read_text(dir / "stderr.txt");
    EXPECT_NE(err.find("more than a minute ahead is dropped"), std::string::npos) << err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex(": ([0-9]+) samples dropped in all\n")))
        << err;
    EXPECT_GE(std::stoll(m[1]), 10 * 4800) << err;
}

// A program stopped while a recording pours into its pipe at full speed: the pipe's
// reader is left busy with the audio as the program's statics go, and the program still
// ends cleanly (the sanitizer builds report anything the reader used after its end).
TEST(SdrPipe, AProgramStoppedWhileThePipePoursInEndsCleanly) {
    support::TempDir dir("live");
    const std::vector<uint8_t> pcm = pass_pcm(dir, 20);
    ASSERT_FALSE(pcm.empty());
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    signal(SIGPIPE, SIG_IGN);  // the pouring learns of the program's end from EPIPE
    int status = -1;
    {
        Background streak(live_run(dir.path(), "streak", {"PASS.DAT", "/n", "/l400"},
                                   {"STATION_SIGNAL=pipe:" + std::to_string(kRate)}),
                          fds[0]);
        close(fds[0]);
        std::thread pour([&] {
            for (;;)
                for (size_t at = 0; at < pcm.size();) {
                    const ssize_t n = write(fds[1], pcm.data() + at, pcm.size() - at);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return;
                    at += static_cast<size_t>(n);
                }
        });
        std::this_thread::sleep_for(3s);
        streak.signal(SIGTERM);
        status = streak.wait(10s);
        pour.join();  // over once the program is gone and its end of the pipe with it
        close(fds[1]);
    }
    const std::string err = read_text(dir / "stderr.txt");
    EXPECT_TRUE(status == 0 || status == 255) << status << "\n" << err;  // capture or search
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// A feed that stalls for four seconds after six of the pass, then goes on at its pace or
// lets out the four seconds it owes at once; the pipe closes after fourteen seconds of
// the pass.
class StalledPipe : public ::testing::TestWithParam<bool> {};

TEST_P(StalledPipe, HoldsTheCaptureLosesNothingAndAClosedPipeEndsItWithTheLinesKept) {
    const bool catch_up = GetParam();
    support::TempDir dir("live");
    std::vector<uint8_t> pcm = pass_pcm(dir, 60);
    ASSERT_FALSE(pcm.empty());
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    PacedWriter writer(pcm, kRate, fds[1]);
    writer.stall_at = 6 * kBytesPerSecond;
    writer.stall = 4s;
    writer.catch_up = catch_up;
    writer.close_at = 14 * kBytesPerSecond;
    PipeRun r = capture_from(dir, writer, fds, "200");
    ASSERT_EQ(r.status, 0) << r.err;
    // The run waited out the stall: the card, four seconds behind the pass from then on,
    // takes the rest at its own rate (a burst too) and ends soon after the last of it.
    EXPECT_GE(r.seconds, 17.5);
    EXPECT_LE(r.seconds, 24.0);
    const std::string tail = "[ PASS.DAT ] file created at 2400 samples/line with ";
    size_t at = r.out.find(tail);
    ASSERT_NE(at, std::string::npos) << r.out;
    const int lines = std::atoi(r.out.c_str() + at + tail.size());
    // Fourteen seconds are 28 lines; the sync search and the line the level control
    // holds back at the start take a few.
    EXPECT_GE(lines, 22) << r.out;
    EXPECT_LE(lines, 28) << r.out;
    EXPECT_EQ(r.out.find("samples lost"), std::string::npos) << r.out;
    ASSERT_EQ(r.file.size(), size_t(lines) * 2400);
    std::vector<int> offsets = sync_offsets(r.file);
    EXPECT_NE(offsets[0], -1);
    EXPECT_EQ(misplaced(offsets), "") << "the stall cost no sample";
    EXPECT_EQ(fs::file_size(dir / "PASS.hst"), 1032u);
}

INSTANTIATE_TEST_SUITE_P(SdrPipe, StalledPipe, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThenABurst" : "ThenAtPace"; });

}  // namespace
