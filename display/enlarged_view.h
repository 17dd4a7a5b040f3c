// The enlarged view: a rectangle of the overview redrawn on the 256-colour screen through
// the chosen curve, with brightness, curve switching and export.
#pragma once

#include <cstdint>

#include "display/display_session.h"

// Geometry of one enlarged view, derived from the rectangle (16-bit, truncating).
struct EnlargedGeometry {
    int16_t s_x = 0, s_y = 0;  // first sample of a line, first file line
    int16_t h_step = 1, repeat = 1, row_width = 0;
    int16_t v_step = 1, v_repeat = 1;
};

struct EnlargeInput {
    int16_t step_x, step_y, overview_width, line_bytes;
    int16_t left, top, w, h;  // the rectangle on the overview
    int16_t display_pass;     // 0 descending, 1 ascending
    int16_t ratio_x, ratio_y;
    int16_t screen_width;
};
EnlargedGeometry enlarged_geometry(const EnlargeInput& in);

// Pointer limits over the overview and the rectangle unit for a screen of the given size.
struct RectangleUnit {
    int16_t min_y, max_y, max_x;
    int16_t bw, bh;
};
RectangleUnit rectangle_unit(int16_t step_x, int16_t step_y, int16_t overview_width,
                             int16_t line_span, int16_t display_pass, int16_t ratio_x,
                             int16_t ratio_y, int16_t screen_width, int16_t screen_height);

// Builds the pixels of one screen row from `line` into `row` (indexed by column) and
// returns the first column and the count that were filled.
struct RowSpan {
    int16_t first, count;
};
RowSpan build_enlarged_row(const uint8_t* line, int16_t line_bytes, const EnlargedGeometry& g,
                           int16_t display_pass, uint8_t* row);

// Draws the rows of one view from the open display file into the 256-colour screen,
// from the top down (descending) or the bottom up; a pending key (taken) or the end of
// the file stops it.
void draw_enlarged(const DisplayRun& d, const EnlargedGeometry& g, int16_t display_pass);

// The keys of a shown view (F1 export, F2, keypad minus and plus, Alt-F1..Alt-F10) until
// Enter or Escape, which is returned.
uint16_t enlarged_view_keys(DisplaySession& ds);

// The rectangle loop and the views; returns when the display should go back to its curve
// step.
void run_enlarged_views(DisplaySession& ds);
