#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "core/station_config.h"
#include "core/video_layer.h"
#include "display/enlarged_view.h"
#include "display/picture_display.h"
#include "display/screen_draw.h"
#include "display_test_util.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace {

using dtest::planes_copy;
using dtest::read_file;
using dtest::write_file;

// Takes each file size through the scale and compares both steps and the width. In these rows the
// width is x_pixels over step_x, rounded down: 640 / 3 gives 213 and 2400 / 6 gives 400.
TEST(OverviewScale, WorkedExamples) {
    struct Case {
        int16_t x_pixels, y_pixels;
        int16_t ratio_x = 1, ratio_y = 1;
        int16_t step_x, step_y, width;  // what the overview comes out as
    };
    // The row counts noted below are the lines over step_y: 1200 / 7 gives 171 and 1400 / 3 gives
    // 466.
    const Case cases[] = {
        // the default record: 171 rows
        {.x_pixels = 4800, .y_pixels = 1200, .step_x = 8, .step_y = 7, .width = 600},
        // 466 rows
        {.x_pixels = 2400, .y_pixels = 1400, .step_x = 4, .step_y = 3, .width = 600},
        // two increments: m = 4 + 8 / 4
        {.x_pixels = 2400, .y_pixels = 2000, .step_x = 6, .step_y = 5, .width = 400},
        {.x_pixels = 640, .y_pixels = 480, .step_x = 1, .step_y = 1, .width = 640},
        // m = 2 is not greater than 3
        {.x_pixels = 640, .y_pixels = 1200, .step_x = 3, .step_y = 3, .width = 213},
        // b = 1, m = 4 + 8 / 2
        {.x_pixels = 2400, .y_pixels = 1200, .ratio_x = 2, .step_x = 8, .step_y = 3, .width = 300},
        // a short file scales as 480 lines
        {.x_pixels = 2400, .y_pixels = 300, .step_x = 4, .step_y = 3, .width = 600},
    };
    for (const Case& c : cases) {
        // Raising a short file to 480 lines is done here by the caller, before the scale is
        // computed; the 300-line case goes in as 480.
        const int16_t span = c.y_pixels < 480 ? 480 : c.y_pixels;
        OverviewScale s = compute_overview_scale(c.x_pixels, span, c.ratio_x, c.ratio_y);
        EXPECT_EQ(s.step_x, c.step_x) << c.x_pixels << "x" << c.y_pixels;
        EXPECT_EQ(s.step_y, c.step_y) << c.x_pixels << "x" << c.y_pixels;
        EXPECT_EQ(s.overview_width, c.width) << c.x_pixels << "x" << c.y_pixels;
    }
    // A ratio of 0:0 has to give the same step as 1:1 does for this size.
    EXPECT_EQ(compute_overview_scale(2400, 1400, 0, 0).step_x, 4);  // hand-edited 0:0
}

// Each call refills session.enlarge_factors, so a check on the array must directly follow the call
// it belongs to. A choice that is not offered is left out of the legend and is -1 in the array;
// the flag picks the wording for mouse or cursor keys.
TEST(EnlargeFactors, ChoicesAndLegend) {
    EXPECT_EQ(build_enlarge_factors(session, 4, 1, true),
              "F1-Sub[1]   F2-Sub[2]   F3-Sub[3]   F4-Sub[4]        and use MOUSE");
    EXPECT_EQ(build_enlarge_factors(session, 8, 2, false),
              "F1-Sub[1]   F2-Sub[2]   F3-Sub[4]   F4-Sub[6]        and use CURSOR KEYS");
    EXPECT_EQ(session.enlarge_factors[3], 6);
    EXPECT_EQ(build_enlarge_factors(session, 1, 1, true),
              "F1-Sub[1]   F2-Sub[2]        and use MOUSE");
    EXPECT_EQ(session.enlarge_factors[2], -1);
    EXPECT_EQ(build_enlarge_factors(session, 3, 2, true),
              "F1-Sub[1]   F2-Sub[2]        and use MOUSE");
    EXPECT_EQ(session.enlarge_factors[2], -1);
}

