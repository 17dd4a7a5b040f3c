// The headless tour that scripts/station.sh runs on a machine without a display: the
// real skyvue on the shipped curve library, driven by tools/station-demo.keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole file as one string, so the test can search the key script and compare the first
// bytes of the pictures.
std::string slurp(const fs::path& p) {
    return support::read_text(p);
}

TEST(StationTour, CapturesShowsAndExportsAPass) {
    const support::TempDir temp("station_tour");
    const fs::path dir = temp.path();
    const fs::path shots = dir / "shots";
    fs::create_directories(shots);
    // The run gets its own copy of the library beside its other files, so the built CURVE.DAT is
    // not the one it works on.
    fs::copy_file(fs::path(STATION_BIN_DIR) / "CURVE.DAT", dir / "CURVE.DAT");

    std::string keys = slurp(fs::path(STATION_SOURCE_DIR) / "tools/station-demo.keys");
    // Each turn swaps one marker of seven characters for the directory and searches again from the
    // start. It ends because the path put in does not hold the marker itself.
    for (size_t at; (at = keys.find("@SHOTS@")) != std::string::npos;)
        keys.replace(at, 7, shots.string());
    support::write_text(dir / "tour.keys", keys);

    support::Run tour =
        support::station_run("skyvue", {}, {"STATION_SIGNAL=synth", "STATION_KEYS=tour.keys"});
    tour.dir = dir;
    const support::RunResult r = support::run(tour);
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    // 480 lines of 2400 one-byte samples make 1152000 bytes, so a pass one line short fails here.
    EXPECT_EQ(fs::file_size(dir / "SAT.DAT"), 480u * 2400u);
    EXPECT_EQ(fs::file_size(dir / "SAT.HST"), 1028u);
    EXPECT_EQ(slurp(dir / "SAT000.GIF").substr(0, 6), "GIF87a");
    // A GIF that a real decoder takes.
    EXPECT_EQ(
        support::run({.program = "gif2rgb", .args = {"-1", (dir / "SAT000.GIF").string()}}).status,
        0);
    // A PNG signature begins with the byte 0x89, so its letters start at offset 1.
    for (const char* shot :
         {"1-menu.png", "3-capture.png", "4-editor.png", "5-overview.png", "6-enlarged.png"})
        EXPECT_EQ(slurp(shots / shot).substr(1, 3), "PNG") << shot;
}

}  // namespace
