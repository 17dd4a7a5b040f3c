/*
 * Moves a pointer by mouse driver calls or, without a driver, by the cursor keys, and drags an XOR
 * rectangle with it until a button places it. init_pointer sets has_mouse, which picks one of the
 * two ways in the other calls, so it has to run first. set_pointer_range records the range and
 * passes it to the driver or to the key limits. select_rectangle turns F1 to F4 into a size for
 * drag_box, which narrows the range while it drags and puts it back on both ways out.
 */
#include "display/pointer.h"

#include "display/screen_draw.h"
#include "pc/pc.h"

namespace {

// The sum is not limited here: read_pointer checks it against the key limit right after the call.
int16_t clamp_add(int16_t v, int16_t delta) {
    return static_cast<int16_t>(v + delta);
}

bool is_f1_to_f4(uint16_t key) {
    return key == key::F1 || key == key::F2 || key == key::F3 || key == key::F4;
}

}  // namespace

int16_t init_pointer(PointerState& p) {
    pc::Regs r;
    r.ax = 0;
    int33(r);
    // The reset answers 0 without a driver and 0xFFFF with one, so has_mouse is then -1: test it
    // for non-zero, not for 1.
    p.has_mouse = static_cast<int16_t>(r.ax);
    if (!p.has_mouse) {
        p.key_min_x = 0;
        p.key_min_y = 0;
        if (bios_get_mode() == 0x13) {
            p.key_max_x = 320;
            p.key_max_y = 200;
        } else {
            p.key_max_x = 640;
            p.key_max_y = 480;
        }
    }
    return p.has_mouse;
}

void set_pointer_range(PointerState& p, int16_t min_x, int16_t min_y, int16_t max_x,
                       int16_t max_y) {
    if (max_x < 0) max_x = min_x;
    if (max_y < 0) max_y = min_y;
    // Kept with and without a mouse, because drag_box reads these four to restore the caller's
    // range.
    p.range_min_x = min_x;
    p.range_min_y = min_y;
    p.range_max_x = max_x;
    p.range_max_y = max_y;
    if (p.has_mouse) {
        pc::Regs r;
        r.ax = 7;
        r.cx = static_cast<uint16_t>(min_x);
        r.dx = static_cast<uint16_t>(max_x);
        int33(r);
        r = pc::Regs{};
        r.ax = 8;
        r.cx = static_cast<uint16_t>(min_y);
        r.dx = static_cast<uint16_t>(max_y);
        int33(r);
    } else {
        p.key_min_x = min_x;
        p.key_min_y = min_y;
        p.key_max_x = max_x;
        p.key_max_y = max_y;
    }
}

void set_pointer_position(const PointerState& p, int16_t x, int16_t y) {
    if (!p.has_mouse) return;
    pc::Regs r;
    r.ax = 4;
    r.cx = static_cast<uint16_t>(x);
    r.dx = static_cast<uint16_t>(y);
    int33(r);
}

uint16_t read_pointer(PointerState& p, uint16_t& buttons, int16_t& x, int16_t& y) {
    // The key is taken with a mouse too, so that F1 to F4 can still end a drag.
    uint16_t k = bios_key_waiting() ? bios_read_key() : 0;
    if (p.has_mouse) {
        pc::Regs r;
        r.ax = 3;
        int33(r);
        buttons = r.bx;
        x = static_cast<int16_t>(r.cx);
        y = static_cast<int16_t>(r.dx);
        return k;
    }
    // Here x and y are input as well: a key moves them from their last values, so the caller must
    // pass the same variables on each call.
    buttons = 0;
    switch (k) {
        case key::Up:
            y = clamp_add(y, static_cast<int16_t>(-p.key_speed));
            if (y < p.key_min_y) y = p.key_min_y;
            break;
        case key::Down:
            y = clamp_add(y, p.key_speed);
            if (y > p.key_max_y) y = p.key_max_y;
            break;
        case key::Left:
            x = clamp_add(x, static_cast<int16_t>(-p.key_speed));
            if (x < p.key_min_x) x = p.key_min_x;
            break;
        case key::Right:
            x = clamp_add(x, p.key_speed);
            if (x > p.key_max_x) x = p.key_max_x;
            break;
        case key::PgUp:
            // Speed 64 goes to 100, not 128, and PgDn then gives 50.
            p.key_speed = static_cast<int16_t>(p.key_speed * 2 > 100 ? 100 : p.key_speed * 2);
            break;
        case key::PgDn:
            p.key_speed = static_cast<int16_t>(p.key_speed / 2 < 1 ? 1 : p.key_speed / 2);
            break;
        case key::Ins:
            buttons = 1;
            break;
        case key::Del:
            buttons = 2;
            break;
        default:
            break;
    }
    return k;
}

