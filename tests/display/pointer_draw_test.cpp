#include <set>
#include <utility>

#include "display/picture_display.h"
#include "display/pointer.h"
#include "display/screen_draw.h"
#include "display_test_util.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace pc {
void mouse_init(bool present);  // the platform's switch for the driver's presence
}

namespace {

using dtest::pixel;
using dtest::planes_copy;
using Pixels = std::set<std::pair<int, int>>;

// Every pixel of the screen that is not colour 0.
Pixels lit() {
    Pixels p;
    pc::VgaView v = pc::vga_view();
    for (int at = 0; at < 38400; ++at) {
        if (!(v.planes[0][at] | v.planes[1][at] | v.planes[2][at] | v.planes[3][at])) continue;
        for (int b = 0; b < 8; ++b) {
            int x = (at % 80) * 8 + b, y = at / 80;
            if (pixel(x, y)) p.insert({x, y});
        }
    }
    return p;
}

uint8_t gc_register(uint8_t index) {
    outp(0x3CE, index);
    return inp(0x3CF);
}

class DrawTest : public dtest::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        bios_set_mode(0x12);
        pc::mouse_init(false);
        session.pointer = PointerState{};
    }
};

TEST_F(DrawTest, RunsAndBresenhamLinesLightExactlyTheirPixels) {
    struct Case {
        int x1, y1, x2, y2;
        Pixels want;
    };
    const Case cases[] = {
        {3, 5, 20, 5, {}},  // horizontal over three bytes
        {20, 5, 3, 5, {}},  // the same, end points swapped
        {9, 9, 12, 9, {}},  // inside one byte
        {7, 10, 7, 4, {}},  // vertical, drawn downwards from the smaller y
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {5, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 4, 4, 0, {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}},
    };
    for (const Case& c : cases) {
        bios_set_mode(0x12);
        draw_line(c.x1, c.y1, c.x2, c.y2, 9, kDrawReplace);
        Pixels want = c.want;
        if (want.empty()) {
            for (int x = std::min(c.x1, c.x2); x <= std::max(c.x1, c.x2); ++x)
                for (int y = std::min(c.y1, c.y2); y <= std::max(c.y1, c.y2); ++y)
                    want.insert({x, y});
        }
        EXPECT_EQ(lit(), want) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
        EXPECT_EQ(pixel(c.x1, c.y1), 9);
    }
}

TEST_F(DrawTest, FunctionsCombineWithTheScreenAndTheControllerIsRestored) {
    struct Case {
        int function;
        int want;
    };
    for (Case c : {Case{kDrawReplace, 6}, Case{kDrawAnd, 10 & 6}, Case{kDrawOr, 10 | 6},
                   Case{kDrawXor, 0xA ^ 6}}) {
        bios_set_mode(0x12);
        draw_line(100, 50, 140, 50, 10, kDrawReplace);
        draw_line(90, 50, 120, 50, 6, c.function);
        EXPECT_EQ(pixel(89, 50), 0);
        EXPECT_EQ(
            pixel(90, 50),
            c.function == kDrawReplace || c.function == kDrawOr || c.function == kDrawXor ? 6 : 0);
        EXPECT_EQ(pixel(110, 50), c.want) << "function " << c.function;
        EXPECT_EQ(pixel(130, 50), 10);
        EXPECT_EQ(gc_register(0), 0);
        EXPECT_EQ(gc_register(1), 0);
        EXPECT_EQ(gc_register(3), 0);
        EXPECT_EQ(gc_register(8), 0xFF);
    }
}

TEST_F(DrawTest, PixelsOffTheScreenAreSkipped) {
    draw_line(630, 470, 650, 490, 15, kDrawReplace);  // leaves at the corner
    draw_line(-5, 100, 3, 100, 15, kDrawReplace);
    draw_line(700, 0, 700, 479, 15, kDrawReplace);
    draw_line(10, 478, 10, 600, 15, kDrawReplace);
    draw_line(0, 480, 639, 480, 15, kDrawReplace);
    Pixels want;
    for (int i = 0; i < 10; ++i) want.insert({630 + i, 470 + i});
    for (int x = 0; x <= 3; ++x) want.insert({x, 100});
    want.insert({10, 478});
    want.insert({10, 479});
    EXPECT_EQ(lit(), want);
}

