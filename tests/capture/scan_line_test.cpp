// The renderer on the emulated card in mode 0x12, checked in its four planes.
#include "capture/scan_line.h"

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/video.h"

namespace {

// Colour of one pixel of the planar screen: bit p from plane p.
int pixel(int x, int y) {
    pc::VgaView v = pc::vga_view();
    uint16_t offset = uint16_t(y * 80 + x / 8);
    int bit = 7 - x % 8;
    int colour = 0;
    for (int p = 0; p < 4; ++p) colour |= ((v.planes[p][offset] >> bit) & 1) << p;
    return colour;
}

class ScanLine : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        bios_set_mode(0x12);
    }
};

TEST_F(ScanLine, TopFourBitsOfEveryStepthSample) {
    std::vector<uint8_t> line(2400);
    for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i % 256);
    line[0] = 0x9F;
    line[4] = 0x0F;
    line[8] = 0xF0;
    // Pixels of one byte differ, so a pixel written without the latches loaded would
    // wipe its neighbours.
    draw_scan_line(line.data(), 10, 0, 72, 4, 0);
    EXPECT_EQ(pixel(0, 10), 9);
    EXPECT_EQ(pixel(1, 10), 0);
    EXPECT_EQ(pixel(2, 10), 15);
    for (int x = 3; x < 576; ++x) EXPECT_EQ(pixel(x, 10), line[4 * x] >> 4) << x;
    EXPECT_EQ(pixel(576, 10), 0) << "nothing beyond 8 x count pixels";
    EXPECT_EQ(pixel(0, 9), 0);
    EXPECT_EQ(pixel(0, 11), 0);
}

TEST_F(ScanLine, MirrorPutsTheFirstSampleInTheRightmostPixel) {
    std::vector<uint8_t> line(32);
    for (int i = 0; i < 32; ++i) line[i] = uint8_t(i * 16 + 3);
    draw_scan_line(line.data(), 5, 2, 1, 1, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixel(16 + 7 - i, 5), i) << i;
    draw_scan_line(line.data(), 6, 0, 2, 2, 1);
    // Two bytes right to left: samples 0, 2, 4, ... from pixel 15 down to pixel 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixel(15 - i, 6), 2 * i) << i;
}

TEST_F(ScanLine, AddressWrapsAtSixteenBits) {
    std::vector<uint8_t> line(8, 0xA0);
    // Row 820 starts at 65600, which wraps to 64: the pixels land in row 0 from x = 512.
    draw_scan_line(line.data(), 820, 0, 1, 1, 0);
    for (int x = 512; x < 520; ++x) EXPECT_EQ(pixel(x, 0), 10) << x;
}

TEST_F(ScanLine, LeavesTheGraphicsControllerInItsDefaultWriteState) {
    std::vector<uint8_t> line(8, 0x30);
    draw_scan_line(line.data(), 30, 0, 1, 1, 0);
    outp(0x3CE, 5);
    EXPECT_EQ(inp(0x3CF) & 3, 0) << "write mode 0";
    outp(0x3CE, 3);
    EXPECT_EQ(inp(0x3CF), 0);
    outp(0x3CE, 8);
    EXPECT_EQ(inp(0x3CF), 0xFF);
    // Ordinary drawing: a write-mode-0 byte of 0xFF with all planes enabled is white.
    outp(0x3C4, 2);
    outp(0x3C5, 0x0F);
    window_write(uint16_t(40 * 80), 0xFF);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, 40), 15);
}

}  // namespace
