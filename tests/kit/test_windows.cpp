// Windows, borders, titles, shadows, restores, printing, the window cursor, keys and
// whole-screen operations.
#include <cstdio>
#include <filesystem>

#include "kit_fixture.h"
#include "tests/support/temp_dir.h"

using Windows = KitTest;

TEST_F(Windows, EachBorderStyleUsesItsCodePage437Characters) {
    struct Case {
        int style;
        uint8_t tl, tr, bl, br, top, bottom, left, right;
    };
    const Case cases[] = {
        {0, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},
        {1, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},
        {2, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA, 0xBA},
        {3, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},
        {4, 0xDC, 0xDC, 0xDF, 0xDF, 0xDC, 0xDF, 0xDB, 0xDB},
        {5, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.style);
        ASSERT_GT(kit::open_window(2, 3, 6, 12, k.style, 0x3F, 0x1E), 0);
        EXPECT_EQ(ch(2, 3), k.tl);
        EXPECT_EQ(ch(2, 12), k.tr);
        EXPECT_EQ(ch(6, 3), k.bl);
        EXPECT_EQ(ch(6, 12), k.br);
        EXPECT_EQ(ch(2, 7), k.top);
        EXPECT_EQ(ch(6, 7), k.bottom);
        EXPECT_EQ(ch(4, 3), k.left);
        EXPECT_EQ(ch(4, 12), k.right);
        EXPECT_EQ(attr(2, 3), 0x3F);
        EXPECT_EQ(attr(6, 12), 0x3F);
        // The inside is cleared in the text attribute, right up to the border.
        EXPECT_EQ(cell(3, 4), ' ' | 0x1E << 8);
        EXPECT_EQ(cell(5, 11), ' ' | 0x1E << 8);
        EXPECT_EQ(cell(2, 13), pattern(2, 13));
        EXPECT_EQ(cell(7, 3), pattern(7, 3));
        EXPECT_EQ(kit::close_window(), 0);
        EXPECT_EQ(first_changed(), "");
    }
}

TEST_F(Windows, RefusesRectanglesOffTheScreenOrTooSmall) {
    struct Rectangle {
        int top, left, bottom, right, border;
        const char* why;
    } bad[] = {
        {0, 0, 25, 10, 0, "below the last row"}, {0, 0, 5, 80, 0, "past the last column"},
        {-1, 0, 5, 10, 0, "above the screen"},   {5, 5, 5, 10, 0, "one row only"},
        {5, 5, 8, 5, 0, "one column only"},      {5, 5, 8, 10, 6, "no such border"},
    };
    for (const Rectangle& b : bad) {
        EXPECT_EQ(kit::open_window(b.top, b.left, b.bottom, b.right, b.border, 0x07, 0x07), -1)
            << b.why;
    }
    EXPECT_EQ(kit::active_window(), 0);
    EXPECT_EQ(first_changed(), "");
    EXPECT_GT(kit::open_window(0, 0, 24, 79, 1, 0x07, 0x07), 0);  // the whole screen fits
}

