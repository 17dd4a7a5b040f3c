// The renderer: known screens in each kind of mode, checked at chosen pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../pc/vga_state.h"
#include "pc/boot.h"
#include "pc/monitor.h"
#include "pc/ports.h"
#include "pc/video.h"
#include "tests/support/temp_dir.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// gtest finds this through the argument's type and prints colours as (r,g,b) in a failed check
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A test draws through the BIOS calls, ports and video memory, calls render(), then compares
// single pixels with at(). The picture is a snapshot: later drawing shows only after another
// render().
class Render : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test draws on a card that did not
    // boot.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pc::vga_boot(error)) << error;
    }
    void render(bool blink_on = true) {
        pc::render_rgb(pc::vga_view(), rgb, width, height, blink_on);
    }
    // Rows lie top to bottom without padding, three bytes a pixel: in a 640-wide picture (0, 1)
    // starts at byte 1920. Nothing checks the range, so render() must come first and x and y must
    // lie inside the picture.
    Rgb at(int x, int y) const {
        const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

// 6-bit DAC values widen as v << 2 | v >> 4.
constexpr int widen(int v) {
    // The top bits refill the low ones, so full scale stays full scale: 63 gives 252 | 3 = 255,
    // and 36 gives 144 | 2 = 146.
    return (v << 2) | (v >> 4);
}

TEST_F(Render, TextModeCellsAttributesBlinkAndCursor) {
    bios_set_mode(0x03);
    uint16_t* text = text_memory();
    text[0] = 0x1FDB;       // full block, white on blue
    text[1] = 0x1F20;       // blank, white on blue
    // Row 1, column 3. The attribute 0xCE is blink (bit 7), background 4 and foreground 14; the
    // character 0xDB fills the cell.
    text[80 + 3] = 0xCEDB;  // blinking yellow on red
    bios_set_cursor(2, 5);
    bios_set_cursor_shape(14, 15);
    render(true);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    const Rgb white{255, 255, 255}, blue{0, 0, 170}, yellow{255, 255, 85}, red{170, 0, 0};
    const Rgb grey{170, 170, 170}, black{0, 0, 0};
    EXPECT_EQ(at(0, 0), white);
    EXPECT_EQ(at(7, 15), white);
    EXPECT_EQ(at(8, 0), blue);
    EXPECT_EQ(at(3 * 8 + 4, 16 + 8), yellow);
    EXPECT_EQ(at(5 * 8 + 2, 2 * 16 + 14), grey);   // cursor lines in the cell's colour
    EXPECT_EQ(at(5 * 8 + 2, 2 * 16 + 13), black);  // above the cursor
    render(false);
    EXPECT_EQ(at(3 * 8 + 4, 16 + 8), red);  // blink off: the foreground is gone
    EXPECT_EQ(at(0, 0), white);
    EXPECT_EQ(at(5 * 8 + 2, 2 * 16 + 14), black);
    bios_set_cursor_shape(0x20, 0);  // hidden
    // Drawn in the phase that showed the cursor before, so black here comes from the shape and not
    // from the blink.
    render(true);
    EXPECT_EQ(at(5 * 8 + 2, 2 * 16 + 14), black);
}

TEST_F(Render, PlanarGoesThroughPaletteRegistersThenDac) {
    bios_set_mode(0x12);
    for (int i = 0; i < 16; ++i) {  // grey ramp, as the capture screen loads it
        pc::Regs r;
        r.ax = 0x1010;
        r.bx = static_cast<uint16_t>(i);
        r.set_dh(static_cast<uint8_t>(4 * i));
        r.set_ch(static_cast<uint8_t>(4 * i));
        r.set_cl(static_cast<uint8_t>(4 * i));
        int10(r);
    }
    // Sixteen palette registers, then the border colour. The identity entries let colour 9 reach
    // DAC register 9, which holds 4 * 9 = 36.
    uint8_t table[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    table[5] = 12;  // colour 5 shows DAC register 12
    pc::Regs r;
    r.ax = 0x1002;
    r.es_dx = table;
    int10(r);
    // Colour 9 across byte 0 of row 0, colour 5 in the last pixel of the screen.
    outp(0x3CE, 0);
    outp(0x3CF, 9);
    outp(0x3CE, 1);
    // Set/reset now supplies all four planes, so the byte written next does not matter: its eight
    // pixels take colour 9.
    outp(0x3CF, 0x0F);
    window_write(0, 0xFF);
    outp(0x3CE, 0);
    outp(0x3CF, 5);
    outp(0x3CE, 8);
    outp(0x3CF, 0x01);
    // The read loads the latches, which supply the seven pixels that bit mask 0x01 shuts out.
    // Without it they would take what an earlier access left there, and the check at (638, 479)
    // could fail.
    window_read(479 * 80 + 79);
    window_write(479 * 80 + 79, 0xFF);
    outp(0x3CE, 1);
    outp(0x3CF, 0);
    outp(0x3CE, 8);
    outp(0x3CF, 0xFF);
    render();
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    const int nine = widen(36), twelve = widen(48);
    EXPECT_EQ(at(0, 0), (Rgb{nine, nine, nine}));
    EXPECT_EQ(at(7, 0), (Rgb{nine, nine, nine}));
    EXPECT_EQ(at(8, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(639, 479), (Rgb{twelve, twelve, twelve}));
    EXPECT_EQ(at(638, 479), (Rgb{0, 0, 0}));
}

TEST_F(Render, Planar350RowsRendersAtItsOwnSize) {
    bios_set_mode(0x10);
    render();
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 350);
}

TEST_F(Render, TwoHundredFiftySixColoursThroughTheDac) {
    pc::vga_assume_card(6);
    bios_set_mode(0x38);
    uint8_t dac[3 * 3] = {0, 0, 0, 63, 31, 1, 10, 20, 30};
    pc::Regs r;
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 3;
    r.es_dx = dac;
    int10(r);
    // 11 * 65536 + 0xFFFF = 786431, the last of 1024 * 768 pixels at one byte each.
    outp(0x3CD, 11);  // the last bank of 1024 x 768
    window_write(0xFFFF, 1);
    outp(0x3CD, 0);
    window_write(1024 + 1, 2);  // (1, 1)
    render();
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 768);
    EXPECT_EQ(at(1023, 767), (Rgb{255, widen(31), widen(1)}));
    EXPECT_EQ(at(1, 1), (Rgb{widen(10), widen(20), widen(30)}));
    EXPECT_EQ(at(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(1022, 767), (Rgb{0, 0, 0}));
}

TEST_F(Render, ScreenshotIsAPngOfTheModesSize) {
    pc::vga_assume_card(3);
    bios_set_mode(0x30);
    const support::TempDir dir("render");
    const std::string path = (dir / "shot.png").string();
    ASSERT_TRUE(pc::write_screenshot(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t head[24];
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(0, std::memcmp(head, signature, 8));
    // The IHDR chunk's data starts at byte 16, after the signature, length and type: width, then
    // height, both big-endian.
    EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], 800);
    EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], 600);
    EXPECT_FALSE(pc::write_screenshot("/nonexistent-dir/x.png"));
}

}  // namespace
