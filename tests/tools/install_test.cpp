// cmake --install lays out a station that works away from the build: the programs find
// one another, the help screen and the starting curve library where it put them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(Install, PutsAWorkingStationUnderThePrefix) {
    const support::TempDir dir("station_install");
    const fs::path prefix = dir / "prefix";
    const support::RunResult install =
        support::run({.program = CMAKE_COMMAND_PATH,
                      .args = {"--install", STATION_BUILD_DIR, "--prefix", prefix.string()}});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file :
         {"bin/skyvue", "bin/streak", "bin/lzwout", "bin/rleout", "bin/tagout", "bin/rawout",
          "bin/tintset", "bin/depix", "bin/pass2png", "bin/passes", "bin/aptsynth", "bin/stationscreen",
          "bin/tintset.scr", "share/station/CURVE.DAT", "share/station/tintset.scr",
          "share/station/README.md", "share/station/doc/walkthrough.md"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    // From a folder that is no station: pass2png takes the curve from the installed
    // library.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const fs::path bin = prefix / "bin";
    const support::RunResult synth = support::run({.program = (bin / "aptsynth").string(),
                                                   .args = {"pass.wav", "11025", "noaa,lines=8"},
                                                   .dir = work});
    ASSERT_EQ(synth.status, 0) << synth.err;
    const support::RunResult picture =
        support::run({.program = (bin / "pass2png").string(),
                      .args = {"pass.wav", "pass.png", "--curve=Thermal"},
                      .dir = work});
    ASSERT_EQ(picture.status, 0) << picture.err;
    const support::RunResult mode =
        support::run({.program = "/usr/bin/python3",
                      .args = {STATION_SOURCE_DIR "/tests/tools/png_facts.py", "mode",
                               (work / "pass.png").string()}});
    EXPECT_EQ(mode.out, "RGB\n") << mode.err;
}

}  // namespace