TEST_F(Windows, TitlePositionsAndAFullWidthTitleKeepTheCorners) {
    struct Case {
        int position;
        std::string title;
        int first_col;  // screen column of the title's first character
    };
    // Window columns 19..61: the top border's inside is columns 20..60 (41 cells).
    const Case cases[] = {
        {kit::TitleLeft, "[ LEVEL SET ]", 20},
        {kit::TitleRight, "[ X ]", 56},
        {kit::TitleCentre, "[[  S K Y V U E  ]]", 20 + (41 - 19) / 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        ASSERT_GT(kit::open_window(7, 19, 16, 61, 1, 0x3F, 0x3F), 0);
        ASSERT_EQ(kit::set_title(k.title, k.position, 0x0E), 0);
        EXPECT_EQ(text(7, k.first_col, k.title.size()), k.title);
        EXPECT_EQ(attr(7, k.first_col), 0x0E);
        EXPECT_EQ(ch(7, k.first_col - 1), k.first_col == 20 ? 0xC9 : 0xCD);
        EXPECT_EQ(attr(7, k.first_col - 1), 0x3F);
        EXPECT_EQ(ch(7, k.first_col + k.title.size()),
                  k.first_col + k.title.size() == 61 ? 0xBB : 0xCD);
        kit::close_window();
    }
    ASSERT_GT(kit::open_window(0, 0, 3, 9, 0, 0x07, 0x07), 0);
    kit::set_title("ABCDEFGHIJKLMNOP", kit::TitleCentre, 0x70);
    EXPECT_EQ(ch(0, 0), 0xDA);
    EXPECT_EQ(text(0, 1, 8), "ABCDEFGH");
    EXPECT_EQ(ch(0, 9), 0xBF);
    // A new title replaces the old one completely.
    kit::set_title("AB", kit::TitleLeft, 0x70);
    EXPECT_EQ(text(0, 1, 2), "AB");
    EXPECT_EQ(ch(0, 3), 0xC4);
    EXPECT_EQ(ch(0, 8), 0xC4);
}

TEST_F(Windows, ShadowDarkensTwoColumnsRightAndOneRowBelowAndCloseRestoresIt) {
    ASSERT_GT(kit::open_window(5, 10, 9, 20, 0, 0x3F, 0x3F), 0);
    ASSERT_EQ(kit::add_shadow(0x08), 0);
    for (int r = 6; r <= 10; ++r)
        for (int c = 21; c <= 22; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            EXPECT_EQ(cell(r, c), (pattern(r, c) & 0xFF) | 0x08 << 8);
        }
    for (int c = 12; c <= 20; ++c) EXPECT_EQ(cell(10, c), (pattern(10, c) & 0xFF) | 0x08 << 8);
    // The corners of the shadow's outline are left alone.
    EXPECT_EQ(cell(5, 21), pattern(5, 21));
    EXPECT_EQ(cell(10, 11), pattern(10, 11));
    EXPECT_EQ(cell(11, 22), pattern(11, 22));
    EXPECT_EQ(cell(6, 23), pattern(6, 23));
    kit::close_window();
    EXPECT_EQ(first_changed(), "");
}

TEST_F(Windows, ShadowIsCutAtTheScreenEdge) {
    ASSERT_GT(kit::open_window(20, 70, 24, 79, 0, 0x07, 0x07), 0);
    ASSERT_EQ(kit::add_shadow(0x08), 0);
    kit::close_window();
    EXPECT_EQ(first_changed(), "");
}

TEST_F(Windows, ClosingAWindowUnderAnotherKeepsTheUpperOneAndItsShadow) {
    const int a = kit::open_window(2, 2, 10, 30, 0, 0x1F, 0x1F);
    kit::add_shadow(0x08);
    kit::print_at(0, 0, 0x1F, "window A");
    const int b = kit::open_window(6, 20, 14, 50, 1, 0x2F, 0x2F);
    kit::add_shadow(0x08);
    kit::print_at(0, 0, 0x2F, "window B");
    const uint16_t b_corner = cell(6, 20);

    ASSERT_EQ(kit::close_window(a), 0);
    EXPECT_EQ(kit::active_window(), b);
    EXPECT_EQ(cell(6, 20), b_corner);
    EXPECT_EQ(text(7, 21, 8), "window B");
    EXPECT_EQ(attr(15, 30), 0x08);  // B's shadow
    // What A covered and B does not is back.
    EXPECT_EQ(cell(3, 3), pattern(3, 3));
    EXPECT_EQ(cell(10, 19), pattern(10, 19));
    EXPECT_EQ(cell(5, 31), pattern(5, 31));  // where A's shadow was
    kit::close_window(b);
    EXPECT_EQ(kit::active_window(), 0);
    EXPECT_EQ(first_changed(), "");
}

TEST_F(Windows, ActivateBringsAWindowToTheFrontAndCloseReactivatesThePrevious) {
    const int a = kit::open_window(2, 2, 10, 30, 0, 0x1F, 0x1F);
    kit::print_at(5, 20, 0x1F, "AAAAA");  // screen row 8, columns 23..27: under B
    const int b = kit::open_window(6, 20, 14, 50, 0, 0x2F, 0x2F);
    EXPECT_EQ(ch(8, 23), ' ');
    ASSERT_EQ(kit::activate(a), 0);
    EXPECT_EQ(kit::active_window(), a);
    EXPECT_EQ(text(8, 23, 5), "AAAAA");
    EXPECT_EQ(ch(10, 30), 0xD9);  // A's corner now over B
    EXPECT_EQ(ch(14, 50), 0xD9);  // B still shown where A does not cover it
    const int c = kit::open_window(20, 0, 23, 10, 0, 0x07, 0x07);
    kit::close_window();
    (void)c;
    EXPECT_EQ(kit::active_window(), a);
    kit::close_window();
    EXPECT_EQ(kit::active_window(), b);
    EXPECT_EQ(ch(8, 23), ' ');
    EXPECT_EQ(kit::activate(999), -1);
    kit::close_all();
    EXPECT_EQ(kit::active_window(), 0);
    EXPECT_EQ(first_changed(), "");
}

TEST_F(Windows, PrintingIsCutAtTheBorderAndAtTheScreenEdge) {
    kit::open_window(3, 10, 6, 19, 0, 0x07, 0x30);  // inside: rows 4..5, columns 11..18
    kit::print_at(0, 5, 0x4E, "ABCDEFG");
    EXPECT_EQ(text(4, 16, 3), "ABC");
    EXPECT_EQ(attr(4, 16), 0x4E);
    EXPECT_EQ(ch(4, 19), 0xB3);
    kit::print_at(2, 0, 0x4E, "X");  // below the inside
    EXPECT_EQ(ch(6, 11), 0xC4);
    kit::print_at(1, -2, 0x4E, "xyZ");
    EXPECT_EQ(ch(5, 11), 'Z');
    EXPECT_EQ(ch(5, 10), 0xB3);
    kit::printf_at(1, 1, 0x4F, "%-4d|", 2);
    EXPECT_EQ(text(5, 12, 5), "2   |");
    // Control codes are shown as glyphs here (the level meter's arrows are 0x18, 0x19).
    kit::print_at(0, 0, 0x30, "\x19\x18");
    EXPECT_EQ(ch(4, 11), 0x19);
    EXPECT_EQ(ch(4, 12), 0x18);

    // Clearing blanks the inside in the new attribute, which later text then uses.
    kit::set_window_cursor(1, 5);
    kit::clear_window(0x74);
    for (int r = 4; r <= 5; ++r)
        for (int c = 11; c <= 18; ++c) EXPECT_EQ(cell(r, c), ' ' | 0x74 << 8);
    EXPECT_EQ(ch(4, 19), 0xB3);
    kit::put_text("ok");
    EXPECT_EQ(cell(4, 11), 'o' | 0x74 << 8);

    kit::print_abs(24, 76, 0x3F, "123456");
    EXPECT_EQ(text(24, 76, 4), "1234");
    EXPECT_EQ(attr(24, 79), 0x3F);
    EXPECT_EQ(cell(0, 0), pattern(0, 0));
}

TEST_F(Windows, WindowCursorTextStepsBackWrapsAndScrolls) {
    kit::open_window(10, 10, 13, 15, 0, 0x07, 0x4F);  // inside 2 rows x 4 columns
    kit::put_text("abcd");
    EXPECT_EQ(text(11, 11, 4), "abcd");
    int r, c;
    kit::window_cursor(r, c);
    // Backspace steps back without erasing, over the line start too.
    const int beeps = pc::monitor_beep_count();
    kit::put_text("\b\a\bX");  // the bell sounds and takes no place
    EXPECT_EQ(pc::monitor_beep_count(), beeps + 1);
    EXPECT_EQ(text(11, 11, 4), "abXd");
    kit::put_text("d12345");  // "d" at column 3, then wraps; "5" scrolls the inside up
    EXPECT_EQ(text(11, 11, 4), "1234");
    EXPECT_EQ(text(12, 11, 4), "5   ");
    EXPECT_EQ(attr(12, 14), 0x4F);
    kit::set_window_cursor(0, 1);
    kit::put_printf("%4d\b\b\b\b", 42);  // "  42" wraps after column 3; steps back to 0,1
    EXPECT_EQ(text(11, 11, 4), "1  4");
    EXPECT_EQ(text(12, 11, 4), "2   ");
    int row, col;
    kit::cursor_position(row, col);
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 12);
}