TEST_F(DrawTest, BoxDrawnTwiceInXorRestoresTheScreen) {
    for (int y = 0; y < 480; y += 3) draw_line(0, y, 639, y, static_cast<uint8_t>(y % 16), 0);
    const std::vector<uint8_t> before = planes_copy();
    const int corner = pixel(40, 30), edge = pixel(100, 30);
    draw_box(40, 30, 200, 130, 15, 15, kDrawXor);
    EXPECT_EQ(pixel(40, 30), corner);  // corners are drawn twice
    EXPECT_EQ(pixel(100, 30), edge ^ 15);
    draw_box(40, 30, 200, 130, 15, 15, kDrawXor);
    EXPECT_EQ(planes_copy(), before);
    // Grey and white edges (a cut size) come off just as well.
    draw_box(40, 30, 200, 130, 7, 15, kDrawXor);
    EXPECT_NE(planes_copy(), before);
    draw_box(40, 30, 200, 130, 7, 15, kDrawXor);
    EXPECT_EQ(planes_copy(), before);
}

TEST_F(DrawTest, KeyPointerMovesWithinItsLimitsAndChangesSpeed) {
    init_pointer(session.pointer);
    EXPECT_EQ(session.pointer.has_mouse, 0);
    EXPECT_EQ(session.pointer.key_max_x, 640);  // the screen size, not one less
    EXPECT_EQ(session.pointer.key_max_y, 480);
    set_pointer_range(session.pointer, 10, 20, 15,
                      -1);  // a negative maximum falls back to the minimum
    EXPECT_EQ(session.pointer.key_max_y, 20);
    set_pointer_range(session.pointer, 10, 20, 15, 30);

    struct Step {
        uint16_t key;
        int16_t x, y, speed;
        uint16_t buttons;
    };
    int16_t x = 12, y = 25;
    const Step steps[] = {
        {key::Left, 11, 25, 1, 0},  {key::Left, 10, 25, 1, 0}, {key::Left, 10, 25, 1, 0},
        {key::PgUp, 10, 25, 2, 0},  {key::PgUp, 10, 25, 4, 0}, {key::Right, 14, 25, 4, 0},
        {key::Right, 15, 25, 4, 0}, {key::Down, 15, 29, 4, 0}, {key::Down, 15, 30, 4, 0},
        {key::Up, 15, 26, 4, 0},    {key::PgDn, 15, 26, 2, 0}, {key::PgDn, 15, 26, 1, 0},
        {key::PgDn, 15, 26, 1, 0},  {key::Ins, 15, 26, 1, 1},  {key::Del, 15, 26, 1, 2},
        {0x1E61, 15, 26, 1, 0},
    };
    for (const Step& s : steps) {
        bios_push_key(s.key);
        uint16_t buttons = 99;
        EXPECT_EQ(read_pointer(session.pointer, buttons, x, y), s.key);
        EXPECT_EQ(x, s.x) << std::hex << s.key;
        EXPECT_EQ(y, s.y) << std::hex << s.key;
        EXPECT_EQ(session.pointer.key_speed, s.speed) << std::hex << s.key;
        EXPECT_EQ(buttons, s.buttons) << std::hex << s.key;
    }
    uint16_t buttons = 0;
    EXPECT_EQ(read_pointer(session.pointer, buttons, x, y), 0);  // nothing waiting

    // Speed doubles to 64 in six presses and stops at 100 on the seventh.
    for (int i = 0; i < 6; ++i) bios_push_key(key::PgUp);
    for (int i = 0; i < 6; ++i) read_pointer(session.pointer, buttons, x, y);
    EXPECT_EQ(session.pointer.key_speed, 64);
    bios_push_key(key::PgUp);
    read_pointer(session.pointer, buttons, x, y);
    EXPECT_EQ(session.pointer.key_speed, 100);

    // A position left outside a smaller range moves only when a key pushes it back over.
    session.pointer.key_speed = 1;
    x = 200;
    bios_push_key(key::Left);
    read_pointer(session.pointer, buttons, x, y);
    EXPECT_EQ(x, 199);
    bios_push_key(key::Right);
    read_pointer(session.pointer, buttons, x, y);
    EXPECT_EQ(x, 15);
}