// A rectangle on the overview of a file, as the operator picks it.
struct View {
    int16_t x_pixels, y_pixels;
    int16_t ratio_x = 1, ratio_y = 1;
    int16_t pass = kDescending;
    // Measured in screen pixels, not samples, so top counts from the first screen row and not from
    // row 20, where a descending overview starts.
    int16_t left, top, w, h;
    int16_t screen_width = 640;
};

// Derives the steps from the file size, so a View holds only the file's settings and what is
// picked on the screen. x_pixels also serves as line_bytes because a sample takes one byte.
EnlargeInput input_for(const View& v) {
    const OverviewScale s = compute_overview_scale(v.x_pixels, v.y_pixels < 480 ? 480 : v.y_pixels,
                                                   v.ratio_x, v.ratio_y);
    return EnlargeInput{.step_x = s.step_x,
                        .step_y = s.step_y,
                        .overview_width = s.overview_width,
                        .line_bytes = v.x_pixels,
                        .left = v.left,
                        .top = v.top,
                        .w = v.w,
                        .h = v.h,
                        .display_pass = v.pass,
                        .ratio_x = v.ratio_x,
                        .ratio_y = v.ratio_y,
                        .screen_width = v.screen_width};
}

// The unit box covers as much of the overview as fills the screen at one sample a pixel: with
// steps 4 and 3 that is 640 / 4 = 160 wide and 480 / 3 = 160 high.
TEST(EnlargedView, RectangleUnitAndPointerLimits) {
    // The overview's scale and the screen, as rectangle_unit takes them.
    struct Overview {
        int16_t step_x, step_y, width, line_span;
        int16_t pass = kDescending;
        int16_t ratio_x = 1, ratio_y = 1;
        int16_t screen_width = 640, screen_height = 480;
    };
    auto unit = [](const Overview& o) {
        return rectangle_unit(o.step_x, o.step_y, o.width, o.line_span, o.pass, o.ratio_x,
                              o.ratio_y, o.screen_width, o.screen_height);
    };
    // 2400 x 1400 descending on 640 x 480: 466 rows from row 20.
    RectangleUnit u = unit({.step_x = 4, .step_y = 3, .width = 600, .line_span = 1400});
    EXPECT_EQ(u.min_y, 20);
    EXPECT_EQ(u.max_y, 485);  // below the screen: the box can hang off the bottom
    EXPECT_EQ(u.max_x, 599);
    EXPECT_EQ(u.bw, 160);
    EXPECT_EQ(u.bh, 160);
    // Ascending rows are anchored at the bottom of the screen: the last is row 479, and 466 rows
    // put the first at 479 - 465 = 14.
    u = unit({.step_x = 4, .step_y = 3, .width = 600, .line_span = 1400, .pass = kAscending});
    EXPECT_EQ(u.min_y, 14);
    EXPECT_EQ(u.max_y, 479);
    // The width is 640 / 8 = 80. The height would be 480 / 3 = 160, and the 2:1 ratio halves it.
    u = unit({.step_x = 8, .step_y = 3, .width = 300, .line_span = 1200, .ratio_x = 2});
    EXPECT_EQ(u.bw, 80);
    EXPECT_EQ(u.bh, 80);
    // The box follows the screen size: 1024 / 8 gives 128, and 768 / 7 rounds down to 109.
    u = unit({.step_x = 8,
              .step_y = 7,
              .width = 600,
              .line_span = 1200,
              .screen_width = 1024,
              .screen_height = 768});
    EXPECT_EQ(u.bw, 128);
    EXPECT_EQ(u.bh, 109);
}

