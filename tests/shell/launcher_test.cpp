// The export launcher on a stand-in exporter: which program, which arguments, and what
// the exit status does to skyvue.cfg.
#include <gtest/gtest.h>

#include "core/video_layer.h"
#include "display/export_launcher.h"
#include "display/screen_draw.h"
#include "kit/kit.h"
#include "support.h"

namespace shell_test {
namespace {

class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        old_dir = fs::current_path();
        fs::current_path(dir.path());
        for (const char* name : {"lzwout", "rleout", "tagout", "rawout"}) {
            fs::copy_file(FAKE_EXPORTER, dir / name);
        }
        station_config() = created_default();
        station_config().vga_type = 6;
        write_bytes(dir / "skyvue.cfg", record_bytes(station_config()));
    }
    void TearDown() override { fs::current_path(old_dir); }

    void exporter_ends_with(int status) {
        support::write_text(dir / "exporter_status.txt", std::to_string(status));
    }
    // Runs the launcher and returns what it wrote to standard output (the bells).
    std::string launch() {
        testing::internal::CaptureStdout();
        launch_exporter();
        return testing::internal::GetCapturedStdout();
    }
    std::string arguments() { return read_text(dir / "exporter_args.txt"); }

    ScratchDir dir;
    fs::path old_dir;
};

struct FormatCase {
    int format;
    const char* extension;
    const char* started;  // the program, then its arguments in brackets
};

TEST_F(Launcher, ProgramAndArgumentsByFormat) {
    const FormatCase cases[] = {
        {0, ".GIF", "lzwout\n[      ]\n[SAT000.GIF]\n[6]\n"},
        {1, ".PCX", "rleout\n[      ]\n[SAT000.PCX]\n[6]\n"},
        {2, ".TIF", "tagout\n[      ]\n[SAT000.TIF]\n[6]\n[0]\n"},
        {3, ".BIN", "rawout\n[      ]\n[SAT000.BIN]\n[6]\n"},
    };
    for (const auto& c : cases) {
        station_config().export_format = static_cast<int16_t>(c.format);
        set_config_name(station_config().image_file, std::string("SAT000") + c.extension);
        write_bytes(dir / "skyvue.cfg", record_bytes(station_config()));
        fs::remove(dir / "exporter_args.txt");
        EXPECT_EQ(launch(), "\a") << c.format;
        EXPECT_EQ(arguments(), c.started) << c.format;
    }
}

TEST_F(Launcher, SuccessAdvancesTheNameInTheFile) {
    // The file is the authority: a change made to it meanwhile is kept.
    StationConfig on_disk = station_config();
    on_disk.max_lines = 777;
    write_bytes(dir / "skyvue.cfg", record_bytes(on_disk));
    exporter_ends_with(0);
    EXPECT_EQ(launch(), "\a");
    StationConfig expected = on_disk;
    set_config_name(expected.image_file, "SAT001.GIF");
    EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), record_bytes(expected));
    EXPECT_EQ(config_name(station_config().image_file), "SAT001.GIF");
    EXPECT_EQ(station_config().max_lines, 777);

    EXPECT_EQ(launch(), "\a");
    EXPECT_EQ(config_name(record_from(read_bytes(dir / "skyvue.cfg")).image_file), "SAT002.GIF");
    EXPECT_EQ(arguments(), "lzwout\n[      ]\n[SAT001.GIF]\n[6]\n");
}

TEST_F(Launcher, FailureLeavesTheFileAlone) {
    const std::vector<uint8_t> before = read_bytes(dir / "skyvue.cfg");
    for (int status : {255, 254, 1}) {
        exporter_ends_with(status);
        EXPECT_EQ(launch(), "\a\a") << status;
        EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), before) << status;
        EXPECT_EQ(config_name(station_config().image_file), "SAT000.GIF");
    }
}

TEST_F(Launcher, UnknownFormatStartsNothing) {
    for (int format : {4, -1, 300}) {
        station_config().export_format = static_cast<int16_t>(format);
        EXPECT_EQ(launch(), "\a\a") << format;
        EXPECT_FALSE(fs::exists(dir / "exporter_args.txt")) << format;
    }
}

