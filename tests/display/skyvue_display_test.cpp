// skyvue's F3 end to end: the real program, headless, in virtual time, from capture to
// export, driven by key scripts with the mouse and with the cursor keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/station_config.h"
#include "display/curve_library.h"
#include "display_test_util.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string err;
};

std::string slurp(const fs::path& p) {
    return support::read_text(p);
}

// Runs skyvue in `dir` on a key script, headless in virtual time. A run that would not
// end (a script that never satisfies the program) is stopped after two minutes.
RunResult run_skyvue(const fs::path& dir, const std::string& env, const std::string& keys) {
    support::write_text(dir / "keys.txt", keys);
    support::Run spec = support::station_run("skyvue", {}, support::words(env));
    spec.env.insert(spec.env.begin() + 2, "STATION_KEYS=keys.txt");
    spec.dir = dir;
    spec.time_limit_seconds = 120;
    const support::RunResult run = support::run(spec);
    RunResult r;
    r.status = run.timed_out ? 124 : run.status;
    r.err = run.err;
    return r;
}

// The station's curve file: a grey ramp, its inverse and a contrast stretch, so that the
// screenshots show which curve is in use.
void write_curve_file(const fs::path& dir) {
    clear_curve_library();
    for (int i = 0; i < 256; ++i) {
        const int stretch = i < 60 ? 0 : (i > 200 ? 255 : (i - 60) * 255 / 140);
        for (int b = 0; b < 3; ++b) {
            curve_library.curves[0].rgb[3 * i + b] = static_cast<uint8_t>(i);
            curve_library.curves[1].rgb[3 * i + b] = static_cast<uint8_t>(255 - i);
            curve_library.curves[2].rgb[3 * i + b] = static_cast<uint8_t>(stretch);
        }
    }
    set_curve_name(0, "Linear");
    set_curve_name(1, "Inverse");
    set_curve_name(2, "Stretch");
    ASSERT_EQ(save_curve_set((dir / "CURVE.DAT").string()), 0);
}

// A new station: the pop-up about the missing configuration, F1 with 480 lines (and
// optionally the snapshot flag), F2 on the synthetic pass with the record's choices.
// With `tseng_1024` the video type list is taken to its last entry, TSENG-4(1024).
std::string capture_keys(bool save_image, bool tseng_1024 = false) {
    std::string k = "Enter\nF1\n";
    k += save_image ? "Enter\nEnter\nEnter\ny\nEnter\nEnter\n" : "Esc\n";
    k += "text \"0480\"\nEnter\nY\nEnter\nEsc\n";
    k += tseng_1024 ? "End\nEnter\nEsc\nwait 5\n" : "Esc\nEsc\nwait 5\n";
    k += "F2\nwait 10\nEsc\nEnter\nEnter\nEnter\nwait 6000\n";
    return k;
}

// F3's form for the 2400 x 480 capture, then the histogram rebuilt.
const char* kDisplayForm =
    "F3\nEnter\ntext \"2400\"\nEnter\ntext \"480\"\nEnter\nEnter\nEnter\nEnter\n"
    "Y\nEnter\nwait 1\n";

class SkyvueDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<support::TempDir>("skyvue_f3");
        dir_ = temp_->path();
        shots_ = fs::path(SHOT_DIR);
        fs::create_directories(shots_);
        write_curve_file(dir_);
    }
    void TearDown() override { temp_.reset(); }
    std::string shot(const std::string& name) {
        return "shot " + (shots_ / (prefix_ + name)).string() + "\n";
    }
    fs::path shot_path(const std::string& name) { return shots_ / (prefix_ + name); }

    // The GIF on disk decodes in PIL and giflib to the screenshot of the view.
    void expect_export_matches(const std::string& view_shot) {
        ASSERT_TRUE(fs::exists(dir_ / "SAT000.GIF"));
        const std::string raw = (dir_ / "giflib.rgb").string();
        const support::RunResult giflib = support::run(
            {.program = "gif2rgb", .args = {"-1", (dir_ / "SAT000.GIF").string()}, .output = raw});
        ASSERT_EQ(giflib.status, 0) << giflib.err;
        const support::RunResult compared = support::run(
            {.program = "/usr/bin/python3",
             .args = {STATION_SOURCE_DIR "/tests/display/compare_shot.py",
                      (dir_ / "SAT000.GIF").string(), shot_path(view_shot).string(), raw}});
        EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
        StationConfig c = default_station_config();
        std::string cfg = slurp(dir_ / "skyvue.cfg");
        ASSERT_EQ(cfg.size(), kStationConfigSize);
        decode_station_config(reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size(), c);
        EXPECT_EQ(config_name(c.image_file), "SAT001.GIF");
    }

    std::unique_ptr<support::TempDir> temp_;
    fs::path dir_, shots_;
    std::string prefix_;
};