TEST_F(Windows, ReadLineTakesTypedTextBackspaceAndEscape) {
    kit::open_window(6, 43, 8, 73, 1, 0x30, 0x30);
    std::string line = "old";
    type("ab");
    keys({key::Backspace});
    type("c");
    keys({key::Enter});
    ASSERT_EQ(kit::read_line(line, 64), 0);
    EXPECT_EQ(line, "ac");
    EXPECT_EQ(text(7, 44, 3), "ac ");

    type("zz");
    keys({key::Escape});
    EXPECT_EQ(kit::read_line(line, 64), -1);
    EXPECT_EQ(line, "ac");

    // Beyond the limit keys are refused; a line longer than the window scrolls sideways.
    kit::set_window_cursor(0, 0);
    type(std::string(40, 'x') + "END");
    keys({key::Enter});
    ASSERT_EQ(kit::read_line(line, 42), 0);
    EXPECT_EQ(line, std::string(40, 'x') + "EN");
    EXPECT_EQ(text(7, 44 + 26, 2), "EN");
    EXPECT_EQ(ch(7, 73), 0xBA);
}

TEST_F(Windows, PushedKeysComeBeforeTheBiosQueueInOrder) {
    bios_push_key(0x1E61);
    kit::push_key(key::F1);
    kit::push_key(key::F2);
    EXPECT_TRUE(kit::key_waiting());
    EXPECT_EQ(kit::read_key(), key::F1);
    EXPECT_EQ(kit::read_key(), key::F2);
    EXPECT_EQ(kit::read_key(), 0x1E61);
    EXPECT_FALSE(kit::key_waiting());
}