// For a descending picture the start is the box position times the step, with top counted from row
// 20: left 100 x 4 gives s_x 400, and (50 - 20) x 3 gives s_y 90. The row width is the samples
// under the box over h_step, so F2 with 320 x 4 / 2 again gives 640.
TEST(EnlargedView, GeometryOfTheWorkedConfigurations) {
    // Fields not named are the defaults: ratio 1:1, descending, a 640-wide screen; for the
    // geometry, steps and repeats of 1.
    struct Case {
        const char* what;
        View view;
        EnlargedGeometry want;
    };
    // Ascending pictures are turned, so their start is measured from the right and bottom edges of
    // the box: 2400 - (100 + 160) x 4 = 1360 samples and (479 - 460) x 3 = 57 lines. In the
    // collapsed case 639 x 4 samples are more than the line holds, so the start stays at 0 and the
    // row shrinks to 2400 / 4 = 600 pixels.
    const Case cases[] = {
        {"2400x1400 F1",
         {.x_pixels = 2400, .y_pixels = 1400, .left = 100, .top = 50, .w = 160, .h = 160},
         {.s_x = 400, .s_y = 90, .row_width = 640}},
        {"2400x1400 F2",
         {.x_pixels = 2400, .y_pixels = 1400, .left = 100, .top = 50, .w = 320, .h = 320},
         {.s_x = 400, .s_y = 90, .h_step = 2, .row_width = 640, .v_step = 2}},
        {"2400x1400 F4 cut",
         {.x_pixels = 2400, .y_pixels = 1400, .left = 0, .top = 20, .w = 639, .h = 459},
         {.s_x = 0, .s_y = 0, .h_step = 4, .row_width = 639, .v_step = 4}},
        {"2400x1400 ascending",
         {.x_pixels = 2400,
          .y_pixels = 1400,
          .pass = kAscending,
          .left = 100,
          .top = 300,
          .w = 160,
          .h = 160},
         {.s_x = 1360, .s_y = 57, .row_width = 640}},
        {"2400x1400 ascending collapsed",
         {.x_pixels = 2400,
          .y_pixels = 1400,
          .pass = kAscending,
          .left = 0,
          .top = 20,
          .w = 639,
          .h = 459},
         {.s_x = 0, .s_y = 0, .h_step = 4, .row_width = 600, .v_step = 4}},
        {"2400x2000 F1",
         {.x_pixels = 2400, .y_pixels = 2000, .left = 10, .top = 20, .w = 106, .h = 96},
         {.s_x = 60, .s_y = 0, .row_width = 636}},
        {"4800x1200 F3",
         {.x_pixels = 4800, .y_pixels = 1200, .left = 300, .top = 100, .w = 240, .h = 204},
         {.s_x = 2400, .s_y = 560, .h_step = 3, .row_width = 640, .v_step = 3}},
        {"4800x1200 F1 on 1024",
         {.x_pixels = 4800,
          .y_pixels = 1200,
          .left = 0,
          .top = 20,
          .w = 128,
          .h = 109,
          .screen_width = 1024},
         {.s_x = 0, .s_y = 0, .row_width = 1024}},
        {"640x480 full",
         {.x_pixels = 640, .y_pixels = 480, .left = 0, .top = 20, .w = 639, .h = 459},
         {.s_x = 0, .s_y = 0, .row_width = 639}},
        {"640x1200 F2",
         {.x_pixels = 640, .y_pixels = 1200, .left = 5, .top = 30, .w = 426, .h = 320},
         {.s_x = 15, .s_y = 30, .h_step = 2, .row_width = 639, .v_step = 2}},
        {"ratio 2:1 F1",
         {.x_pixels = 2400,
          .y_pixels = 1200,
          .ratio_x = 2,
          .left = 10,
          .top = 40,
          .w = 80,
          .h = 80},
         {.s_x = 80, .s_y = 60, .row_width = 640, .v_repeat = 2}},
        {"ratio 2:1 F2",
         {.x_pixels = 2400,
          .y_pixels = 1200,
          .ratio_x = 2,
          .left = 10,
          .top = 40,
          .w = 160,
          .h = 160},
         {.s_x = 80, .s_y = 60, .h_step = 2, .row_width = 640}},
        {"narrow rectangle repeats",
         {.x_pixels = 640, .y_pixels = 480, .left = 0, .top = 20, .w = 200, .h = 100},
         {.s_x = 0, .s_y = 0, .repeat = 3, .row_width = 600}},
    };
    for (const Case& c : cases) {
        EnlargedGeometry g = enlarged_geometry(input_for(c.view));
        EXPECT_EQ(g.s_x, c.want.s_x) << c.what;
        EXPECT_EQ(g.s_y, c.want.s_y) << c.what;
        EXPECT_EQ(g.h_step, c.want.h_step) << c.what;
        // Repeating is for a box too narrow to fill the screen: 200 samples fit into 640 three
        // times, hence a repeat of 3 and a row of 600 pixels.
        EXPECT_EQ(g.repeat, c.want.repeat) << c.what;
        EXPECT_EQ(g.row_width, c.want.row_width) << c.what;
        EXPECT_EQ(g.v_step, c.want.v_step) << c.what;
        // At ratio 2:1 a step of one sample needs each line shown twice to keep the proportion. F2
        // steps two samples across, which already makes up for the ratio, so v_step and v_repeat
        // are both 1 there.
        EXPECT_EQ(g.v_repeat, c.want.v_repeat) << c.what;
    }
}