TEST_F(SkyvueDisplay, CaptureShowEnlargeAndExportWithTheMouse) {
    prefix_ = "mouse_";
    std::string keys = capture_keys(false) + kDisplayForm;
    // The editor: slot 1, a new curve drawn with the mouse, named, chosen again, F2.
    keys +=
        "Down\nEnter\nF1\nmouse 350 127 none\nmouse 430 100 left\nmouse 430 100 none\n"
        "mouse 520 60 left\nmouse 520 60 none\nmouse 605 47 right\n"
        "text \"Mouse Drawn\"\nEnter\nEnter\nwait 1\n" +
        shot("editor.png") + "F2\nwait 1\n" + shot("overview.png");
    // F1's rectangle moved by the mouse and placed with its left button.
    keys += "F1\nmouse 200 60 none\nmouse 220 70 none\nmouse 220 70 left\nwait 1\n" +
            shot("enlarged.png") + "Alt-F3\nKP+\nKP+\nwait 1\n" + shot("view.png") +
            "F1\nwait 1\nEsc\nwait 1\nEsc\nwait 1\nF4\n";
    RunResult r = run_skyvue(dir_, "STATION_MOUSE=yes STATION_SIGNAL=synth:noaa", keys);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir_ / "SAT.DAT"), 480u * 2400u);
    EXPECT_EQ(fs::file_size(dir_ / "SAT.HST"), 1028u);
    for (const char* s : {"editor.png", "overview.png", "enlarged.png", "view.png"})
        EXPECT_TRUE(fs::exists(shot_path(s))) << s;
    expect_export_matches("view.png");

    // The curve drawn in slot 1 was saved with its name when the editor ended.
    ASSERT_EQ(load_curve_set((dir_ / "CURVE.DAT").string()), 0);
    EXPECT_EQ(curve_name(1), "Mouse Drawn ");
    EXPECT_EQ(curve_library.curves[1].red(0), 0);
    EXPECT_EQ(curve_library.curves[1].red(80), static_cast<uint8_t>(27 * 254 / 80));
    EXPECT_EQ(curve_library.curves[1].red(255), 254);
}

TEST_F(SkyvueDisplay, TheSameWithTheCursorKeys) {
    prefix_ = "keys_";
    std::string keys = capture_keys(false) + kDisplayForm;
    // Speed 32, three steps right and two up, a point, two more right, one up, the end.
    keys +=
        "Enter\nF1\nPgUp\nPgUp\nPgUp\nPgUp\nPgUp\nRight\nRight\nRight\nUp\nUp\nIns\n"
        "Right\nRight\nUp\nDel\ntext \"keyed\"\nEnter\nEnter\nwait 1\n" +
        shot("editor.png") + "F2\nwait 1\n" + shot("overview.png");
    // F2's rectangle: the pointer keeps its speed of 32 from the editor.
    keys += "F2\nRight\nDown\nIns\nwait 1\n" + shot("enlarged.png") + "Alt-F3\nKP+\nwait 1\n" +
            shot("view.png") + "F1\nwait 1\nEsc\nwait 1\nEsc\nwait 1\nF4\n";
    RunResult r = run_skyvue(dir_, "STATION_MOUSE=no STATION_SIGNAL=synth:noaa", keys);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_export_matches("view.png");
    ASSERT_EQ(load_curve_set((dir_ / "CURVE.DAT").string()), 0);
    EXPECT_EQ(curve_name(0), "Keyed       ");
    EXPECT_EQ(curve_library.curves[0].red(96), static_cast<uint8_t>(64 * 254 / 80));
    EXPECT_EQ(curve_library.curves[0].red(200), 255);  // right of the last point
}

TEST_F(SkyvueDisplay, EnterGoesBackToTheSnapshotOfTheOverview) {
    prefix_ = "snapshot_";
    std::string keys = capture_keys(true) + kDisplayForm;
    keys += "Enter\nF2\nwait 1\n" + shot("overview.png") + "F1\nIns\nwait 1\nEnter\nwait 1\n" +
            shot("restored.png") + "F1\nIns\nwait 1\nF1\nwait 1\nEsc\nwait 1\nEsc\nwait 1\nF4\n";
    RunResult r = run_skyvue(dir_, "STATION_MOUSE=no STATION_SIGNAL=synth:noaa", keys);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir_ / "skyvue.img"), 153600u);
    EXPECT_EQ(slurp(shot_path("overview.png")), slurp(shot_path("restored.png")));
    EXPECT_TRUE(fs::exists(dir_ / "SAT000.GIF"));
}