TEST_F(Windows, SaveAndRestoreTheWholeScreenAndTheCursor) {
    kit::place_cursor(7, 33);
    kit::hide_cursor();
    const kit::ScreenCopy copy = kit::save_screen();
    EXPECT_EQ(copy.rows, 25);
    kit::open_window(0, 0, 24, 79, 1, 0x07, 0x07);
    bios_set_mode(3);  // as an activity does on its way back: cursor at 0,0 and shown
    kit::restore_screen(copy);
    EXPECT_EQ(first_changed(), "");
    EXPECT_EQ(pc::vga_view().cursor_row, 7);
    EXPECT_EQ(pc::vga_view().cursor_col, 33);
    EXPECT_FALSE(pc::vga_view().cursor_visible);

    kit::place_cursor(10, 20);
    kit::hide_cursor();
    EXPECT_FALSE(pc::vga_view().cursor_visible);
    EXPECT_FALSE(kit::cursor_shown());
    kit::show_cursor();
    EXPECT_TRUE(pc::vga_view().cursor_visible);
    EXPECT_EQ(pc::vga_view().cursor_row, 10);
    EXPECT_EQ(pc::vga_view().cursor_col, 20);
}

TEST_F(Windows, BiosOutputDrawsWindowsOverTheGraphicsScreen) {
    bios_set_mode(0x12);
    kit::set_output(kit::Output::Bios);
    EXPECT_EQ(kit::screen_rows(), 30);
    // Rows 25..29 exist only over the graphics screen.
    ASSERT_GT(kit::open_window(25, 0, 29, 20, 0, 0x3F, 0x3F), 0);
    kit::print_at(0, 0, 0x3F, "F1-EDIT");
    uint8_t row, col;
    bios_get_cursor(row, col);
    // The BIOS holds the cells it drew; the kit's writes went through it.
    const uint16_t* t = text_memory();
    EXPECT_EQ(t[25 * 80] & 0xFF, 0xDA);
    EXPECT_EQ(t[26 * 80 + 1], 'F' | 0x3F << 8);
    // Some pixels of the border were drawn in the planes.
    const pc::VgaView v = pc::vga_view();
    int lit = 0;
    for (int y = 25 * 16; y < 26 * 16; ++y) lit += v.planes[0][y * 80] != 0;
    EXPECT_GT(lit, 0);
    kit::close_window();
    EXPECT_EQ(t[26 * 80 + 1] & 0xFF, ' ');
    // Cell writes leave the BIOS cursor where it was.
    uint8_t row2, col2;
    bios_get_cursor(row2, col2);
    EXPECT_EQ(row2, row);
    EXPECT_EQ(col2, col);
    kit::set_output(kit::Output::Direct);
    bios_set_mode(3);
    EXPECT_EQ(kit::open_window(25, 0, 29, 20, 0, 0x3F, 0x3F), -1);
}