// Each sample holds 10 plus its index, so the output tells which ones were taken: from s_x 3 in
// steps of 2 come 13, 15, 17 and 19, each written twice to fill 8 pixels. Passing 1 as the fourth
// argument turns the row around.
TEST(EnlargedView, RowsRepeatStepAndMirror) {
    uint8_t line[12];
    for (int i = 0; i < 12; ++i) line[i] = static_cast<uint8_t>(10 + i);
    EnlargedGeometry g;
    g.s_x = 3;
    g.h_step = 2;
    g.repeat = 2;
    g.row_width = 8;
    uint8_t row[16] = {};
    RowSpan s = build_enlarged_row(line, 12, g, 0, row);
    EXPECT_EQ(s.first, 0);
    EXPECT_EQ(s.count, 8);
    const uint8_t down[8] = {13, 13, 15, 15, 17, 17, 19, 19};
    EXPECT_EQ(std::memcmp(row, down, 8), 0);
    // Cleared so that bytes left from the previous row cannot pass for newly built ones.
    std::memset(row, 0, sizeof row);
    s = build_enlarged_row(line, 12, g, 1, row);
    const uint8_t up[8] = {19, 19, 17, 17, 15, 15, 13, 13};
    EXPECT_EQ(std::memcmp(row, up, 8), 0);
    // The line ends first: only the columns built are handed on.
    g.s_x = 8;
    std::memset(row, 0, sizeof row);
    s = build_enlarged_row(line, 12, g, 1, row);
    // Samples 8 and 10 lie inside the 12-byte line and the next, 12, is past it, so two samples
    // written twice make 4 pixels. A turned row is filled from its right end, which puts the first
    // valid column at 4.
    EXPECT_EQ(s.first, 4);
    EXPECT_EQ(s.count, 4);
    const uint8_t tail[8] = {0, 0, 0, 0, 20, 20, 18, 18};
    EXPECT_EQ(std::memcmp(row, tail, 8), 0);
}

TEST(SnapshotCurrency, DateAndHourRule) {
    // Packs a date the way DOS does: years since 1980 from bit 9, the month from bit 5 and the day
    // in the low five bits.
    auto date = [](int y, int m, int d) {
        return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d);
    };
    // The minutes are there to show that they do not count: on the same day 11:00 is newer than
    // 10:59, but 10:59 against 10:01 is one hour and gives 0.
    auto hour = [](int h, int min = 0) { return static_cast<uint16_t>(h << 11 | min << 5); };
    struct Case {
        uint16_t sd, st, pd, pt;
        int want;
        const char* what;
    };
    const Case cases[] = {
        {date(1995, 3, 10), hour(11), date(1995, 3, 10), hour(10, 59), 1, "same day, later hour"},
        {date(1995, 3, 10), hour(10, 59), date(1995, 3, 10), hour(10, 1), 0, "same hour"},
        {date(1995, 3, 11), hour(1), date(1995, 3, 10), hour(23), 1, "next day, any hour"},
        {date(1995, 3, 2), hour(12), date(1995, 2, 20), hour(9), 0, "early in a later month"},
        {date(1995, 3, 10), hour(9), date(1995, 2, 10), hour(12), 0, "same day number only"},
        {date(1994, 12, 31), hour(23), date(1995, 1, 1), hour(0), 0, "older year"},
        {date(1996, 1, 1), hour(0), date(1995, 1, 1), hour(0), 0, "same day number, hour equal"},
    };
    for (const Case& c : cases) EXPECT_EQ(snapshot_newer(c.sd, c.st, c.pd, c.pt), c.want) << c.what;
}

// The tests here write to the global station record, so the defaults go back before the next test
// runs.
class ScreenTest : public dtest::ScratchDir {
  protected:
    void TearDown() override {
        station_config() = default_station_config();
        ScratchDir::TearDown();
    }
};