TEST_F(SkyvueDisplay, BankedScreenOfTheTseng1024IsExportedWhole) {
    prefix_ = "tseng_";
    std::string keys = capture_keys(false, true) + kDisplayForm;
    keys += "Enter\nF2\nwait 1\nF1\nDown\nIns\nwait 1\n" + shot("view.png") +
            "F1\nwait 1\nEsc\nwait 1\nEsc\nwait 1\nF4\n";
    RunResult r = run_skyvue(dir_, "STATION_MOUSE=no STATION_SIGNAL=synth:noaa", keys);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string cfg = slurp(dir_ / "skyvue.cfg");
    StationConfig c = default_station_config();
    decode_station_config(reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size(), c);
    ASSERT_EQ(c.vga_type, 6);
    expect_export_matches("view.png");
}

TEST_F(SkyvueDisplay, APopUpOverThePictureLeavesNothingInTheNextExport) {
    prefix_ = "popup_";
    {
        std::string pass(2400 * 480, '\0');
        for (size_t i = 0; i < pass.size(); ++i)
            pass[i] = static_cast<char>((i % 2400) / 4 + (i / 2400) * 3);
        std::ofstream(dir_ / "SAT.DAT", std::ios::binary) << pass;
        StationConfig c = default_station_config();
        set_config_name(c.image_file, "SAT000.GIF");
        uint8_t bytes[kStationConfigSize];
        encode_station_config(c, bytes);
        std::ofstream(dir_ / "skyvue.cfg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    // The GIF exporter, and then skyvue.cfg taken away (a directory cannot be opened as
    // the file), so every export ends with a pop-up over the picture.
    std::ofstream(dir_ / "lzwout") << "#!/bin/sh\n'" << STATION_BIN_DIR
                                   << "/lzwout' \"$@\"\nstatus=$?\n"
                                      "rm -f skyvue.cfg && mkdir skyvue.cfg\nexit $status\n";
    fs::permissions(dir_ / "lzwout", fs::perms::owner_all);
    std::string keys = std::string(kDisplayForm) + "Enter\nF2\nwait 1\nF1\nIns\nwait 1\n" +
                       shot("view.png") + "F1\nwait 1\n" + shot("popup.png") + "Enter\nwait 1\n" +
                       shot("after.png") + "F1\nwait 1\nEnter\nwait 1\n" + shot("again.png") +
                       "Esc\nwait 1\nEsc\nwait 1\nF4\n";
    RunResult r = run_skyvue(dir_, "STATION_MOUSE=no", keys);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(dir_ / "skyvue.cfg"));
    // The screenshots compared whole (the pop-up shows in one of them only).
    const std::string view = slurp(shot_path("view.png"));
    EXPECT_TRUE(slurp(shot_path("popup.png")) != view);
    EXPECT_TRUE(slurp(shot_path("after.png")) == view);
    EXPECT_TRUE(slurp(shot_path("again.png")) == view);
    const std::string first = slurp(dir_ / "SAT000.GIF");
    ASSERT_GT(first.size(), 800u);
    EXPECT_TRUE(slurp(dir_ / "SAT001.GIF") == first);
}

TEST_F(SkyvueDisplay, MissingCurveFileEndsTheDisplayAndCreatesNone) {
    prefix_ = "nocurves_";
    fs::remove(dir_ / "CURVE.DAT");
    std::ofstream(dir_ / "SAT.DAT", std::ios::binary) << std::string(4800 * 30, '\x80');
    // Defaults (4800 x 1200), create the histogram, then the editor's pop-up takes a key
    // and the display returns to the menu.
    const std::string keys =
        "Enter\nF3\nEnter\nEnter\nEnter\nEnter\nEnter\nEnter\nY\nEnter\n"
        "wait 1\n" +
        shot("popup.png") + "Enter\nwait 1\n" + shot("menu.png") + "F4\n";
    RunResult r = run_skyvue(dir_, "STATION_MOUSE=no", keys);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "CURVE.DAT"));
    EXPECT_EQ(fs::file_size(dir_ / "SAT.HST"), 1028u);
    EXPECT_TRUE(fs::exists(shot_path("menu.png")));
}

}  // namespace
