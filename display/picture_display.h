// skyvue's F3: the pre-display form, the 16-grey overview of a whole pass and the loop of
// curve editor, overview and enlarged views.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "display/display_session.h"

// curve_registers from the current curve: entry i is the red byte of level 16 i, / 16.
void build_curve_registers(DisplaySession& ds);

// The overview's screen (mode 0x12) is 640 pixels wide: a wider overview is drawn and
// pointed at only up to its right edge.
constexpr int16_t kOverviewScreenWidth = 640;
// `line_span` is y_pixels raised to 480. A ratio digit of 0 (only in a hand-edited file)
// counts as 1 so that nothing divides by zero.
OverviewScale compute_overview_scale(int16_t line_bytes, int16_t line_span, int16_t ratio_x,
                                     int16_t ratio_y);
// Fills the session's enlarge_factors for `step_x` and returns the legend text for text row 0.
std::string build_enlarge_factors(DisplaySession& ds, int16_t step_x, int16_t ratio_x,
                                  bool has_mouse);

// Draws the overview of the open file: one line in step_y, from row 20 down (descending)
// or from row 479 up (ascending), at most 460 lines; a pending key cuts it short (the key
// is taken). Returns the number of lines drawn.
int draw_overview(const DisplayRun& d, int16_t display_pass);

// 1 when the snapshot is newer than the display file by the DOS date and hour, else 0.
int snapshot_is_current(const DisplaySession& ds);
// Decides currency from the packed DOS dates and times of the two files.
int snapshot_newer(uint16_t snap_date, uint16_t snap_time, uint16_t pic_date, uint16_t pic_time);

// 0 completed (record rewritten), non-zero abandoned (record on disk unchanged).
int pre_display_form(DisplaySession& ds);

void run_display(DisplaySession& ds);