TEST_F(Launcher, UnwritableFileStillMovesTheNameOn) {
    // skyvue.cfg is gone (deleted while the program runs): the pop-up says so, and the
    // name in memory still advances so this session does not overwrite its export.
    fs::remove(dir / "skyvue.cfg");
    exporter_ends_with(0);
    kit::push_key(key::Enter);  // for the pop-up
    // The export's bell comes first; the pop-up's own beep may follow, depending on how
    // the kit sounds it.
    EXPECT_EQ(launch().substr(0, 1), "\a");
    EXPECT_EQ(config_name(station_config().image_file), "SAT001.GIF");
    EXPECT_FALSE(kit::key_waiting());  // the pop-up took its key
    EXPECT_FALSE(fs::exists(dir / "skyvue.cfg"));
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// With the real GIF exporter beside the tests: it reads the screen this process shows.
TEST(LauncherWithRealExporter, WritesTheGifAndCountsOn) {
    const fs::path real = fs::path(STATION_BIN_DIR) / "lzwout";
    if (!fs::exists(real)) GTEST_SKIP() << "lzwout is not built";
    pc::boot_for_tests();
    ScratchDir dir;
    fs::path old_dir = fs::current_path();
    fs::current_path(dir.path());
    station_config() = created_default();
    station_config().vga_type = 1;
    write_bytes(dir / "skyvue.cfg", record_bytes(station_config()));
    derive_video_setup();
    ASSERT_EQ(set_video_mode(video_setup().svga_mode), 0x67);
    select_bank(0);
    for (int x = 0; x < 640; ++x) window_write(static_cast<uint16_t>(x), static_cast<uint8_t>(x));

    testing::internal::CaptureStdout();
    launch_exporter();
    std::string bells = testing::internal::GetCapturedStdout();
    fs::current_path(old_dir);
    bios_set_mode(3);

    EXPECT_EQ(bells, "\a");
    std::vector<uint8_t> gif = read_bytes(dir / "SAT000.GIF");
    ASSERT_GE(gif.size(), 13u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
    EXPECT_EQ(gif[6] | gif[7] << 8, 640);
    EXPECT_EQ(gif[8] | gif[9] << 8, 480);
    EXPECT_EQ(config_name(record_from(read_bytes(dir / "skyvue.cfg")).image_file), "SAT001.GIF");
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// The real raw exporter on a 640 x 480 Paradise picture (banks in 4 KB units), with a
// curve palette whose darkest entries are not the text colours.
class RealRawExport : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(STATION_BIN_DIR) / "rawout")) GTEST_SKIP() << "no rawout";
        pc::boot_for_tests();
        kit::init();
        old_dir = fs::current_path();
        fs::current_path(dir.path());
        station_config() = created_default();
        station_config().vga_type = 0;
        station_config().export_format = 3;
        set_config_name(station_config().image_file, "SAT000.BIN");
        derive_video_setup();
        ASSERT_EQ(set_video_mode(video_setup().svga_mode), 0x5F);
        uint8_t curve[768];
        for (int i = 0; i < 768; ++i) curve[i] = static_cast<uint8_t>(255 - i / 3);
        load_curve_palette(curve, 0);
        current_bank() = -1;
        std::vector<uint8_t> row(640);
        for (int16_t y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) row[x] = static_cast<uint8_t>(x * 3 + y * 5 + x / 7);
            put_row_256(row.data(), 0, y, row.size());
        }
        // As the enlarged view leaves it for its pop-ups.
        kit::set_bank_switch(select_window_bank);
        const pc::VgaView v = pc::vga_view();
        picture.assign(v.linear, v.linear + 640 * 480);
        palette.assign(v.dac, v.dac + 768);
    }
    void TearDown() override {
        kit::init();
        fs::current_path(old_dir);
        bios_set_mode(3);
    }
    std::vector<uint8_t> screen() const {
        const pc::VgaView v = pc::vga_view();
        return std::vector<uint8_t>(v.linear, v.linear + 640 * 480);
    }
    std::string launch() {
        testing::internal::CaptureStdout();
        launch_exporter();
        return testing::internal::GetCapturedStdout();
    }

    ScratchDir dir;
    fs::path old_dir;
    std::vector<uint8_t> picture, palette;
};

TEST_F(RealRawExport, ThePopUpAboutTheFileLeavesNothingInTheNextExport) {
    // No skyvue.cfg: each export is followed by the pop-up over the picture.
    kit::push_key(key::Enter);
    EXPECT_EQ(launch().substr(0, 1), "\a");
    kit::push_key(key::Enter);
    EXPECT_EQ(launch().substr(0, 1), "\a");
    EXPECT_FALSE(kit::key_waiting());
    EXPECT_TRUE(screen() == picture);
    const pc::VgaView v = pc::vga_view();
    EXPECT_TRUE(std::vector<uint8_t>(v.dac, v.dac + 768) == palette);
    // The raw file holds each pixel's red level.
    std::vector<uint8_t> expected(picture.size());
    for (size_t i = 0; i < picture.size(); ++i) expected[i] = palette[picture[i] * 3] * 4;
    EXPECT_TRUE(read_bytes(dir / "SAT000.BIN") == expected);
    EXPECT_TRUE(read_bytes(dir / "SAT001.BIN") == expected);
}

TEST_F(RealRawExport, AFailedExportSaysErrorOnStandardOutputOnly) {
    set_config_name(station_config().image_file, "NODIR\\SAT000.BIN");
    write_bytes(dir / "skyvue.cfg", record_bytes(station_config()));
    // The exporter's line and then the launcher's two bells.
    EXPECT_EQ(launch(), "Error\n\a\a");
    EXPECT_TRUE(screen() == picture);
    EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), record_bytes(station_config()));
}

}  // namespace
}  // namespace shell_test
