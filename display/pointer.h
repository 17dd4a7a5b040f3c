// The pointer (a mouse driver, or a position moved by the cursor keys) and the XOR zoom
// rectangle dragged with it over the 16-colour overview.
#pragma once

#include <cstdint>

#include "display/display_session.h"

// Resets the mouse driver and returns has_mouse. Without a driver the key limits come from
// the current mode: 0x13 gives 0..320 x 0..200, every other mode 0..640 x 0..480.
int16_t init_pointer(PointerState& p);
// A negative maximum falls back to its minimum.
void set_pointer_range(PointerState& p, int16_t min_x, int16_t min_y, int16_t max_x, int16_t max_y);
void set_pointer_position(const PointerState& p, int16_t x, int16_t y);
// The waiting key word (taken) or 0. With a mouse: its buttons (1 left, 2 right, 4 middle)
// and position. Without: buttons 0, and the key moves x and y (arrows), changes the speed
// (PgUp doubles to at most 100, PgDn halves to at least 1) or acts as a button (Ins left,
// Del right).
uint16_t read_pointer(PointerState& p, uint16_t& buttons, int16_t& x, int16_t& y);

// Four draw_line calls: top and bottom in colour_h, right and left in colour_v. With XOR
// the corners are drawn twice and keep their colour, so a second call removes the box.
void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour_h, uint8_t colour_v,
              int function);

// Lets the user place a w x h rectangle (cut to 639 x 459) within the current range; grey
// edges show a cut size. 0 placed (it stays on the screen), -1 given up with F1..F4.
int drag_box(PointerState& p, int16_t& left, int16_t& top, int16_t& right, int16_t& bottom,
             int16_t w, int16_t h, int16_t w_max, int16_t h_max);

// F1..F4 choose enlarge_factors[0..3] (-1: not offered) for a bw x bh unit rectangle.
// 0 placed, or 0x011B for Escape.
int select_rectangle(DisplaySession& ds, int16_t& left, int16_t& top, int16_t& right,
                     int16_t& bottom, int16_t bw, int16_t bh);

// Where a polling loop finds nothing new: lets the clock run instead of spinning.
void pointer_idle();