// Over the graphics screen a window put back holds only its text cells, so activating
// one window must leave alone the windows above it that it does not touch.
TEST_F(Windows, ActivateOverGraphicsKeepsDrawingInWindowsItDoesNotTouch) {
    bios_set_mode(0x12);
    kit::set_output(kit::Output::Bios);
    const int target = kit::open_window(1, 3, 8, 37, 0, 0x3F, 0x30);
    const int apart = kit::open_window(15, 42, 22, 76, 0, 0x3F, 0x30);
    const int over = kit::open_window(5, 20, 12, 50, 0, 0x2F, 0x2F);
    kit::add_shadow(0x08);
    const uint16_t drawn = (17 * 16 + 5) * 80 + 50;  // inside `apart`
    window_write(drawn, 0xFF);
    const pc::VgaView v = pc::vga_view();
    ASSERT_EQ(v.planes[0][drawn], 0xFF);
    ASSERT_EQ(kit::activate(target), 0);
    EXPECT_EQ(v.planes[0][drawn], 0xFF);
    const uint16_t* t = text_memory();
    EXPECT_EQ(t[8 * 80 + 37] & 0xFF, 0xD9);   // the target's corner over `over`
    EXPECT_EQ(t[12 * 80 + 50] & 0xFF, 0xD9);  // `over` laid back where it was
    EXPECT_EQ(t[13 * 80 + 52] >> 8, 0x08);    // with its shadow
    // A window above that overlaps a lifted one (not the target) is lifted as well and
    // comes back whole; the one apart from all of them keeps its drawing again.
    ASSERT_EQ(kit::activate(apart), 0);
    window_write(drawn, 0xFF);
    const int corner = kit::open_window(0, 30, 3, 45, 1, 0x1F, 0x1F);  // over `target` only
    ASSERT_EQ(kit::activate(over), 0);
    EXPECT_EQ(kit::active_window(), over);
    EXPECT_EQ(t[0 * 80 + 30] & 0xFF, 0xC9);
    EXPECT_EQ(t[3 * 80 + 45] & 0xFF, 0xBC);
    EXPECT_EQ(t[1 * 80 + 3] & 0xFF, 0xDA);  // the target seen beside it
    EXPECT_EQ(v.planes[0][drawn], 0xFF);
    (void)corner;
}

TEST_F(Windows, LoadScreenFileCopiesCellsToTheirAbsolutePlaces) {
    const support::TempDir dir("kit_screen");
    const std::string path = (dir / "screen.scr").string();
    auto write = [&](std::initializer_list<uint8_t> bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        for (uint8_t b : bytes) std::fputc(b, f);
        std::fclose(f);
    };
    write({3, 4, 4, 5, 'A', 0x1F, 'B', 0x2F, 'C', 0x3F, 'D', 0x4F});
    EXPECT_EQ(kit::load_screen_file(path), 0);
    EXPECT_EQ(cell(3, 4), 'A' | 0x1F << 8);
    EXPECT_EQ(cell(3, 5), 'B' | 0x2F << 8);
    EXPECT_EQ(cell(4, 4), 'C' | 0x3F << 8);
    EXPECT_EQ(cell(4, 5), 'D' | 0x4F << 8);
    EXPECT_EQ(cell(3, 6), pattern(3, 6));

    write({10, 0, 11, 1, 'x', 0x70, 'y', 0x70, 'z'});  // ends inside the third cell
    EXPECT_EQ(kit::load_screen_file(path), 1);
    EXPECT_EQ(text(10, 0, 2), "xy");
    EXPECT_EQ(cell(11, 0), pattern(11, 0));

    write({20, 0, 26, 1});  // not on the screen
    EXPECT_EQ(kit::load_screen_file(path), -1);
    std::filesystem::remove(path);
    EXPECT_EQ(kit::load_screen_file(path), -1);
}
