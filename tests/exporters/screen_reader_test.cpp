// ScreenReader on the emulated card: every family's banks, the bank crossing inside a
// row and at a row's end, the Paradise query, the DAC, and the number conversion.
#include <gtest/gtest.h>

#include <climits>

#include "screen.h"

using namespace exporters;

TEST(ReadNumber, CommandLineConversion) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"6", 6},
                 {"  4", 4},
                 {"+3", 3},
                 {"-1", -1},
                 {"12ab", 12},
                 {"abc", 0},
                 {"", 0},
                 {" - 2", 0},
                 {"99999999999999", 2147483647},
                 {"-99999999999999", INT_MIN}};
    for (const auto& c : cases) EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(ScreenReader, VideoSetupTable) {
    boot_headless();
    struct Case {
        int type, width, height, bank_unit, mode;
    } cases[] = {{0, 640, 480, 16, 0x5F}, {1, 640, 480, 1, 0x67}, {2, 640, 480, 1, 0x2E},
                 {3, 800, 600, 1, 0x30},  {4, 640, 480, 1, 0x2E}, {5, 800, 600, 1, 0x30},
                 {6, 1024, 768, 1, 0x38}, {7, 640, 350, 1, 0x10}, {9, 640, 350, 1, 0x10},
                 {-1, 640, 350, 1, 0x10}};
    for (const auto& c : cases) {
        const VideoSetup s = derive_video_setup(c.type);
        EXPECT_EQ(s.screen_width, c.width) << c.type;
        EXPECT_EQ(s.screen_height, c.height) << c.type;
        EXPECT_EQ(s.bank_unit, c.bank_unit) << c.type;
        EXPECT_EQ(s.svga_mode, c.mode) << c.type;
    }
}

// Each pixel's value depends on its linear address, so a wrong bank or offset shows.
TEST(ScreenReader, EveryFamilyReadsTheWholeScreen) {
    boot_headless();
    for (int type = 0; type <= 6; ++type) {
        SCOPED_TRACE(type);
        const VideoSetup s = derive_video_setup(type);
        MemoryPicture p(s.screen_width, s.screen_height);
        for (size_t k = 0; k < p.pixels.size(); ++k) {
            p.pixels[k] = uint8_t((k * 2654435761u) >> 24 ^ (k >> 16));
        }
        for (size_t i = 0; i < p.dac.size(); ++i) p.dac[i] = uint8_t((i * 37 + type) % 64);
        paint(type, s, p);

        ScreenReader screen(type, s);
        ASSERT_TRUE(screen.allocate_row_buffer());
        for (int16_t y = 0; y < s.screen_height; ++y) {
            for (int16_t x = 0; x < s.screen_width; ++x) {
                ASSERT_EQ(screen.screen_pixel(x, y), p.at(x, y)) << x << "," << y;
            }
        }
        // The last bank is left selected (Paradise counts in 4 KB units); a screen that
        // ends on a bank boundary has already switched to the next.
        const uint32_t total = uint32_t(s.screen_width) * uint32_t(s.screen_height);
        const uint32_t last = total % 0x10000 == 0 ? total >> 16 : (total - 1) >> 16;
        EXPECT_EQ(screen.current_bank(), int16_t(last * uint32_t(s.bank_unit)));
        for (int i : {0, 5, 255}) {
            uint8_t rgb[3];
            screen.read_dac_entry(i, rgb);
            EXPECT_EQ(rgb[0], p.dac[3 * i]);
            EXPECT_EQ(rgb[1], p.dac[3 * i + 1]);
            EXPECT_EQ(rgb[2], p.dac[3 * i + 2]);
        }
    }
}

// At 640 pixels row 102 starts at 65280 and crosses into bank 1 at column 256; at
// 1024 pixels the bank switches after the last byte of row 63, so row 64 needs none.
TEST(ScreenReader, RowsCrossingABank) {
    boot_headless();
    for (int type : {0, 1, 2, 4}) {
        SCOPED_TRACE(type);
        const VideoSetup s = derive_video_setup(type);
        MemoryPicture p(s.screen_width, s.screen_height);
        for (int x = 0; x < 640; ++x) p.at(x, 102) = uint8_t(x < 256 ? 0x11 : 0x22);
        paint(type, s, p);
        ScreenReader screen(type, s);
        Bytes row(640);
        screen.read_screen_row(102, row.data());
        EXPECT_EQ(row[255], 0x11);
        EXPECT_EQ(row[256], 0x22);
        EXPECT_EQ(row[639], 0x22);
        EXPECT_EQ(screen.current_bank(), s.bank_unit);
    }
    const VideoSetup s = derive_video_setup(6);
    MemoryPicture p(1024, 768);
    for (int x = 0; x < 1024; ++x) p.at(x, 63) = 0x63, p.at(x, 64) = 0x64;
    paint(6, s, p);
    ScreenReader screen(6, s);
    Bytes row(1024);
    screen.read_screen_row(63, row.data());
    EXPECT_EQ(screen.current_bank(), 1);
    EXPECT_EQ(row, Bytes(1024, 0x63));
    outp(0x3CD, 0x70);  // a selection behind the reader's back is not repeated for row 64
    screen.read_screen_row(64, row.data());
    EXPECT_EQ(inp(0x3CD), 0x70);
}

TEST(ScreenReader, OtherTypesSelectNoBank) {
    boot_headless();
    pc::vga_assume_card(6);
    outp(0x3CD, 0x30);
    for (int type : {7, 9, 100}) {
        pc::vga_assume_card(6);
        select_read_bank(type, 5);
        EXPECT_EQ(inp(0x3CD), 0x30) << type;
    }
    pc::vga_assume_card(2);
    select_read_bank(2, 5);
    EXPECT_EQ(inp(0x3CD), (5 << 3) | 0x40);
    pc::vga_assume_card(4);
    select_read_bank(4, 5);
    EXPECT_EQ(inp(0x3CD), 5 << 4);
}