// Files dated by the local calendar, as the station reads them back: fixed dates, so the
// rule is checked the same way on every day the suite runs.
void set_local_mtime(const char* path, int y, int mon, int d, int h, int min) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = min;
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
}

TEST_F(ScreenTest, SnapshotCurrencyNeedsBothFilesAndAFreshForm) {
    station_config() = default_station_config();
    set_config_name(station_config().display_file, "SAT.DAT");
    set_config_name(station_config().quick_file, "SKYVUE.IMG");
    write_file("SAT.DAT", {1, 2, 3});
    session.snapshot_stale = 0;
    EXPECT_EQ(snapshot_is_current(session), 0);  // no snapshot yet
    write_file("SKYVUE.IMG", {0});
    struct Stamp {
        int y, mon, d, h, min;
    };
    struct Case {
        Stamp picture, snapshot;
        int want;
        const char* what;
    };
    const Case cases[] = {
        {{1995, 3, 9, 8, 0}, {1995, 3, 10, 9, 0}, 1, "a later day"},
        {{1995, 3, 10, 10, 30}, {1995, 3, 10, 11, 5}, 1, "same day, a later hour"},
        {{1995, 3, 10, 10, 5}, {1995, 3, 10, 10, 55}, 0, "same hour"},
        {{1995, 3, 10, 12, 0}, {1995, 3, 10, 9, 0}, 0, "snapshot older"},
        // Fields compared one by one, as the station always has: an early day of a later
        // month does not count as newer.
        {{1995, 1, 31, 20, 0}, {1995, 2, 1, 10, 0}, 0, "first of the next month"},
        {{1994, 12, 31, 23, 0}, {1995, 1, 1, 3, 0}, 0, "new year's day"},
    };
    for (const Case& c : cases) {
        set_local_mtime("SAT.DAT", c.picture.y, c.picture.mon, c.picture.d, c.picture.h,
                        c.picture.min);
        set_local_mtime("SKYVUE.IMG", c.snapshot.y, c.snapshot.mon, c.snapshot.d, c.snapshot.h,
                        c.snapshot.min);
        EXPECT_EQ(snapshot_is_current(session), c.want) << c.what;
    }
    set_local_mtime("SAT.DAT", 1995, 3, 9, 8, 0);
    set_local_mtime("SKYVUE.IMG", 1995, 3, 10, 9, 0);
    session.snapshot_stale = 1;
    EXPECT_EQ(snapshot_is_current(session), 0) << "a changed form makes any snapshot stale";
    session.snapshot_stale = 0;
}

// Video memory is reached through a 64 KB window. Row 80 ends at byte 64799 in bank 0, row 81
// straddles 65536 and row 82 starts at 65600 in bank 1, so the three lie before, across and after
// the switch.
TEST_F(ScreenTest, RowsCrossWindowsAt800x600) {
    station_config().vga_type = 3;
    bios_set_mode(0x30);
    pc::vga_assume_card(3);
    video_setup() = video_setup_for_type(3);
    // The row size and offsets below assume 800 bytes a row, so another width ends the test here.
    ASSERT_EQ(video_setup().screen_width, 800);
    uint8_t row[800];
    for (int i = 0; i < 800; ++i) row[i] = static_cast<uint8_t>(i * 3 + 1);
    // No bank has the number -1, so the first put must select its bank and cannot rely on a
    // remembered one.
    current_bank() = -1;
    put_row_256(row, 0, 80, 800);
    EXPECT_EQ(current_bank(), 0);
    put_row_256(row, 0, 81, 800);  // 64800 .. 65599: bytes 736.. go to bank 1
    EXPECT_EQ(current_bank(), 1);
    put_row_256(row, 0, 82, 800);
    const uint8_t* mem = pc::vga_view().linear;
    for (int r = 80; r <= 82; ++r)
        ASSERT_EQ(std::memcmp(mem + r * 800, row, 800), 0) << "row " << r;
    // Bank 1 is still selected after row 82, so this put at offset 5 has to go back to bank 0.
    put_row_256(row + 10, 5, 0, 20);  // a part of a row at a column
    current_bank() = -1;
    put_row_256(row + 10, 5, 0, 20);
    EXPECT_EQ(std::memcmp(mem + 5, row + 10, 20), 0);
}

