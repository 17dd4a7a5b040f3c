// The in-place choice, pick lists, the file picker and the error pop-up.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "kit/internal.h"
#include "kit_fixture.h"
#include "tests/support/temp_dir.h"

using Lists = KitTest;

TEST_F(Lists, InPlaceChoiceStepsThroughTheTextsAndWraps) {
    const std::vector<std::string> sync = {"OTHER ", "NOAA ", "METEOR"};
    kit::open_window(7, 0, 15, 68, 4, 0x03, 0x30);  // inside from row 8, column 1
    keys({key::Down, key::Enter});
    EXPECT_EQ(kit::choose_in_place(2, 33, sync, 1, 0x3F), 2);
    EXPECT_EQ(text(10, 34, 6), "METEOR");
    EXPECT_EQ(attr(10, 34), 0x3F);

    keys({key::Up, key::Enter});  // from the first to the last
    EXPECT_EQ(kit::choose_in_place(2, 33, sync, 0, 0x3F), 2);
    keys({key::Down, key::Enter});  // and from the last to the first
    EXPECT_EQ(kit::choose_in_place(2, 33, sync, 2, 0x3F), 0);
    EXPECT_EQ(text(10, 34, 6), "OTHER ");  // padded to cover the longest entry

    keys({key::Down, key::Escape});
    EXPECT_EQ(kit::choose_in_place(2, 33, sync, 1, 0x3F), -1);
    EXPECT_EQ(text(10, 34, 6), "NOAA  ");  // the start entry shown again

    // A typed letter goes to the entry it begins, in either case; others change nothing.
    type("n\r");
    EXPECT_EQ(kit::choose_in_place(2, 33, sync, 0, 0x3F), 1);
    type("Mz\r");
    kit::place_cursor(3, 4);
    EXPECT_EQ(kit::choose_in_place(2, 33, sync, 0, 0x3F), 2);
    int row, col;
    kit::cursor_position(row, col);  // back where the choice found it
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 4);
}

TEST_F(Lists, PickListFitsItsEntriesMovesTheBarAndRestoresTheScreen) {
    const std::vector<std::string> formats = {".GIF  Compuserve", ".PCX  ZSoft", ".TIF  Aldus",
                                              ".BIN  Raw Data"};
    kit::ListLook look;
    look.border_attr = look.text_attr = 0x3F;
    look.bar_attr = 0x0E;
    // Watch the list while it is open: the first key is read with the bar on PCX.
    keys({key::Down, key::Down, key::Up, key::Enter});
    EXPECT_EQ(kit::pick_list(4, 45, 9, -1, formats, 0, look), 1);
    EXPECT_EQ(first_changed(), "");

    kit::push_key(key::Escape);
    EXPECT_EQ(kit::pick_list(4, 45, 9, -1, formats, 2, look), -1);
    keys({key::End, key::Down, key::Enter});
    EXPECT_EQ(kit::pick_list(4, 45, 9, -1, formats, 0, look), 3);
    keys({key::Home, key::Up, key::Enter});
    EXPECT_EQ(kit::pick_list(4, 45, 9, -1, formats, 3, look), 0);
    keys({'t', key::Enter});  // a letter jumps to the next entry starting with it
    EXPECT_EQ(kit::pick_list(4, 45, 9, -1, formats, 0, look), 0);
    EXPECT_EQ(kit::pick_list(4, 45, 9, -1, {}, 0, look), -1);
    EXPECT_EQ(first_changed(), "");
}

TEST_F(Lists, PickListDrawsTheBarAndScrollsOneLineAtTheEdge) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("CURVE " + std::to_string(i));
    kit::ListLook look;
    look.border_attr = look.text_attr = 0x17;
    look.bar_attr = 0x27;
    look.title = "LIST";
    // Escape leaves the screen as it was, wherever the bar had gone.
    keys({key::Down, key::Down, key::Down, key::Down, key::Escape});
    EXPECT_EQ(kit::pick_list(5, 32, 9, -1, names, 0, look), -1);
    EXPECT_EQ(first_changed(), "");

    // The bar logic of the list, run in a window that stays open so the screen can be
    // read between runs: three rows (screen rows 6..8) from column 33.
    int selected = 0, first = 0;
    ASSERT_GT(kit::open_window(5, 32, 9, 40, 0, 0x17, 0x17), 0);
    keys({key::Down, key::Down, key::Down, key::Down, key::Escape});
    EXPECT_EQ(kit::detail::run_bar(10, selected, first, 3, 7, {0x17, 0x27},
                                   [&](int i) { return names[i]; }),
              -1);
    EXPECT_EQ(selected, 4);
    EXPECT_EQ(first, 2);  // the bar on the bottom row, one line scrolled per step
    EXPECT_EQ(text(6, 33, 7), "CURVE 2");
    EXPECT_EQ(text(8, 33, 7), "CURVE 4");
    EXPECT_EQ(attr(8, 33), 0x27);
    EXPECT_EQ(attr(7, 33), 0x17);
    keys({key::Up, key::Up, key::Up, key::Escape});
    kit::detail::run_bar(10, selected, first, 3, 7, {0x17, 0x27}, [&](int i) { return names[i]; });
    EXPECT_EQ(first, 1);  // back up to the top row, then one line
    EXPECT_EQ(text(6, 33, 7), "CURVE 1");
    EXPECT_EQ(attr(6, 33), 0x27);
    keys({key::PgDn, key::PgDn, key::PgDn, key::PgDn, key::Escape});
    kit::detail::run_bar(10, selected, first, 3, 7, {0x17, 0x27}, [&](int i) { return names[i]; });
    EXPECT_EQ(selected, 9);
    EXPECT_EQ(text(8, 33, 7), "CURVE 9");
}

