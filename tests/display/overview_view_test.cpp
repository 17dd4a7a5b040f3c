#include <cstring>

#include "core/station_config.h"
#include "core/video_layer.h"
#include "display/curve_library.h"
#include "display/enlarged_view.h"
#include "display/picture_display.h"
#include "display/screen_draw.h"
#include "display_test_util.h"
#include "kit/kit.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace {

using dtest::pixel;
using dtest::write_file;

// Line k of the file: every sample (k % 16) * 16, except the first, which is 255, so the
// row and the side a line was drawn to both show.
void write_lines(const std::string& name, int width, int lines) {
    std::vector<uint8_t> data(static_cast<size_t>(width) * lines);
    for (int k = 0; k < lines; ++k) {
        std::memset(&data[static_cast<size_t>(k) * width], (k % 16) * 16, width);
        data[static_cast<size_t>(k) * width] = 255;
    }
    write_file(name, data);
}

class OverviewTest : public dtest::ScratchDir {
  protected:
    void open(int width, int lines, int16_t y_pixels) {
        write_lines("SAT.DAT", width, lines);
        line_.assign(width + 2, 0);
        row_.assign(2048, 0);
        DisplayRun& d = session.run;
        d.file = dos_fopen("SAT.DAT", "rb");
        d.line_buffer = line_.data();
        d.row_buffer = row_.data();
        d.line_bytes = static_cast<int16_t>(width);
        d.line_span = y_pixels < 480 ? 480 : y_pixels;
        d.scale = compute_overview_scale(d.line_bytes, d.line_span, 1, 1);
        bios_set_mode(0x12);
        kit::init();
    }
    void TearDown() override {
        if (session.run.file) fclose(session.run.file);
        session.run = DisplayRun{};
        ScratchDir::TearDown();
    }
    std::vector<uint8_t> line_, row_;
};

TEST_F(OverviewTest, DescendingRowsFromTwentyAtMostFourHundredSixty) {
    open(640, 600, 480);
    EXPECT_EQ(draw_overview(session.run, 0), 460);
    for (int k : {0, 1, 15, 200, 459}) {
        EXPECT_EQ(pixel(1, 20 + k), k % 16) << k;
        EXPECT_EQ(pixel(0, 20 + k), 15) << k;  // the first sample on the left
    }
    for (int y = 0; y < 20; ++y) ASSERT_EQ(pixel(5, y), 0) << y;
}

TEST_F(OverviewTest, AscendingFillsFromTheBottomMirrored) {
    open(640, 600, 480);
    EXPECT_EQ(draw_overview(session.run, 1), 460);
    for (int k : {0, 1, 200, 459}) {
        EXPECT_EQ(pixel(5, 479 - k), k % 16) << k;
        EXPECT_EQ(pixel(639, 479 - k), 15) << k;  // turned: the first sample on the right
    }
    EXPECT_EQ(pixel(5, 19), 0);
}

TEST_F(OverviewTest, AnOverviewWiderThanTheScreenIsCutAtItsEdge) {
    // 2400 samples at ratio 3:1: 800 pixels a row on the 640 of the screen.
    open(2400, 100, 480);
    session.run.scale = compute_overview_scale(2400, 480, 3, 1);
    ASSERT_EQ(session.run.scale.overview_width, 800);
    ASSERT_EQ(session.run.scale.step_x, 3);
    EXPECT_EQ(draw_overview(session.run, 0), 100);
    for (int k : {0, 1, 50, 99}) {
        EXPECT_EQ(pixel(0, 20 + k), 15) << k;  // the first sample on the left
        EXPECT_EQ(pixel(639, 20 + k), k % 16) << k;
    }
    // Nothing runs on into the row below the last line.
    for (int x = 0; x < 640; x += 8) ASSERT_EQ(pixel(x, 120), 0) << x;

    // Turned: pixel x shows sample (799 - x) x 3 as in the full row, so the first samples
    // (the right end) are off the screen, and no row writes into the one below it.
    fseek(session.run.file, 0, SEEK_SET);
    bios_set_mode(0x12);
    EXPECT_EQ(draw_overview(session.run, 1), 100);
    for (int k : {0, 1, 50, 99})
        for (int x : {0, 159, 639}) EXPECT_EQ(pixel(x, 479 - k), k % 16) << k << " " << x;

    const RectangleUnit u = rectangle_unit(3, 1, 800, 480, 0, 3, 1, 640, 480);
    EXPECT_EQ(u.max_x, 639);
}

TEST_F(OverviewTest, SkipsUnshownLinesAndStopsAtTheEndOrAKey) {
    open(640, 1200, 1200);  // step_y 3: lines 2, 5, 8, ... are shown
    ASSERT_EQ(session.run.scale.step_y, 3);
    EXPECT_EQ(draw_overview(session.run, 0), 400);
    EXPECT_EQ(pixel(10, 20), 2);
    EXPECT_EQ(pixel(10, 21), 5);
    EXPECT_EQ(pixel(10, 419), (3 * 399 + 2) % 16);
    EXPECT_EQ(pixel(10, 420), 0);  // the file ended

    fseek(session.run.file, 0, SEEK_SET);
    bios_set_mode(0x12);
    bios_push_key(0x1E61);
    EXPECT_EQ(draw_overview(session.run, 0), 1);  // cut short after the first row, the key taken
    EXPECT_FALSE(bios_key_waiting());
    EXPECT_EQ(pixel(10, 21), 0);
}

TEST_F(OverviewTest, ViewKeysShiftBrightnessAndSwitchCurves) {
    open(640, 10, 480);
    station_config().vga_type = 1;
    derive_video_setup();
    set_video_mode(video_setup().svga_mode);
    for (int k = 0; k < kCurveCount; ++k)
        for (int i = 0; i < kCurveBytes; ++i)
            curve_library.curves[k].rgb[i] = static_cast<uint8_t>(k * 20);
    session.curve = 0;
    session.brightness_offset = 0;
    auto dac0 = [] { return pc::vga_view().dac[0]; };

    for (int i = 0; i < 300; ++i) bios_push_key(key::KeypadPlus);
    bios_push_key(0x0C2D);  // the main keyboard's minus does nothing
    bios_push_key(key::Enter);
    EXPECT_EQ(enlarged_view_keys(session), key::Enter);
    EXPECT_EQ(session.brightness_offset, 255);
    EXPECT_EQ(dac0(), 63);

    bios_push_key(key::KeypadMinus);
    bios_push_key(key::Escape);
    EXPECT_EQ(enlarged_view_keys(session), key::Escape);
    EXPECT_EQ(session.brightness_offset, 254);

    bios_push_key(key::F2);
    bios_push_key(0x6A00);  // Alt-F3
    bios_push_key(key::Enter);
    enlarged_view_keys(session);
    EXPECT_EQ(session.brightness_offset, 0);
    EXPECT_EQ(session.curve, 2);
    EXPECT_EQ(dac0(), 40 >> 2);
    EXPECT_EQ(session.curve_registers[5], 40 / 16);
    EXPECT_EQ(session.curve_registers[16], 0);

    for (int i = 0; i < 300; ++i) bios_push_key(key::KeypadMinus);
    bios_push_key(0x7100);  // Alt-F10
    bios_push_key(key::Enter);
    enlarged_view_keys(session);
    EXPECT_EQ(session.brightness_offset, -255);
    EXPECT_EQ(session.curve, 9);
    EXPECT_EQ(dac0(), 0);
    session.brightness_offset = 0;
    session.curve = 0;
    station_config() = default_station_config();
}

}  // namespace
