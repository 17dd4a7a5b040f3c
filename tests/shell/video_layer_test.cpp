// The VGA layer on the emulated card: the table per video type, the mode set and bank
// select of each family, and the two palette loads.
#include "core/video_layer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/station_config.h"
#include "pc/pc.h"
#include "tests/support/run.h"

namespace {

class VideoLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        saved = station_config();
    }
    void TearDown() override {
        station_config() = saved;
        bios_set_mode(3);
    }
    StationConfig saved;
};

struct TypeRow {
    int vga_type;
    int bank_unit, mode, width, height;
};

std::string program_path() {
    char buf[4096] = {};
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool small_paradise() {
    const char* v = std::getenv("STATION_VGA");
    return v && std::string(v) == "svga256k";
}

TEST_F(VideoLayer, EveryTypeSetsItsModeAndReachesBankOne) {
    const TypeRow rows[] = {
        {0, 16, 0x5F, 640, 480}, {1, 1, 0x67, 640, 480}, {2, 1, 0x2E, 640, 480},
        {3, 1, 0x30, 800, 600},  {4, 1, 0x2E, 640, 480}, {5, 1, 0x30, 800, 600},
        {6, 1, 0x38, 1024, 768},
    };
    if (small_paradise()) GTEST_SKIP() << "needs the full-memory card";
    for (const TypeRow& r : rows) {
        station_config().vga_type = static_cast<int16_t>(r.vga_type);
        derive_video_setup();
        EXPECT_EQ(video_setup().bank_unit, r.bank_unit) << r.vga_type;
        EXPECT_EQ(video_setup().svga_mode, r.mode) << r.vga_type;
        EXPECT_EQ(video_setup().screen_width, r.width) << r.vga_type;
        EXPECT_EQ(video_setup().screen_height, r.height) << r.vga_type;
        EXPECT_EQ(video_setup().dac_bits, 6) << r.vga_type;

        ASSERT_EQ(set_video_mode(video_setup().svga_mode), r.mode) << r.vga_type;
        EXPECT_EQ(pc::vga_view().mode, r.mode) << r.vga_type;
        // The second 64 KB of the screen, through each family's own bank register.
        select_bank(1 * video_setup().bank_unit);
        window_write(0x0123, static_cast<uint8_t>(0xA0 + r.vga_type));
        EXPECT_EQ(pc::vga_view().linear[0x10123], 0xA0 + r.vga_type) << r.vga_type;
        select_bank(0);
        window_write(0x0123, 0x11);
        EXPECT_EQ(pc::vga_view().linear[0x00123], 0x11) << r.vga_type;
        EXPECT_EQ(pc::vga_view().linear[0x10123], 0xA0 + r.vga_type) << r.vga_type;

        // The planar and text modes go through the plain set, Video Seven's too.
        EXPECT_EQ(set_video_mode(0x12), 0x12) << r.vga_type;
        EXPECT_EQ(set_video_mode(3), 3) << r.vga_type;
    }
}

TEST_F(VideoLayer, UnknownTypeSetsNoModeAndNoBank) {
    // A Tseng screen on bank 0, then a type no card has.
    station_config().vga_type = 2;
    derive_video_setup();
    ASSERT_EQ(set_video_mode(0x2E), 0x2E);
    select_bank(0);
    station_config().vga_type = 9;
    derive_video_setup();
    EXPECT_EQ(video_setup().bank_unit, 1);
    EXPECT_EQ(video_setup().svga_mode, 0x10);
    EXPECT_EQ(video_setup().screen_width, 640);
    EXPECT_EQ(video_setup().screen_height, 350);
    EXPECT_EQ(set_video_mode(0x12), 0x2E);  // reports the mode it stays in
    EXPECT_EQ(set_video_mode(3), 0x2E);
    select_bank(1);
    window_write(0x0040, 0x77);
    EXPECT_EQ(pc::vga_view().linear[0x0040], 0x77);
    EXPECT_NE(pc::vga_view().linear[0x10040], 0x77);
}

// The card with 256 KB answers the Paradise query with 4: the 400-row mode. The test runs
// itself again on that card.
TEST_F(VideoLayer, ParadiseWithLittleMemoryUses400Rows) {
    if (!small_paradise()) {
        const support::RunResult r = support::run(
            {.program = program_path(),
             .args = {"--gtest_filter=VideoLayer.ParadiseWithLittleMemory*"},
             .env = {"STATION_VGA=svga256k", "STATION_SCREEN=", "STATION_DISPLAY=none"}});
        EXPECT_EQ(r.status, 0) << r.out;
        return;
    }
    station_config().vga_type = 0;
    derive_video_setup();
    EXPECT_EQ(video_setup().svga_mode, 0x5E);
    EXPECT_EQ(video_setup().screen_height, 400);
    EXPECT_EQ(video_setup().bank_unit, 16);
    EXPECT_EQ(set_video_mode(video_setup().svga_mode), 0x5E);
}

TEST_F(VideoLayer, PaletteRegistersOverAGreyRamp) {
    ASSERT_EQ(set_video_mode(0x12), 0x12);
    const PaletteRegisterTable table = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9};
    load_palette_registers(table);
    pc::VgaView v = pc::vga_view();
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v.dac[i * 3 + c], 4 * i) << i;
        EXPECT_EQ(v.palette[i], table[i]);
    }
    EXPECT_EQ(v.palette[16], 9);  // overscan
}

TEST_F(VideoLayer, CurvePaletteShiftsMovesAndClamps) {
    station_config().vga_type = 6;
    derive_video_setup();
    ASSERT_EQ(set_video_mode(video_setup().svga_mode), 0x38);
    struct {
        int byte, offset, dac;
    } cases[] = {{255, 0, 63}, {255, 10, 63}, {0, -5, 0},    {128, 3, 35},
                 {3, 0, 0},    {7, -1, 0},    {200, -60, 0}, {4, 70, 63}};
    for (const auto& c : cases) {
        // Red, green and blue of different entries get different bytes, so a component
        // or entry written to the wrong register shows.
        uint8_t curve[768];
        for (int i = 0; i < 768; ++i) curve[i] = static_cast<uint8_t>((i * 37) & 0xFF);
        curve[3 * 77 + 1] = static_cast<uint8_t>(c.byte);
        load_curve_palette(curve, c.offset);
        pc::VgaView v = pc::vga_view();
        EXPECT_EQ(v.dac[3 * 77 + 1], c.dac) << c.byte << " " << c.offset;
        EXPECT_EQ(v.dac[3 * 77], std::clamp(((3 * 77 * 37) & 0xFF) / 4 + c.offset, 0, 63));
        EXPECT_EQ(v.dac[767], std::clamp(((767 * 37) & 0xFF) / 4 + c.offset, 0, 63));
    }
}

}  // namespace