TEST_F(DrawTest, DragOfAWideBoxIsCutToTheScreenAndShownGrey) {
    init_pointer(session.pointer);
    set_pointer_range(session.pointer, 0, 20, 599, 200);
    session.pointer.pointer_x = 0;
    session.pointer.pointer_y = 20;
    session.pointer.box_x = 0;
    session.pointer.box_y = 20;
    for (uint16_t k : {key::Right, key::Right, key::Down, key::Ins}) bios_push_key(k);
    int16_t l, t, r, b;
    ASSERT_EQ(drag_box(session.pointer, l, t, r, b, 640, 100, 640, 100), 0);
    EXPECT_EQ(l, 0);  // 599 - 639 is negative: the range collapses to x = 0
    EXPECT_EQ(t, 21);
    EXPECT_EQ(r, 639);
    EXPECT_EQ(b, 121);
    EXPECT_EQ(pixel(300, 21), 7);  // cut width: grey top and bottom
    EXPECT_EQ(pixel(300, 121), 7);
    EXPECT_EQ(pixel(0, 70), 15);  // full height: white sides
    EXPECT_EQ(pixel(639, 70), 15);
    EXPECT_EQ(pixel(300, 20), 0);                 // the first place was wiped when it moved
    EXPECT_EQ(session.pointer.range_max_x, 599);  // the caller's range is back
    EXPECT_EQ(session.pointer.range_max_y, 200);
}

TEST_F(DrawTest, ATallBoxOverAnAscendingOverviewKeepsItsBottomOnTheScreen) {
    // 4800 x 1200 ascending: the overview's 171 rows end at the bottom, from row 309; F4's
    // box is 272 high, taller than the overview, so it can only sit with its bottom on
    // row 479. The key pointer starts below that place, the mouse anywhere.
    for (bool mouse : {false, true}) {
        SCOPED_TRACE(mouse ? "mouse" : "keys");
        bios_set_mode(0x12);
        session.pointer = PointerState{};
        pc::mouse_init(mouse);
        ASSERT_EQ(init_pointer(session.pointer) != 0, mouse);
        set_pointer_range(session.pointer, 0, 309, 599, 479);
        session.pointer.pointer_x = session.pointer.box_x = 100;
        session.pointer.pointer_y = session.pointer.box_y = 400;
        if (mouse)
            pc::mouse_host_event(100, 400, 1);
        else
            bios_push_key(key::Ins);
        int16_t l, t, r, b;
        ASSERT_EQ(drag_box(session.pointer, l, t, r, b, 272, 272, 68, 68), 0);
        EXPECT_EQ(t, 207);
        EXPECT_EQ(b, 479);
        EXPECT_EQ(pixel(l + 100, 479), 15);  // the bottom edge, on the screen
        EXPECT_EQ(pixel(l + 100, 207), 15);
        EXPECT_EQ(session.pointer.range_min_y, 309);  // the caller's range is back
        EXPECT_EQ(session.pointer.range_max_y, 479);
    }
    pc::mouse_init(false);
}

TEST_F(DrawTest, FunctionKeyDuringDragRemovesTheBoxAndEscapeEndsSelection) {
    init_pointer(session.pointer);
    set_pointer_range(session.pointer, 0, 20, 500, 400);
    session.enlarge_factors[0] = 1;
    session.enlarge_factors[1] = 2;
    session.enlarge_factors[2] = session.enlarge_factors[3] = -1;
    // F2 starts a drag, Esc is ignored in it, F2 removes it, F3 is not offered, F2 again,
    // then the box is placed.
    for (uint16_t k : {key::F2, key::Escape, key::F2, key::F3, key::F2, key::Ins}) bios_push_key(k);
    int16_t l, t, r, b;
    ASSERT_EQ(select_rectangle(session, l, t, r, b, 30, 20), 0);
    EXPECT_EQ(r - l, 60);
    EXPECT_EQ(b - t, 40);
    EXPECT_FALSE(bios_key_waiting());
    draw_box(l, t, r, b, 15, 15, kDrawXor);
    EXPECT_TRUE(lit().empty());  // exactly one box was left on the screen
    bios_push_key(key::Escape);
    EXPECT_EQ(select_rectangle(session, l, t, r, b, 30, 20), key::Escape);
}

}  // namespace