// The bank number advances by 16 for each 64 KB window, so the windows are banks 0, 16, 32, 48 and
// 64. The 307200 bytes of the screen end in the fifth window, hence 64 after the last row.
TEST_F(ScreenTest, ParadiseBanksCountInSixteens) {
    station_config().vga_type = 0;
    video_setup() = video_setup_for_type(0);
    ASSERT_EQ(video_setup().svga_mode, 0x5F);
    ASSERT_EQ(video_setup().bank_unit, 16);
    bios_set_mode(0x5F);
    std::vector<uint8_t> rows(640 * 480);
    // Without the i * 7 / 640 term, rows two apart would be equal, since 1280 is a multiple of
    // 256, and a misplaced row could go unnoticed.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 / 640 + i);
    current_bank() = -1;
    int16_t second = -1, third = -1;
    for (int r = 0; r < 480; ++r) {
        put_row_256(&rows[r * 640], 0, static_cast<int16_t>(r), 640);
        if (r == 102) second = current_bank();  // 65280 .. 65919 crosses the first window end
        // Row 204 covers bytes 130560 to 131199 and so crosses the second window end at 131072.
        if (r == 204) third = current_bank();
    }
    EXPECT_EQ(second, 16);
    EXPECT_EQ(third, 32);
    EXPECT_EQ(current_bank(), 64);
    EXPECT_EQ(std::memcmp(pc::vga_view().linear, rows.data(), rows.size()), 0);
}

TEST_F(ScreenTest, SnapshotRestoresThePlanesByteForByte) {
    bios_set_mode(0x12);
    // Colours 0 to 15 draw into different sets of planes, so swapped planes would show in the
    // comparison.
    for (int y = 0; y < 480; ++y)
        draw_line(static_cast<int16_t>(y % 97), static_cast<int16_t>(y), 639,
                  static_cast<int16_t>(479 - y), static_cast<uint8_t>(y % 16), kDrawXor);
    const std::vector<uint8_t> screen = planes_copy();
    ASSERT_EQ(save_snapshot("SKYVUE.IMG", 38400, 0), 0);
    EXPECT_EQ(read_file("SKYVUE.IMG"), screen);  // plane 0 first, 80 bytes a row
    outp(0x3CE, 4);
    EXPECT_EQ(inp(0x3CF), 0);  // read map select back at plane 0

    // Setting the mode again clears the screen, so the later match can only come from the restored
    // file.
    bios_set_mode(0x12);
    EXPECT_EQ(restore_snapshot("NONE.IMG", 38400, 0), 2);
    EXPECT_NE(planes_copy(), screen);
    ASSERT_EQ(restore_snapshot("skyvue.img", 38400, 0), 0);
    EXPECT_EQ(planes_copy(), screen);
    // Index 2 of the sequencer is the map mask; 0x0F lets later drawing reach the four planes
    // again.
    outp(0x3C4, 2);
    EXPECT_EQ(inp(0x3C5), 0x0F);

    // A short file: past its end each block keeps what the buffer held last.
    std::vector<uint8_t> short_file(screen.begin(), screen.begin() + 100000);
    write_file("SHORT.IMG", short_file);
    bios_set_mode(0x12);
    ASSERT_EQ(restore_snapshot("SHORT.IMG", 38400, 0), 0);
    std::vector<uint8_t> got = planes_copy();
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 76800 + 19200, screen.begin()));
    // The 100000 bytes are two planes, two 9600-byte blocks of plane 2 and 4000 bytes more. That
    // last partial read replaces only the start of the buffer, so its other 5600 bytes still come
    // from the block before.
    std::vector<uint8_t> last(screen.begin() + 76800 + 9600, screen.begin() + 76800 + 19200);
    std::copy(screen.begin() + 96000, screen.begin() + 100000, last.begin());
    // Blocks 2 and 3 finish plane 2, and blocks 4 to 7 are plane 3.
    for (int block = 2; block < 8; ++block)
        EXPECT_TRUE(std::equal(last.begin(), last.end(), got.begin() + 76800 + block * 9600))
            << "block " << block;

    // The directory does not exist, so the file cannot be created and the result is 1.
    EXPECT_EQ(save_snapshot("NODIR\\X.IMG", 38400, 0), 1);
}

}  // namespace