class FilePicker : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        here = std::make_unique<support::InTempDir>("kit_picker");
        root = here->dir().path();
        std::filesystem::create_directories(root / "b_dir");
        std::filesystem::create_directories(root / "A_dir" / "deep");
        for (const char* f : {"z.pal", "m.PAL", "x.txt", "A_dir/in.pal", "A_dir/other.dat"})
            std::ofstream(root / f) << "x";
    }
    void TearDown() override {
        here.reset();
        KitTest::TearDown();
    }
    std::string dos(const std::filesystem::path& p) {
        std::string s = p.generic_string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return "C:" + s;
    }
    kit::ListLook look() {
        kit::ListLook l;
        l.border_attr = l.text_attr = 0x6F;
        l.bar_attr = 0x7F;
        return l;
    }
    std::unique_ptr<support::InTempDir> here;
    std::filesystem::path root;
};

TEST_F(FilePicker, ListsParentDirectoriesThenMatchingFilesAndReturnsTheFullPath) {
    const std::filesystem::path real = std::filesystem::canonical(root);
    // Rows: ..\  A_dir\  b_dir\  m.PAL  z.pal  (x.txt does not match).
    keys({key::Down, key::Down, key::Down, key::Enter});
    EXPECT_EQ(kit::pick_file(15, 20, 24, 60, "*.PAL", look(), false), dos(real / "m.PAL"));
    keys({key::End, key::Enter});
    EXPECT_EQ(kit::pick_file(15, 20, 24, 60, "*.PAL", look(), false), dos(real / "z.pal"));
    EXPECT_EQ(first_changed(), "");

    // Into A_dir (its sub-directory first, then its one .pal file), back out and into it
    // again: "..\" climbs.
    keys({key::Down, key::Enter, key::Enter, key::Down, key::Enter, key::Down, key::Down,
          key::Enter});
    EXPECT_EQ(kit::pick_file(15, 20, 24, 60, "*.pal", look(), false),
              dos(real / "A_dir" / "in.pal"));

    kit::push_key(key::Escape);
    EXPECT_EQ(kit::pick_file(15, 20, 24, 60, "*.*", look(), true), "");
    EXPECT_EQ(first_changed(), "");
}

TEST_F(FilePicker, StartsInTheDirectoryOfThePatternAndScrolls) {
    const std::filesystem::path real = std::filesystem::canonical(root);
    for (int i = 0; i < 12; ++i)
        std::ofstream(root / "b_dir" / ("f" + std::to_string(10 + i) + ".dat")) << "";
    // Three rows inside: End goes to the last file, f21.dat, with the list scrolled.
    keys({key::End, key::Enter});
    EXPECT_EQ(kit::pick_file(2, 2, 6, 40, dos(real / "b_dir") + "\\*.DAT", look(), true),
              dos(real / "b_dir" / "f21.dat"));
    keys({key::PgDn, key::Enter});  // ..\ f10 f11 | f12
    EXPECT_EQ(kit::pick_file(2, 2, 6, 40, "b_dir\\*.dat", look(), true),
              dos(real / "b_dir" / "f12.dat"));
}

using PopUp = KitTest;

TEST_F(PopUp, OpensTwoRowsBelowTheCursorOrFourAboveFromRow21) {
    struct Case {
        int row, col;
        int top, left;
    };
    const std::string message = "FILENAME NOT FOUND";  // 18: window 22 wide
    const Case cases[] = {
        {10, 20, 12, 20}, {20, 5, 22, 5},  // the last row that opens below: rows 22..24
        {21, 5, 17, 5},                    // from row 21 on it opens above
        {24, 0, 20, 0},   {3, 70, 5, 58},  // moved left to stay on the screen
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        kit::place_cursor(k.row, k.col);
        const int handle = kit::detail::open_error_window(message);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(ch(k.top, k.left), 0xDA);
        EXPECT_EQ(ch(k.top + 2, k.left + 21), 0xD9);
        EXPECT_EQ(attr(k.top, k.left), 0x4F);
        EXPECT_EQ(attr(k.top + 1, k.left + 1), 0x4F);
        EXPECT_EQ(text(k.top, k.left + 6, 9), "[ Error ]");
        EXPECT_EQ(attr(k.top, k.left + 6), 0x4F);
        EXPECT_EQ(text(k.top + 1, k.left + 2, 18), message);
        EXPECT_EQ(attr(k.top + 1, k.left + 2), 0x4E);
        kit::close_window(handle);
        EXPECT_EQ(first_changed(), "");
    }
}

TEST_F(PopUp, WaitsForAKeyClosesAndLeavesTheCursor) {
    kit::open_window(0, 0, 5, 30, 0, 0x07, 0x07);
    const int below = kit::active_window();
    kit::place_cursor(10, 20);
    keys({'x', 'y'});
    const int beeps = pc::monitor_beep_count();
    kit::error_popup("Config file not found --- USING DEFAULTS");
    EXPECT_EQ(pc::monitor_beep_count(), beeps + 1);
    EXPECT_EQ(kit::read_key(), 'y');  // it took exactly one key
    EXPECT_EQ(kit::active_window(), below);
    kit::close_window();
    EXPECT_EQ(first_changed(), "");
    int row, col;
    kit::cursor_position(row, col);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(col, 20);
}
