// streak stopped from outside: SIGINT, SIGTERM and SIGHUP act as the Esc key, so the
// capture ends on a whole line and keeps its file, HistogramFile and summary; a second
// signal ends the run at once. Neither way leaves the private screen file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "tests/capture/program_run.h"

namespace {

using namespace station_test;

constexpr size_t kLine = 2400;
constexpr int kLines = 20000;  // far more than a run reaches before the test stops it

// streak capturing a long synthetic pass in `dir`, its outputs in files there and its
// private screen file in dir/tmp.
support::Run long_capture(const TempDir& dir) {
    fs::create_directory(dir / "tmp");
    support::Run spec = support::station_run(
        "streak", {"/n", "/l" + std::to_string(kLines)},
        {"STATION_SIGNAL=synth:noaa",
         "STATION_KEYS=", "STATION_SCREEN=", "TMPDIR=" + (dir / "tmp").string()});
    spec.dir = dir.path();
    spec.output = dir / "out.txt";
    spec.errors = dir / "err.txt";
    return spec;
}

// Waits until the capture has written `lines` lines, so a signal lands mid-capture.
bool capturing(const TempDir& dir, size_t lines) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::file_size(dir / "STRK.DAT", ec) >= lines * kLine && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(StreakSignal, EachStopSignalEndsTheCaptureAsEscDoes) {
    struct Case {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("streak_sig");
        support::Process streak(long_capture(dir));
        ASSERT_TRUE(streak.running()) << streak.error();
        ASSERT_TRUE(capturing(dir, 50));
        streak.signal(c.signal);
        ASSERT_EQ(streak.wait(60), 0) << read_text(dir / "err.txt");

        EXPECT_EQ(read_text(dir / "err.txt"),
                  std::string("station: ") + c.name +
                      " received; Esc sent to the program (a second signal ends it at once)\n");
        std::smatch m;
        const std::string out = read_text(dir / "out.txt");
        ASSERT_TRUE(std::regex_match(
            out, m,
            std::regex("SYNCING\\.+\\rCAPTURE IN PROGRESS\\.+\\[ STRK\\.DAT \\] file created at "
                       "2400 samples/line with ([0-9]+) lines\nHistory file \\[ STRK\\.hst \\] "
                       "created\n")))
            << out;
        const size_t lines = std::stoul(m[1]);
        EXPECT_GE(lines, 50u);
        EXPECT_LT(lines, size_t(kLines)) << "the signal did not stop the capture";
        EXPECT_EQ(fs::file_size(dir / "STRK.DAT"), lines * kLine) << "not on a whole line";
        const std::vector<uint8_t> hst = read_bytes(dir / "STRK.hst");
        ASSERT_EQ(hst.size(), 1032u);
        uint64_t counted = 0;
        for (int v = 0; v < 256; ++v) counted += u32_at(hst, 4 * v);
        EXPECT_GE(counted, lines * kLine) << "every sample of the file is in the histogram";
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the private screen file was left";
    }
}

TEST(StreakSignal, ASecondSignalEndsTheRunAtOnce) {
    TempDir dir("streak_sig");
    support::Process streak(long_capture(dir));
    ASSERT_TRUE(streak.running()) << streak.error();
    ASSERT_TRUE(capturing(dir, 50));
    // Sent together, the two are taken in either order; whichever comes second ends the
    // run with its own number, before the Esc of the first could end it with status 0.
    streak.signal(SIGINT);
    streak.signal(SIGTERM);
    const int status = streak.wait(60);
    EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM)
        << status << " " << read_text(dir / "err.txt");
    EXPECT_EQ(read_text(dir / "out.txt").find("History file"), std::string::npos)
        << "the capture went on to its end";
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the private screen file was left";
}

}  // namespace