void pointer_idle() {
    wait_for_interrupt();
}

void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour_h, uint8_t colour_v,
              int function) {
    draw_line(x1, y1, x2, y1, colour_h, function);
    draw_line(x2, y1, x2, y2, colour_v, function);
    draw_line(x2, y2, x1, y2, colour_h, function);
    draw_line(x1, y2, x1, y1, colour_v, function);
}

int drag_box(PointerState& p, int16_t& left, int16_t& top, int16_t& right, int16_t& bottom,
             int16_t w, int16_t h, int16_t w_max, int16_t h_max) {
    const int16_t min_x = p.range_min_x, min_y = p.range_min_y;
    const int16_t max_x = p.range_max_x, max_y = p.range_max_y;
    // w and h are distances between edges, so 639 spans columns 0 to 639 and 459 spans rows 20 to
    // 479.
    if (w >= 640) w = 639;
    if (h >= 460) h = 459;
    // A rectangle bigger than its range: a narrowed maximum gone negative falls back to
    // the minimum (set_pointer_range), which keeps the rectangle on the screen from the
    // range's start. One still on the screen but below the minimum (an ascending overview
    // ends at the screen's bottom) becomes the minimum instead, so that the rectangle's
    // far edge stays on the screen; the key pointer is put at that one place (the mouse
    // driver moves its own pointer into a new range).
    const auto last_x = static_cast<int16_t>(max_x - w);
    const auto last_y = static_cast<int16_t>(max_y - h);
    // With rows 300 to 479 and h 240, last_y is 239: below 300 but on the screen, so the top is
    // pinned to 239 and the bottom edge falls on 479.
    const bool pinned_x = last_x >= 0 && last_x < min_x;
    const bool pinned_y = last_y >= 0 && last_y < min_y;
    set_pointer_range(p, pinned_x ? last_x : min_x, pinned_y ? last_y : min_y, last_x, last_y);
    if (!p.has_mouse) {
        if (pinned_x) p.pointer_x = last_x;
        if (pinned_y) p.pointer_y = last_y;
    }
    const uint8_t colour_h = w < w_max ? 7 : 15;
    const uint8_t colour_v = h < h_max ? 7 : 15;
    // Draws at box_x, box_y, not at the pointer. A second call removes the outline only if these
    // are unchanged, so they may change only between an erase and the next draw.
    auto box = [&] {
        draw_box(p.box_x, p.box_y, static_cast<int16_t>(p.box_x + w),
                 static_cast<int16_t>(p.box_y + h), colour_h, colour_v, kDrawXor);
    };
    set_pointer_position(p, p.pointer_x, p.pointer_y);
    box();
    for (;;) {
        uint16_t buttons = 0;
        uint16_t k = read_pointer(p, buttons, p.pointer_x, p.pointer_y);
        // The key is already taken, so after -1 select_rectangle waits for a further key to choose
        // the next size. Escape does nothing during a drag.
        if (is_f1_to_f4(k)) {
            box();
            set_pointer_range(p, min_x, min_y, max_x, max_y);
            return -1;
        }
        bool moved = p.pointer_x != p.box_x || p.pointer_y != p.box_y;
        if (moved) {
            box();
            p.box_x = p.pointer_x;
            p.box_y = p.pointer_y;
            box();
        }
        // Tested after the move, so the outline left on the screen matches the rectangle returned.
        if (buttons) break;
        // Waits only when nothing happened, so queued keys are worked off without delay.
        if (!moved && k == 0) pointer_idle();
    }
    left = p.pointer_x;
    top = p.pointer_y;
    right = static_cast<int16_t>(left + w);
    bottom = static_cast<int16_t>(top + h);
    set_pointer_range(p, min_x, min_y, max_x, max_y);
    return 0;
}

int select_rectangle(DisplaySession& ds, int16_t& left, int16_t& top, int16_t& right,
                     int16_t& bottom, int16_t bw, int16_t bh) {
    for (;;) {
        uint16_t k = bios_read_key();
        if (k == key::Escape) return key::Escape;
        if (!is_f1_to_f4(k)) continue;
        // The scan code is in the high byte and the four keys are consecutive: F3 is 0x3D, less
        // 0x3B for F1, giving entry 2.
        int16_t f = ds.enlarge_factors[(k >> 8) - (key::F1 >> 8)];
        if (f == -1) continue;
        if (drag_box(ds.pointer, left, top, right, bottom, static_cast<int16_t>(bw * f),
                     static_cast<int16_t>(bh * f), bw, bh) == 0)
            return 0;
    }
}
