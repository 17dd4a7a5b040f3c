// The headless tour that scripts/station.sh runs on a machine without a display: the
// real skyvue on the shipped curve library, driven by tools/station-demo.keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StationTour, CapturesShowsAndExportsAPass) {
    char name[] = "/tmp/station_tour_XXXXXX";
    const fs::path dir = mkdtemp(name);
    const fs::path shots = dir / "shots";
    fs::create_directories(shots);
    fs::copy_file(fs::path(STATION_BIN_DIR) / "CURVE.DAT", dir / "CURVE.DAT");

    std::string keys = slurp(fs::path(STATION_SOURCE_DIR) / "tools/station-demo.keys");
    for (size_t at; (at = keys.find("@SHOTS@")) != std::string::npos;)
        keys.replace(at, 7, shots.string());
    std::ofstream(dir / "tour.keys") << keys;

    const std::string cmd = "cd '" + dir.string() +
                            "' && STATION_DISPLAY=none STATION_SPEED=max STATION_SIGNAL=synth "
                            "STATION_KEYS=tour.keys '" STATION_BIN_DIR "/skyvue' > out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(dir / "out.txt");

    EXPECT_EQ(fs::file_size(dir / "SAT.DAT"), 480u * 2400u);
    EXPECT_EQ(fs::file_size(dir / "SAT.HST"), 1028u);
    EXPECT_EQ(slurp(dir / "SAT000.GIF").substr(0, 6), "GIF87a");
    // A GIF that a real decoder takes.
    EXPECT_EQ(std::system(("gif2rgb -1 '" + (dir / "SAT000.GIF").string() + "' > /dev/null 2>&1")
                              .c_str()),
              0);
    for (const char* shot : {"1-menu.png", "3-capture.png", "4-editor.png", "5-overview.png",
                             "6-enlarged.png"})
        EXPECT_EQ(slurp(shots / shot).substr(1, 3), "PNG") << shot;
    fs::remove_all(dir);
}

}  // namespace
