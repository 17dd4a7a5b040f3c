/*
 * Passes palette text through temporary files to parse_palette_text and write_palette_body, then
 * checks the 768 curve bytes or the exact characters. The helpers parse and written do the file
 * handling, so most tests deal only in strings, and one chains the two for a round trip. The last
 * test works on the global curve library and the keyboard and monitor state instead, so it resets
 * these before it starts.
 */
#include "tintset/palette_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/curve_library.h"
#include "kit/kit.h"
#include "pc/monitor.h"
#include "pc/pc.h"
#include "tintset/tintset.h"

namespace {

// Three bytes a level, red first: level 128 occupies bytes 384 to 386.
struct Curve {
    uint8_t bytes[768];
    uint8_t r(int level) const { return bytes[level * 3]; }
    uint8_t g(int level) const { return bytes[level * 3 + 1]; }
    uint8_t b(int level) const { return bytes[level * 3 + 2]; }
};

Curve parse(const std::string& text) {
    FILE* f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    Curve c;
    for (auto& v : c.bytes) v = 0xAA;  // parse must clear what was there
    parse_palette_text(f, c.bytes);
    fclose(f);
    return c;
}

std::string written(const char* name, const uint8_t* curve) {
    FILE* f = tmpfile();
    EXPECT_TRUE(write_palette_body(f, name, curve));
    // The position is still at the end of the output here, so ftell gives its length; after rewind
    // it would be 0.
    std::string s(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(s.data(), 1, s.size(), f), s.size());
    fclose(f);
    return s;
}

TEST(PaletteText, OneLineGivesOneColouredLevel) {
    Curve c = parse("128 255 0 0\n");
    for (int level = 0; level < 256; ++level) {
        if (level == 128) continue;
        ASSERT_EQ(c.r(level) | c.g(level) | c.b(level), 0) << level;
    }
    EXPECT_EQ(c.r(128), 255);
    EXPECT_EQ(c.g(128), 0);
    EXPECT_EQ(c.b(128), 0);
}

TEST(PaletteText, ShortLineKeepsTrailingNumbersOfTheLineBefore) {
    Curve c = parse("4 10 20 30\n5 100\n");
    EXPECT_EQ(c.r(4), 10);
    EXPECT_EQ(c.r(5), 100);
    EXPECT_EQ(c.g(5), 20);
    EXPECT_EQ(c.b(5), 30);
}

// A valid line for level 2 follows each bad one, so a 0 there shows that reading stopped instead
// of skipping a line.
TEST(PaletteText, LevelOutOfRangeEndsTheImport) {
    Curve c = parse("1 1 1 1\n300 9 9 9\n2 2 2 2\n");
    EXPECT_EQ(c.r(1), 1);
    EXPECT_EQ(c.r(2), 0);
    Curve negative = parse("1 1 1 1\n-1 9 9 9\n2 2 2 2\n");
    EXPECT_EQ(negative.r(2), 0);
}

TEST(PaletteText, ValuesKeepTheirLowEightBits) {
    // 256 becomes 0, 300 - 256 = 44 and 511 - 256 = 255.
    Curve c = parse("7 256 300 511\n");
    EXPECT_EQ(c.r(7), 0);
    EXPECT_EQ(c.g(7), 44);
    EXPECT_EQ(c.b(7), 255);
}

TEST(PaletteText, StarLinesSkippedAndLevelsInAnyOrderLastWins) {
    Curve c = parse("* 9 9 9 9\n9 1 2 3\n3 4 5 6\n9 7 8 9\n");
    EXPECT_EQ(c.r(9), 7);
    EXPECT_EQ(c.b(9), 9);
    EXPECT_EQ(c.r(3), 4);
}

TEST(PaletteText, LongLineIsReadInPiecesOf99) {
    // 99 characters of padding then "6 1 2 3": the second piece is a line of its own.
    std::string line = "10 50 60 70" + std::string(99 - 11, ' ') + "6 1 2 3\n";
    Curve c = parse(line);
    EXPECT_EQ(c.r(10), 50);
    EXPECT_EQ(c.r(6), 1);
    EXPECT_EQ(c.b(6), 3);
}

TEST(PaletteText, WrittenLayoutIsExact) {
    uint8_t curve[768] = {};
    curve[0] = 1;
    curve[255 * 3 + 2] = 200;
    std::string s = written("GREY", curve);
    EXPECT_EQ(s.rfind("** Palette  GREY **\n*\nLEV\tRED\tBLU\tGRN\n*\n  0\t  1\t  0\t  0\t\n  1\t", 0),
              0u);
    const std::string tail = "\n255\t  0\t  0\t200\t";
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);  // no final line break
    EXPECT_EQ(s.size(), 20u + 2 + 16 + 1 + 256 * 17);
}

TEST(PaletteText, ExportThenImportReproducesEveryByte) {
    uint8_t curve[768];
    // Neighbouring bytes differ by 7 modulo 256, so swapped components or a shifted level would
    // show.
    for (int i = 0; i < 768; ++i) curve[i] = static_cast<uint8_t>(i * 7 + 3);
    std::string crlf;
    for (char ch : written("RAINBOW", curve)) {
        // The writer ends lines with a bare LF; the added CR makes the import cope with CR LF.
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    Curve back = parse(crlf);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(back.bytes[i], curve[i]) << i;
}

}  // namespace

// The picker lists only files that exist, so a file that cannot be opened is one that went
// away meanwhile: the pop-up takes one key and the slot keeps its colours and name.

namespace {

TEST(PaletteImport, FileThatCannotBeOpenedIsReportedAndTheSlotKept) {
    pc::boot_for_tests();
    pc::keyboard_reset();
    bios_set_mode(3);
    kit::init();
    clear_curve_library();
    for (int i = 0; i < 768; ++i) curve_library.curves[3].rgb[i] = static_cast<uint8_t>(i);
    set_curve_name(3, "Kept");
    // The key must be queued before the call, because the pop-up takes it before read_palette_text
    // returns.
    bios_push_key(key::Enter);
    const int beeps = pc::monitor_beep_count();
    EXPECT_EQ(read_palette_text("/nonexistent/GONE.PAL", 3), -1);
    EXPECT_EQ(pc::monitor_beep_count(), beeps + 1);
    EXPECT_FALSE(bios_key_waiting());  // the pop-up took its key
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(curve_library.curves[3].rgb[i], static_cast<uint8_t>(i)) << i;
    EXPECT_EQ(curve_name(3), "Kept");
}

}  // namespace
