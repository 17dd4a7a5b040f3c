// The X server going away in the middle of a capture in a window (a dropped ssh -X): the
// program goes on headless and the capture ends as it would have, its files whole.
#include <gtest/gtest.h>

#include "live_support.h"

namespace {

using namespace live_test;

TEST(WindowGone, AKilledXServerLeavesTheCaptureToFinishHeadless) {
    if (!XServer::there()) GTEST_SKIP() << "Xvfb is needed (Debian package xvfb)";
    support::TempDir dir("live");
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    support::Run spec = live_run(dir.path(), "streak", {"PASS.DAT", "/n", "/l16"},
                                 {"STATION_SIGNAL=synth:noaa,lines=40", "STATION_DISPLAY=window",
                                  "DISPLAY=" + x.display,
                                  // The X and D-Bus libraries' own one-time allocations.
                                  "LSAN_OPTIONS=detect_leaks=0"});
    Background streak(spec);
    std::this_thread::sleep_for(4s);  // the window is up, the capture under way
    ASSERT_TRUE(streak.running()) << read_text(dir / "stderr.txt");
    x.process->signal(SIGKILL);
    x.process->wait();
    // Sixteen lines are eight seconds, and the search takes a line or two.
    EXPECT_EQ(streak.wait(30s), 0) << read_text(dir / "stderr.txt");
    EXPECT_EQ(read_text(dir / "stderr.txt"),
              "station: the window's display has gone away; going on without a window\n");
    EXPECT_TRUE(read_text(dir / "stdout.txt")
                    .ends_with("[ PASS.DAT ] file created at 2400 samples/line with 16 lines\n"
                               "History file [ PASS.hst ] created\n"))
        << read_text(dir / "stdout.txt");
    EXPECT_EQ(fs::file_size(dir / "PASS.DAT"), 16u * 2400);
    EXPECT_EQ(fs::file_size(dir / "PASS.hst"), 1032u);
}

}  // namespace
