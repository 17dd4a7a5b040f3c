// The headless tour that scripts/station.sh runs on a machine without a display: the
// real skyvue on the shipped curve library, driven by tools/station-demo.keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/sync_shape.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole file as one string, so the test can search the key script and compare the first
// bytes of the pictures.
std::string slurp(const fs::path& p) {
    return support::read_text(p);
}

// Where sync A begins in each 2400-sample line of a capture: the best match of the
// burst's shape over the line.
std::vector<size_t> sync_a_columns(const std::string& file) {
    constexpr size_t kLine = 2400;
    const auto shape = support::sync_a_shape();
    std::vector<size_t> out;
    for (size_t base = 0; base + kLine + shape.size() <= file.size(); base += kLine) {
        size_t best_at = 0;
        double best = -1e18;
        for (size_t i = 0; i < kLine; ++i) {
            double s = 0;
            for (size_t j = 0; j < shape.size(); ++j)
                s += shape[j] * static_cast<uint8_t>(file[base + i + j]);
            if (s > best) best = s, best_at = i;
        }
        out.push_back(best_at);
    }
    return out;
}

TEST(StationTour, CapturesShowsAndExportsAPass) {
    const support::TempDir temp("station_tour");
    const fs::path dir = temp.path();
    const fs::path shots = dir / "shots";
    fs::create_directories(shots);
    fs::copy_file(fs::path(STATION_BIN_DIR) / "CURVE.DAT", dir / "CURVE.DAT");

    std::string keys = slurp(fs::path(STATION_SOURCE_DIR) / "tools/station-demo.keys");
    for (size_t at; (at = keys.find("@SHOTS@")) != std::string::npos;)
        keys.replace(at, 7, shots.string());
    support::write_text(dir / "tour.keys", keys);

    support::Run tour =
        support::station_run("skyvue", {}, {"STATION_SIGNAL=synth", "STATION_KEYS=tour.keys"});
    tour.dir = dir;
    const support::RunResult r = support::run(tour);
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    EXPECT_EQ(fs::file_size(dir / "SAT.DAT"), 960u * 2400u);
    // The NOAA line search put sync A at the edge of every line (it ends a few words
    // before the next line begins), so the overview and the enlarged view show the
    // picture whole, not split around a sync mid-screen.
    std::vector<size_t> at = sync_a_columns(slurp(dir / "SAT.DAT"));
    ASSERT_FALSE(at.empty());
    std::nth_element(at.begin(), at.begin() + at.size() / 2, at.end());
    const size_t median = at[at.size() / 2];
    EXPECT_LT(std::min(median, 2400 - median), 100u) << "sync A stands at sample " << median;
    EXPECT_EQ(fs::file_size(dir / "SAT.HST"), 1028u);
    EXPECT_EQ(slurp(dir / "SAT000.GIF").substr(0, 6), "GIF87a");
    // A GIF that a real decoder takes.
    EXPECT_EQ(
        support::run({.program = "gif2rgb", .args = {"-1", (dir / "SAT000.GIF").string()}}).status,
        0);
    // Every picture the walkthrough shows is one the tour takes (scripts/doc-images.sh
    // copies them into doc/img).
    const std::string walkthrough = slurp(fs::path(STATION_SOURCE_DIR) / "doc/walkthrough.md");
    int shown = 0;
    for (size_t at = 0; (at = walkthrough.find("(img/", at)) != std::string::npos; ++shown) {
        const size_t end = walkthrough.find(')', at);
        const std::string name = walkthrough.substr(at + 5, end - at - 5);
        at = end;
        EXPECT_EQ(slurp(shots / name).rfind("\x89PNG", 0), 0u) << name << ": not taken by the tour";
        EXPECT_TRUE(fs::exists(fs::path(STATION_SOURCE_DIR) / "doc/img" / name)) << name;
    }
    EXPECT_GE(shown, 8);
}

}  // namespace
