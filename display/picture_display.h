// skyvue's F3: the pre-display form, the 16-grey overview of a whole pass and the loop of
// curve editor, overview and enlarged views.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// State the display keeps between displays while the program runs.
extern int16_t brightness_offset;    // added to every DAC component, -255..255
extern int16_t snapshot_stale;       // 1: the snapshot file must not be shown
extern int16_t enlarge_factors[4];   // F1..F4 of the rectangle selection; -1 not offered
extern uint8_t curve_registers[17];  // palette registers from the current curve, overscan 0
extern int16_t curve;                // library slot in use

// curve_registers from the current curve: entry i is the red byte of level 16 i, / 16.
void build_curve_registers();

// Scale of one overview, in 16-bit truncating arithmetic.
struct OverviewScale {
    int16_t step_x = 1;  // samples per overview pixel
    int16_t step_y = 1;  // file lines per overview row
    int16_t overview_width = 0;  // may exceed the screen (ratio_x above ratio_y)
};
// The overview's screen (mode 0x12) is 640 pixels wide: a wider overview is drawn and
// pointed at only up to its right edge.
constexpr int16_t kOverviewScreenWidth = 640;
// `line_span` is y_pixels raised to 480. A ratio digit of 0 (only in a hand-edited file)
// counts as 1 so that nothing divides by zero.
OverviewScale compute_overview_scale(int16_t line_bytes, int16_t line_span, int16_t ratio_x,
                                     int16_t ratio_y);
// Fills enlarge_factors for `step_x` and returns the legend text for text row 0.
std::string build_enlarge_factors(int16_t step_x, int16_t ratio_x, bool has_mouse);

// The working values of the display run that the enlarged view shares.
struct DisplayRun {
    FILE* file = nullptr;
    uint8_t* line_buffer = nullptr;
    uint8_t* row_buffer = nullptr;
    int16_t line_bytes = 0;
    int16_t line_span = 0;
    OverviewScale scale;
};
extern DisplayRun display_run;

// Draws the overview of the open file: one line in step_y, from row 20 down (descending)
// or from row 479 up (ascending), at most 460 lines; a pending key cuts it short (the key
// is taken). Returns the number of lines drawn.
int draw_overview(int16_t display_pass);

// 1 when the snapshot is newer than the display file by the DOS date and hour, else 0.
int snapshot_is_current();
// Decides currency from the packed DOS dates and times of the two files.
int snapshot_newer(uint16_t snap_date, uint16_t snap_time, uint16_t pic_date, uint16_t pic_time);

// 0 completed (record rewritten), non-zero abandoned (record on disk unchanged).
int pre_display_form();

void run_display();
