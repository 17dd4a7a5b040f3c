// streak on a recording shorter than the detector's filters delay it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sources/audio_file.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using support::TempDir;
namespace fs = std::filesystem;

// A few frames below about 9.2 kHz once crashed every program at its start (and left its
// private screen file): now a clean end with an empty capture, and nothing left behind.
TEST(StreakShortRecording, AFewFramesAtALowRateEndCleanlyAndLeaveNothingBehind) {
    for (int rate : {8000, 9199}) {
        for (size_t n : {1, 14}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(n) + " frames");
            TempDir dir("short"), tmp("tmp");
            std::string error;
            ASSERT_TRUE(apt::write_wav_file((dir / "short.wav").string(),
                                            std::vector<float>(n, 0.25f), rate, error))
                << error;
            support::Run spec = support::station_run(
                "streak", {"PASS.DAT", "/n", "/l10"},
                {"STATION_SIGNAL=short.wav", "TMPDIR=" + tmp.str()});
            spec.dir = dir.path();
            spec.time_limit_seconds = 60;
            const support::RunResult r = support::run(spec);
            EXPECT_EQ(r.killed_by, 0) << r.err;
            EXPECT_EQ(r.status, 255) << r.err;  // no line found, as on any silent recording
            EXPECT_EQ(fs::file_size(dir / "PASS.DAT"), 0u);
            EXPECT_TRUE(fs::is_empty(tmp.path()));
        }
    }
}

}  // namespace
